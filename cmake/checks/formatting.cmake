# Fails when a C or C++ file of the project differs from what clang-format makes of it with the
# project's .clang-format. Run as: cmake -DPROJECT_DIR=<root> -DCLANG_FORMAT=<tool> -P formatting.cmake
cmake_minimum_required(VERSION 3.25)
set(folders src include host_standin tools tests bench)
set(files "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found ${PROJECT_DIR}/${folder}/*.cpp ${PROJECT_DIR}/${folder}/*.h ${PROJECT_DIR}/${folder}/*.c)
  list(APPEND files ${found})
endforeach()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                WORKING_DIRECTORY ${PROJECT_DIR} RESULT_VARIABLE result ERROR_VARIABLE complaints)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Not formatted (run clang-format -i on these):\n${complaints}")
endif()
list(LENGTH files count)
message(STATUS "${count} files formatted")
