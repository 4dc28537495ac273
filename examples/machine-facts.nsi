; Prints every fact setupkit knows about the machine, through the macros of setupkit.nsh, into a
; text file (UTF-16 in a Unicode installer, the ANSI code page in an ANSI one): one
; "name = value" line per fact, an empty value where the system does not tell, "(error)" where the
; operation failed.
;
;   makensis machine-facts.nsi                          x86-unicode, NSIS's default target
;   makensis "-XTarget x86-ansi" machine-facts.nsi      or amd64-unicode
;   machine-facts.exe /S
;
; The file is named by the environment variable MACHINE_FACTS_OUT, or machine-facts.txt beside the
; installer.
!include "setupkit.nsh"
!ifndef OUTFILE
  !define OUTFILE "machine-facts.exe"
!endif

Name "setupkit machine facts"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define FactsWrite FileWriteUTF16LE
!else
  !define FactsWrite FileWrite
!endif

; Writes "label = value" for a fact read by one of the macros into $0.
!macro Fact LABEL
  IfErrors 0 +2
    StrCpy $0 "(error)"
  ${FactsWrite} $R2 "${LABEL} = $0$\r$\n"
!macroend
!macro WindowsFact FIELD
  ClearErrors
  ${SetupKitWindows} $0 ${FIELD}
  !insertmacro Fact "windows.${FIELD}"
!macroend
!macro MachineFact FIELD
  ClearErrors
  ${SetupKitMachine} $0 ${FIELD}
  !insertmacro Fact "machine.${FIELD}"
!macroend

; Writes "label[INDEX].FIELD = value" for a field of drive $R3 of the latest USB list.
!macro UsbFact FIELD
  ClearErrors
  ${SetupKitUsbDrive} $0 $R3 ${FIELD}
  !insertmacro Fact "usb[$R3].${FIELD}"
!macroend

!macro VolumeFact FIELD
  ClearErrors
  ${SetupKitVolume} $0 $R3 ${FIELD}
  !insertmacro Fact "volumes[$R3].${FIELD}"
!macroend

Section
  ClearErrors
  ReadEnvStr $R1 MACHINE_FACTS_OUT
  IfErrors 0 +2
    StrCpy $R1 "$EXEDIR\machine-facts.txt"
  FileOpen $R2 $R1 w
!if ${NSIS_CHAR_SIZE} > 1
  FileWriteUTF16LE /BOM $R2 ""
!endif

  !insertmacro WindowsFact name
  !insertmacro WindowsFact major
  !insertmacro WindowsFact minor
  !insertmacro WindowsFact build
  !insertmacro WindowsFact service_pack
  !insertmacro WindowsFact service_pack_major
  !insertmacro WindowsFact kind
  !insertmacro WindowsFact nt
  !insertmacro WindowsFact win9x
  !insertmacro WindowsFact server
  !insertmacro WindowsFact wow64
  !insertmacro WindowsFact os_64bit
  !insertmacro WindowsFact native_arch
  !insertmacro WindowsFact uefi
  !insertmacro WindowsFact winpe
  !insertmacro WindowsFact comctl_major
  !insertmacro WindowsFact comctl_minor

  !insertmacro MachineFact description
  !insertmacro MachineFact processor_count
  !insertmacro MachineFact physical_memory
  !insertmacro MachineFact product_uuid
  !insertmacro MachineFact board_manufacturer
  !insertmacro MachineFact board_product
  !insertmacro MachineFact board_version
  !insertmacro MachineFact board_serial
  !insertmacro MachineFact bios_manufacturer
  !insertmacro MachineFact bios_version
  !insertmacro MachineFact bios_release_date
  !insertmacro MachineFact rom_date
  !insertmacro MachineFact rom_stamp

  ; The USB drives: a fresh list, then each drive by its index.
  ClearErrors
  ${SetupKitUsbDrives} $R4
  StrCpy $0 $R4
  !insertmacro Fact "usb.count"
  StrCpy $R3 0
usb_next:
  IntCmp $R3 $R4 usb_done 0 usb_done
  !insertmacro UsbFact number
  !insertmacro UsbFact name
  !insertmacro UsbFact media
  !insertmacro UsbFact vid
  !insertmacro UsbFact pid
  !insertmacro UsbFact revision
  !insertmacro UsbFact serial
  !insertmacro UsbFact pci_vendor
  !insertmacro UsbFact pci_device
  !insertmacro UsbFact pci_subsystem_vendor
  !insertmacro UsbFact pci_subsystem_device
  !insertmacro UsbFact pci_revision
  !insertmacro UsbFact mount_points
  !insertmacro UsbFact volume_names
  !insertmacro UsbFact size_bytes
  !insertmacro UsbFact vendor
  !insertmacro UsbFact product
  !insertmacro UsbFact system
  IntOp $R3 $R3 + 1
  Goto usb_next
usb_done:

  ; The volumes, the same way.
  ClearErrors
  ${SetupKitVolumes} $R4
  StrCpy $0 $R4
  !insertmacro Fact "volumes.count"
  StrCpy $R3 0
volume_next:
  IntCmp $R3 $R4 volume_done 0 volume_done
  !insertmacro VolumeFact volume_name
  !insertmacro VolumeFact device_path
  !insertmacro VolumeFact native_name
  !insertmacro VolumeFact drive_type
  !insertmacro VolumeFact subst
  !insertmacro VolumeFact merged
  !insertmacro VolumeFact mount_points
  !insertmacro VolumeFact page_files
  !insertmacro VolumeFact label
  !insertmacro VolumeFact file_system
  !insertmacro VolumeFact serial_number
  !insertmacro VolumeFact read_only
  !insertmacro VolumeFact total_bytes
  !insertmacro VolumeFact free_bytes
  !insertmacro VolumeFact disk_free_bytes
  !insertmacro VolumeFact disk_numbers
  !insertmacro VolumeFact system
  IntOp $R3 $R3 + 1
  Goto volume_next
volume_done:

  ; The volume that holds the installer's own folder.
  ClearErrors
  ${SetupKitVolumeOf} $0 $EXEDIR
  !insertmacro Fact "volume_of.exedir"

  ; Everything at once, as setupkit-info --json prints it, beside the text file.
  ClearErrors
  ${SetupKitInfoJson} $0 "$R1.json"
  !insertmacro Fact "json.bytes"

  FileClose $R2
SectionEnd
