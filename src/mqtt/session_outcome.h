// What a session operation came to. The driver turns outcomes into the host's status codes and
// logs the cause lines; the callbacks of this layer log what the library reports on its threads.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mqttdrv {

enum class SessionOutcome {
    Done,
    ClientNotCreated,  // the library refused to create a client for the URI
    TlsWithoutCaFile,  // a TLS URI, but no certificate file is configured
    ConnectRefused,    // the library refused the connect request
    ClientIdTooLong,   // the client identifier is longer than the protocol carries
    ConnectTimedOut,   // not connected within the connection time-out
    ConnectFailed,     // the library reported the connect attempt as failed
    SubscribeRefused,  // the library refused the subscribe request
    PublishRefused,    // the library refused the publish request
    PayloadNotHex,     // the value of a hexadecimal item is not hexadecimal text
};

struct SessionResult {
    SessionResult() = default;
    SessionResult(SessionOutcome outcome_, int libraryCode_, std::vector<std::string> causes_ = {})
        : outcome(outcome_), libraryCode(libraryCode_), causes(std::move(causes_)) {}

    SessionOutcome outcome = SessionOutcome::Done;
    int libraryCode = 0;  // the library's return code where it refused, else 0
    // Lines for the host's log telling why (UTF-8); none when there is nothing new to tell.
    std::vector<std::string> causes;

    bool Succeeded() const { return outcome == SessionOutcome::Done; }
};

}  // namespace mqttdrv
