#include "platform/tls_probe.h"

namespace mqttdrv::platform {

// The Windows build carries no OpenSSL of its own: causes come from the client library's report.
bool TlsProbeAvailable() { return false; }

TlsProbe ProbeTls(const TlsProbeRequest& /*request*/, const Deadline& /*deadline*/) { return {}; }

}  // namespace mqttdrv::platform
