; setupkit.nsh: what setupkit knows about the machine, one macro away in an installer script.
;
; The release archive puts this file in the Include folder of NSIS and the plug-ins in its
; Plugins\<target> folders, so a script needs only
;   !include "setupkit.nsh"
; (The build tree has it beside the plug-in folders, build/plugins/setupkit.nsh; a script built from
; there names those folders with !addplugindir and !addincludedir.)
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
;                                      pci_subsystem_vendor, pci_subsystem_device, pci_revision,
;                                      mount_points, volume_names, size_bytes, vendor, product,
;                                      system (lists joined by |)
;   ${SetupKitVolumes} $0              takes a fresh list of the volumes; $0 = their count
;   ${SetupKitVolume} $0 INDEX FIELD   volume INDEX (0-based) of the latest list: volume_name,
;                                      device_path, native_name, drive_type, subst, merged,
;                                      mount_points, page_files, label, file_system,
;                                      serial_number, read_only, total_bytes, free_bytes,
;                                      disk_numbers, system (lists joined by |)
;   ${SetupKitVolumeOf} $0 PATH        the index of the volume that holds PATH in the latest
;                                      list (taken first when there is none); error: on no volume
;   ${SetupKitInfoJson} $0 PATH        writes setupkit-info's JSON document (UTF-8) to PATH;
;                                      $0 = the bytes written
;   ${SetupKitVersion} $0              the plug-in's version, MAJOR.MINOR.PATCH
;   ${SetupKitExpandNames} USER COMPANY  two variables holding the user and company names: their
;                                      %NAME% references expanded, an empty USER replaced by the
;                                      account's name (setupkit::REUC without touching $3 and $4)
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

!macro SetupKitVolumeOf _RESULT _PATH
  setupkit::VolumeOf "${_PATH}"
  Pop ${_RESULT}
!macroend
!define SetupKitVolumeOf "!insertmacro SetupKitVolumeOf"

!macro SetupKitInfoJson _RESULT _PATH
  setupkit::InfoJson "${_PATH}"
  Pop ${_RESULT}
!macroend
!define SetupKitInfoJson "!insertmacro SetupKitInfoJson"

!macro SetupKitVersion _RESULT
  setupkit::Version
  Pop ${_RESULT}
!macroend
!define SetupKitVersion "!insertmacro SetupKitVersion"

; REUC works on $3 and $4: the texts go in through the stack, so that USER and COMPANY may be any
; variables ($3 and $4 included), and $3 and $4 get their old values back.
!macro SetupKitExpandNames _USER _COMPANY
  Push $3
  Push $4
  Push ${_USER}
  Push ${_COMPANY}
  Pop $4
  Pop $3
  setupkit::REUC
  Exch $4
  Exch
  Exch $3
  Pop ${_USER}
  Pop ${_COMPANY}
!macroend
!define SetupKitExpandNames "!insertmacro SetupKitExpandNames"

!endif
