# The Windows package (cpack, a zip): MQTT.dll, mqtt_credentials.exe and the README at the top,
# and the command-line host in a folder of its own with stand-ins of the host's two service
# libraries. mqtt_host.exe needs those to load the driver as a host does; kept apart, they never
# end up beside a host's own Tarnel.dll and Vostra.dll. Import libraries and tests stay out.
install(TARGETS mqtt_driver mqtt_credentials RUNTIME DESTINATION . COMPONENT shipped
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT shipped)
install(TARGETS mqtt_host Tarnel Vostra RUNTIME DESTINATION mqtt_host COMPONENT shipped
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME MQTT)
set(CPACK_PACKAGE_FILE_NAME MQTT-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES TRUE)
include(CPack)
