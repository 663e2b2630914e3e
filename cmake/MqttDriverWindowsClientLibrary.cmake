# The client library in the Windows release: with MQTTDRV_CLIENT_LIBRARY_DIR (the folder that
# scripts/windows-client-library.sh fills), paho-mqtt3as.dll and its OpenSSL DLLs go beside
# MQTT.dll in bin/ and in the zip, with their licences and their versions in the guide; without
# it, the guide tells which files to add. Sets CLIENT_LIBRARY_ROWS and CLIENT_LIBRARY_SECTION for
# the guide.
set(MQTTDRV_CLIENT_LIBRARY_DIR "" CACHE PATH
    "Folder with a 32-bit paho-mqtt3as.dll, libssl-3.dll, libcrypto-3.dll, LICENSES/, versions.txt")
set(MQTTDRV_CLIENT_LIBRARY_FILES paho-mqtt3as.dll libssl-3.dll libcrypto-3.dll)

if(NOT MQTTDRV_CLIENT_LIBRARY_DIR)
  set(CLIENT_LIBRARY_ROWS "")
  file(READ ${PROJECT_SOURCE_DIR}/docs/windows/client-library-absent.md CLIENT_LIBRARY_SECTION)
  string(STRIP "${CLIENT_LIBRARY_SECTION}" CLIENT_LIBRARY_SECTION)
  return()
endif()

set(client_library_paths)
foreach(file IN LISTS MQTTDRV_CLIENT_LIBRARY_FILES ITEMS versions.txt LICENSES)
  if(NOT EXISTS ${MQTTDRV_CLIENT_LIBRARY_DIR}/${file})
    message(FATAL_ERROR "MQTTDRV_CLIENT_LIBRARY_DIR: ${MQTTDRV_CLIENT_LIBRARY_DIR}/${file} is missing")
  endif()
endforeach()
list(TRANSFORM MQTTDRV_CLIENT_LIBRARY_FILES PREPEND ${MQTTDRV_CLIENT_LIBRARY_DIR}/
     OUTPUT_VARIABLE client_library_paths)

# bin/ is the release as the zip lays it out.
add_custom_target(mqttdrv_client_library_in_bin ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${client_library_paths} ${PROJECT_BINARY_DIR}/bin/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${MQTTDRV_CLIENT_LIBRARY_DIR}/LICENSES
          ${PROJECT_BINARY_DIR}/bin/LICENSES
  COMMENT "Client library and OpenSSL beside MQTT.dll")
install(FILES ${client_library_paths} DESTINATION . COMPONENT shipped)
install(DIRECTORY ${MQTTDRV_CLIENT_LIBRARY_DIR}/LICENSES DESTINATION . COMPONENT shipped)

# versions.txt: "<file> [<file>...] <what> <version>" per line.
file(STRINGS ${MQTTDRV_CLIENT_LIBRARY_DIR}/versions.txt version_lines)
set(CLIENT_LIBRARY_VERSIONS "")
set(CLIENT_LIBRARY_ROWS "")
foreach(line IN LISTS version_lines)
  string(REGEX MATCHALL "[^ ]+\\.dll" files "${line}")
  string(REGEX REPLACE "^([^ ]+\\.dll )+" "" what "${line}")
  list(TRANSFORM files PREPEND "`")
  list(TRANSFORM files APPEND "`")
  list(JOIN files ", " cell)
  string(APPEND CLIENT_LIBRARY_VERSIONS "| ${cell} | ${what} |\n")
  string(APPEND CLIENT_LIBRARY_ROWS
         "| ${cell} | ${what}, 32-bit, built for this release | beside `MQTT.dll` |\n")
endforeach()
file(GLOB_RECURSE licence_files RELATIVE ${MQTTDRV_CLIENT_LIBRARY_DIR}
     ${MQTTDRV_CLIENT_LIBRARY_DIR}/LICENSES/*)
list(SORT licence_files)
list(TRANSFORM licence_files REPLACE "/" "\\\\")
list(TRANSFORM licence_files PREPEND "`")
list(TRANSFORM licence_files APPEND "`")
list(JOIN licence_files ", " cell)
string(APPEND CLIENT_LIBRARY_ROWS "| ${cell} | the licences of the client library and OpenSSL | with them |\n")
string(STRIP "${CLIENT_LIBRARY_VERSIONS}" CLIENT_LIBRARY_VERSIONS)
string(STRIP "${CLIENT_LIBRARY_ROWS}" CLIENT_LIBRARY_ROWS)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows/client-library-packed.md.in
               ${PROJECT_BINARY_DIR}/client-library-packed.md @ONLY)
file(READ ${PROJECT_BINARY_DIR}/client-library-packed.md CLIENT_LIBRARY_SECTION)
string(STRIP "${CLIENT_LIBRARY_SECTION}" CLIENT_LIBRARY_SECTION)
