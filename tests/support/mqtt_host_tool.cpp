#include "support/mqtt_host_tool.h"

#include "support/child_process.h"

namespace testsupport {

std::string MqttHostPath() { return MQTTDRV_MQTT_HOST; }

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
