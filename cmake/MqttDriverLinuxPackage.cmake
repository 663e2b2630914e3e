# Installation on Linux (cmake --install) and its packages (cpack: a .deb and a .tar.gz, both
# stripped, with their debug information in a -debug.tar.gz). The driver is a plug-in in a folder of the package's own; the headers come with
# a pkg-config file and a CMake package configuration for hosts that build against them.
# mqtt_host plays the host, so it needs the host's two service libraries: their stand-ins go into
# a folder below the plug-in's, never where a real host's libTarnel.so and libVostra.so live.
include(CMakePackageConfigHelpers)

file(RELATIVE_PATH bin_to_standins ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${MQTTDRV_HOST_STANDIN_INSTALL_DIR})
set_target_properties(mqtt_host PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_standins}")

install(TARGETS mqtt_driver LIBRARY DESTINATION ${MQTTDRV_PLUGIN_INSTALL_DIR})
install(TARGETS mqtt_host mqtt_credentials RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Tarnel Vostra LIBRARY DESTINATION ${MQTTDRV_HOST_STANDIN_INSTALL_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/mqtt_driver
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

set(packaging_dir ${PROJECT_SOURCE_DIR}/cmake/packaging)
set(generated_dir ${PROJECT_BINARY_DIR}/packaging)

# The files that locate the headers go where cross-building tools look for this architecture's.
set(arch_libdir ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT arch_libdir MATCHES "${CMAKE_LIBRARY_ARCHITECTURE}$")
  set(arch_libdir ${arch_libdir}/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

# pkg-config: relative to its own folder, so an unpacked archive works wherever it lies.
set(pkgconfig_install_dir ${arch_libdir}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${pkgconfig_install_dir}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${packaging_dir}/mqtt-driver.pc.in ${generated_dir}/mqtt-driver.pc @ONLY)
install(FILES ${generated_dir}/mqtt-driver.pc DESTINATION ${pkgconfig_install_dir})

# find_package(MqttDriver): the imported target MqttDriver::headers and the plug-in's path.
set(cmake_config_install_dir ${arch_libdir}/cmake/MqttDriver)
configure_package_config_file(${packaging_dir}/MqttDriverConfig.cmake.in
  ${generated_dir}/MqttDriverConfig.cmake
  INSTALL_DESTINATION ${cmake_config_install_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR MQTTDRV_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(${generated_dir}/MqttDriverConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${generated_dir}/MqttDriverConfig.cmake ${generated_dir}/MqttDriverConfigVersion.cmake
        DESTINATION ${cmake_config_install_dir})

# Debian's documentation files: the README is the one reference (settings, credentials tool,
# status codes, log lines); the changelog is compressed, as the policy asks.
add_custom_command(OUTPUT ${generated_dir}/changelog.gz
  COMMAND gzip -9nc ${packaging_dir}/changelog > ${generated_dir}/changelog.gz
  DEPENDS ${packaging_dir}/changelog VERBATIM)
set(package_documents ${generated_dir}/changelog.gz)

# Manual pages made from the tools' own --help and --version, so they never drift from them.
find_program(MQTTDRV_HELP2MAN help2man)
if(MQTTDRV_HELP2MAN)
  foreach(tool IN ITEMS mqtt_host mqtt_credentials)
    if(tool STREQUAL "mqtt_host")
      set(summary "command-line host runtime for the MQTT communication driver")
    else()
      set(summary "store broker credentials per station for the MQTT communication driver")
    endif()
    add_custom_command(OUTPUT ${generated_dir}/${tool}.1.gz
      COMMAND ${MQTTDRV_HELP2MAN} --no-info --section=1 --name=${summary}
              --output=${generated_dir}/${tool}.1 $<TARGET_FILE:${tool}>
      COMMAND gzip -9nf ${generated_dir}/${tool}.1
      DEPENDS ${tool} VERBATIM)
    list(APPEND manual_pages ${generated_dir}/${tool}.1.gz)
  endforeach()
  install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
endif()
add_custom_target(mqttdrv_package_documents ALL DEPENDS ${package_documents} ${manual_pages})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging_dir}/copyright ${package_documents}
        DESTINATION ${MQTTDRV_DOC_INSTALL_DIR})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME mqtt-driver)
set(CPACK_PACKAGE_VENDOR "MQTT driver developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "MQTT communication driver for HMI/SCADA host runtimes")
set(CPACK_PACKAGE_DESCRIPTION
    "A plug-in that an HMI/SCADA host runtime loads by path to move tag values
between its tag database and MQTT brokers, with mqtt_host, a command-line
host that runs it against a broker, and mqtt_credentials, which stores
broker credentials per station for a project.")
set(CPACK_PACKAGE_FILE_NAME mqtt-driver-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(MQTTDRV_PACKAGE_MAINTAINER "MQTT driver developers <mqtt-driver@packages.invalid>"
    CACHE STRING "Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MQTTDRV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The driver loads the client library at run time (so no tool can see that need in its tables)
# and links OpenSSL's libcrypto; libTarnel.so and libVostra.so are the host's.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpaho-mqtt1.3, libssl3, libstdc++6, libc6")
# Both packages' binaries are stripped; their debug information goes, by build id, into an
# archive of its own. (CPack's own -dbgsym .ddeb lists absolute paths in its md5sums and lacks
# copyright and changelog: lintian finds errors in it.)
set(CPACK_PRE_BUILD_SCRIPTS ${packaging_dir}/split_debug_information.cmake)
include(CPack)
