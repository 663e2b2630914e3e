# The Windows package (cpack, a zip), laid out as the build's bin/: MQTT.dll, mqtt_credentials.exe,
# the Windows guide and a sample settings file at the top, and the command-line host in a folder
# of its own with stand-ins of the host's two service libraries. mqtt_host.exe needs those to load
# the driver as a host does; kept apart, they never end up beside a host's own Tarnel.dll and
# Vostra.dll. Import libraries, tests and the client library's doubles stay out.

# The guide's status table, log lines and TLS notes are the README's: one source for both. A
# section runs from its heading to the next heading that starts with `next`.
function(mqttdrv_readme_section heading next out)
  file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
  string(FIND "${readme}" "${heading}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"${heading}\" for the Windows guide")
  endif()
  string(LENGTH "${heading}\n" heading_length)
  math(EXPR start "${start} + ${heading_length}")
  string(SUBSTRING "${readme}" ${start} -1 section)
  string(FIND "${section}" "\n${next} " end)
  string(SUBSTRING "${section}" 0 ${end} section)
  string(STRIP "${section}" section)
  set(${out} "${section}" PARENT_SCOPE)
endfunction()
mqttdrv_readme_section("### Status codes" "##" STATUS_CODES)
mqttdrv_readme_section("## When something goes wrong" "##" LOG_LINES)
mqttdrv_readme_section("#### TLS connections" "###" TLS_CONNECTIONS)
set(MQTTDRV_WINDOWS_GUIDE ${PROJECT_BINARY_DIR}/README-Windows.md)
configure_file(${PROJECT_SOURCE_DIR}/docs/windows/README-Windows.md.in ${MQTTDRV_WINDOWS_GUIDE} @ONLY)

install(TARGETS mqtt_driver mqtt_credentials RUNTIME DESTINATION . COMPONENT shipped
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${MQTTDRV_WINDOWS_GUIDE} ${PROJECT_SOURCE_DIR}/docs/windows/settings.json
        DESTINATION . COMPONENT shipped)
install(TARGETS mqtt_host Tarnel Vostra RUNTIME DESTINATION mqtt_host COMPONENT shipped
        ARCHIVE DESTINATION lib COMPONENT development EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME MQTT)
set(CPACK_PACKAGE_FILE_NAME MQTT-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES TRUE)
include(CPack)
