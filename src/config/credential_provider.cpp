/*
 * Answers credential questions for a station by building a CredentialStore from the base folder
 * and driver name at each call, so every lookup reads the store anew. Any exception becomes no
 * credentials from GetCredentials, or FileUnusable with empty details from LookUp.
 */
#include "config/credential_provider.h"

#include <new>

#include "config/credential_store.h"

namespace mqttdrv {

CredentialProvider::CredentialProvider(std::u16string driverName, std::u16string baseFolder)
    : driverName_(std::move(driverName)), baseFolder_(std::move(baseFolder)) {}

bool CredentialProvider::GetCredentials(std::u16string_view station,
                                        StationCredentials& credentials) const {
    try {
        const CredentialStore store(baseFolder_, driverName_);
        return store.LookUp(station, credentials);
    } catch (...) {
        // Out of memory over a huge file: the read goes on without credentials.
        return false;
    }
}

CredentialLookup CredentialProvider::LookUp(std::u16string_view station) const {
    try {
        const CredentialStore store(baseFolder_, driverName_);
        return store.Explain(station);
    } catch (...) {
        return {CredentialLookupOutcome::FileUnusable, {}, {}};
    }
}

}  // namespace mqttdrv
