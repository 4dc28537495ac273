# A VERSIONINFO resource for a product of the build (the plug-ins, setupkit-info), so that Windows
# shows the project's version in the file's properties.
#   setupkit_version_resource(TARGET KIND DESCRIPTION FILENAME)   KIND: dll or exe
function(setupkit_version_resource target kind description filename)
  if(kind STREQUAL "dll")
    set(SETUPKIT_RC_FILETYPE VFT_DLL)
  else()
    set(SETUPKIT_RC_FILETYPE VFT_APP)
  endif()
  set(SETUPKIT_RC_DESCRIPTION "${description}")
  set(SETUPKIT_RC_FILENAME "${filename}")
  get_filename_component(SETUPKIT_RC_INTERNAL "${filename}" NAME_WE)
  set(rc "${CMAKE_BINARY_DIR}/generated/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # The release archive must be the same bytes for the same commit: no build time in the image, and
  # for a DLL no preferred base derived from the path of the output (the x86-64 linker's default);
  # the loader still places the DLL anywhere (dynamic base).
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
  if(kind STREQUAL "dll")
    target_link_options(${target} PRIVATE -Wl,--disable-auto-image-base)
  endif()
endfunction()
