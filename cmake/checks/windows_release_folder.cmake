# The build's bin/ as the release lays it out: no client library but the one packed, no test
# double or test program in it, the host stand-ins only in mqtt_host/, and a version resource with
# the project's version, name and copyright on the driver and the programs.
# Run as: cmake -DBIN=<build>/bin -DVERSION=<x.y.z> -DBINARIES=<file>|<file>...
#               [-DCLIENT_LIBRARY=<file>|...] -P windows_release_folder.cmake
cmake_minimum_required(VERSION 3.25)

# CLIENT_LIBRARY: the client library's files the release carries (a|b|...), if any.
string(REPLACE "|" ";" client_library "${CLIENT_LIBRARY}")

set(problems "")
file(GLOB_RECURSE files RELATIVE ${BIN} ${BIN}/*)
foreach(file IN LISTS files)
  string(TOLOWER "${file}" lower)
  if(lower MATCHES "paho|double|test|gtest|pin_probe" AND NOT file IN_LIST client_library
     AND NOT (client_library AND file MATCHES "^LICENSES/"))
    string(APPEND problems "  ${file} is a client library, test double or test program\n")
  endif()
  if(lower MATCHES "(tarnel|vostra)\\.dll$" AND NOT lower MATCHES "^mqtt_host/")
    string(APPEND problems "  ${file}: a host stand-in outside mqtt_host/\n")
  endif()
endforeach()

string(REPLACE "|" ";" binaries "${BINARIES}")
foreach(binary IN LISTS binaries)
  # The resource's texts are UTF-16: FileVersion followed by its value.
  # (Only these texts: others of a binary may hold list separators.)
  file(STRINGS ${binary} owner ENCODING UTF-16LE REGEX "^(CompanyName|LegalCopyright)$")
  if(NOT owner MATCHES "CompanyName" OR NOT owner MATCHES "LegalCopyright")
    string(APPEND problems "  ${binary}: no CompanyName or LegalCopyright in its version resource\n")
  endif()
  file(STRINGS ${binary} texts ENCODING UTF-16LE REGEX "^(FileVersion|[0-9.]+)$")
  list(FIND texts "FileVersion" at)
  if(at EQUAL -1)
    string(APPEND problems "  ${binary} has no version resource\n")
    continue()
  endif()
  math(EXPR next "${at} + 1")
  list(GET texts ${next} value)
  if(NOT value STREQUAL VERSION)
    string(APPEND problems "  ${binary}: FileVersion ${value}, not ${VERSION}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${BIN}:\n${problems}")
endif()
list(JOIN files ", " shown)
message(STATUS "${BIN} holds the release only: ${shown}")
