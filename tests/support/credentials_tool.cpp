/*
 * Runs the credentials program in a fresh scratch directory. The given input is written to a file
 * that becomes its standard input, and its combined output is read back with LF line endings. A
 * run that cannot start or is killed after 60 seconds reports -1.
 */
#include "support/credentials_tool.h"

#include <chrono>

#include "support/child_process.h"

namespace testsupport {

std::string CredentialsToolPath() { return MQTTDRV_CREDENTIALS_TOOL; }

ToolRun RunCredentialsTool(const std::vector<std::string>& arguments, const std::string& input) {
    TempDirectory scratch("credtool");
    const std::string inputPath = scratch.File("input");
    const std::string outputPath = scratch.File("output");
    WriteWholeFile(inputPath, input);
    std::vector<std::string> argv{CredentialsToolPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ToolRun run;
    run.exitCode = RunProgram(argv, outputPath, std::chrono::seconds(60), inputPath).value_or(-1);
    run.output = AsLines(ReadWholeFile(outputPath));
    return run;
}

}  // namespace testsupport
