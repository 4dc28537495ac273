; A complete installer with Modern UI 2 pages, over setupkit.nsh, for a 64-bit product:
;   .onInit           refuses Windows before 10 and 32-bit Windows, with a message box that a
;                     silent install skips (/SD); the installer then ends with exit code 2
;   welcome page      greets the user and company setupkit proposes (${SetupKitExpandNames})
;   directory page    .onVerifyInstDir keeps Next grey, and says why, for a folder on a network
;                     drive, on a volume that is not NTFS or on one without room (${SetupKitVolumeOf})
;   install page      the files, the machine's facts in the registry, an uninstaller
;   finish page
;   uninstaller       its confirm page names the volume it removes the product from
; A silent install (/S) has no directory page: its section checks the folder in the same way.
;
;   makensis product-installer.nsi                          x86-unicode, NSIS's default target
;   makensis "-XTarget amd64-unicode" product-installer.nsi  or x86-ansi
;   product-installer.exe                                   with its pages
;   product-installer.exe /S /D=D:\Example                  silently, into D:\Example
;
; Define PRODUCT_32BIT for a product that runs on 32-bit Windows too, NEEDED_BYTES for the room
; it needs (makensis -DNEEDED_BYTES=...).
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "setupkit.nsh"
; setupkit 1.1.0 or newer: os_64bit, native_arch and SETUPKIT_VERSION came with it.
!ifndef SETUPKIT_VERSION
  !error "This script needs setupkit 1.1.0 or newer."
!endif

!define PRODUCT "setupkit Example"
!define PRODUCT_KEY "Software\setupkit Example"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\setupkit Example"
!ifndef NEEDED_BYTES
  !define NEEDED_BYTES 52428800  ; 50 MB
!endif
!ifndef OUTFILE
  !define OUTFILE "product-installer.exe"
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\${PRODUCT}"
InstallDirRegKey HKCU "${PRODUCT_KEY}" "InstallDir"

Var User
Var Company
Var Greeting  ; "jo of Example Co." or "jo"
Var Refusal   ; why the folder cannot take the product; "" when it can
Var UnVolume  ; the uninstaller's: the mount points of the product's volume

!define MUI_WELCOMEPAGE_TITLE "Welcome to ${PRODUCT}"
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} for $Greeting.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!define DIRECTORY_TEXT "${PRODUCT} needs a folder on a local NTFS volume with room for it."
!define MUI_DIRECTORYPAGE_TEXT_TOP "${DIRECTORY_TEXT}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed in $INSTDIR."
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${PRODUCT} will be removed from $INSTDIR, on the volume $UnVolume."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The refusals come before any page, each with a message box: Abort in .onInit ends the installer
; without showing its text, and /SD IDOK lets a silent install go on to the exit code.
Function .onInit
  ${SetupKitWindows} $0 major            ; "" (unknown) counts as below 10 too
  ${If} $0 < 10
    ${SetupKitWindows} $1 name
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs Windows 10 or later, not $1." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!ifndef PRODUCT_32BIT
  ; os_64bit is 1 on 64-bit Windows in every target (wow64 is 0 for an amd64-unicode installer).
  ${SetupKitWindows} $0 os_64bit
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} is a 64-bit program: it needs 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!endif
  ; The names the product is registered to: the ones of an earlier installation, else the
  ; account's name and the organisation Windows was set up for; %NAME% references expanded.
  ReadRegStr $User HKCU "${PRODUCT_KEY}" "User"
  ReadRegStr $Company HKCU "${PRODUCT_KEY}" "Company"
  ${If} $Company == ""
    ReadRegStr $Company HKLM "Software\Microsoft\Windows NT\CurrentVersion" "RegisteredOrganization"
  ${EndIf}
  ${SetupKitExpandNames} $User $Company
  StrCpy $Greeting $User
  ${If} $Company != ""
    StrCpy $Greeting "$User of $Company"
  ${EndIf}
FunctionEnd

; $Refusal: why the volume of $INSTDIR cannot take the product, "" when it can. The folder need
; not exist: VolumeOf finds the volume of its nearest mount point, and asks that volume's free
; space again at each call.
Function CheckInstallVolume
  StrCpy $Refusal ""
  ClearErrors
  ${SetupKitVolumeOf} $R0 $INSTDIR
  ${If} ${Errors}
    StrCpy $Refusal "$INSTDIR is on no drive of this computer."
    Return
  ${EndIf}
  ${SetupKitVolume} $R1 $R0 drive_type
  ${If} $R1 == "remote"
    StrCpy $Refusal "$INSTDIR is on a network drive: choose a folder on a drive of this computer."
    Return
  ${EndIf}
  ${SetupKitVolume} $R1 $R0 file_system
  ${If} $R1 != "NTFS"
    StrCpy $Refusal "$INSTDIR is on a volume formatted $R1: choose a folder on an NTFS volume."
    Return
  ${EndIf}
  ; free_bytes may exceed 32 bits: compare with System's 64-bit arithmetic.
  ${SetupKitVolume} $R1 $R0 free_bytes
  ${If} $R1 == ""
    StrCpy $Refusal "The volume of $INSTDIR does not say how much room it has."
    Return
  ${EndIf}
  System::Int64Op $R1 < ${NEEDED_BYTES}
  Pop $R2
  ${If} $R2 == 1
    System::Int64Op $R1 / 1048576
    Pop $R1
    StrCpy $Refusal "The volume of $INSTDIR has $R1 MB free; ${PRODUCT} needs ${NEEDED_BYTES} bytes."
  ${EndIf}
FunctionEnd

; Next stays grey while the folder is refused; the text above the folder says why.
Function .onVerifyInstDir
  Call CheckInstallVolume
  FindWindow $R3 "#32770" "" $HWNDPARENT
  GetDlgItem $R3 $R3 1006
  ${If} $Refusal != ""
    SendMessage $R3 ${WM_SETTEXT} 0 "STR:$Refusal"
    Abort
  ${EndIf}
  SendMessage $R3 ${WM_SETTEXT} 0 "STR:${DIRECTORY_TEXT}"
FunctionEnd

Section "${PRODUCT}"
  SectionIn RO
  Call CheckInstallVolume
  ${If} $Refusal != ""
    MessageBox MB_OK|MB_ICONSTOP "$Refusal" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetOutPath "$INSTDIR"
  ; The product's one file: the machine as setupkit sees it, for its support staff.
  ${SetupKitInfoJson} $0 "$INSTDIR\machine.json"

  ; The machine's facts, recorded for the product and its updates.
  WriteRegStr HKCU "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${PRODUCT_KEY}" "User" "$User"
  WriteRegStr HKCU "${PRODUCT_KEY}" "Company" "$Company"
  ${SetupKitWindows} $0 name
  WriteRegStr HKCU "${PRODUCT_KEY}" "Windows" "$0"
  ${SetupKitWindows} $0 build
  WriteRegDWORD HKCU "${PRODUCT_KEY}" "WindowsBuild" "$0"
  ${SetupKitWindows} $0 native_arch
  WriteRegStr HKCU "${PRODUCT_KEY}" "Architecture" "$0"
  ${SetupKitWindows} $0 os_64bit
  WriteRegDWORD HKCU "${PRODUCT_KEY}" "Windows64Bit" "$0"
  ${SetupKitVolumeOf} $0 "$INSTDIR"
  ${SetupKitVolume} $1 $0 file_system
  WriteRegStr HKCU "${PRODUCT_KEY}" "FileSystem" "$1"
  ${SetupKitVersion} $0
  WriteRegStr HKCU "${PRODUCT_KEY}" "SetupKitVersion" "$0"
  DetailPrint "Installed with setupkit $0"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "$Company"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The uninstaller carries its own copy of the plug-in and builds its own facts.
Function un.onInit
  StrCpy $UnVolume "(unknown)"
  ClearErrors
  ${SetupKitVolumeOf} $0 "$INSTDIR"
  ${IfNot} ${Errors}
    ${SetupKitVolume} $UnVolume $0 mount_points
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${SetupKitWindows} $0 name
  DetailPrint "Removing ${PRODUCT} from $INSTDIR ($UnVolume) on $0"
  Delete "$INSTDIR\machine.json"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${PRODUCT_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
