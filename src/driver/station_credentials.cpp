/*
 * Builds the user name and password a connection sends for a station, read from the project
 * configuration file through CredentialProvider. It also logs why none were found, but only when
 * that reason changes for a station. StationCredentialSource wraps the look-up in a callable that
 * the sessions invoke only when they must connect. The callable reads the driver state at the
 * moment it is invoked.
 */
#include "driver/station_credentials.h"

#include "host/host_services.h"
#include "platform/files.h"
#include "text/latin1.h"
#include "text/utf8.h"

namespace mqttdrv {
namespace {

// Sets station names and paths apart from the sentence around them, so blanks at their ends stay
// visible.
std::u16string Quoted(std::u16string_view text) { return u"\"" + std::u16string(text) + u"\""; }

// Shows the file path in the platform's native form, converted back to the host's 16-bit text.
std::u16string NativeWide(const std::u16string& path) {
    return Utf8ToWideLenient(platform::NativePath(path));
}

}  // namespace

std::u16string CredentialCauseLine(const CredentialLookup& lookup, std::u16string_view station,
                                   std::u16string_view appPath) {
    // Every failure line shares this prefix and ends with the anonymous sentence, since a failed
    // look-up still connects, just with empty credentials.
    const std::u16string prefix = u"Credentials for station " + Quoted(station) + u": ";
    const std::u16string anonymous = u" Connecting without user name and password.";
    switch (lookup.outcome) {
        case CredentialLookupOutcome::Found:
            // Found returns an empty line, which logs nothing and resets the remembered cause for
            // the station.
            return {};
        case CredentialLookupOutcome::NoProjectFolder:
            return prefix + u"the project folder " + Quoted(appPath) +
                   u" (AppPath) does not exist; check AppPath in the driver settings." + anonymous;
        case CredentialLookupOutcome::NoConfigurationFile:
            return prefix + u"no project configuration file " +
                   Quoted(NativeWide(lookup.filePath)) +
                   u"; store the credentials with mqtt_credentials set." + anonymous;
        case CredentialLookupOutcome::FileUnusable:
            return prefix + u"the project configuration file " +
                   Quoted(NativeWide(lookup.filePath)) +
                   u" cannot be read as a credentials file; store the credentials again with "
                   u"mqtt_credentials set." +
                   anonymous;
        case CredentialLookupOutcome::NoEntry:
            return prefix + u"no entry in " + Quoted(NativeWide(lookup.filePath)) +
                   u"; the station is looked up exactly as typed (letter case, blanks, port), so "
                   u"store it under that text with mqtt_credentials set." +
                   anonymous;
        case CredentialLookupOutcome::EntryIncomplete:
            return prefix +
                   u"the entry lacks a user name or password; store it again with "
                   u"mqtt_credentials set." +
                   anonymous;
        case CredentialLookupOutcome::UserProtectionFailed:
            return prefix +
                   u"the stored values cannot be opened with this user's data "
                   u"protection (the project's data-protection file was sealed for "
                   u"another user or machine); store them again as this user with "
                   u"mqtt_credentials set." +
                   anonymous;
        case CredentialLookupOutcome::PassPhraseKeyMissing:
            return prefix +
                   u"the stored values were protected with a project pass phrase, but the "
                   u"project's data-protection file is missing or holds the default key; "
                   u"restore the project's DataProtection folder, or store the values again "
                   u"with mqtt_credentials set." +
                   anonymous;
        case CredentialLookupOutcome::ProjectProtectionFailed:
            return prefix +
                   u"the stored values cannot be opened with this project's data "
                   u"protection (they were sealed under another project pass phrase); "
                   u"store them again with mqtt_credentials set." +
                   anonymous;
    }
    // Only a value outside the listed enumerators gets here; it logs nothing.
    return {};
}

ConnectCredentials LookUpStationCredentials(const DriverSettings& settings,
                                            std::u16string_view driverName,
                                            std::u16string_view station,
                                            std::map<std::u16string, std::u16string>& causesTold) {
    // With per-station authentication off, no file is read and nothing is logged.
    if (!settings.driverAuthentication) return {};
    // A fresh provider is made on each call, so each connection reads the configuration file again
    // and picks up credentials stored since.
    const CredentialProvider provider(std::u16string(driverName), settings.appPath);
    const CredentialLookup lookup = provider.LookUp(station);
    const std::u16string line = CredentialCauseLine(lookup, station, settings.appPath);
    // Keyed by the station text exactly as typed; operator[] starts a new station at the empty
    // line. For example, a NoEntry line is logged once and not for repeated reads. After a Found
    // clears the entry, a later NoEntry is logged again.
    std::u16string& told = causesTold[std::u16string(station)];
    if (line != told) {
        if (!line.empty()) host::LogMessage(line);
        told = line;
    }
    // The cause is logged before this return, so a failed look-up has already been reported when
    // it yields empty credentials.
    if (lookup.outcome != CredentialLookupOutcome::Found) return {};
    // The protocol carries user names and passwords as UTF-8.
    return ConnectCredentials{WideToUtf8(lookup.credentials.userName),
                              WideToUtf8(lookup.credentials.password)};
}

CredentialSource StationCredentialSource(DriverState& state, std::u16string driverName,
                                         std::u16string station) {
    // This checks the settings as read by the last settings-document open, even one whose settings
    // were rejected. The lambda checks them again when invoked.
    if (!state.settingsAsRead.driverAuthentication) return {};
    // The state is captured by reference and must outlive the callable. The names are moved in
    // because the callable may run after the read start's arguments are gone.
    return [&state, driverName = std::move(driverName), station = std::move(station)] {
        return LookUpStationCredentials(state.settingsAsRead, driverName, station,
                                        state.credentialCausesTold);
    };
}

}  // namespace mqttdrv
