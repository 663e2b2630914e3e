# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of each package before it is made:
# every ELF file is stripped as Debian's dh_strip does, keeping a link to its debug information,
# which goes by build id into mqtt-driver-<version>-<system>-debug.tar.gz beside the packages.
# Both packages strip the same files, so that one archive serves both. Unpacked into / (or a
# debugger's debug-file-directory), it is found by gdb through the build ids.
find_program(objcopy NAMES objcopy REQUIRED)
find_program(readelf NAMES readelf REQUIRED)

set(staging ${CPACK_TEMPORARY_DIRECTORY})
set(debug_root ${CPACK_TOPLEVEL_DIRECTORY}/debug-information)
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${staging}/*)
foreach(candidate IN LISTS staged)
  if(IS_SYMLINK ${candidate})
    continue()
  endif()
  file(READ ${candidate} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND ${readelf} -n ${candidate} OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${candidate} has no build id, so its debug information could not be found")
  endif()
  set(debug_file ${debug_root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  get_filename_component(debug_folder ${debug_file} DIRECTORY)
  file(MAKE_DIRECTORY ${debug_folder})
  if(NOT EXISTS ${debug_file})
    execute_process(COMMAND ${objcopy} --only-keep-debug --compress-debug-sections ${candidate}
                            ${debug_file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND ${objcopy} --remove-section=.comment --remove-section=.note
                          --strip-unneeded --add-gnu-debuglink=${debug_file} ${candidate}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(REMOVE_RECURSE ${debug_root}/usr/share)
set(archive ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug.tar.gz)
file(GLOB debug_top LIST_DIRECTORIES true RELATIVE ${debug_root} ${debug_root}/*)
if(debug_top)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${archive} ${debug_top}
                  WORKING_DIRECTORY ${debug_root} COMMAND_ERROR_IS_FATAL ANY)
endif()
