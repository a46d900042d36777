# cmake -DBUILD_DIR=... -DHEADER=... -DOUTPUT=... -P make_run_installer.cmake
# The install tree of the build (stripped, without the menu entry the
# installer writes itself), packed behind the installer script.
set(stage ${BUILD_DIR}/packaging/per-user-stage)
file(REMOVE_RECURSE ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage} --strip
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installing into ${stage} failed")
endif()
file(REMOVE_RECURSE ${stage}/share/applications ${stage}/share/icons)
execute_process(COMMAND tar -czf ${BUILD_DIR}/packaging/payload.tar.gz -C ${stage} .
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing ${stage} failed")
endif()
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND sh -c "cat \"$0\" \"$1\" > \"$2.part\" && chmod 755 \"$2.part\" && mv \"$2.part\" \"$2\""
                        ${HEADER} ${BUILD_DIR}/packaging/payload.tar.gz ${OUTPUT}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing ${OUTPUT} failed")
endif()
