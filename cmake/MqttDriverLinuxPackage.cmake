# Installation on Linux (cmake --install) and its packages (cpack: a .deb and a .tar.gz), under
# the usual prefixes: the driver library, the two tools, the public headers and the docs.
# mqtt_host plays the host, so it needs the host's two service libraries: their stand-ins go into
# a folder of the package's own, never where a real host's libTarnel.so and libVostra.so live.
include(GNUInstallDirs)

set(MQTTDRV_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/mqtt-driver)
file(RELATIVE_PATH bin_to_private ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${MQTTDRV_PRIVATE_LIBDIR})
set_target_properties(mqtt_host PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_private}")

install(TARGETS mqtt_driver LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS mqtt_host mqtt_credentials RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tarnel Vostra LIBRARY DESTINATION ${MQTTDRV_PRIVATE_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/mqtt_driver
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
# The README is the one reference: settings, credentials tool, status codes and log lines.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mqtt-driver)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME mqtt-driver)
set(CPACK_PACKAGE_VENDOR "MQTT driver developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MQTT communication driver for HMI/SCADA host runtimes, with its command-line host")
set(CPACK_PACKAGE_FILE_NAME mqtt-driver-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MQTT driver developers")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The driver loads the client library at run time (so no tool can see that need in its tables)
# and links OpenSSL's libcrypto; libTarnel.so and libVostra.so are the host's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpaho-mqtt1.3, libssl3, libstdc++6, libc6")
include(CPack)
