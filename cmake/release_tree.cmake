# The release tree in NSIS's own folder layout. `cmake --install build --prefix DIR` makes DIR (an
# NSIS folder, or the stage scripts/package.sh zips) hold:
#   Plugins/<target>/setupkit.dll   x86-ansi and x86-unicode of this tree (installed by
#                                   setupkit_plugin), amd64-unicode of the 64-bit tree
#   Include/setupkit.nsh            the macros
#   Examples/setupkit/*.nsi         the scripts of examples/
#   Docs/setupkit/                  the installer author's part of the README, the macro reference
#                                   (docs/Reference.md), LICENSE, CHANGELOG.md
#   Bin/setupkit-info.exe
# The target setupkit_release builds everything this tree adds and nothing else; the 64-bit tree
# (build/amd64) leaves its plug-in in the same plug-in folder, and scripts/package.sh builds both.
set(SETUPKIT_RELEASE_FOLDERS x86-ansi x86-unicode amd64-unicode)
install(FILES "${SETUPKIT_PLUGINS_DIR}/amd64-unicode/setupkit.dll" DESTINATION Plugins/amd64-unicode OPTIONAL)
install(FILES "${SETUPKIT_PLUGINS_DIR}/setupkit.nsh" DESTINATION Include)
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
install(FILES "${installer_docs}" docs/Reference.md LICENSE CHANGELOG.md DESTINATION Docs/setupkit)
