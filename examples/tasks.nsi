; The checks installer authors ask about most, each a few lines over setupkit.nsh: a minimum
; setupkit version (when compiling), Windows 10 or later, Windows 11, 64-bit Windows, and the
; items of a |-joined list (the volumes' mount points, and the environment variable TASKS_LIST).
; Writes "name = value" lines to a text file (UTF-16 in a Unicode installer, the ANSI code page in
; an ANSI one).
;
;   makensis tasks.nsi                          x86-unicode, NSIS's default target
;   makensis "-XTarget x86-ansi" tasks.nsi      or amd64-unicode
;   tasks.exe /S
;
; The file is named by the environment variable TASKS_OUT, or tasks.txt beside the installer.
!include "LogicLib.nsh"
!include "setupkit.nsh"
; setupkit 1.1.0 or newer, checked when the script is compiled: the plug-in is packed then, so the
; installer carries the version makensis found (1.0.0 defined no SETUPKIT_VERSION).
!ifndef SETUPKIT_VERSION
  !error "This script needs setupkit 1.1.0 or newer."
!endif
!ifndef OUTFILE
  !define OUTFILE "tasks.exe"
!endif

Name "setupkit tasks"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define TasksWrite FileWriteUTF16LE
!else
  !define TasksWrite FileWrite
!endif

Var Out

; Calls ITEM_FUNCTION once for each item of the |-joined LIST, with the item in $R9.
; Lists never hold an empty item, and an empty LIST has none.
!macro ForEachItem LIST ITEM_FUNCTION
  Push $0
  Push $1
  Push $2
  StrCpy $0 0           ; position in the list
  StrCpy $1 ""          ; the item so far
  ${Do}
    StrCpy $2 "${LIST}" 1 $0
    ${If} $2 == "|"
    ${OrIf} $2 == ""
      ${If} $1 != ""
        StrCpy $R9 $1
        Call ${ITEM_FUNCTION}
      ${EndIf}
      StrCpy $1 ""
      ${IfThen} $2 == "" ${|} ${ExitDo} ${|}
    ${Else}
      StrCpy $1 "$1$2"
    ${EndIf}
    IntOp $0 $0 + 1
  ${Loop}
  Pop $2
  Pop $1
  Pop $0
!macroend

Function WriteMountPoint
  ${TasksWrite} $Out "mount_point = $R9$\r$\n"
FunctionEnd
Function WriteListItem
  ${TasksWrite} $Out "list_item = $R9$\r$\n"
FunctionEnd

Section
  ClearErrors
  ReadEnvStr $R1 TASKS_OUT
  IfErrors 0 +2
    StrCpy $R1 "$EXEDIR\tasks.txt"
  FileOpen $Out $R1 w
!if ${NSIS_CHAR_SIZE} > 1
  FileWriteUTF16LE /BOM $Out ""
!endif

  ; The plug-in that was packed, for the log (the version is required when compiling, above).
  ${SetupKitVersion} $0
  ${TasksWrite} $Out "setupkit_version = $0$\r$\n"

  ; Windows 10 or later: by the major version (kind numbers releases, not their order).
  ${SetupKitWindows} $0 major
  ${If} $0 >= 10
    StrCpy $2 1
  ${Else}
    StrCpy $2 0
  ${EndIf}
  ${TasksWrite} $Out "windows_10_or_later = $2$\r$\n"

  ; Windows 11: major version 10 and build 22000 or later.
  ${SetupKitWindows} $1 build
  StrCpy $2 0
  ${If} $0 > 10
    StrCpy $2 1
  ${ElseIf} $0 == 10
  ${AndIf} $1 >= 22000
    StrCpy $2 1
  ${EndIf}
  ${TasksWrite} $Out "windows_11 = $2$\r$\n"

  ; 64-bit Windows, in every target (wow64 says only that this process runs under WOW64, which an
  ; amd64-unicode installer never does).
  ${SetupKitWindows} $0 os_64bit
  ${TasksWrite} $Out "64_bit_windows = $0$\r$\n"

  ; The items of a |-joined list: each mount point of each volume.
  ${SetupKitVolumes} $R3
  StrCpy $R4 0
  ${While} $R4 < $R3
    ${SetupKitVolume} $R5 $R4 mount_points
    !insertmacro ForEachItem $R5 WriteMountPoint
    IntOp $R4 $R4 + 1
  ${EndWhile}
  ; And a list of your own, from the environment variable TASKS_LIST.
  ReadEnvStr $R5 TASKS_LIST
  !insertmacro ForEachItem $R5 WriteListItem

  FileClose $Out
SectionEnd
