# The project's warnings, for every target that links mqttdrv_warnings. MQTTDRV_WERROR makes them
# errors (the build scripts and CI turn it on); off by default, so that a newer compiler with new
# warnings does not stop someone who only wants to build.
option(MQTTDRV_WERROR "Treat the project's warnings as errors" OFF)
add_library(mqttdrv_warnings INTERFACE)
target_compile_options(mqttdrv_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>
  $<$<CXX_COMPILER_ID:MSVC>:/W4>)
if(MQTTDRV_WERROR)
  target_compile_options(mqttdrv_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror> $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()
