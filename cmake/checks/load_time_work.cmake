# Fails when an object of the driver's layers has a static initialiser: code that runs while the
# library loads, under the Windows loader lock, where only trivial work is safe. GCC names the
# function that constructs a file's globals _GLOBAL__sub_I_<file>.
# Run as: cmake -DNM=<nm> -DARCHIVES=<a.a|b.a|...> -P load_time_work.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" archives "${ARCHIVES}")
set(found "")
foreach(archive IN LISTS archives)
  execute_process(COMMAND ${NM} -A ${archive} RESULT_VARIABLE result OUTPUT_VARIABLE symbols
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${archive}:\n${errors}")
  endif()
  string(REGEX MATCHALL "[^\n]*_GLOBAL__sub_I_[^\n]*" lines "${symbols}")
  foreach(line IN LISTS lines)
    string(APPEND found "  ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Static initialisers run when the driver loads; create these objects on "
                      "first use instead:\n${found}")
endif()
list(LENGTH archives count)
message(STATUS "no static initialisers in ${count} layers")
