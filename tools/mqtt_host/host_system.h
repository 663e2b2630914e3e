// What the command-line host needs of the operating system, one file per system: loading the
// driver as a host does, where the program lives, a stop request from the console, and breaking a
// time down without time-zone conversion.
#pragma once

#include <ctime>
#include <string>

namespace mqtthost {

// The driver library loaded by path (UTF-8); null with a reason in `error` when it cannot be.
void* LoadDriverLibrary(const std::string& path, std::string& error);
// An exported entry point by name, or null.
void* FindDriverEntryPoint(void* library, const char* name);
void UnloadDriverLibrary(void* library);

// The driver library's file name on this system.
const char* DriverFileName();
// Folder of the running program, without a trailing separator.
std::string ProgramDirectory();
// The candidate as an absolute path when it names a readable file; empty otherwise.
std::string ReadableFile(const std::string& candidate);

// Calls `onStop` (which must only set a flag) on the first Ctrl-C or termination request; a
// second one ends the program at once, in case closing the driver hangs.
void InstallStopHandler(void (*onStop)());

// The calendar fields of `seconds` since 1970 taken as they are, without any zone conversion.
bool BreakDownTime(std::time_t seconds, std::tm& fields);

}  // namespace mqtthost
