; Shows setupkit::REUC in a Unicode installer (NSIS's default target): fills $3 and $4, lets the
; plug-in expand them and writes what went in and what came back to a UTF-16 text file, so that
; names in any script survive (Łódź, 中文).
;
;   makensis -DPLUGINDIR=<folder holding x86-unicode\setupkit.dll> reuc-unicode.nsi
;   reuc-unicode.exe /S
;
; $3 and $4 start as %USERNAME% and Example Co. (%COMPUTERNAME%), or as the texts of the
; environment variables REUC_DEMO_USER and REUC_DEMO_COMPANY when those are set (read as they
; are, so the plug-in sees the %NAME% references). The results go to the file named by
; REUC_DEMO_OUT, or to reuc-unicode.txt beside the installer.
Unicode true
!ifdef PLUGINDIR
  !addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
!endif
!ifndef OUTFILE
  !define OUTFILE "reuc-unicode.exe"
!endif

Name "setupkit REUC demo (Unicode)"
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
    StrCpy $R1 "$EXEDIR\reuc-unicode.txt"

  FileOpen $R2 $R1 w
  ; UTF-16 with a byte-order mark: FileWrite would convert to the ANSI code page.
  FileWriteUTF16LE /BOM $R2 "in:  user: $3$\r$\n"
  FileWriteUTF16LE $R2 "in:  company: $4$\r$\n"

  setupkit::REUC

  FileWriteUTF16LE $R2 "out: user: $3$\r$\n"
  FileWriteUTF16LE $R2 "out: company: $4$\r$\n"
  FileClose $R2
SectionEnd
