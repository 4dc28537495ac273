# The release tree in NSIS's own folder layout. `cmake --install build --prefix DIR` makes DIR (an
# NSIS folder, or the stage scripts/package.sh zips) hold:
#   Plugins/<target>/setupkit.dll   each plug-in the project builds (installed by setupkit_plugin)
#   Include/setupkit.nsh            the macros
#   Examples/setupkit/*.nsi         the scripts of examples/
#   Docs/setupkit/                  the installer author's part of the README, LICENSE, CHANGELOG.md
#   Bin/setupkit-info.exe
# The target setupkit_release builds everything the tree holds and nothing else.
install(FILES src/plugin/setupkit.nsh DESTINATION Include)
file(GLOB setupkit_examples CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/examples/*.nsi")
install(FILES ${setupkit_examples} DESTINATION Examples/setupkit)

set(installer_docs "${CMAKE_BINARY_DIR}/docs/README.md")
add_custom_command(OUTPUT "${installer_docs}"
  COMMAND "${CMAKE_COMMAND}" -DREADME=${PROJECT_SOURCE_DIR}/README.md -DOUT=${installer_docs}
          -DVERSION=${PROJECT_VERSION} -P "${PROJECT_SOURCE_DIR}/cmake/installer_docs.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/cmake/installer_docs.cmake"
  COMMENT "The installer author's part of the README")
add_custom_target(setupkit_installer_docs ALL DEPENDS "${installer_docs}")
add_dependencies(setupkit_release setupkit_installer_docs)
install(FILES "${installer_docs}" LICENSE CHANGELOG.md DESTINATION Docs/setupkit)
