// mqtt_credentials_bench: what "DriverAuthentication" "1" adds to one read start, for project
// configuration files of 10, 1,000 and 10,000 stations, against a real local mosquitto.
//
//   mqtt_credentials_bench [--quick] [--verbose] [--stations 10|1000|10000]
//
// The timed read start is UDrvReadGroupStartEx2 of a group whose topic is already subscribed, so
// nothing inside the timing waits for the network; the looked-up station is the file's last.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "driver/driver_state.h"
#include "driver/station_credentials.h"
#include "driver_fixture.h"
#include "host_standin.h"
#include "mosquitto_broker.h"
#include "mqtt_driver/udrv.h"
#include "project_file.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kGroupId = 1;
constexpr const char* kTopic = "bench/credentials/value";
constexpr double kGoalExtraMicros = 1000.0;
constexpr std::size_t kGoalStations = 1000;
constexpr std::size_t kStationCounts[] = {10, 1000, 10000};

struct Config {
    bool quick = false;
    bool verbose = false;
    int rounds = 3;               // off and on alternate, so drift of the machine hits both alike
    double roundBudgetMs = 2500;  // timed read starts per round stop after about this long
    int minReps = 15;
    int maxReps = 3000;
    std::size_t onlyStations = 0;  // --stations N: that one file size only (for profiling)
};

struct Project {
    std::size_t stations = 0;
    testsupport::TempDirectory folder{"mqttdrv-credbench-project"};
    LookedUpStation last;
    std::uintmax_t fileBytes = 0;
    int authConnects = 0;  // connections made with this project's user name so far
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double TimedReadStartMicros(int32_t& status) {
    // Only a read start that ran to its end sets 0.
    status = -99;
    const auto start = Clock::now();
    const int32_t result = UDrvReadGroupStartEx2(kGroupId, &status);
    const auto end = Clock::now();
    if (result != 1) status = -1;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// One driver session on the project: open, group, a first read start that connects and
// subscribes (untimed), then timed read starts. Appends the timings to `samples`.
bool MeasureRound(const Config& config, const testsupport::MosquittoBroker& broker,
                  Project& project, bool authentication, std::vector<double>& samples,
                  std::vector<double>& lookups, std::string& error) {
    testsupport::SettingsOptions options;
    options.appPath = project.folder.Path();
    options.driverAuthentication = authentication;
    options.timeoutStartRxMs = 5000;
    if (testsupport::OpenWithDocument(testsupport::SettingsDocument(options)) != 0) {
        error = "the driver did not open";
        return false;
    }
    const std::u16string station = hoststandin::FromUtf8(project.last.station);
    testsupport::AddressList items({hoststandin::FromUtf8(kTopic)});
    UDrvAddGroupW(kGroupId, station.c_str(), u"", items.Data(), items.Count());

    bool ok = true;
    int32_t status = -99;
    if (UDrvReadGroupStartEx2(kGroupId, &status) != 1 || status != 0) {
        error = "the first read start did not connect and subscribe (status " +
                std::to_string(status) + ")";
        ok = false;
    }
    // The broker names the user a client logged in with: proof that the last entry was found.
    if (ok && authentication) {
        ++project.authConnects;
        if (!broker.WaitForLog("u'" + project.last.user + "'", std::chrono::seconds(5),
                               static_cast<std::size_t>(project.authConnects))) {
            error = "the broker did not see the stored user name " + project.last.user;
            ok = false;
        }
    }
    if (ok) {
        // Warm-up, and an estimate of one read start for the repetition count.
        std::vector<double> warm;
        for (int i = 0; i < 3; ++i) warm.push_back(TimedReadStartMicros(status));
        const double estimate = std::max(Median(warm), 0.1);
        const int reps = std::clamp(static_cast<int>(config.roundBudgetMs * 1000.0 / estimate),
                                    config.minReps, config.maxReps);
        for (int i = 0; i < reps && ok; ++i) {
            samples.push_back(TimedReadStartMicros(status));
            if (status != 0) {
                error = "a timed read start failed (status " + std::to_string(status) + ")";
                ok = false;
            }
        }
    }
    // What a read start that has to connect pays on top of connecting: the look-up itself.
    for (int i = 0; ok && authentication && i < 5; ++i) {
        const auto started = Clock::now();
        mqttdrv::DriverState& state = mqttdrv::TheDriverState();
        const mqttdrv::ConnectCredentials found = mqttdrv::LookUpStationCredentials(
            state.settingsAsRead, u"mqtt", station, state.credentialCausesTold);
        lookups.push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        if (found.userName != project.last.user) {
            error = "the look-up did not find the last station's user";
            ok = false;
        }
    }
    UDrvRemoveGroup(kGroupId);
    UDrvClose();
    // Nothing here reads the driver's log; it must not grow over the run.
    hoststandin::ClearLog();
    return ok;
}

struct Row {
    std::size_t stations = 0;
    std::uintmax_t fileBytes = 0;
    std::vector<double> off;
    std::vector<double> on;
    std::vector<double> lookups;
};

void PrintTable(const Config& config, const std::vector<Row>& rows) {
    std::printf("\n%9s %9s %18s %18s %16s %14s %22s\n", "stations", "file KiB", "auth off (us)",
                "auth on (us)", "extra (us)", "extra < 1 ms", "look-up at connect (us)");
    for (const Row& row : rows) {
        const double off = Median(row.off);
        const double on = Median(row.on);
        // Two equal medians can differ by noise below the printed precision; no "-0.0".
        const double extra = std::fabs(on - off) < 0.05 ? 0.0 : on - off;
        std::printf("%9zu %9.0f %18.1f %18.1f %16.1f %14s %22.1f\n", row.stations,
                    static_cast<double>(row.fileBytes) / 1024.0, off, on, extra,
                    extra < kGoalExtraMicros ? "yes" : "NO", Median(row.lookups));
    }
    if (config.verbose) {
        std::printf("\n%9s %10s %24s %10s %24s\n", "stations", "off runs", "off p10..p90 (us)",
                    "on runs", "on p10..p90 (us)");
        for (const Row& row : rows) {
            char offSpread[48];
            char onSpread[48];
            std::snprintf(offSpread, sizeof offSpread, "%.1f..%.1f", Percentile(row.off, 0.1),
                          Percentile(row.off, 0.9));
            std::snprintf(onSpread, sizeof onSpread, "%.1f..%.1f", Percentile(row.on, 0.1),
                          Percentile(row.on, 0.9));
            std::printf("%9zu %10zu %24s %10zu %24s\n", row.stations, row.off.size(), offSpread,
                        row.on.size(), onSpread);
        }
    }
    for (const Row& row : rows) {
        if (row.stations != kGoalStations) continue;
        const double extra = Median(row.on) - Median(row.off);
        std::printf(
            "\nGoal: under 1 ms extra per read start for %zu stations: %s (%.1f us extra, "
            "median)\n",
            kGoalStations, extra < kGoalExtraMicros ? "MET" : "MISSED", extra);
    }
}

int Run(const Config& config) {
    // The user-scope key of the data protection lives below these; keep the user's own untouched.
    testsupport::TempDirectory home("mqttdrv-credbench-home");
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.Path() + "/data").c_str(), 1);

    // Anonymous access: with authentication off the driver connects without a user name, and with
    // it on the broker still accepts (and logs) the stored one.
    testsupport::MosquittoBroker broker;
    if (!broker.IsRunning()) {
        std::fprintf(stderr, "mosquitto did not start: %s\n", broker.StartError().c_str());
        return 1;
    }

    std::vector<std::unique_ptr<Project>> projects;
    for (const std::size_t count : kStationCounts) {
        if (config.onlyStations != 0 && count != config.onlyStations) continue;
        auto project = std::make_unique<Project>();
        project->stations = count;
        project->last = {broker.Station(), "bench-user-" + std::to_string(count),
                         "bench-pw-Tq4zR8vW1n"};
        const auto started = Clock::now();
        const ProjectFileOutcome written =
            WriteProjectFile(project->folder.Path(), count, project->last);
        if (!written.ok) {
            std::fprintf(stderr, "%zu stations: %s\n", count, written.error.c_str());
            return 1;
        }
        project->fileBytes = written.fileBytes;
        if (config.verbose) {
            std::printf("wrote %zu stations (%ju bytes) in %.1f s\n", count, written.fileBytes,
                        std::chrono::duration<double>(Clock::now() - started).count());
        }
        projects.push_back(std::move(project));
    }

    std::vector<Row> rows;
    for (auto& project : projects) {
        Row row;
        row.stations = project->stations;
        row.fileBytes = project->fileBytes;
        for (int round = 0; round < config.rounds; ++round) {
            std::string error;
            if (!MeasureRound(config, broker, *project, false, row.off, row.lookups, error) ||
                !MeasureRound(config, broker, *project, true, row.on, row.lookups, error)) {
                std::fprintf(stderr, "%zu stations: %s\n%s\n", project->stations, error.c_str(),
                             config.verbose ? broker.LogText().c_str() : "");
                return 1;
            }
        }
        if (config.verbose) {
            std::printf("%zu stations: auth off %.1f us (%zu runs), auth on %.1f us (%zu runs)\n",
                        row.stations, Median(row.off), row.off.size(), Median(row.on),
                        row.on.size());
        }
        rows.push_back(std::move(row));
    }
    PrintTable(config, rows);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::Config config;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            config.quick = true;
            config.rounds = 1;
            config.roundBudgetMs = 600;
            config.minReps = 7;
            config.maxReps = 1000;
        } else if (std::strcmp(argv[i], "--verbose") == 0) {
            config.verbose = true;
        } else if (std::strcmp(argv[i], "--stations") == 0 && i + 1 < argc) {
            config.onlyStations = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--verbose] [--stations 10|1000|10000]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf(
        "mqtt_credentials_bench: one read start (UDrvReadGroupStartEx2, topic already "
        "subscribed),\n"
        "\"DriverAuthentication\" off and on; the station looked up is the file's last. "
        "Medians%s.\n",
        config.quick ? " (--quick: fewer runs)" : "");
    std::fflush(stdout);
    return bench::Run(config);
}
