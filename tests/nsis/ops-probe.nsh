; Body of the operation test installers. Reads commands from the file %PROBE_IN%, three lines
; each: the operation, its first and its second argument (unused ones empty). An operation written
; as "bare:Name" is called on an empty stack without arguments; any other is called with its
; arguments above a sentinel entry. For each command it writes three lines to %PROBE_OUT%: the
; text the operation pushed, the error flag (1 or 0), and what lay below it: "sentinel" and
; "empty" when the stack was left as documented, something else when not. Last, the registers the
; probe does not use, which no operation may touch.
Name "operations probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define ProbeRead FileReadUTF16LE
  !define ProbeWrite FileWriteUTF16LE
!else
  !define ProbeRead FileRead
  !define ProbeWrite FileWrite
!endif

!macro ReadLine handle var
  ${ProbeRead} ${handle} ${var}
  StrCpy $R9 ${var} 1 -1
  StrCmp $R9 "$\n" 0 +2
    StrCpy ${var} ${var} -1
  StrCpy $R9 ${var} 1 -1
  StrCmp $R9 "$\r" 0 +2
    StrCpy ${var} ${var} -1
!macroend

Section
  StrCpy $6 "marker 6"
  StrCpy $7 "marker 7"
  StrCpy $8 "marker 8"
  StrCpy $9 "marker 9"
  StrCpy $R0 "marker R0"
  StrCpy $R1 "marker R1"
  StrCpy $R2 "marker R2"
  StrCpy $R3 "marker R3"
  ReadEnvStr $R8 PROBE_IN
  FileOpen $R7 $R8 r
  ReadEnvStr $R8 PROBE_OUT
  FileOpen $R6 $R8 w

next:
  ClearErrors
  ${ProbeRead} $R7 $0
  IfErrors done
  StrCpy $R9 $0 1 -1
  StrCmp $R9 "$\n" 0 +2
    StrCpy $0 $0 -1
  StrCpy $R9 $0 1 -1
  StrCmp $R9 "$\r" 0 +2
    StrCpy $0 $0 -1
  !insertmacro ReadLine $R7 $1
  !insertmacro ReadLine $R7 $2
  StrCmp $0 "" next

  StrCpy $R5 $0 5
  StrCmp $R5 "bare:" 0 with_arguments
    StrCpy $0 $0 "" 5
    ClearErrors
    StrCmp $0 "Windows" 0 +3
      setupkit::Windows
      Goto called
    StrCmp $0 "Machine" 0 +3
      setupkit::Machine
      Goto called
    StrCmp $0 "UsbDrive" 0 +3
      setupkit::UsbDrive
      Goto called
    StrCmp $0 "Volume" 0 +3
      setupkit::Volume
      Goto called
    StrCmp $0 "VolumeOf" 0 +3
      setupkit::VolumeOf
      Goto called
    StrCmp $0 "InfoJson" 0 +3
      setupkit::InfoJson
      Goto called
    StrCmp $0 "Version" 0 +3
      setupkit::Version
      Goto called
    StrCpy $3 "unknown bare operation $0"
    Goto report

with_arguments:
  Push "sentinel"
  ClearErrors
  StrCmp $0 "Windows" 0 +3
    setupkit::Windows $1
    Goto called
  StrCmp $0 "Machine" 0 +3
    setupkit::Machine $1
    Goto called
  StrCmp $0 "UsbDrives" 0 +3
    setupkit::UsbDrives
    Goto called
  StrCmp $0 "Volumes" 0 +3
    setupkit::Volumes
    Goto called
  StrCmp $0 "InfoJson" 0 +3
    setupkit::InfoJson $1
    Goto called
  StrCmp $0 "Volume" 0 +3
    setupkit::Volume $1 $2
    Goto called
  StrCmp $0 "VolumeOf" 0 +3
    setupkit::VolumeOf $1
    Goto called
  StrCmp $0 "Version" 0 +3
    setupkit::Version
    Goto called
  ; A drive substituted for the folder $2 (created) under the letter $1, and its removal; they
  ; report the system's answer, 1 for success.
  StrCmp $0 "DefineDrive" 0 not_define
    CreateDirectory $2
    System::Call 'kernel32::DefineDosDevice(i 0, t r1, t r2) i .R4'
    Push $R4
    Goto called
not_define:
  StrCmp $0 "RemoveDrive" 0 not_remove
    System::Call 'kernel32::DefineDosDevice(i 2, t r1, p 0) i .R4'
    Push $R4
    Goto called
not_remove:
  StrCmp $0 "UsbDrive" 0 +3
    setupkit::UsbDrive $1 $2
    Goto called
  ; Through the include header's macros, as a script would write them.
  ; A macro is several instructions: labels, not relative jumps.
  StrCmp $0 "macro:Windows" 0 not_windows_macro
    ${SetupKitWindows} $R4 $1
    Goto called_macro
not_windows_macro:
  StrCmp $0 "macro:Machine" 0 not_machine_macro
    ${SetupKitMachine} $R4 $1
    Goto called_macro
not_machine_macro:
  StrCmp $0 "macro:UsbDrives" 0 not_usb_drives_macro
    ${SetupKitUsbDrives} $R4
    Goto called_macro
not_usb_drives_macro:
  StrCmp $0 "macro:UsbDrive" 0 not_usb_drive_macro
    ${SetupKitUsbDrive} $R4 $1 $2
    Goto called_macro
not_usb_drive_macro:
  StrCmp $0 "macro:Volumes" 0 not_volumes_macro
    ${SetupKitVolumes} $R4
    Goto called_macro
not_volumes_macro:
  StrCmp $0 "macro:Volume" 0 not_volume_macro
    ${SetupKitVolume} $R4 $1 $2
    Goto called_macro
not_volume_macro:
  StrCmp $0 "macro:InfoJson" 0 not_info_json_macro
    ${SetupKitInfoJson} $R4 $1
    Goto called_macro
not_info_json_macro:
  StrCmp $0 "macro:Version" 0 not_version_macro
    ${SetupKitVersion} $R4
    Goto called_macro
not_version_macro:
  ; The user and company texts $1 and $2 through the macro, in $R4 and $R5; the result is
  ; "user|company|$3 and $4 kept" (or "changed").
  StrCmp $0 "macro:ExpandNames" 0 not_expand_names_macro
    StrCpy $3 "keep 3"
    StrCpy $4 "keep 4"
    StrCpy $R4 $1
    StrCpy $R5 $2
    ${SetupKitExpandNames} $R4 $R5
    StrCpy $R4 "$R4|$R5|kept"
    StrCmp "$3|$4" "keep 3|keep 4" called_macro
    StrCpy $R4 "$R4 changed: $3|$4"
    Goto called_macro
not_expand_names_macro:
  Pop $R5
  StrCpy $3 "unknown operation $0"
  Goto report

called_macro:
  Push $R4
called:
  StrCpy $4 0
  IfErrors 0 +2
    StrCpy $4 1
  Pop $3
  ClearErrors
  Pop $5
  IfErrors 0 +3
    StrCpy $5 "empty"
    Goto write
  ClearErrors
  Pop $R5
  IfErrors +2
    StrCpy $5 "$5 and more"
  StrCmp $5 "sentinel" 0 write
  StrCpy $5 "sentinel empty"
  Goto write
report:
  StrCpy $4 "?"
  StrCpy $5 "?"
write:
  ${ProbeWrite} $R6 "$3"
  ${ProbeWrite} $R6 "$\n"
  ${ProbeWrite} $R6 "$4"
  ${ProbeWrite} $R6 "$\n"
  ${ProbeWrite} $R6 "$5"
  ${ProbeWrite} $R6 "$\n"
  Goto next

done:
  FileClose $R7
  ${ProbeWrite} $R6 "$6|$7|$8|$9|$R0|$R1|$R2|$R3"
  ${ProbeWrite} $R6 "$\n"
  FileClose $R6
SectionEnd
