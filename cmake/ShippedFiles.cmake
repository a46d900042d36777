# solvara_ship_files(<source dir> <folder beside the binaries> <warning> FILES ...)
# Third-party files fetched at set-up go beside the binaries, so the build
# tree runs as is, and into share/solvara/<folder> when installed. All or
# none: when one is missing the program falls back, and the warning says so.
function(solvara_ship_files source_dir folder warning)
  cmake_parse_arguments(S "" "" "FILES" ${ARGN})
  foreach(f ${S_FILES})
    if(NOT EXISTS "${source_dir}/${f}")
      message(WARNING "${warning}")
      return()
    endif()
  endforeach()
  foreach(f ${S_FILES})
    configure_file("${source_dir}/${f}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}/${f}" COPYONLY)
    install(FILES "${source_dir}/${f}" DESTINATION share/solvara/${folder})
  endforeach()
endfunction()
