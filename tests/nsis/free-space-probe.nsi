; Free space through VolumeOf before and after the installer writes a large file. Reads the folder
; to write in (%FREE_SPACE_DIR%) and the megabytes to write (%FREE_SPACE_MB%); writes to
; %FREE_SPACE_OUT% the volume's free_bytes as the list taken first gives it, as VolumeOf gives it
; before and after the file is written, and what GetDiskFreeSpaceEx says right after.
Name "free space probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
!include "setupkit.nsh"

!if ${NSIS_CHAR_SIZE} > 1
  !define ProbeWrite FileWriteUTF16LE
!else
  !define ProbeWrite FileWrite
!endif

Section
  ReadEnvStr $R0 FREE_SPACE_DIR
  ReadEnvStr $R1 FREE_SPACE_OUT
  ReadEnvStr $R2 FREE_SPACE_MB
  ${SetupKitVolumes} $0
  ${SetupKitVolumeOf} $1 $R0
  ${SetupKitVolume} $2 $1 free_bytes
  StrCpy $9 "volume=$1$\r$\nbefore=$2$\r$\n"
  ; The file, a megabyte at a time, flushed so that the space is taken when the write returns.
  System::Alloc 1048576
  Pop $3
  FileOpen $4 "$R0\free-space-probe.bin" w
  StrCpy $5 0
  write:
    System::Call 'kernel32::WriteFile(p r4, p r3, i 1048576, *i .r6, p 0) i .r7'
    StrCmp $7 0 written
    IntOp $5 $5 + 1
    IntCmp $5 $R2 written write written
  written:
  System::Call 'kernel32::FlushFileBuffers(p r4)'
  FileClose $4
  System::Free $3
  StrCpy $9 "$9written=$5$\r$\n"
  ClearErrors
  ${SetupKitVolumeOf} $1 $R0
  ${SetupKitVolume} $2 $1 free_bytes
  IfErrors 0 +2
    StrCpy $9 "$9error=1$\r$\n"
  System::Call 'kernel32::GetDiskFreeSpaceEx(t R0, *l .r7, *l .r8, *l .r8) i'
  StrCpy $9 "$9after=$2$\r$\ndirect=$7$\r$\n"
  Delete "$R0\free-space-probe.bin"
  FileOpen $4 $R1 w
  ${ProbeWrite} $4 $9
  FileClose $4
SectionEnd
