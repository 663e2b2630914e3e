# Makes the Windows zip with cpack into a scratch folder and checks it against the guide in it:
# every file the guide's table "What is in this zip" names is there, nothing else is, no test
# double or test program is, and the host stand-ins lie only in mqtt_host/.
# Run as: cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DGUIDE=<README-Windows.md>
#               -DSCRATCH=<folder> [-DCLIENT_LIBRARY=<file>|...] -P windows_zip.cmake
cmake_minimum_required(VERSION 3.25)

# CLIENT_LIBRARY: the client library's files the release carries (a|b|...), if any.
string(REPLACE "|" ";" client_library "${CLIENT_LIBRARY}")

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${SCRATCH}
                RESULT_VARIABLE packed OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB zips ${SCRATCH}/*.zip)
if(NOT packed EQUAL 0 OR NOT zips)
  message(FATAL_ERROR "cpack made no zip:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zips} OUTPUT_VARIABLE listing
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "cannot list ${zips}")
endif()

# Files in the zip, without the top folder and without folder entries.
string(REPLACE "\n" ";" entries "${listing}")
set(in_zip)
foreach(entry IN LISTS entries)
  if(entry STREQUAL "" OR entry MATCHES "/$")
    continue()
  endif()
  # Without the top folder (REGEX REPLACE would strip every level: its ^ matches again).
  string(FIND "${entry}" "/" slash)
  math(EXPR rest "${slash} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 file)
  list(APPEND in_zip "${file}")
endforeach()

# Files the guide names: the first column of its table "What is in this zip", a cell may name
# several ("`a`, `b`").
file(STRINGS ${GUIDE} guide_lines)
set(in_guide)
set(in_table FALSE)
foreach(line IN LISTS guide_lines)
  if(line MATCHES "^## What is in this zip")
    set(in_table TRUE)
  elseif(line MATCHES "^## ")
    set(in_table FALSE)
  elseif(in_table AND line MATCHES "^\\| `")
    string(REGEX MATCH "^\\| ([^|]*)\\|" cell "${line}")
    string(REGEX MATCHALL "`[^`]+`" names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS names)
      string(REPLACE "`" "" name "${name}")
      string(REPLACE "\\" "/" name "${name}")
      list(APPEND in_guide "${name}")
    endforeach()
  endif()
endforeach()

set(problems "")
foreach(file IN LISTS in_guide)
  if(NOT file IN_LIST in_zip)
    string(APPEND problems "  the guide names ${file}, which the zip lacks\n")
  endif()
endforeach()
foreach(file IN LISTS in_zip)
  if(NOT file IN_LIST in_guide)
    string(APPEND problems "  the zip holds ${file}, which the guide does not name\n")
  endif()
  string(TOLOWER "${file}" lower)
  if(lower MATCHES "paho|double|test|gtest|pin_probe" AND NOT file IN_LIST client_library
     AND NOT (client_library AND file MATCHES "^LICENSES/"))
    string(APPEND problems "  ${file} is a test double or test program\n")
  endif()
  if(lower MATCHES "(tarnel|vostra)\\.dll$" AND NOT lower MATCHES "^mqtt_host/")
    string(APPEND problems "  ${file}: a host stand-in outside mqtt_host/\n")
  endif()
endforeach()
foreach(file IN LISTS client_library)
  if(NOT file IN_LIST in_zip)
    string(APPEND problems "  ${file} of the client library is missing\n")
  endif()
endforeach()
if(client_library AND NOT in_zip MATCHES "LICENSES/openssl/[^;]+;.*LICENSES/paho[^;]*/")
  string(APPEND problems "  the licences of OpenSSL and of the client library are missing\n")
endif()
if(problems)
  message(FATAL_ERROR "${zips}:\n${problems}zip: ${in_zip}\nguide: ${in_guide}")
endif()
list(JOIN in_zip ", " shown)
message(STATUS "${zips} holds what the guide names: ${shown}")
