# Every DLL and program of the release (the build's bin/) is 32-bit and imports nothing but
# Windows' own DLLs, the host's two libraries and the release's own DLLs: a user copies the folder
# and needs nothing else.
# Run as: cmake -DOBJDUMP=<objdump> -DBIN=<build>/bin -P windows_release_imports.cmake
cmake_minimum_required(VERSION 3.25)

# Windows' own DLLs that the driver, its tools, the client library and OpenSSL use.
set(system_dlls advapi32.dll bcrypt.dll crypt32.dll gdi32.dll kernel32.dll msvcrt.dll
    ole32.dll rpcrt4.dll shell32.dll user32.dll ws2_32.dll tarnel.dll vostra.dll)

file(GLOB_RECURSE binaries RELATIVE ${BIN} ${BIN}/*.dll ${BIN}/*.exe)
set(own)
foreach(binary IN LISTS binaries)
  get_filename_component(name ${binary} NAME)
  string(TOLOWER "${name}" name)
  list(APPEND own ${name})
endforeach()

set(problems "")
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${OBJDUMP} -p ${BIN}/${binary} OUTPUT_VARIABLE headers
                  RESULT_VARIABLE read)
  if(NOT read EQUAL 0)
    string(APPEND problems "  ${binary}: objdump cannot read it\n")
    continue()
  endif()
  if(NOT headers MATCHES "file format pei-i386")
    string(APPEND problems "  ${binary} is not a 32-bit Windows binary\n")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system_dlls AND NOT dll IN_LIST own)
      string(APPEND problems "  ${binary} imports ${dll}, which the release does not carry\n")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "${BIN}:\n${problems}")
endif()
list(JOIN binaries ", " shown)
message(STATUS "32-bit, importing Windows' and each other's DLLs only: ${shown}")
