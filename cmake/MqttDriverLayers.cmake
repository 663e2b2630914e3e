# The driver's layers, lowest first, and the layers each may use: the one list that both the link
# lists of src/CMakeLists.txt and the include check (cmake/checks/layering.cmake) read.
#   driver -> mqtt, config, crypto -> tls -> leaves (platform, host services, text)
# Each layer is src/<name>/ and the static library mqttdrv_<name>.
set(MQTTDRV_LAYERS text platform host tls crypto config mqtt driver)
set(MQTTDRV_LAYER_USES_text)
set(MQTTDRV_LAYER_USES_platform text)
set(MQTTDRV_LAYER_USES_host text)
set(MQTTDRV_LAYER_USES_crypto text platform)
set(MQTTDRV_LAYER_USES_tls text platform host)
set(MQTTDRV_LAYER_USES_config tls crypto text platform)
set(MQTTDRV_LAYER_USES_mqtt tls host text platform)
set(MQTTDRV_LAYER_USES_driver mqtt tls config crypto host text platform)
