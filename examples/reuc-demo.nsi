; Shows setupkit::REUC in a real installer: fills $3 and $4, lets the plug-in expand them and
; writes what went in and what came back to a text file.
;
;   makensis -DPLUGINDIR=<folder holding x86-ansi\setupkit.dll> reuc-demo.nsi
;   reuc-demo.exe /S
;
; $3 and $4 start as %USERNAME% and Example Co. (%COMPUTERNAME%), or as the texts of the
; environment variables REUC_DEMO_USER and REUC_DEMO_COMPANY when those are set (read as they
; are, so the plug-in sees the %NAME% references). The results go to the file named by
; REUC_DEMO_OUT, or to reuc-demo.txt beside the installer.
Unicode false
!ifdef PLUGINDIR
  !addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
!endif
!ifndef OUTFILE
  !define OUTFILE "reuc-demo.exe"
!endif

Name "setupkit REUC demo"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

Section
  ClearErrors
  ReadEnvStr $3 REUC_DEMO_USER
  IfErrors 0 +2
    StrCpy $3 "%USERNAME%"
  ClearErrors
  ReadEnvStr $4 REUC_DEMO_COMPANY
  IfErrors 0 +2
    StrCpy $4 "Example Co. (%COMPUTERNAME%)"
  ClearErrors
  ReadEnvStr $R1 REUC_DEMO_OUT
  IfErrors 0 +2
    StrCpy $R1 "$EXEDIR\reuc-demo.txt"

  FileOpen $R2 $R1 w
  FileWrite $R2 "in:  user: $3$\r$\n"
  FileWrite $R2 "in:  company: $4$\r$\n"

  setupkit::REUC

  FileWrite $R2 "out: user: $3$\r$\n"
  FileWrite $R2 "out: company: $4$\r$\n"
  FileClose $R2
SectionEnd
