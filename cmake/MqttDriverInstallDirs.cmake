# Where an installation puts what, relative to its prefix. The driver is a plug-in that hosts load
# by path, so it goes to a folder of the package's own, not among the shared libraries a program
# links with; mqtt_host's host stand-ins go below it, where no real host looks for its own
# libTarnel.so and libVostra.so.
include(GNUInstallDirs)
set(MQTTDRV_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/mqtt-driver)
set(MQTTDRV_HOST_STANDIN_INSTALL_DIR ${MQTTDRV_PLUGIN_INSTALL_DIR}/host-standin)
set(MQTTDRV_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/mqtt-driver)
