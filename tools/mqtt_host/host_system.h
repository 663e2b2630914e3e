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
// The MQTT client library's file name, as the driver asks for it on this system.
const char* ClientLibraryFileName();
// The file the system's search takes for a library name; empty, with the reason in `error`, when
// it finds none. A library of that name loaded from elsewhere does not count.
std::string FindOnSearchPath(const std::string& name, std::string& error);
// Where the system's search looks, in words for a person.
const char* SearchPathDescription();
// Folder of the running program, without a trailing separator.
std::string ProgramDirectory();
// The candidate as an absolute path when it names a readable file; empty otherwise.
std::string ReadableFile(const std::string& candidate);

// Has the console show the program's UTF-8 output as such (Windows consoles use a legacy code
// page otherwise); nothing to do where terminals take UTF-8 anyway.
void UseUtf8Console();

// Calls `onStop` (which must only store its argument) on the first Ctrl-C or termination
// request, with the exit status the program ends with once it has closed the driver: 128 + the
// signal's number (130 for Ctrl-C, 143 for SIGTERM), 130 on Windows. A second request ends the
// program at once, in case closing the driver hangs.
void InstallStopHandler(void (*onStop)(int exitStatus));

// The calendar fields of `seconds` since 1970 taken as they are, without any zone conversion.
bool BreakDownTime(std::time_t seconds, std::tm& fields);

}  // namespace mqtthost
