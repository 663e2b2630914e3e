# Every dependency comes from Debian packages (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)

# The driver binds the client library at run time; only its header is needed to build the driver.
# Test doubles, benchmarks and the bare reference client link it directly.
find_package(eclipse-paho-mqtt-c CONFIG REQUIRED)
find_path(MQTTDRV_PAHO_INCLUDE_DIR MQTTAsync.h REQUIRED)
add_library(mqttdrv_paho_headers INTERFACE)
target_include_directories(mqttdrv_paho_headers INTERFACE ${MQTTDRV_PAHO_INCLUDE_DIR})

find_path(MQTTDRV_RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(mqttdrv_rapidjson INTERFACE)
target_include_directories(mqttdrv_rapidjson SYSTEM INTERFACE ${MQTTDRV_RAPIDJSON_INCLUDE_DIR})

