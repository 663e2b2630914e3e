// Runs the built mqtt_credentials program, the way a user prepares a project, to make fixtures.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ToolRun {
    int exitCode = -1;   // -1 when the program could not be run to its end
    std::string output;  // standard output and standard error together
};

// The mqtt_credentials program of this build.
std::string CredentialsToolPath();

// Runs it with `arguments`; `input` is all of its standard input. The environment is the test
// process's own (HOME and XDG_DATA_HOME decide whose data-protection key it uses).
ToolRun RunCredentialsTool(const std::vector<std::string>& arguments,
                           const std::string& input = "");

}  // namespace testsupport
