#include "support/mqtt_host_tool.h"

#include "support/child_process.h"

namespace testsupport {

std::string MqttHostPath() { return MQTTDRV_MQTT_HOST; }

std::string DriverWithClientLibrary(const TempDirectory& directory) {
#if defined(_WIN32)
    // The release's bin/ holds no client library: the functional double goes beside a copy of
    // the driver, where the driver looks after the host's loader.
    const std::string driver = directory.File("MQTT.dll");
    if (!WriteWholeFile(driver, ReadWholeFile(MQTTDRV_DRIVER_LIBRARY)) ||
        !WriteWholeFile(directory.File("paho-mqtt3as.dll"),
                        ReadWholeFile(MQTTDRV_FUNCTIONAL_DOUBLE))) {
        return {};
    }
    return driver;
#else
    (void)directory;
    return MQTTDRV_DRIVER_LIBRARY;  // the system's client library is found
#endif
}

HostToolRun RunMqttHost(const std::vector<std::string>& arguments, const TempDirectory& directory,
                        std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {MqttHostPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string outputFile = directory.File("tool-output");
    WriteWholeFile(outputFile, "");
    HostToolRun run;
    run.exitCode = RunProgram(argv, outputFile, timeout);
    run.output = AsLines(ReadWholeFile(outputFile));
    return run;
}

}  // namespace testsupport
