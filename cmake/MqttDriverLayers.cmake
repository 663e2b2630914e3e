# The driver's layers, lowest first, and the layers each may use: the one list that both the link
# lists of src/CMakeLists.txt and the include check (cmake/checks/layering.cmake) read.
#   driver -> mqtt, config, crypto -> leaves (platform, host services, text)
# Each layer is src/<name>/ and the static library mqttdrv_<name>.
set(MQTTDRV_LAYERS text platform host crypto config mqtt driver)
set(MQTTDRV_LAYER_USES_text)
set(MQTTDRV_LAYER_USES_platform text)
set(MQTTDRV_LAYER_USES_host text)
set(MQTTDRV_LAYER_USES_crypto text platform)
set(MQTTDRV_LAYER_USES_config crypto text platform)
set(MQTTDRV_LAYER_USES_mqtt host text platform)
set(MQTTDRV_LAYER_USES_driver mqtt config crypto host text platform)
