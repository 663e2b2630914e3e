# MQTTDRV_SANITIZE builds everything (driver, host stand-in, tools, tests) with sanitizers:
#   address,undefined   AddressSanitizer with leak checking and UndefinedBehaviorSanitizer
#   thread              ThreadSanitizer
# Any report ends the program (no recovery), so a test with a report fails.
set(MQTTDRV_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")
if(MQTTDRV_SANITIZE)
  set(sanitize_flags -fsanitize=${MQTTDRV_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitize_flags})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND MQTTDRV_SANITIZE MATCHES "undefined")
    add_compile_options(-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/tests/sanitizers/ubsan-ignorelist.txt)
  endif()
  add_link_options(${sanitize_flags})
  message(STATUS "Sanitizers: ${MQTTDRV_SANITIZE}")
endif()

# MQTTDRV_BUILD_FUZZ builds the libFuzzer targets of tests/fuzz (clang only; scripts/test-fuzz.sh
# configures it together with address,undefined). Everything is compiled with the fuzzer's
# coverage, and RapidJSON's precondition checks stop the program instead of being caught, so that
# the fuzzer reports any input that reaches one.
option(MQTTDRV_BUILD_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(MQTTDRV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MQTTDRV_BUILD_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_compile_definitions(MQTTDRV_JSON_CHECKS_ABORT)
endif()
