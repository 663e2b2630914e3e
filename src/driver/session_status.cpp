/*
 * Turns what a session operation came to into the host's status word, and logs any cause lines
 * that came with it. In the read start, LogOutcomeCause runs on every subscribe result. StatusFor
 * runs only when the subscribe failed, so its Done case is not reached there.
 */
#include "driver/session_status.h"

#include "driver/status_codes.h"
#include "host/host_services.h"
#include "host/log_sentences.h"
#include "text/utf8.h"

namespace mqttdrv {

// Several outcomes share one status word: a client id that is too long reports as a refused
// connection, and a failed connect reports as a time-out. Only the log line from LogOutcomeCause
// tells these apart.
int32_t StatusFor(SessionOutcome outcome) {
    switch (outcome) {
        case SessionOutcome::Done:
            return status::kSuccess;
        case SessionOutcome::ClientNotCreated:
            return status::kClientNotCreated;
        case SessionOutcome::TlsWithoutCaFile:
            return status::kTlsWithoutCaFile;
        case SessionOutcome::ConnectRefused:
        case SessionOutcome::ClientIdTooLong:
            return status::kConnectRefused;
        case SessionOutcome::ConnectTimedOut:
        case SessionOutcome::ConnectFailed:
            return status::kConnectTimedOut;
        case SessionOutcome::SubscribeRefused:
            return status::kSubscribeRefused;
        case SessionOutcome::PublishRefused:
            return status::kPublishRefused;
        case SessionOutcome::PayloadNotHex:
            return status::kInvalidHexValue;
    }
    // Reached only by a value outside the listed enumerators, which the host then sees as a
    // connect time-out.
    return status::kConnectTimedOut;
}

void LogOutcomeCause(const SessionResult& result) {
    if (result.outcome == SessionOutcome::ClientIdTooLong) {
        host::LogMessage(sentences::kClientIdTooLong);
    }
    // Cause lines are UTF-8 text and are widened leniently, so a malformed byte cannot stop the
    // line from being logged.
    for (const std::string& cause : result.causes) host::LogMessage(Utf8ToWideLenient(cause));
}

}  // namespace mqttdrv
