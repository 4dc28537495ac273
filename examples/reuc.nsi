; Shows setupkit's name expansion (REUC) in a real installer: fills a user and a company name, lets
; the plug-in expand them and writes what went in and what came back to a text file (UTF-16 in a
; Unicode installer, so that names in any script survive: Łódź, 中文; the ANSI code page in an ANSI
; one).
;
;   makensis reuc.nsi                          x86-unicode, NSIS's default target
;   makensis "-XTarget x86-ansi" reuc.nsi      or amd64-unicode
;   reuc.exe /S
;
; The names start as %USERNAME% and Example Co. (%COMPUTERNAME%), or as the texts of the
; environment variables REUC_DEMO_USER and REUC_DEMO_COMPANY when those are set (read as they are,
; so the plug-in sees the %NAME% references). The results go to the file named by REUC_DEMO_OUT, or
; to reuc.txt beside the installer.
!include "setupkit.nsh"
!ifndef OUTFILE
  !define OUTFILE "reuc.exe"
!endif

Name "setupkit REUC demo"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define DemoWrite FileWriteUTF16LE
!else
  !define DemoWrite FileWrite
!endif

Var User
Var Company

Section
  ClearErrors
  ReadEnvStr $User REUC_DEMO_USER
  IfErrors 0 +2
    StrCpy $User "%USERNAME%"
  ClearErrors
  ReadEnvStr $Company REUC_DEMO_COMPANY
  IfErrors 0 +2
    StrCpy $Company "Example Co. (%COMPUTERNAME%)"
  ClearErrors
  ReadEnvStr $R1 REUC_DEMO_OUT
  IfErrors 0 +2
    StrCpy $R1 "$EXEDIR\reuc.txt"

  FileOpen $R2 $R1 w
!if ${NSIS_CHAR_SIZE} > 1
  FileWriteUTF16LE /BOM $R2 ""
!endif
  ${DemoWrite} $R2 "in:  user: $User$\r$\n"
  ${DemoWrite} $R2 "in:  company: $Company$\r$\n"

  ; An empty user gets the account's name; $3 and $4, which setupkit::REUC itself works on, keep
  ; their values.
  ${SetupKitExpandNames} $User $Company

  ${DemoWrite} $R2 "out: user: $User$\r$\n"
  ${DemoWrite} $R2 "out: company: $Company$\r$\n"
  FileClose $R2
SectionEnd
