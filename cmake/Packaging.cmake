# Packages: a .deb of the program (cpack, `--target package`) and the
# self-contained per-user installer that the updater starts
# (`--target per_user_installer`, build/packages/Solvara-<version>-linux.run).

# The menu entry with the icon and the solvara:// handler: the .deb's, and a
# template the per-user installer fills with its own paths.
set(SOLVARA_DESKTOP_EXEC solvara)
set(SOLVARA_DESKTOP_ICON solvara)
configure_file(packaging/solvara.desktop.in ${CMAKE_BINARY_DIR}/packaging/solvara.desktop @ONLY)
set(SOLVARA_DESKTOP_EXEC @EXEC@)
set(SOLVARA_DESKTOP_ICON @ICON@)
configure_file(packaging/solvara.desktop.in ${CMAKE_BINARY_DIR}/packaging/solvara.desktop.in @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/solvara.desktop DESTINATION share/applications COMPONENT desktop)
install(FILES resources/app.png DESTINATION share/icons/hicolor/256x256/apps RENAME solvara.png COMPONENT desktop)
install(FILES ${CMAKE_BINARY_DIR}/packaging/solvara.desktop.in DESTINATION share/solvara COMPONENT per_user)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME solvara)
set(CPACK_PACKAGE_VENDOR "Solvara")
set(CPACK_PACKAGE_CONTACT "${SOLVARA_FEEDBACK_EMAIL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "截图识别题目并用 AI 解答的桌面助手")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The Debian libraries the program links stay dependencies of the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)

set(SOLVARA_RUN_INSTALLER ${CMAKE_BINARY_DIR}/packages/Solvara-${PROJECT_VERSION}-linux.run)
add_custom_command(OUTPUT ${SOLVARA_RUN_INSTALLER}
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DHEADER=${PROJECT_SOURCE_DIR}/packaging/per_user_installer.sh
          -DOUTPUT=${SOLVARA_RUN_INSTALLER} -P ${PROJECT_SOURCE_DIR}/packaging/make_run_installer.cmake
  DEPENDS solvara ${PROJECT_SOURCE_DIR}/packaging/per_user_installer.sh ${PROJECT_SOURCE_DIR}/packaging/make_run_installer.cmake
          ${CMAKE_BINARY_DIR}/packaging/solvara.desktop.in
  COMMENT "Per-user installer ${SOLVARA_RUN_INSTALLER}"
  VERBATIM)
add_custom_target(per_user_installer DEPENDS ${SOLVARA_RUN_INSTALLER})
