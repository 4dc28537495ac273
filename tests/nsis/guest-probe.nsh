; Body of the guest test installers: how the plug-in behaves as a guest in the installer's process.
; %PROBE_MODE% picks what it does; every result is a line of %PROBE_OUT%.
;   first:NAME  calls operation NAME first, then reports whether the plug-in is still loaded (1/0)
;   late_env    sets variables as an installer does before REUC and reports $3 and $4 after it
;   codepage    reports the ANSI code page, then $3 after REUC of "ab %SK_CP%" and Volume 0's mount
;               points after Volumes (to show a text from UTF-16 reaches the installer)
;   planted     widens the DLL search to the installer's folder, calls every operation, then loads
;               sk_control.dll by bare name (the control: its plant writes the log too)
Name "guest probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define ProbeWrite FileWriteUTF16LE
!else
  !define ProbeWrite FileWrite
!endif

!macro Report text
  ${ProbeWrite} $R6 "${text}"
  ${ProbeWrite} $R6 "$\n"
!macroend

; Whether this installer's copy of the plug-in is loaded now.
!macro ReportLoaded
  System::Call 'kernel32::GetModuleHandleW(w "$PLUGINSDIR\setupkit.dll") p .R4'
  StrCpy $R5 1
  StrCmp $R4 0 0 +2
    StrCpy $R5 0
  !insertmacro Report "$R5"
!macroend

Section
  InitPluginsDir
  ReadEnvStr $R8 PROBE_OUT
  FileOpen $R6 $R8 w
  ReadEnvStr $R7 PROBE_MODE

  StrCmp $R7 "first:REUC" 0 +4
    StrCpy $3 "%USERNAME%"
    setupkit::REUC
    Goto first_done
  StrCmp $R7 "first:Windows" 0 +3
    setupkit::Windows name
    Goto first_popped
  StrCmp $R7 "first:Machine" 0 +3
    setupkit::Machine processors
    Goto first_popped
  StrCmp $R7 "first:UsbDrives" 0 +3
    setupkit::UsbDrives
    Goto first_popped
  StrCmp $R7 "first:UsbDrive" 0 +3
    setupkit::UsbDrive 0 name
    Goto first_popped
  StrCmp $R7 "first:Volumes" 0 +3
    setupkit::Volumes
    Goto first_popped
  StrCmp $R7 "first:Volume" 0 +3
    setupkit::Volume 0 device_path
    Goto first_popped
  StrCmp $R7 "first:VolumeOf" 0 +3
    setupkit::VolumeOf "C:\"
    Goto first_popped
  StrCmp $R7 "first:InfoJson" 0 +3
    setupkit::InfoJson ""
    Goto first_popped
  StrCmp $R7 "first:Version" 0 +3
    setupkit::Version
    Goto first_popped
  Goto not_first
first_popped:
  Pop $R3
first_done:
  !insertmacro ReportLoaded
  Goto done
not_first:

  StrCmp $R7 "late_env" 0 not_late
    System::Call 'kernel32::SetEnvironmentVariable(t "SK_LATEVAR", t "late") i .R4'
    System::Call 'kernel32::SetEnvironmentVariable(t "USERNAME", t "changed") i .R4'
    System::Call 'kernel32::SetEnvironmentVariable(t "<abc", t "open") i .R4'
    StrCpy $3 "%SK_LATEVAR% %USERNAME% %<abc% %SK_CITY%"
    StrCpy $4 "%sk_latevar%"
    setupkit::REUC
    !insertmacro Report "$3"
    !insertmacro Report "$4"
    ReadEnvStr $R4 SK_LATEVAR
    !insertmacro Report "$R4"
    Goto done
not_late:

  StrCmp $R7 "codepage" 0 not_codepage
    System::Call 'kernel32::GetACP() i .R4'
    !insertmacro Report "$R4"
    StrCpy $3 "ab %SK_CP%"
    setupkit::REUC
    !insertmacro Report "$3"
    setupkit::Windows name
    Pop $R4
    !insertmacro Report "$R4"
    Goto done
not_codepage:

  StrCmp $R7 "planted" 0 done
    ; LOAD_LIBRARY_SEARCH_DEFAULT_DIRS: the installer's folder, then the system folder. NSIS itself
    ; asks for the system folder alone, which would hide a plug-in that searches by bare name.
    System::Call 'kernel32::SetDefaultDllDirectories(i 0x1000) i .R4'
    !insertmacro Report "widened $R4"
    StrCpy $3 ""
    setupkit::REUC
    setupkit::UsbDrives
    Pop $R3
    setupkit::Machine board_serial
    Pop $R3
    setupkit::Windows comctl_major
    Pop $R3
    setupkit::Volumes
    Pop $R3
    setupkit::InfoJson "$PLUGINSDIR\info.json"
    Pop $R3
    !insertmacro Report "operations done"
    ; The control refuses to load once it has written the log, so the log, not this call, tells.
    System::Call 'kernel32::LoadLibrary(t "sk_control.dll") p .R4'
    !insertmacro Report "control asked"
done:
  FileClose $R6
SectionEnd
