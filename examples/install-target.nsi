; Checks the volume of $INSTDIR before installing there: that it has room, what file system it has
; and that it is no network drive. The verdict goes to a text file (UTF-16 in a Unicode installer,
; the ANSI code page in an ANSI one), one "name = value" line per fact and a last line
; "verdict = ..." (ok, no volume, remote, no room).
;
;   makensis install-target.nsi                     x86-unicode, NSIS's default target
;   makensis "-XTarget x86-ansi" install-target.nsi or amd64-unicode
;   install-target.exe /S /D=C:\Program Files\Example
;
; The room the installation needs is -DNEEDED_BYTES (decimal, 64-bit; 200 MB by default). The file
; is named by the environment variable INSTALL_TARGET_OUT, or install-target.txt beside the
; installer; the environment variable INSTALL_TARGET_DIR, when set, stands for /D.
!include "setupkit.nsh"
!ifndef OUTFILE
  !define OUTFILE "install-target.exe"
!endif
!ifndef NEEDED_BYTES
  !define NEEDED_BYTES 209715200
!endif

Name "setupkit install target"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\setupkit example"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define OutWrite FileWriteUTF16LE
!else
  !define OutWrite FileWrite
!endif

Var Out
Var Volume

Section
  ClearErrors
  ReadEnvStr $0 INSTALL_TARGET_OUT
  IfErrors 0 +2
    StrCpy $0 "$EXEDIR\install-target.txt"
  FileOpen $Out $0 w
!if ${NSIS_CHAR_SIZE} > 1
  FileWriteUTF16LE /BOM $Out ""
!endif
  ClearErrors
  ReadEnvStr $0 INSTALL_TARGET_DIR
  IfErrors +2 0
    StrCpy $INSTDIR $0
  ${OutWrite} $Out "instdir = $INSTDIR$\r$\n"

  ; The three lines: the volume, then its facts.
  ClearErrors
  ${SetupKitVolumeOf} $Volume $INSTDIR
  IfErrors 0 +3
    ${OutWrite} $Out "verdict = no volume$\r$\n"
    Goto end
  ${SetupKitVolume} $1 $Volume free_bytes
  ${SetupKitVolume} $2 $Volume file_system
  ${SetupKitVolume} $3 $Volume drive_type
  ${SetupKitVolume} $4 $Volume mount_points
  ${OutWrite} $Out "volume = $Volume$\r$\nmount_points = $4$\r$\nfree_bytes = $1$\r$\nfile_system = $2$\r$\ndrive_type = $3$\r$\n"

  StrCmp $3 "remote" 0 +3
    ${OutWrite} $Out "verdict = remote$\r$\n"
    Goto end
  ; The free bytes are a 64-bit number: compared with NSIS's own System plug-in. An empty text
  ; (the system did not tell) is not taken for room.
  StrCmp $1 "" no_room
  System::Int64Op $1 < ${NEEDED_BYTES}
  Pop $5
  StrCmp $5 "1" no_room
  ; FAT32 holds no file of 4 GiB or more: worth a warning for large data files.
  StrCmp $2 "FAT32" 0 +2
    ${OutWrite} $Out "note = FAT32 holds no file of 4 GiB or more$\r$\n"
  ${OutWrite} $Out "verdict = ok$\r$\n"
  Goto end
no_room:
  ${OutWrite} $Out "verdict = no room$\r$\n"
end:
  FileClose $Out
SectionEnd
