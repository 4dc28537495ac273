# The code that only computes: it reaches the system through base/platform.h alone, so the host
# build (tests/host) compiles the same files for the sanitizers and the fuzzers. A new file of that
# kind is listed here, a file that talks to Windows in CMakeLists.txt beside this one.
set(SETUPKIT_PORTABLE_CORE_SOURCES
  base/base64.cpp
  base/case_table.cpp
  base/dynarray.cpp
  base/fmt.cpp
  base/pattern.cpp
  base/str.cpp
  base/system_facts.cpp
  base/teardown.cpp
  base/utf8.cpp
  base/utf8_blocks.cpp
  base/utf8_scalar.cpp
  cfg/cfg_core.cpp
  cfg/cfg_entry_index.cpp
  cfg/cfg_registry_layout.cpp
  machine/system_info.cpp
  checksum/crc32.cpp
  cfg/cfg_files.cpp
  cfg/cfg_image.cpp
  os/win_version.cpp
  storage/device_ids.cpp
  storage/drive_facts.cpp
  storage/usb_drives.cpp
  storage/wmi_drives.cpp
  volumes/volume_facts.cpp
  volumes/volumes.cpp
  volumes/wide_text.cpp
  info/info_sheet.cpp
  info/info_write.cpp
  info/info_gather.cpp
  info/info_program.cpp
)
set(SETUPKIT_PORTABLE_PLUGIN_SOURCES
  plugin/env_refs.cpp
)
