// The diagnosis after a failed connect: the driver's own looks at the broker (a TCP probe, a TLS
// handshake) within what is left of the host call's deadline, the cause line they give, and the
// memory that keeps each cause to one line until it changes.
//
// Host thread only.
#pragma once

#include <map>
#include <set>
#include <string>

#include "mqtt/broker_address.h"
#include "mqtt/connect_cause.h"
#include "platform/deadline.h"
#include "tls/tls_parameters.h"

namespace mqttdrv {

// What a TLS connect was made with, for the driver's own handshake to repeat it.
struct TlsConnectSetup {
    const BrokerTlsEntry* entry = nullptr;
    std::u16string caFilePath;  // the CA file as configured (for its problems)
    std::string trustStore;     // the file the library was given
    std::string cipherList;
    bool verifyHostName = false;
    bool osTrust = false;  // the system's trusted roots were trusted too
};

class ConnectDiagnosis {
  public:
    // The cause line of a failed attempt, from what the library reported and looks at the broker
    // that end by `deadline`; what a look could not finish in time is not guessed. The same report
    // as last time has the same cause: the broker is not asked again at every read cycle.
    std::string Diagnose(ConnectAttempt attempt, const TlsConnectSetup& tls,
                         const platform::Deadline& deadline);
    // The cause, or nothing when it is what was last told for this broker.
    std::string NewCause(const std::string& brokerUri, std::string cause);
    // A connection came up: a later failure is news again.
    void Connected(const std::string& brokerUri);
    // A plain station's port was found to speak TLS: no more plain connects, which would send
    // the credentials in clear, until the settings or the station change.
    bool KnownTlsPort(const std::string& brokerUri) const { return tlsPorts_.count(brokerUri) > 0; }
    // Forgets every cause told and every finding (a new open, a close).
    void Forget();

  private:
    void ProbeTlsBroker(ConnectAttempt& attempt, const TlsConnectSetup& tls,
                        const platform::Deadline& deadline) const;
    void ProbePlainBroker(ConnectAttempt& attempt, const platform::Deadline& deadline) const;

    std::map<std::string, std::string> reportedCauses_;
    // Per broker URI, the last failure report and the cause it was found to have.
    std::map<std::string, std::pair<std::string, std::string>> diagnosed_;
    std::set<std::string> tlsPorts_;
};

}  // namespace mqttdrv
