# Dependencies of the Windows cross build, in place of MqttDriverDependencies.cmake: the same
# target names, made from the header-only parts of Debian's (Linux) packages. The driver binds the
# MQTT client library at run time, so its header is all the build needs; OpenSSL is not used.
#
# The Linux include folder itself cannot be put on the cross compiler's search path (its C library
# headers would shadow mingw-w64's), so each dependency's headers are linked into a folder of
# their own in the build tree.
find_package(Threads REQUIRED)

set(MQTTDRV_LINUX_INCLUDE_DIR /usr/include CACHE PATH
    "Where Debian's header-only dependencies are (Paho MQTT C, RapidJSON)")
set(MQTTDRV_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/linux-headers)

# Links `entries` (files or folders below the Linux include folder) into the header folder.
function(mqttdrv_stage_linux_headers)
  foreach(entry IN LISTS ARGN)
    set(source ${MQTTDRV_LINUX_INCLUDE_DIR}/${entry})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: run scripts/setup.sh")
    endif()
    file(MAKE_DIRECTORY ${MQTTDRV_WINDOWS_HEADERS})
    file(CREATE_LINK ${source} ${MQTTDRV_WINDOWS_HEADERS}/${entry} SYMBOLIC)
  endforeach()
endfunction()

# MQTTAsync.h and the headers it includes.
file(GLOB paho_headers RELATIVE ${MQTTDRV_LINUX_INCLUDE_DIR} ${MQTTDRV_LINUX_INCLUDE_DIR}/MQTT*.h)
mqttdrv_stage_linux_headers(${paho_headers} rapidjson)

add_library(mqttdrv_paho_headers INTERFACE)
target_include_directories(mqttdrv_paho_headers SYSTEM INTERFACE ${MQTTDRV_WINDOWS_HEADERS})

add_library(mqttdrv_rapidjson INTERFACE)
target_include_directories(mqttdrv_rapidjson SYSTEM INTERFACE ${MQTTDRV_WINDOWS_HEADERS})

