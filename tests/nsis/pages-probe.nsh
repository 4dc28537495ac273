; Body of the installers that show their pages: every operation in every callback, on the thread
; NSIS runs it on. .onInit and the page callbacks run on the UI thread, the sections on the install
; thread; the directory page clicks its own Next button. The second section first moves the install
; thread from NSIS's single-threaded apartment to the multithreaded one. The installer writes an
; uninstaller, which does the same in un.onInit and its section.
; Each line of %PROBE_OUT% is "WHERE WHAT": "thread ID", an operation's call, pushed text and error
; flag ("CALL" 'TEXT' 0/1), then "com HRESULT" (see ComState); "mta moved HRESULT" tells whether
; the install thread reached the multithreaded apartment.
Name "pages probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$TEMP\setupkit-pages-probe"
AutoCloseWindow true
ShowInstDetails nevershow
ShowUninstDetails nevershow

!if ${NSIS_CHAR_SIZE} > 1
  !define ProbeWrite FileWriteUTF16LE
!else
  !define ProbeWrite FileWrite
!endif

Var Out

!macro Line where text
  ${ProbeWrite} $Out "${where} ${text}$\n"
!macroend

; One operation: its pushed text and the error flag.
!macro Op where name call
  ClearErrors
  ${call}
  Pop $R1
  StrCpy $R2 0
  IfErrors 0 +2
    StrCpy $R2 1
  !insertmacro Line "${where}" "$\"${name}$\" '$R1' $R2"
!macroend

; What is left of COM on this thread after the operations: NSIS initialised both of its threads
; once (OleInitialize); with that ended, CoInitializeEx(multithreaded) answers S_OK (0x00000000)
; when nothing else is left, RPC_E_CHANGED_MODE (0x80010106) when the plug-in left its own single-
; threaded initialisation behind. NSIS's is given back after.
!macro ComState where
  System::Call 'ole32::CoUninitialize()'
  System::Call 'ole32::CoInitializeEx(p 0, i 0) i .R3'
  IntCmp $R3 0 +2
  IntCmp $R3 1 0 +2 +2
    System::Call 'ole32::CoUninitialize()'
  System::Call 'ole32::OleInitialize(p 0) i .R4'
  IntFmt $R3 "0x%08X" $R3
  !insertmacro Line "${where}" "com $R3"
!macroend

!macro Ops where
  System::Call 'kernel32::GetCurrentThreadId() i .R3'
  !insertmacro Line "${where}" "thread $R3"
  !insertmacro Op "${where}" "Windows name" "setupkit::Windows name"
  !insertmacro Op "${where}" "Machine bios_manufacturer" "setupkit::Machine bios_manufacturer"
  !insertmacro Op "${where}" "Machine board_serial" "setupkit::Machine board_serial"
  !insertmacro Op "${where}" "UsbDrives" "setupkit::UsbDrives"
  !insertmacro Op "${where}" "Volumes" "setupkit::Volumes"
  !insertmacro Op "${where}" "VolumeOf C:\" "setupkit::VolumeOf C:\"
  !insertmacro Op "${where}" "Volume 0 drive_type" "setupkit::Volume 0 drive_type"
  !insertmacro Op "${where}" "InfoJson" "setupkit::InfoJson $PLUGINSDIR\info.json"
  !insertmacro Op "${where}" "Version" "setupkit::Version"
  !insertmacro ComState "${where}"
!macroend

; The probe's output file: opened by the first callback of the run, appended to by the uninstaller.
!macro OpenOut mode
  ReadEnvStr $R0 PROBE_OUT
  FileOpen $Out $R0 ${mode}
!macroend

Page directory dirPre dirShow dirLeave
Page instfiles
UninstPage instfiles

Function .onInit
  !insertmacro OpenOut w
  InitPluginsDir
  !insertmacro Ops init
FunctionEnd

Function dirPre
  !insertmacro Ops pre
FunctionEnd

Function dirShow
  !insertmacro Ops show
  ; Next, as a click would.
  System::Call 'user32::PostMessage(p $HWNDPARENT, i 0x111, p 1, p 0)'
FunctionEnd

Function dirLeave
  !insertmacro Ops leave
FunctionEnd

Section "sta"
  !insertmacro Ops section
SectionEnd

Section "mta"
  ; NSIS initialised the install thread for its single-threaded apartment: end that, move to the
  ; multithreaded one, and give NSIS its own back after.
  System::Call 'ole32::CoUninitialize()'
  System::Call 'ole32::CoInitializeEx(p 0, i 0) i .R3'
  IntFmt $R3 "0x%08X" $R3
  !insertmacro Line mta "moved $R3"
  !insertmacro Ops mta
  System::Call 'ole32::CoUninitialize()'
  System::Call 'ole32::OleInitialize(p 0) i .R3'
  CreateDirectory "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
SectionEnd

Function .onInstSuccess
  !insertmacro Ops success
  FileClose $Out
FunctionEnd

Function un.onInit
  !insertmacro OpenOut a
  FileSeek $Out 0 END
  InitPluginsDir
  !insertmacro Ops un.init
FunctionEnd

Section "un.section"
  !insertmacro Ops un.section
  SetAutoClose true
SectionEnd

Function un.onUninstSuccess
  !insertmacro Ops un.success
  FileClose $Out
FunctionEnd
