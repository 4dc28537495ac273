; setupkit.nsh: what setupkit knows about the machine, one macro away in an installer script.
;
; The release archive, unpacked over an NSIS folder, puts this file in Include and the plug-ins in
; Plugins\x86-ansi, Plugins\x86-unicode and Plugins\amd64-unicode, so a script of any target needs
; only
;   !include "setupkit.nsh"
; Docs\setupkit\Reference.md has an entry per macro with an example; Docs\setupkit\README.md the
; rest.
;
; Every macro puts one result into its first argument and leaves every other variable and the
; stack as they were. Numbers are decimal, booleans 1 or 0, a value the system does not give is an
; empty text (without error). A failure sets the error flag (IfErrors) and gives an empty text; a
; call that succeeds leaves the flag as it was. Fields use the names setupkit-info prints.
;
; A field written as a literal (${SetupKitWindows} $0 major) is checked when the script is
; compiled: makensis stops with an error that names the macro, the field and the fields it knows.
; A field given in a variable (${SetupKitWindows} $0 $1) is checked when the installer runs: an
; unknown one sets the error flag.
;
; Where: every macro may be used wherever a plug-in may, in any section or function of the
; installer or the uninstaller (.onInit, .onVerifyInstDir and the page callbacks included), not
; outside them.
!ifndef SETUPKIT_NSH_INCLUDED
!define SETUPKIT_NSH_INCLUDED
!verbose push
!verbose 3

; The makensis verbosity the macros run at (3, as NSIS's own headers); define it before the
; !include to see their lines.
!ifndef SETUPKIT_VERBOSE
  !define SETUPKIT_VERBOSE 3
!endif

; The version of this setupkit (MAJOR.MINOR.PATCH) and its three numbers, for tests when the script
; is compiled: the plug-in makensis packs is the one of the same archive. 1.0.0 defined none, so
;   !ifndef SETUPKIT_VERSION
;     !error "This script needs setupkit 1.1.0 or newer."
;   !endif
; requires 1.1.0, and later versions are told apart with !if ${SETUPKIT_VERSION_MINOR} < 2 and so
; on. ${SetupKitVersion} gives the same text when the installer runs, for a log of what was packed.
!define SETUPKIT_VERSION "@PROJECT_VERSION@"
!define SETUPKIT_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
!define SETUPKIT_VERSION_MINOR @PROJECT_VERSION_MINOR@
!define SETUPKIT_VERSION_PATCH @PROJECT_VERSION_PATCH@

; The fields each operation knows, blank-separated, in the order setupkit-info prints them.
!define SETUPKIT_WINDOWS_FIELDS "name major minor build service_pack service_pack_major kind nt win9x server wow64 os_64bit native_arch uefi winpe comctl_major comctl_minor"
!define SETUPKIT_MACHINE_FIELDS "description processor_count physical_memory product_uuid board_manufacturer board_product board_version board_serial bios_manufacturer bios_version bios_release_date rom_date rom_stamp"
!define SETUPKIT_USB_DRIVE_FIELDS "number name media vid pid revision serial pci_vendor pci_device pci_subsystem_vendor pci_subsystem_device pci_revision mount_points volume_names size_bytes vendor product system"
!define SETUPKIT_VOLUME_FIELDS "volume_name device_path native_name drive_type subst merged mount_points page_files label file_system serial_number read_only total_bytes free_bytes disk_free_bytes disk_numbers system"

; Stops makensis when _FIELD is a literal that is not one of _FIELDS. A field holding a '$' (a
; variable, a language string) is left to the plug-in, which checks it when the installer runs.
!macro _SetupKitCheckField _MACRO _FIELDS _FIELD
  !searchreplace _SETUPKIT_LITERAL "${_FIELD}" "$" ""
  !if "${_SETUPKIT_LITERAL}" == "${_FIELD}"
    ; A field is one word: " name major " must not pass as a field of "name major minor".
    !searchreplace _SETUPKIT_REST " ${_FIELDS} " " ${_FIELD} " ""
    !searchreplace _SETUPKIT_WORD "${_FIELD}" " " ""
    !if "${_SETUPKIT_WORD}" != "${_FIELD}"
      !define /redef _SETUPKIT_REST " ${_FIELDS} "
    !endif
    !if "${_SETUPKIT_REST}" == " ${_FIELDS} "
      !error "${_MACRO}: unknown field '${_FIELD}'; the fields are: ${_FIELDS}"
    !endif
    !undef _SETUPKIT_WORD
    !undef _SETUPKIT_REST
  !endif
  !undef _SETUPKIT_LITERAL
!macroend

; ${SetupKitWindows} RESULT FIELD
;   RESULT: one fact of the running Windows; FIELD one of SETUPKIT_WINDOWS_FIELDS.
;   Errors: an unknown field (literal: makensis stops; variable: error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: the first call reads the version and boot facts (milliseconds); later calls none.
!macro SetupKitWindows _RESULT _FIELD
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  !insertmacro _SetupKitCheckField SetupKitWindows "${SETUPKIT_WINDOWS_FIELDS}" "${_FIELD}"
  setupkit::Windows "${_FIELD}"
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitWindows "!insertmacro SetupKitWindows"

; ${SetupKitMachine} RESULT FIELD
;   RESULT: one fact of the machine; FIELD one of SETUPKIT_MACHINE_FIELDS.
;   Errors: an unknown field (literal: makensis stops; variable: error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: the first board, BIOS or UUID field asks WMI (up to seconds); each fact once.
!macro SetupKitMachine _RESULT _FIELD
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  !insertmacro _SetupKitCheckField SetupKitMachine "${SETUPKIT_MACHINE_FIELDS}" "${_FIELD}"
  setupkit::Machine "${_FIELD}"
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitMachine "!insertmacro SetupKitMachine"

; ${SetupKitUsbDrives} COUNT
;   Takes a fresh list of the USB drives (it replaces the one held); COUNT: their number.
;   Errors: the list cannot be had (error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: a scan of the devices and a WMI query on every call: take the list once.
!macro SetupKitUsbDrives _COUNT
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  setupkit::UsbDrives
  Pop ${_COUNT}
  !verbose pop
!macroend
!define SetupKitUsbDrives "!insertmacro SetupKitUsbDrives"

; ${SetupKitUsbDrive} RESULT INDEX FIELD
;   RESULT: FIELD of drive INDEX (0-based) of the latest list; FIELD one of
;   SETUPKIT_USB_DRIVE_FIELDS; lists are joined by |.
;   Errors: an unknown field (literal: makensis stops; variable: error flag), an index outside the
;   list, no list taken yet (error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: none; reads the list.
!macro SetupKitUsbDrive _RESULT _INDEX _FIELD
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  !insertmacro _SetupKitCheckField SetupKitUsbDrive "${SETUPKIT_USB_DRIVE_FIELDS}" "${_FIELD}"
  setupkit::UsbDrive "${_INDEX}" "${_FIELD}"
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitUsbDrive "!insertmacro SetupKitUsbDrive"

; ${SetupKitVolumes} COUNT
;   Takes a fresh list of the volumes, network drives included (it replaces the one held); COUNT:
;   their number.
;   Errors: the list cannot be had (error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: every volume's facts asked of the system on every call (a network drive that does not
;   answer can take the network's time-out): take the list once.
!macro SetupKitVolumes _COUNT
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  setupkit::Volumes
  Pop ${_COUNT}
  !verbose pop
!macroend
!define SetupKitVolumes "!insertmacro SetupKitVolumes"

; ${SetupKitVolume} RESULT INDEX FIELD
;   RESULT: FIELD of volume INDEX (0-based) of the latest list; FIELD one of
;   SETUPKIT_VOLUME_FIELDS; lists are joined by |.
;   Errors: an unknown field (literal: makensis stops; variable: error flag), an index outside the
;   list, no list taken yet (error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: none; reads the list.
!macro SetupKitVolume _RESULT _INDEX _FIELD
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  !insertmacro _SetupKitCheckField SetupKitVolume "${SETUPKIT_VOLUME_FIELDS}" "${_FIELD}"
  setupkit::Volume "${_INDEX}" "${_FIELD}"
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitVolume "!insertmacro SetupKitVolume"

; ${SetupKitVolumeOf} RESULT PATH
;   RESULT: the index, in the latest list, of the volume that holds PATH (which need not exist,
;   in any spelling: \\?\C:\, C:/dir, 8.3 names); the list is taken first when none is held. A path
;   on a share gives the network drive mapped to it, or a record of the share added to the list.
;   That volume's free_bytes, disk_free_bytes and total_bytes become those of the moment.
;   Errors: an empty PATH, a path on no volume (error flag).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: the mount point of PATH and its volume name asked of the system, and one
;   GetDiskFreeSpaceExW of the volume's root: fit for .onVerifyInstDir.
!macro SetupKitVolumeOf _RESULT _PATH
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  setupkit::VolumeOf "${_PATH}"
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitVolumeOf "!insertmacro SetupKitVolumeOf"

; ${SetupKitInfoJson} RESULT PATH
;   Writes setupkit-info's JSON document (UTF-8, every section) to PATH, replacing the file in one
;   step; RESULT: the bytes written.
;   Errors: an empty PATH, a file that cannot be written (error flag; an old file stays as it was).
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: every fact and both lists, and the file.
!macro SetupKitInfoJson _RESULT _PATH
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  setupkit::InfoJson "${_PATH}"
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitInfoJson "!insertmacro SetupKitInfoJson"

; ${SetupKitVersion} RESULT
;   RESULT: the version of the plug-in packed into the installer, MAJOR.MINOR.PATCH: the same
;   on every machine, so it is for logging what was packed; require a version when compiling
;   (SETUPKIT_VERSION above, or !getdllversion on the plug-in).
;   Errors: none.
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: none.
!macro SetupKitVersion _RESULT
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
  setupkit::Version
  Pop ${_RESULT}
  !verbose pop
!macroend
!define SetupKitVersion "!insertmacro SetupKitVersion"

; ${SetupKitExpandNames} USER COMPANY
;   USER and COMPANY: two variables holding the user and company names; their %NAME% references
;   are expanded and an empty USER gets the account's name (full name, else logon name). A text
;   that expands to nothing stays as it was.
;   Errors: none; the error flag is left as it was.
;   Where: any section or function, installer or uninstaller (.onInit and page callbacks too).
;   Cost: a look-up per reference; for an empty USER, the account's name from the system.
; REUC works on $3 and $4: the texts go in through the stack, so that USER and COMPANY may be any
; variables ($3 and $4 included), and $3 and $4 get their old values back.
!macro SetupKitExpandNames _USER _COMPANY
  !verbose push
  !verbose ${SETUPKIT_VERBOSE}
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
  !verbose pop
!macroend
!define SetupKitExpandNames "!insertmacro SetupKitExpandNames"

!verbose pop
!endif
