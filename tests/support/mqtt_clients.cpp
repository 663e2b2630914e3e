/*
 * Builds mosquitto_pub and mosquitto_sub command lines from a BrokerEndpoint and runs them as
 * child processes, each with a temporary directory of its own for payload and output files.
 * ClientConnectionArguments is shared by both, so host, port, TLS and login flags are always built
 * the same way. A subscriber knows the broker has accepted its subscription by finding its own
 * client id in the broker's log. Its messages are read back by rereading its output file.
 * FloodPublisher only launches the build's flood program, with its settings as arguments.
 */
#include "support/mqtt_clients.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace testsupport {
namespace {

using std::chrono::seconds;

// Unique within the machine for as long as this process runs: the broker log is searched for it.
std::string SubscriberClientId(const void* self) {
    // The pid keeps test processes apart, and the address and clock reading keep subscribers of
    // one process apart; the remainders keep the id short, e.g. pid 4242, address remainder 12345
    // and clock remainder 678901 give "testsub-4242-12345-678901".
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "testsub-" + std::to_string(getpid()) + "-" +
           std::to_string(reinterpret_cast<std::uintptr_t>(self) % 100000) + "-" +
           std::to_string(now % 1000000);
}

}  // namespace

// TLS flags are added only when a CA file is set, and the client certificate and host name options
// sit inside that branch, so a plain endpoint drops them; the login is added on its own, with or
// without TLS.
std::vector<std::string> ClientConnectionArguments(const BrokerEndpoint& endpoint) {
    std::vector<std::string> args = {"-h", endpoint.host, "-p", std::to_string(endpoint.port)};
    if (!endpoint.caFile.empty()) {
        args.insert(args.end(), {"--cafile", endpoint.caFile});
        if (!endpoint.certFile.empty()) {
            args.insert(args.end(), {"--cert", endpoint.certFile, "--key", endpoint.keyFile});
        }
        // --insecure makes the mosquitto client skip matching the server certificate against the
        // host name.
        if (!endpoint.checkHostName) args.push_back("--insecure");
    }
    if (!endpoint.user.empty()) {
        args.insert(args.end(), {"-u", endpoint.user, "-P", endpoint.password});
    }
    return args;
}

bool RunMosquittoPub(const BrokerEndpoint& endpoint, const std::string& topic,
                     const std::string& payload, const PublishOptions& options,
                     std::string* output) {
    TempDirectory directory("mqttdrv-pub");
    std::vector<std::string> args = {"mosquitto_pub"};
    const auto connection = ClientConnectionArguments(endpoint);
    args.insert(args.end(), connection.begin(), connection.end());
    args.insert(args.end(), {"-t", topic, "-q", std::to_string(options.qos)});
    if (options.retain) args.push_back("-r");
    if (payload.empty()) {
        // -n makes mosquitto_pub send a zero-length message without needing a payload file.
        args.push_back("-n");
    } else {
        // A file carries any bytes, zeros included, which an argument cannot.
        const std::string payloadFile = directory.File("payload");
        if (!WriteWholeFile(payloadFile, payload)) return false;
        args.insert(args.end(), {"-f", payloadFile});
    }
    const std::string outputFile = directory.File("output");
    // The directory lives until this function returns, so the output file is read before it is
    // removed; only an exit code of 0 counts as success.
    const auto code = RunProgram(args, outputFile, options.timeout);
    if (output != nullptr) *output = ReadWholeFile(outputFile);
    return code == 0;
}

MosquittoSubscriber::MosquittoSubscriber(const MosquittoBroker& broker,
                                         const std::string& topicFilter, SubscribeOptions options)
    : directory_("mqttdrv-sub"), outputFile_(directory_.File("output")) {
    const BrokerEndpoint endpoint = options.endpoint.value_or(broker.Endpoint());
    const std::string clientId = SubscriberClientId(this);
    std::vector<std::string> args = {"mosquitto_sub"};
    const auto connection = ClientConnectionArguments(endpoint);
    args.insert(args.end(), connection.begin(), connection.end());
    args.insert(args.end(), {"-i", clientId, "-t", topicFilter, "-q", std::to_string(options.qos)});
    if (options.format.empty()) {
        args.push_back("-v");
    } else {
        args.insert(args.end(), {"-F", options.format});
    }
    // If the process cannot be started, subscribed_ stays false and IsSubscribed reports it.
    if (!process_.Start(args, outputFile_)) return;
    // The newline ends the id in the log line, so a longer id that begins with this one cannot
    // match; the broker gets at most ten seconds.
    subscribed_ = broker.WaitForLog("Sending SUBACK to " + clientId + "\n", seconds(10));
}

std::vector<std::string> MosquittoSubscriber::Lines() const {
    const std::string text = Output();
    std::vector<std::string> lines;
    std::size_t begin = 0;
    // Only text ended by a newline becomes a line: a message still being written is left out, e.g.
    // "a 1\nb 2\nc" gives two lines.
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

bool MosquittoSubscriber::WaitForLines(std::size_t count, std::chrono::milliseconds timeout) const {
    // Each poll rereads the whole output file and splits it again.
    return PollUntil([&] { return Lines().size() >= count; }, timeout);
}

FloodPublisher::FloodPublisher(int port, const std::string& prefix, int topics,
                               std::size_t payloadBytes, int pauseMs)
    : directory_("mqttdrv-flood") {
    // Port, prefix, topic count, payload size and pause go as positional arguments in this order;
    // a failed start shows only through IsRunning.
    process_.Start({MQTTDRV_FLOOD_PROGRAM, std::to_string(port), prefix, std::to_string(topics),
                    std::to_string(payloadBytes), std::to_string(pauseMs)},
                   directory_.File("flood.out"));
}

}  // namespace testsupport
