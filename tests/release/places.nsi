; Calls the macros of setupkit.nsh from every place a script may: .onInit, a section, a function,
; and an uninstaller's un.onInit, section and function. Each call appends "place = version|name|
; list count" to the file named by PLACES_OUT. The installer writes the uninstaller named by
; PLACES_UNINSTALLER, which the test runs next.
!include "setupkit.nsh"
Name "setupkit places"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define PlacesWrite FileWriteUTF16LE
!else
  !define PlacesWrite FileWrite
!endif

!macro Report PLACE
  Push $0
  Push $1
  Push $2
  Push $3
  ${SetupKitVersion} $0
  ${SetupKitWindows} $1 name
  ${SetupKitVolumes} $2
  ${SetupKitVolume} $2 0 drive_type
  ReadEnvStr $3 PLACES_OUT
  FileOpen $3 $3 a
  FileSeek $3 0 END
  ${PlacesWrite} $3 "${PLACE} = $0|$1|$2$\r$\n"
  FileClose $3
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

Function .onInit
  !insertmacro Report ".onInit"
FunctionEnd
Function Reported
  !insertmacro Report "function"
FunctionEnd
Section
  !insertmacro Report "section"
  Call Reported
  ReadEnvStr $0 PLACES_UNINSTALLER
  WriteUninstaller $0
SectionEnd

Function un.onInit
  !insertmacro Report "un.onInit"
FunctionEnd
Function un.Reported
  !insertmacro Report "un.function"
FunctionEnd
Section Uninstall
  !insertmacro Report "un.section"
  Call un.Reported
SectionEnd
