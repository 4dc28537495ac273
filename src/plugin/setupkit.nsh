; setupkit.nsh: what setupkit knows about the machine, one macro away in an installer script.
;
; The build puts this file beside the plug-in folders (build/plugins/setupkit.nsh next to x86-ansi/
; and x86-unicode/). Name both in the script:
;   !addplugindir /x86-ansi    "path\to\plugins\x86-ansi"
;   !addplugindir /x86-unicode "path\to\plugins\x86-unicode"
;   !addincludedir             "path\to\plugins"
;   !include "setupkit.nsh"
;
; Every macro puts one result into its first argument and leaves every other variable and the
; stack as they were. Numbers are decimal, booleans 1 or 0, a value the system does not give is an
; empty text (without error). A failure (an unknown field, an index outside the list, a list not
; taken yet, a missing argument, a file that cannot be written) sets the error flag (IfErrors) and
; gives an empty text. Fields use the names setupkit-info prints.
;
;   ${SetupKitWindows} $0 FIELD        name, major, minor, build, service_pack,
;                                      service_pack_major, kind, nt, win9x, server, wow64, uefi,
;                                      winpe, comctl_major, comctl_minor
;   ${SetupKitMachine} $0 FIELD        description, processor_count, physical_memory,
;                                      product_uuid, board_manufacturer, board_product,
;                                      board_version, board_serial, bios_manufacturer,
;                                      bios_version, bios_release_date, rom_date, rom_stamp
;   ${SetupKitUsbDrives} $0            takes a fresh list of the USB drives; $0 = their count
;   ${SetupKitUsbDrive} $0 INDEX FIELD drive INDEX (0-based) of the latest list: number, name,
;                                      media, vid, pid, revision, serial, pci_vendor, pci_device,
;                                      pci_subsystem_vendor, pci_subsystem_device, pci_revision
;   ${SetupKitVolumes} $0              takes a fresh list of the volumes; $0 = their count
;   ${SetupKitVolume} $0 INDEX FIELD   volume INDEX (0-based) of the latest list: volume_name,
;                                      device_path, native_name, drive_type, subst, merged,
;                                      mount_points, page_files (lists joined by |)
;   ${SetupKitInfoJson} $0 PATH        writes setupkit-info's JSON document (UTF-8) to PATH;
;                                      $0 = the bytes written
;
; A list lives until the next one of its kind is taken and until the installer ends.
!ifndef SETUPKIT_NSH_INCLUDED
!define SETUPKIT_NSH_INCLUDED

!macro SetupKitWindows _RESULT _FIELD
  setupkit::Windows "${_FIELD}"
  Pop ${_RESULT}
!macroend
!define SetupKitWindows "!insertmacro SetupKitWindows"

!macro SetupKitMachine _RESULT _FIELD
  setupkit::Machine "${_FIELD}"
  Pop ${_RESULT}
!macroend
!define SetupKitMachine "!insertmacro SetupKitMachine"

!macro SetupKitUsbDrives _COUNT
  setupkit::UsbDrives
  Pop ${_COUNT}
!macroend
!define SetupKitUsbDrives "!insertmacro SetupKitUsbDrives"

!macro SetupKitUsbDrive _RESULT _INDEX _FIELD
  setupkit::UsbDrive "${_INDEX}" "${_FIELD}"
  Pop ${_RESULT}
!macroend
!define SetupKitUsbDrive "!insertmacro SetupKitUsbDrive"

!macro SetupKitVolumes _COUNT
  setupkit::Volumes
  Pop ${_COUNT}
!macroend
!define SetupKitVolumes "!insertmacro SetupKitVolumes"

!macro SetupKitVolume _RESULT _INDEX _FIELD
  setupkit::Volume "${_INDEX}" "${_FIELD}"
  Pop ${_RESULT}
!macroend
!define SetupKitVolume "!insertmacro SetupKitVolume"

!macro SetupKitInfoJson _RESULT _PATH
  setupkit::InfoJson "${_PATH}"
  Pop ${_RESULT}
!macroend
!define SetupKitInfoJson "!insertmacro SetupKitInfoJson"

!endif
