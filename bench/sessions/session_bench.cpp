// mqtt_session_bench: the driver's sessions against a real local mosquitto, each figure side by
// side with a bare asynchronous client doing the least the same work needs, in one run.
//
//   mqtt_session_bench [--quick] [--reps N] [--connect-reps N] [--verbose]
//                      [--phase connect,ingest,read,publish]
//                      [--qos 0|1] [--control]
//
// Figures move 10 to 30 % between runs on a shared machine; read the ratios.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bare_client.h"
#include "driver_side.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt/broker_sessions.h"
#include "mqtt_driver/host_services_abi.h"
#include "mqtt_driver/udrv.h"
#include "publisher_process.h"

namespace bench {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Lookup = std::function<std::optional<std::string>(const std::string&)>;

// The topic the publisher child sends one message to in order to hold the library's receive thread
// before a drain.
constexpr const char* kGateTopic = "bench/gate";
constexpr int kConnectTimeoutMs = 5000;
// The bare client keeps the driver's publish window, so the two compare like with like.
constexpr int kMaxOutstanding = mqttdrv::kMaxInflight;
constexpr std::size_t kIngestTopics = 1000;
constexpr std::size_t kPublishTopics = 1000;
constexpr std::size_t kReadTopics = 10000;
// How long RunIngest waits, after publishing ends, for a stream's last message to reach a side.
constexpr auto kDrainLimit = seconds(30);

// Run settings. main fills them: --quick lowers counts and limits, and an explicit --reps or
// --connect-reps overrides what --quick set.
struct Config {
    bool quick = false;
    bool verbose = false;
    // The driver's side of the ingest phase played by a second bare subscriber: shows how far two
    // identical sides drift apart on this machine.
    bool control = false;
    int reps = 5;          // ingest and publish runs per side
    int connectReps = 10;  // connect runs per side: enough to show both of its modes
    // Both count arrays are indexed by QoS level, so levels may hold only 0 and 1; main's --qos
    // parsing keeps that.
    uint64_t ingestCount[2] = {60000, 30000};   // QoS 0, QoS 1
    uint64_t publishCount[2] = {60000, 20000};  // QoS 0, QoS 1
    // How long one publish run may take to be confirmed before it counts as incomplete.
    milliseconds publishLimit = seconds(20);
    std::vector<std::string> phases = {"connect", "ingest", "read", "publish"};
    std::vector<int> levels = {0, 1};  // QoS levels of the ingest and publish phases
    // Names must match exactly; an unknown name in --phase just runs nothing.
    bool Runs(const std::string& phase) const {
        return std::find(phases.begin(), phases.end(), phase) != phases.end();
    }
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Fixed-point text with the given number of digits, e.g. Format(3.14159, 2) gives "3.14".
std::string Format(double value, int precision) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision, value);
    return text;
}

// Rates take the best repetition: interference from other work on the machine only ever slows a
// run down, so the fastest is the closest to what the code itself can do.
double Best(const std::vector<double>& values) {
    // Empty gives 0, so a side with no successful runs shows 0 rather than failing.
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Sorts a copy. An even count averages the two middle values, e.g. {4, 1, 3, 2} sorts to 1, 2, 3,
// 4 and gives (2 + 3) / 2 = 2.5; empty gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Lowest and highest value at the given precision, e.g. {3, 1, 2} at 0 digits gives "1..3". A
// single value prints alone and none prints "-".
std::string Spread(const std::vector<double>& values, int precision) {
    if (values.size() == 1) return Format(values[0], precision);
    if (values.empty()) return "-";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.*f..%.*f", precision, *low, precision, *high);
    return text;
}

// The process's memory figures from /proc/self/status, in KiB.
long StatusKb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a key never matches a longer key that starts with it.
        // stol skips the spaces after the colon and stops at " kB"; a missing key gives -1.
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Resets VmHWM to the current resident size, so a later peak belongs to what ran in between.
bool ResetPeakMemory() {
    // Writing 5 to clear_refs is the Linux request to reset the peak resident size; the stream's
    // state tells whether the write succeeded.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

// CPU seconds the broker has used so far (user and system).
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name in parentheses may contain spaces, so fields are taken from after the last
    // ')'; close + 2 also skips the space after it.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Counting the state field as 3, fields 14 and 15 are user and system time in clock ticks;
    // their sum is divided by ticks per second.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of this whole process (all threads) so far. Per message it shows what each side
// costs here, independent of how the machine's cores were shared while it ran.
double ProcessCpuNow() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Progress goes to standard error, so standard output holds only the results.
void Progress(const std::string& text) { std::cerr << "  " << text << std::endl; }

// Rounds to the nearest whole number and adds a comma every three digits from the right, e.g.
// 1234567.6 becomes 1,234,568.
std::string Thousands(double value) {
    const auto whole = static_cast<long long>(value + 0.5);
    std::string digits = std::to_string(whole);
    // Starts three digits from the end and moves left; at > 0 keeps a comma off the front, e.g.
    // 123456 gets one comma at index 3, giving 123,456.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// Checks the condition before sleeping, so a condition that already holds returns at once. Returns
// false only once the deadline has passed with the condition still false; callers below nest one
// PollUntil inside another, with a short inner limit.
bool PollUntil(const std::function<bool()>& condition, Clock::duration limit,
               Clock::duration step = std::chrono::microseconds(500)) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// --- results ---------------------------------------------------------------------------------

struct Row {
    // One table row: the measurement, the driver's and the bare side's figures, their ratio and a
    // note, all already formatted; empty cells mean there is no counterpart.
    std::string what;
    std::string driver;
    std::string bare;
    std::string ratio;
    std::string note;
};

// A target checked at the end; met is decided where the goal is added and printed as yes or NO.
struct Goal {
    std::string what;
    std::string value;
    std::string target;
    bool met = false;
};

// Everything the phases produce. A fault is recorded without stopping the later phases, and Run
// prints it all once every phase is done.
struct Report {
    std::vector<Row> rows;
    std::vector<Goal> goals;
    std::vector<std::string> faults;
    std::vector<std::string> notes;
};

// Each column is as wide as its widest cell over all lines, header included, so rows with
// different numbers of cells still line up.
void PrintTable(const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::size_t> widths;
    for (const auto& line : lines) {
        widths.resize(std::max(widths.size(), line.size()));
        for (std::size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], line[i].size());
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string text;
        for (std::size_t i = 0; i < lines[n].size(); ++i) {
            const std::string& cell = lines[n][i];
            // First column left-aligned, figures right-aligned.
            if (i == 0 || i + 1 == lines[n].size()) {
                text += cell + std::string(widths[i] - cell.size(), ' ');
            } else {
                text += std::string(widths[i] - cell.size(), ' ') + cell;
            }
            text += "  ";
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::cout << text << "\n";
        if (n == 0) std::cout << std::string(text.size(), '-') << "\n";
    }
}

// --- 1. connect ------------------------------------------------------------------------------

// Connect times have two modes, on both sides alike, set by the client library and not by who
// calls it: its receive thread sleeps about 100 ms while it has no socket (a first connect takes
// about 11 or about 111 ms, depending on where in that sleep it lands), and notices a second
// client's socket only after its 1 s poll (about 1.0 or 2.1 s). A median of both modes lands on
// either, so each mode is counted and compared on its own, split at a cut between the two.
struct ConnectModes {
    // Boundary in milliseconds: a time at or above it belongs to the slow mode.
    double cutMs;
    const char* fast;
    const char* slow;
};
constexpr ConnectModes kFirstConnectModes{60, "fast", "slow"};
constexpr ConnectModes kSecondConnectModes{1500, "one poll", "two polls"};

// Adds two rows per broker, one per mode, each with the median of each side's times in that mode,
// and one summary note. If either side has no successful run, a single failed row takes their
// place. Example: driver times {12, 110, 11} with a 60 ms cut split into fast {12, 11}, median
// 11.5, and slow {110}.
void ConnectModesRow(Report& report, const std::string& what, const ConnectModes& modes,
                     const std::vector<double>& driver, const std::vector<double>& bare) {
    if (driver.empty() || bare.empty()) {
        report.rows.push_back({what + " (ms)", "failed", "", "", ""});
        return;
    }
    auto split = [&](const std::vector<double>& all, bool slow) {
        std::vector<double> part;
        for (double ms : all) {
            // (ms >= cut) == slow picks the slow part when slow is true and the fast part
            // otherwise.
            if ((ms >= modes.cutMs) == slow) part.push_back(ms);
        }
        return part;
    };
    auto count = [](const std::vector<double>& part, const std::vector<double>& all) {
        return std::to_string(part.size()) + " of " + std::to_string(all.size());
    };
    std::string summary = what + ": ";
    for (const bool slow : {false, true}) {
        const std::vector<double> d = split(driver, slow);
        const std::vector<double> b = split(bare, slow);
        const std::string name = slow ? modes.slow : modes.fast;
        const std::string range = (slow ? ">= " : "< ") + Format(modes.cutMs, 0) + " ms";
        report.rows.push_back({what + ", " + name + " (ms)", d.empty() ? "-" : Format(Median(d), 1),
                               b.empty() ? "-" : Format(Median(b), 1),
                               d.empty() || b.empty() ? "" : Format(Median(d) / Median(b), 2),
                               range + ": driver " + count(d, driver) + " " + Spread(d, 1) +
                                   ", bare " + count(b, bare) + " " + Spread(b, 1)});
        summary += std::string(slow ? "; " : "") + name + " driver " + count(d, driver) +
                   (d.empty() ? "" : " (median " + Format(Median(d), 1) + " ms)") + ", bare " +
                   count(b, bare) + (b.empty() ? "" : " (median " + Format(Median(b), 1) + " ms)");
    }
    report.notes.push_back(summary);
}

// Times the first connection to each of two brokers on both sides: the driver connects inside a
// group's read start, the bare client inside Connect. Each repetition runs one driver round and
// one bare round; a failed round just adds no sample.
void MeasureConnect(const Config& config, testsupport::MosquittoBroker& first,
                    testsupport::MosquittoBroker& second, Report& report) {
    std::cerr << "connect\n";
    std::vector<double> driverFirst, driverSecond, bareFirst, bareSecond;
    const std::vector<std::string> oneTopic = {"t0"};
    // Opens the driver fresh each round and closes it after both starts, so every round begins
    // without a session. The two group destructors run after UDrvClose, when the lambda returns.
    auto driverRun = [&]() -> bool {
        if (!OpenDriver(kConnectTimeoutMs, "bench-drv-connect")) return false;
        DriverGroup a(100, StationText(first.Port(), 0), "bench/c/", oneTopic);
        DriverGroup b(101, StationText(second.Port(), 0), "bench/c/", oneTopic);
        auto start = Clock::now();
        // A failed call gives nullopt, which compares unequal to 0 below, so a failed call and a
        // bad status both count as faults.
        const auto statusA = a.Start();
        const double firstMs = Seconds(Clock::now() - start) * 1e3;
        start = Clock::now();
        const auto statusB = b.Start();
        const double secondMs = Seconds(Clock::now() - start) * 1e3;
        UDrvClose();
        if (statusA != 0 || statusB != 0) {
            report.faults.push_back("connect: a read start of a new broker failed (status " +
                                    std::to_string(statusA.value_or(-1)) + ", " +
                                    std::to_string(statusB.value_or(-1)) + ")");
            return false;
        }
        driverFirst.push_back(firstMs);
        driverSecond.push_back(secondMs);
        if (config.verbose)
            Progress("driver first " + Format(firstMs, 1) + " ms, second " + Format(secondMs, 1) +
                     " ms");
        return true;
    };
    auto bareRun = [&]() -> bool {
        BareClient a(SessionUri(first.Port()), "bench-bare-connect-a");
        const auto firstTime = a.Connect(milliseconds(kConnectTimeoutMs));
        // b is created only after a has connected, so its time is that of a second client in a
        // library that is already running, the case the 1500 ms cut separates.
        BareClient b(SessionUri(second.Port()), "bench-bare-connect-b");
        const auto secondTime = b.Connect(milliseconds(kConnectTimeoutMs));
        if (!firstTime || !secondTime) return false;
        bareFirst.push_back(Seconds(*firstTime) * 1e3);
        bareSecond.push_back(Seconds(*secondTime) * 1e3);
        if (config.verbose) {
            Progress("bare   first " + Format(bareFirst.back(), 1) + " ms, second " +
                     Format(bareSecond.back(), 1) + " ms");
        }
        return true;
    };
    // Each round adds either two samples or none, so driverFirst and driverSecond stay the same
    // length, as do bareFirst and bareSecond.
    for (int rep = 0; rep < config.connectReps; ++rep) {
        // Alternating which side goes first: the first client after the library's threads have
        // stopped may pay for starting them.
        if (rep % 2 == 0) {
            driverRun();
            bareRun();
        } else {
            bareRun();
            driverRun();
        }
    }
    ConnectModesRow(report, "connect, first broker", kFirstConnectModes, driverFirst, bareFirst);
    ConnectModesRow(report, "connect, second broker", kSecondConnectModes, driverSecond,
                    bareSecond);
}

// --- 2. ingest -------------------------------------------------------------------------------

struct IngestSample {
    double rate = 0;           // messages per second into the cache
    double brokerShare = 0;    // broker CPU seconds per wall second over the measured span
    double publisherRate = 0;  // the publisher's own rate
    uint64_t stale = 0;        // topics not holding their last message at the end
    double cpuUs = 0;          // this process's CPU time per message over the measured span
};

// Which message each topic received last in a round-robin stream.
uint64_t LastSequenceOf(std::size_t topic, std::size_t topicCount, uint64_t firstSequence,
                        uint64_t count) {
    // Message i goes to topic i % n, so topic t receives t, t + n, t + 2n and so on up to count -
    // 1, and the last one is t + rounds * n. Example: count 10, n 4, t 1 gives rounds = 8 / 4 = 2
    // and sequence first + 9. Requires t < count, or the unsigned subtraction wraps; the caller's
    // loop keeps it.
    const uint64_t rounds = (count - 1 - topic) / topicCount;
    return firstSequence + topic + rounds * topicCount;
}

// One stream into one side. With backlog the receive thread is held while the whole stream is
// published and routed, and the rate is that of the drain alone; without, it is that of the
// live pipeline (publisher, broker and receiver together).
std::optional<IngestSample> RunIngest(PublisherProcess& publisher, ReceiveGate& gate,
                                      pid_t brokerPid, bool backlog, int qos,
                                      const std::string& prefix,
                                      const std::vector<std::string>& topics,
                                      uint64_t firstSequence, uint64_t count, const Lookup& lookup,
                                      std::string& failure) {
    // The gate is armed before the hold message is sent, so that message catches the receive
    // thread. On failure the gate is released so the thread is not left held.
    if (backlog) {
        gate.Arm();
        if (!publisher.Publish(1, kGateTopic, "hold") || !gate.WaitUntilHeld(seconds(10))) {
            gate.Release();
            failure = "the receive gate did not close";
            return std::nullopt;
        }
    }
    // These start values are what the live case uses, where receiving overlaps publishing.
    auto start = Clock::now();
    double brokerCpuStart = ProcessCpuSeconds(brokerPid);
    double cpuStart = ProcessCpuNow();
    const auto stream = publisher.Stream(qos, prefix, topics.size(), firstSequence, count);
    // With backlog, Stream has returned only after its confirmed end marker, so restarting the
    // clocks here makes the span cover just the drain that Release starts.
    if (backlog) {
        start = Clock::now();
        brokerCpuStart = ProcessCpuSeconds(brokerPid);
        cpuStart = ProcessCpuNow();
        gate.Release();
    }
    // Checked after the release, so a failed stream never leaves the receive thread held.
    if (!stream || stream->confirmed != count) {
        failure = "the publisher did not get all messages confirmed";
        return std::nullopt;
    }
    // The stream's last message goes to topic (count - 1) % n with sequence firstSequence + count
    // - 1; once it is seen, the side counts as drained.
    const std::string& lastTopic = topics[(count - 1) % topics.size()];
    const std::string expected = SequencePayload(firstSequence + count - 1);
    const bool arrived = PollUntil([&] { return lookup(lastTopic) == expected; }, kDrainLimit);
    const auto end = Clock::now();
    IngestSample sample;
    // Divided by the number of messages sent, not by how many arrived.
    sample.cpuUs = (ProcessCpuNow() - cpuStart) * 1e6 / static_cast<double>(count);
    const double span = Seconds(end - start);
    // Broker CPU over the same span, e.g. 1.5 s of broker CPU in a 2 s span gives 0.75, shown as
    // 75 % of a core.
    sample.brokerShare = (ProcessCpuSeconds(brokerPid) - brokerCpuStart) / span;
    sample.publisherRate = static_cast<double>(stream->sent) / stream->seconds;
    // Each topic that received a message (k < count) must now hold its own last sequence, and any
    // other value counts as stale. The check runs even when the last message never arrived.
    for (std::size_t k = 0; k < topics.size() && k < count; ++k) {
        if (lookup(topics[k]) !=
            SequencePayload(LastSequenceOf(k, topics.size(), firstSequence, count))) {
            ++sample.stale;
        }
    }
    if (!arrived) {
        failure =
            "the last message did not arrive within " + std::to_string(kDrainLimit.count()) + " s";
        return std::nullopt;
    }
    // The span includes the polling step of up to 0.5 ms after the last arrival.
    sample.rate = static_cast<double>(count) / span;
    return sample;
}

// Measures how fast a stream from the publisher child reaches the driver's topic cache and a bare
// subscriber's map, with the receive thread held (drain) and not held (live), at each QoS level.
// Each side and level has topics of its own, the sequence keeps rising across all runs, and the
// sides take turns going first. Every exit path closes the driver it opened.
void MeasureIngest(const Config& config, testsupport::MosquittoBroker& broker, Report& report) {
    std::cerr << "ingest\n";
    const std::string uri = SessionUri(broker.Port());
    // The gate first: the first client of the process connects at once, later ones take about 2 s.
    ReceiveGate gate(uri, "bench-gate", kGateTopic);
    if (!gate.Connect(seconds(10)) || !gate.Subscribe(seconds(10))) {
        report.faults.push_back("ingest: the receive gate could not subscribe");
        return;
    }
    PublisherProcess publisher(uri);
    if (!publisher.IsReady()) {
        report.faults.push_back("ingest: the publisher process did not start");
        return;
    }

    // Each side and level has topics of its own, so a stream reaches exactly one subscriber.
    const std::vector<std::string> addresses = TopicNames("", kIngestTopics);
    std::vector<std::string> driverTopics[2] = {TopicNames("bench/d0/", kIngestTopics),
                                                TopicNames("bench/d1/", kIngestTopics)};
    std::vector<std::string> bareTopics[2] = {TopicNames("bench/b0/", kIngestTopics),
                                              TopicNames("bench/b1/", kIngestTopics)};

    if (!OpenDriver(kConnectTimeoutMs, "bench-drv-ingest")) {
        report.faults.push_back("ingest: the driver did not open");
        return;
    }
    // Group 10 subscribes at QoS 0 and group 11 at QoS 1, set by the last field of the station
    // text, so groups[qos] is indexed by level.
    DriverGroup groups[2] = {{10, StationText(broker.Port(), 0), "bench/d0/", addresses},
                             {11, StationText(broker.Port(), 1), "bench/d1/", addresses}};
    for (int qos = 0; qos < 2; ++qos) {
        const auto status = groups[qos].Start();
        if (status != 0) {
            report.faults.push_back("ingest: read start of 1,000 items failed, status " +
                                    std::to_string(status.value_or(-1)));
            UDrvClose();
            return;
        }
        // Each start is followed by its finish, here with no record array and no items.
        UDrvReadGroupFinishExtW(nullptr, 0, 0);
    }
    Lookup driverLookup = [&](const std::string& topic) { return CachedPayload(uri, topic); };
    // Subscriptions go out one request per topic and are confirmed to no one: a probe on the last
    // topic of each set shows when the broker has taken them all (it handles them in order).
    for (int qos = 0; qos < 2; ++qos) {
        const std::string& last = driverTopics[qos].back();
        // Each outer attempt publishes a probe and waits up to 50 ms for it to appear in the
        // cache; attempts repeat every 1 ms for up to 10 s. A probe published before the broker
        // holds the subscription reaches no one, so the first probe seen shows the subscription is
        // live.
        const bool subscribed = PollUntil(
            [&] {
                publisher.Publish(1, last, "probe");
                return PollUntil([&] { return driverLookup(last) == std::string("probe"); },
                                 milliseconds(50));
            },
            seconds(10), milliseconds(1));
        if (!subscribed) {
            report.faults.push_back("ingest: the driver's subscriptions never took effect");
            UDrvClose();
            return;
        }
    }

    // The bare subscriber subscribes each level's topics in one confirmed request, so unlike the
    // driver it needs no probe.
    BareSubscriber bare(uri, "bench-bare-sub");
    if (!bare.Connect(milliseconds(kConnectTimeoutMs)) ||
        !bare.Subscribe(bareTopics[0], 0, seconds(10)) ||
        !bare.Subscribe(bareTopics[1], 1, seconds(10))) {
        report.faults.push_back("ingest: the bare subscriber could not subscribe");
        UDrvClose();
        return;
    }
    const Lookup bareLookup = [&](const std::string& topic) { return bare.Latest(topic); };
    std::optional<BareSubscriber> control;
    // The driver is closed, and a second bare subscriber takes over the driver's topics and
    // lookup, so both columns measure the same kind of client.
    if (config.control) {
        UDrvClose();
        control.emplace(uri, "bench-control-sub");
        if (!control->Connect(milliseconds(kConnectTimeoutMs)) ||
            !control->Subscribe(driverTopics[0], 0, seconds(10)) ||
            !control->Subscribe(driverTopics[1], 1, seconds(10))) {
            report.faults.push_back("ingest: the control subscriber could not subscribe");
            return;
        }
        driverLookup = [&](const std::string& topic) { return control->Latest(topic); };
        report.notes.push_back(
            "--control: the ingest rows' driver column is a second bare subscriber");
    }

    // Starts at 1 and moves on by count after every run, failed runs included, so each run's
    // payloads are new to every topic and a value left over from an earlier run can never equal
    // the expected last payload.
    uint64_t sequence = 1;
    for (const bool backlog : {true, false}) {
        // The live pipeline is shown once per side: the publisher limits it.
        const int reps = backlog ? config.reps : 1;
        for (const int qos : config.levels) {
            const uint64_t count = config.ingestCount[qos];
            std::vector<double> rates[2];
            std::vector<double> cpu[2];
            std::vector<double> publisherRates;
            for (int rep = 0; rep < reps; ++rep) {
                for (int turn = 0; turn < 2; ++turn) {
                    // (turn + rep) % 2: rep 0 runs the driver then the bare side, rep 1 the bare
                    // side then the driver, and so on.
                    const int side =
                        (turn + rep) % 2;  // 0 driver, 1 bare; alternating who goes first
                    const std::string prefix = side == 0 ? (qos ? "bench/d1/" : "bench/d0/")
                                                         : (qos ? "bench/b1/" : "bench/b0/");
                    const auto& topics = side == 0 ? driverTopics[qos] : bareTopics[qos];
                    std::string failure;
                    const auto sample =
                        RunIngest(publisher, gate, broker.Pid(), backlog, qos, prefix, topics,
                                  sequence, count, side == 0 ? driverLookup : bareLookup, failure);
                    sequence += count;
                    const char* who = side == 0 ? "driver" : "bare";
                    if (!sample) {
                        report.faults.push_back(std::string("ingest QoS ") + std::to_string(qos) +
                                                ", " + who + ": " + failure);
                        // A failed run adds no sample; a side left with no samples makes the row
                        // below read failed.
                        continue;
                    }
                    if (sample->stale != 0) {
                        report.faults.push_back(std::string("ingest QoS ") + std::to_string(qos) +
                                                ", " + who + ": " + std::to_string(sample->stale) +
                                                " topics without their last message");
                    }
                    rates[side].push_back(sample->rate);
                    cpu[side].push_back(sample->cpuUs);
                    publisherRates.push_back(sample->publisherRate);
                    if (config.verbose) {
                        Progress(std::string(backlog ? "drain" : "live ") + " QoS " +
                                 std::to_string(qos) + " " + who + ": " + Thousands(sample->rate) +
                                 " msg/s, " + Format(sample->cpuUs, 2) + " us CPU/msg, publisher " +
                                 Thousands(sample->publisherRate) + " msg/s, broker " +
                                 Format(sample->brokerShare * 100, 0) + " % of a core");
                    }
                }
            }
            const std::string what = std::string(backlog ? "ingest drain" : "ingest live") +
                                     ", QoS " + std::to_string(qos) + " (msg/s)";
            if (rates[0].empty() || rates[1].empty()) {
                report.rows.push_back({what, "failed", "", "", ""});
                continue;
            }
            // Best rate of each side, e.g. 95,000 against 100,000 msg/s gives 0.95, which just
            // meets the goal.
            const double ratio = Best(rates[0]) / Best(rates[1]);
            report.rows.push_back(
                {what, Thousands(Best(rates[0])), Thousands(Best(rates[1])), Format(ratio, 2),
                 backlog
                     ? Thousands(static_cast<double>(count)) + " queued, then drained; driver " +
                           Spread(rates[0], 0) + ", bare " + Spread(rates[1], 0)
                     : "publisher " + Thousands(Best(publisherRates)) + " msg/s"});
            // Bare over driver, so a higher value means the driver costs less CPU, e.g. 1.9 us
            // bare against 2.0 us driver gives 0.95.
            const double cpuRatio = Median(cpu[1]) / Median(cpu[0]);
            report.rows.push_back(
                {std::string(backlog ? "  same drain" : "  same live run") +
                     ", CPU of this process (us/msg)",
                 Format(Median(cpu[0]), 2), Format(Median(cpu[1]), 2),
                 Format(Median(cpu[0]) / Median(cpu[1]), 2),
                 "median; driver " + Spread(cpu[0], 2) + ", bare " + Spread(cpu[1], 2)});
            // Goals come from the drain only; the live run, limited by the publisher, gives rows
            // alone.
            if (backlog) {
                report.goals.push_back(
                    {"ingest QoS " + std::to_string(qos) + " rate, driver / bare (best runs)",
                     Format(ratio, 2), ">= 0.95", ratio >= 0.95});
                report.goals.push_back({"ingest QoS " + std::to_string(qos) +
                                            " CPU per message, bare / driver (medians)",
                                        Format(cpuRatio, 2), ">= 0.95", cpuRatio >= 0.95});
            }
        }
    }
    UDrvClose();
}

// --- 3. read cycle ---------------------------------------------------------------------------

void MeasureReadCycle(const Config& config, testsupport::MosquittoBroker& broker, Report& report) {
    std::cerr << "read cycle\n";
    const std::string uri = SessionUri(broker.Port());
    PublisherProcess publisher(uri);
    if (!publisher.IsReady() || !OpenDriver(kConnectTimeoutMs, "bench-drv-read")) {
        report.faults.push_back("read cycle: set-up failed");
        return;
    }
    const std::vector<std::string> addresses = TopicNames("", kReadTopics);
    const std::vector<std::string> topics = TopicNames("bench/r/", kReadTopics);
    const std::u16string station = StationText(broker.Port(), 0);
    const std::size_t sizes[3] = {10, 1000, 10000};
    DriverGroup groups[3] = {
        {20, station, "bench/r/", {addresses.begin(), addresses.begin() + 10}},
        {21, station, "bench/r/", {addresses.begin(), addresses.begin() + 1000}},
        {22, station, "bench/r/", addresses}};
    // Sized for the largest group and reused by every finish call.
    hoststandin::ItemRecordArray records(kReadTopics);

    const long rssBefore = StatusKb("VmRSS");
    const bool peakReset = ResetPeakMemory();
    auto start = Clock::now();
    if (groups[2].Start() != 0) {
        report.faults.push_back("read cycle: subscribing 10,000 items failed");
        UDrvClose();
        return;
    }
    const double subscribeMs = Seconds(Clock::now() - start) * 1e3;
    UDrvReadGroupFinishExtW(records.Raw(), 0, static_cast<int32_t>(kReadTopics));

    const bool subscribed = PollUntil(
        [&] {
            publisher.Publish(1, topics.back(), "probe");
            return PollUntil(
                [&] { return CachedPayload(uri, topics.back()) == std::string("probe"); },
                milliseconds(50));
        },
        seconds(10), milliseconds(1));
    // With first sequence 0 and one message per topic, message i goes to topics[i], so each
    // topic's expected payload is SequencePayload(i).
    const auto stream = publisher.Stream(1, "bench/r/", kReadTopics, 0, kReadTopics);
    // Waits for the last topic's payload before checking every topic below; a failed probe or
    // stream counts as not cached.
    const bool cached =
        subscribed && stream &&
        PollUntil(
            [&] { return CachedPayload(uri, topics.back()) == SequencePayload(kReadTopics - 1); },
            seconds(10));
    std::size_t missing = 0;
    for (std::size_t i = 0; i < kReadTopics; ++i) {
        if (CachedPayload(uri, topics[i]) != SequencePayload(i)) ++missing;
    }
    if (!cached || missing != 0) {
        report.faults.push_back("read cycle: " + std::to_string(missing) +
                                " of 10,000 topics never reached the cache");
    }

    std::vector<double> cycleMs[3];
    for (int rep = 0; rep < config.reps; ++rep) {
        for (int g = 0; g < 3; ++g) {
            // About 20,000 items per size and repetition, at least 5 cycles.
            const std::size_t cycles =
                std::max<std::size_t>(5, (config.quick ? 5000 : 20000) / sizes[g]);
            for (std::size_t c = 0; c < cycles + 1; ++c) {
                int32_t status = -1;
                const auto begin = Clock::now();
                // Each cycle times a start and its finish together; the finish fills the first
                // Count() records.
                UDrvReadGroupStartEx2(groups[g].Id(), &status);
                UDrvReadGroupFinishExtW(records.Raw(), 0, groups[g].Count());
                const double ms = Seconds(Clock::now() - begin) * 1e3;
                if (c > 0) cycleMs[g].push_back(ms);  // the first one warms caches
            }
        }
    }
    // Read straight after the cycles, so the peak covers subscribing, filling the cache and every
    // cycle.
    const long peakKb = StatusKb("VmHWM");

    std::size_t notGood = 0;
    for (std::size_t i = 0; i < kReadTopics; ++i) {
        // The 10,000-item group runs last in each repetition, so every record checked here was
        // written by its last cycle.
        if (records.Quality(i) != udrv::kQualityGood) ++notGood;
    }
    if (notGood != 0)
        report.faults.push_back("read cycle: " + std::to_string(notGood) +
                                " of 10,000 records not good");
    // The host-side log grows by a line per cycle; it is the stand-in's, not the driver's.
    hoststandin::ClearLog();

    double perItemUs[3];
    for (int g = 0; g < 3; ++g) {
        const double median = Median(cycleMs[g]);
        // Median milliseconds per cycle turned into microseconds per item, e.g. 2.5 ms for 10,000
        // items is 0.25 us.
        perItemUs[g] = median * 1e3 / static_cast<double>(sizes[g]);
        report.rows.push_back(
            {"read cycle, " + Thousands(static_cast<double>(sizes[g])) + " items (ms / cycle)",
             Format(median, 3), "", "",
             Format(perItemUs[g], 3) + " us per item, " + std::to_string(cycleMs[g].size()) +
                 " cycles"});
    }
    report.rows.push_back(
        {"subscribe 10,000 items in one read start (ms)", Format(subscribeMs, 1), "", "", ""});
    // How flat the per-item cost is, e.g. 0.5 us for 10 items against 0.25 us for 10,000 gives
    // 2.0, right at the limit.
    const double flat =
        *std::max_element(perItemUs, perItemUs + 3) / *std::min_element(perItemUs, perItemUs + 3);
    report.goals.push_back({"read cycle per-item cost, max / min over 10 .. 10,000",
                            Format(flat, 2) + "x", "<= 2x", flat <= 2.0});
    report.goals.push_back({"read cycle of 10,000 items", Format(Median(cycleMs[2]), 2) + " ms",
                            "< 5 ms", Median(cycleMs[2]) < 5.0});
    if (peakReset) {
        report.notes.push_back("peak resident memory of the 10,000-topic run (VmHWM): " +
                               Thousands(static_cast<double>(peakKb)) + " KiB (" +
                               Thousands(static_cast<double>(rssBefore)) +
                               " KiB resident before it)");
    } else {
        report.notes.push_back("peak resident memory so far (VmHWM, could not be reset): " +
                               Thousands(static_cast<double>(peakKb)) + " KiB");
    }
    UDrvClose();
}

// --- 4. publish ------------------------------------------------------------------------------

struct PublishSample {
    double rate = 0;        // confirmed messages per second, first send to last confirmation
    double acceptRate = 0;  // the driver's write starts per second until the last returned
    bool complete = false;
    uint64_t confirmed = 0;
    double cpuUs = 0;  // this process's CPU time per message, first send to last confirmation
};

// Compares confirmed publish throughput of the driver's write starts with the bare publisher at
// each QoS level over 1,000 topics. The driver reports confirmations only through the counter
// installed in its send entry, so a driver run waits until confirmations and failures since its
// start reach the number of writes accepted. Value records are filled once before any timing,
// record i holding SequencePayload(i), so the timed loop only issues writes.
void MeasurePublish(const Config& config, testsupport::MosquittoBroker& broker, Report& report) {
    std::cerr << "publish\n";
    const std::string uri = SessionUri(broker.Port());
    const std::u16string header = u"bench/p/";
    std::vector<std::u16string> addresses;
    for (const auto& name : TopicNames("", kPublishTopics))
        addresses.push_back(hoststandin::FromUtf8(name));
    const std::vector<std::string> topics = TopicNames("bench/p/", kPublishTopics);
    // Both levels share the records, so they are sized for the larger count.
    const uint64_t most = std::max(config.publishCount[0], config.publishCount[1]);
    // The host's value records, filled before the clock runs.
    hoststandin::ItemRecordArray values(most);
    for (uint64_t i = 0; i < most; ++i) {
        TarnelSetItemText(values.At(i), hoststandin::FromUtf8(SequencePayload(i)).c_str());
    }
    const std::u16string stations[2] = {StationText(broker.Port(), 0),
                                        StationText(broker.Port(), 1)};
    // Opens the driver and connects its session with one confirmed write.
    auto openSession = [&]() -> bool {
        if (!OpenDriver(kConnectTimeoutMs, "bench-drv-publish") || !InstallPublishCounter())
            return false;
        const PublishCounts before = CountedPublishes();
        int32_t status = -1;
        UDrvWriteItemStartW(stations[1].c_str(), header.c_str(), addresses[0].c_str(), values.At(0),
                            &status);
        return status == 0 &&
               PollUntil([&] { return CountedPublishes().confirmed > before.confirmed; },
                         seconds(10));
    };
    // The driver's session first: the first client of the process connects at once.
    if (!openSession()) {
        report.faults.push_back("publish: the driver's session did not come up");
        UDrvClose();
        return;
    }
    BarePublisher bare(uri, "bench-bare-pub");
    if (!bare.Connect(milliseconds(kConnectTimeoutMs))) {
        report.faults.push_back("publish: the bare publisher did not connect");
        UDrvClose();
        return;
    }

    auto driverRun = [&](int qos, uint64_t count) {
        PublishSample sample;
        const PublishCounts before = CountedPublishes();
        const double cpuStart = ProcessCpuNow();
        const auto start = Clock::now();
        uint64_t accepted = 0;
        // Issues every write without waiting; a return of 1 counts as accepted, and only accepted
        // writes are waited for.
        for (uint64_t i = 0; i < count; ++i) {
            int32_t status = -1;
            if (UDrvWriteItemStartW(stations[qos].c_str(), header.c_str(),
                                    addresses[i % kPublishTopics].c_str(), values.At(i),
                                    &status) == 1) {
                ++accepted;
            }
        }
        const auto acceptedAt = Clock::now();
        auto settled = [&] {
            const PublishCounts now = CountedPublishes();
            // e.g. before 100 confirmed, now 20,095 confirmed and 5 failed with 20,000 accepted:
            // 20,100 - 100 = 20,000, so the run is settled.
            return now.confirmed + now.failed - before.confirmed - before.failed >= accepted;
        };
        // Complete needs everything settled within the limit, every write accepted and no new
        // failure; a 100 us step keeps the polling delay small next to the run.
        sample.complete = PollUntil(settled, config.publishLimit, std::chrono::microseconds(100)) &&
                          accepted == count && CountedPublishes().failed == before.failed;
        const auto end = Clock::now();
        sample.cpuUs = (ProcessCpuNow() - cpuStart) * 1e6 / static_cast<double>(count);
        sample.confirmed = CountedPublishes().confirmed - before.confirmed;
        // How fast write starts returned, which can be faster than confirmations arrive.
        sample.acceptRate = static_cast<double>(accepted) / Seconds(acceptedAt - start);
        sample.rate = static_cast<double>(sample.confirmed) / Seconds(end - start);
        if (!sample.complete) {
            // What is still queued would spill into the next measurement: a fresh session drops it.
            UDrvClose();
            if (!openSession())
                report.faults.push_back("publish: the driver's session did not come back");
        }
        return sample;
    };
    auto bareRun = [&](int qos, uint64_t count) {
        PublishSample sample;
        const double cpuStart = ProcessCpuNow();
        const PublishRun run =
            bare.PublishStream(topics, qos, 0, count, kMaxOutstanding, config.publishLimit);
        sample.cpuUs = (ProcessCpuNow() - cpuStart) * 1e6 / static_cast<double>(count);
        sample.confirmed = run.confirmed;
        sample.complete = run.confirmed == count;
        // elapsed runs from the first send to the last confirmation, as PublishRun defines.
        sample.rate = static_cast<double>(run.confirmed) / Seconds(run.elapsed);
        return sample;
    };

    for (const int qos : config.levels) {
        const uint64_t count = config.publishCount[qos];
        std::vector<double> rates[2];
        std::vector<double> cpu[2];
        std::vector<double> acceptRates;
        bool driverIncomplete = false;
        for (int rep = 0; rep < config.reps; ++rep) {
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (turn + rep) % 2;
                // A run that did not finish within the limit is not repeated: it tells all there
                // is.
                if (side == 0 && driverIncomplete) continue;
                const double cpuStart = ProcessCpuSeconds(broker.Pid());
                const auto wallStart = Clock::now();
                const PublishSample sample =
                    side == 0 ? driverRun(qos, count) : bareRun(qos, count);
                // Broker CPU over the whole call, including any reopening of the driver's session
                // after an incomplete run.
                const double brokerShare = (ProcessCpuSeconds(broker.Pid()) - cpuStart) /
                                           Seconds(Clock::now() - wallStart);
                const char* who = side == 0 ? "driver" : "bare";
                if (!sample.complete) {
                    if (side == 0) driverIncomplete = true;
                    report.faults.push_back("publish QoS " + std::to_string(qos) + ", " + who +
                                            ": only " + std::to_string(sample.confirmed) + " of " +
                                            std::to_string(count) + " confirmed within " +
                                            std::to_string(config.publishLimit.count() / 1000) +
                                            " s");
                }
                rates[side].push_back(sample.rate);
                cpu[side].push_back(sample.cpuUs);
                // Only the driver has a write-start rate; the bare side publishes through its own
                // window.
                if (side == 0) acceptRates.push_back(sample.acceptRate);
                if (config.verbose) {
                    Progress("publish QoS " + std::to_string(qos) + " " + who + ": " +
                             Thousands(sample.rate) + " msg/s confirmed, " +
                             Format(sample.cpuUs, 2) + " us CPU/msg" +
                             (side == 0 ? ", write starts " + Thousands(sample.acceptRate) + " /s"
                                        : std::string()) +
                             ", broker " + Format(brokerShare * 100, 0) + " % of a core");
                }
            }
        }
        // Best rates, as in ingest; a stalled driver run still adds its lower rate, which Best
        // passes over.
        const double ratio = Best(rates[0]) / Best(rates[1]);
        report.rows.push_back(
            {"publish QoS " + std::to_string(qos) + ", confirmed (msg/s)",
             Thousands(Best(rates[0])), Thousands(Best(rates[1])), Format(ratio, 2),
             Thousands(static_cast<double>(count)) + " msgs; driver write starts return at " +
                 Thousands(Best(acceptRates)) + " /s" +
                 (driverIncomplete ? "; driver did not finish" : "")});
        const double cpuRatio = Median(cpu[1]) / Median(cpu[0]);
        report.rows.push_back(
            {"  same runs, CPU of this process (us/msg)", Format(Median(cpu[0]), 2),
             Format(Median(cpu[1]), 2), Format(Median(cpu[0]) / Median(cpu[1]), 2),
             "median; driver " + Spread(cpu[0], 2) + ", bare " + Spread(cpu[1], 2)});
        // A driver run that did not finish fails the goal whatever the best run did.
        const bool met = ratio >= 0.90 && !driverIncomplete;
        report.goals.push_back(
            {"publish QoS " + std::to_string(qos) + " rate, driver / bare (best runs)",
             Format(ratio, 2) + (driverIncomplete ? ", a run stalled" : ""), ">= 0.90", met});
        report.goals.push_back(
            {"publish QoS " + std::to_string(qos) + " CPU per message, bare / driver (medians)",
             Format(cpuRatio, 2), ">= 0.90", cpuRatio >= 0.90});
    }
    UDrvClose();
}

// Starts two brokers with unlimited queues and runs the selected phases in a fixed order, whatever
// order --phase gave. It then prints rows, goals, notes, peak memory and faults to standard
// output. Faults do not change the exit code, which is 1 only when a broker did not start.
int Run(const Config& config) {
    const auto started = Clock::now();
    std::cerr << "mqtt_session_bench" << (config.quick ? " --quick" : "") << ": " << config.reps
              << " repetition(s), " << config.connectReps
              << " of the connect phase; progress on standard error, results on standard output\n";
    testsupport::BrokerOptions options;
    options.unlimitedQueues = true;
    testsupport::MosquittoBroker broker(options);
    testsupport::MosquittoBroker secondBroker(options);
    if (!broker.IsRunning() || !secondBroker.IsRunning()) {
        std::cerr << "mosquitto did not start: " << broker.StartError() << secondBroker.StartError()
                  << "\n";
        return 1;
    }
    Report report;
    if (config.Runs("connect")) MeasureConnect(config, broker, secondBroker, report);
    if (config.Runs("ingest")) MeasureIngest(config, broker, report);
    if (config.Runs("read")) MeasureReadCycle(config, broker, report);
    if (config.Runs("publish")) MeasurePublish(config, broker, report);
    // Taken before the brokers stop. Once the read phase has reset the peak, this covers that
    // phase to the end; otherwise it covers the whole process.
    const long wholePeakKb = StatusKb("VmHWM");
    broker.Stop();
    secondBroker.Stop();

    std::cout << "\nMQTT driver sessions against mosquitto on 127.0.0.1"
              << (config.quick ? " (quick run)" : "") << ", " << config.reps << " repetition(s), "
              << config.connectReps
              << " of the connect phase: rates are the best repetition, times the median\n\n";
    std::vector<std::vector<std::string>> lines = {
        {"measurement", "driver", "bare", "driver/bare", "notes"}};
    for (const auto& row : report.rows)
        lines.push_back({row.what, row.driver, row.bare, row.ratio, row.note});
    PrintTable(lines);
    std::cout << "\n";
    std::vector<std::vector<std::string>> goalLines = {{"goal", "measured", "target", "met"}};
    for (const auto& goal : report.goals)
        goalLines.push_back({goal.what, goal.value, goal.target, goal.met ? "yes" : "NO"});
    PrintTable(goalLines);
    std::cout << "\n";
    for (const auto& note : report.notes) std::cout << note << "\n";
    if (config.Runs("read")) {
        std::cout << "peak resident memory from the 10,000-topic run to the end (VmHWM): "
                  << Thousands(static_cast<double>(wholePeakKb)) << " KiB\n";
    } else {
        std::cout << "peak resident memory of the run (VmHWM): "
                  << Thousands(static_cast<double>(wholePeakKb)) << " KiB\n";
    }
    for (const auto& fault : report.faults) std::cout << "FAULT: " << fault << "\n";
    std::cout << "run time " << Format(Seconds(Clock::now() - started), 1) << " s\n";
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    // A child started by PublisherProcess runs only the publisher loop, with argv[2] as the broker
    // URI.
    if (argc >= 3 && std::strcmp(argv[1], "--publisher-child") == 0)
        return bench::RunPublisherChild(argv[2]);
    bench::Config config;
    int reps = 0;
    int connectReps = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            config.quick = true;
        } else if (arg == "--verbose") {
            config.verbose = true;
        } else if (arg == "--control") {
            config.control = true;
        } else if (arg == "--reps" && i + 1 < argc) {
            // Values below 1, including text atoi reads as 0, become 1.
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--connect-reps" && i + 1 < argc) {
            connectReps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--qos" && i + 1 < argc) {
            // Any value other than 1 selects QoS 0 alone.
            config.levels = {std::atoi(argv[++i]) == 1 ? 1 : 0};
        } else if (arg == "--phase" && i + 1 < argc) {
            config.phases.clear();
            std::istringstream names(argv[++i]);
            // Split on commas; an empty field adds an empty name that matches no phase.
            for (std::string name; std::getline(names, name, ',');) config.phases.push_back(name);
        } else {
            std::cerr << "usage: " << argv[0]
                      << " [--quick] [--reps N] [--connect-reps N] [--verbose] "
                         "[--phase connect,ingest,read,publish] "
                         "[--qos 0|1] [--control]\n";
            return 2;
        }
    }
    // The quick settings are applied first, so an explicit --reps or --connect-reps wins wherever
    // it stands on the command line.
    if (config.quick) {
        config.reps = 1;
        config.connectReps = 2;
        config.ingestCount[0] = 20000;
        config.ingestCount[1] = 10000;
        config.publishCount[0] = 10000;
        config.publishCount[1] = 5000;
        config.publishLimit = std::chrono::seconds(5);
    }
    if (reps > 0) config.reps = reps;
    if (connectReps > 0) config.connectReps = connectReps;
    return bench::Run(config);
}
