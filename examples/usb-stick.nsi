; Lists the USB drives with their letters, vendor, product and size, and picks the first removable
; drive that holds no system volume and has a letter: the drive a portable application or recovery
; medium would be written to. One line per drive and the choice go to a text file (UTF-16 in a
; Unicode installer, the ANSI code page in an ANSI one).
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
  StrCmp $6 "0" 0 skip              ; never the disk Windows runs from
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
  StrCpy $Chosen $4 $7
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
