// Creating, connecting and closing the one client per broker URI. Runs on the host's thread.
#pragma once

#include <MQTTAsync.h>

#include <cstdint>
#include <functional>
#include <string>

namespace mqttdrv {

struct DriverState;

// A user name and password as 8-bit text; an empty user name connects without either.
struct ConnectCredentials {
    std::string userName;
    std::string password;
};

// The client of a URI, created (not connected) when there is none. Null with the library's
// return code in rc when the library refuses to create one.
MQTTAsync GetOrCreateClient(DriverState& state, const std::string& brokerUri, int& rc);

// Gives the credentials of a connection when one has to be made; an empty source connects without.
// Looking them up can be costly (a whole encrypted file), so a read over a standing connection
// never pays for it.
using CredentialSource = std::function<ConnectCredentials()>;

// Makes sure the URI's client is connected, waiting at most connectionTimeout. Returns 0 with
// client set, or a nonzero value with the status word set (6, 10, 5 or 4).
int EnsureConnected(DriverState& state, const std::string& brokerUri,
                    const CredentialSource& credentials, int32_t* status, MQTTAsync& client);

// Disconnects and destroys every client and empties the table.
void CloseSessions(DriverState& state);

// Destroys the clients whose connection was lost; only ever on the host's thread.
void DestroyAbandonedClients(DriverState& state);

// The trust store file for TLS connections: AppPath, "//", ca_file_path.
std::string TrustStorePath(const std::u16string& appPath, const std::u16string& caFilePath);

}  // namespace mqttdrv
