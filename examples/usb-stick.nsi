; Lists the USB drives with their letters, vendor, product and size, and picks the first removable
; drive that holds no system volume and whose first letter the installer can write to (a file
; system, not read-only, room for NEEDED_BYTES): the drive a portable application or recovery
; medium would be written to. A RAW partition, a locked encrypted volume or an empty card-reader
; slot keeps its letter but has no file system, and is skipped. One line per drive and the choice
; go to a text file (UTF-16 in a Unicode installer, the ANSI code page in an ANSI one).
;
;   makensis usb-stick.nsi                          x86-unicode, NSIS's default target
;   makensis "-XTarget x86-ansi" usb-stick.nsi      or amd64-unicode
;   usb-stick.exe /S
;
; The file is named by the environment variable USB_STICK_OUT, or usb-stick.txt beside the
; installer.
!include "setupkit.nsh"
!ifndef OUTFILE
  !define OUTFILE "usb-stick.exe"
!endif
!ifndef NEEDED_BYTES
  !define NEEDED_BYTES 67108864   ; what will be copied to the stick: 64 MiB
!endif

Name "setupkit USB stick"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

!if ${NSIS_CHAR_SIZE} > 1
  !define OutWrite FileWriteUTF16LE
!else
  !define OutWrite FileWrite
!endif

Var Out
Var Count
Var Index
Var Chosen

Section
  ClearErrors
  ReadEnvStr $0 USB_STICK_OUT
  IfErrors 0 +2
    StrCpy $0 "$EXEDIR\usb-stick.txt"
  FileOpen $Out $0 w
!if ${NSIS_CHAR_SIZE} > 1
  FileWriteUTF16LE /BOM $Out ""
!endif

  ClearErrors
  ${SetupKitUsbDrives} $Count
  IfErrors 0 +3
    ${OutWrite} $Out "the USB drives cannot be listed$\r$\n"
    StrCpy $Count 0
  ${OutWrite} $Out "USB drives: $Count$\r$\n"

  StrCpy $Chosen ""
  StrCpy $Index 0
next_drive:
  IntCmp $Index $Count done 0 done
  ${SetupKitUsbDrive} $1 $Index vendor
  ${SetupKitUsbDrive} $2 $Index product
  ${SetupKitUsbDrive} $3 $Index size_bytes
  ${SetupKitUsbDrive} $4 $Index mount_points   ; E:\|C:\stick\ : drive letters first
  ${SetupKitUsbDrive} $5 $Index media          ; removable or fixed
  ${SetupKitUsbDrive} $6 $Index system         ; 1 when it holds a system volume
  ${OutWrite} $Out "drive $Index: $1 $2, $3 bytes, $5, system $6, mounted at $4$\r$\n"
  StrCmp $Chosen "" 0 skip          ; the first one that fits
  StrCmp $5 "removable" 0 skip
  StrCmp $6 "0" 0 skip              ; never the disk Windows runs from (nor one that cannot tell)
  StrCmp $4 "" skip                 ; no letter: nothing to write to
  ; The first mount point: the text before the first |.
  StrCpy $7 0
first_char:
  StrCpy $8 $4 1 $7
  StrCmp $8 "|" cut
  StrCmp $8 "" cut
  IntOp $7 $7 + 1
  Goto first_char
cut:
  StrCpy $R0 $4 $7
  Call CheckStickVolume
  ${OutWrite} $Out "drive $Index: $R0 $R1$\r$\n"
  StrCmp $R1 "ok" 0 skip
  StrCpy $Chosen $R0
skip:
  IntOp $Index $Index + 1
  Goto next_drive
done:
  StrCmp $Chosen "" 0 +3
    ${OutWrite} $Out "chosen: none$\r$\n"
    Goto end
  ${OutWrite} $Out "chosen: $Chosen$\r$\n"
end:
  FileClose $Out
SectionEnd

; Whether the volume at a drive's mount point ($R0, such as E:\) can take the files: $R1 becomes
; "ok" or the reason it cannot. VolumeOf asks the volume's free space of the moment. Uses $R2-$R4.
Function CheckStickVolume
  ClearErrors
  ${SetupKitVolumeOf} $R2 $R0
  IfErrors 0 +3
    StrCpy $R1 "has no volume"
    Return
  ${SetupKitVolume} $R3 $R2 file_system
  StrCmp $R3 "" 0 +3
    StrCpy $R1 "has no file system"     ; RAW, locked, or no medium in the slot
    Return
  ${SetupKitVolume} $R3 $R2 read_only
  StrCmp $R3 "0" +3
    StrCpy $R1 "is read-only"           ; or cannot tell
    Return
  ${SetupKitVolume} $R3 $R2 free_bytes
  StrCmp $R3 "" 0 +3
    StrCpy $R1 "does not tell its free space"
    Return
  System::Int64Op $R3 < ${NEEDED_BYTES}  ; a 64-bit number
  Pop $R4
  StrCmp $R4 "1" 0 +3
    StrCpy $R1 "has no room"
    Return
  StrCpy $R1 "ok"
FunctionEnd
