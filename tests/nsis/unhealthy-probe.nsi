; An installer on an unhealthy machine (unhealthy_e2e.sh): a WMI that hangs, fails or answers
; slowly (the stand-in's SK_WMI_MODE, which the probe changes between calls), and a network drive.
; %PROBE_MODE% picks the run:
;   wmi       the steps below, a line each: "STEP 'PUSHED' ERROR MILLISECONDS"
;   usb       UsbDrives alone (for the relay trace)
;   volumes   Volumes alone (the trace's control: the network drive is asked there)
Unicode true
!addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
Name "unhealthy probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

Var Out

!macro Step name call
  System::Call 'kernel32::GetTickCount() i .R5'
  ClearErrors
  ${call}
  Pop $R1
  StrCpy $R2 0
  IfErrors 0 +2
    StrCpy $R2 1
  System::Call 'kernel32::GetTickCount() i .R6'
  IntOp $R6 $R6 - $R5
  FileWriteUTF16LE $Out "${name} '$R1' $R2 $R6$\n"
!macroend

!macro Mode mode
  System::Call 'kernel32::SetEnvironmentVariable(t "SK_WMI_MODE", t "${mode}") i .R4'
!macroend

Section
  InitPluginsDir
  ReadEnvStr $R0 PROBE_OUT
  FileOpen $Out $R0 w
  ReadEnvStr $R7 PROBE_MODE
  ReadEnvStr $R8 PROBE_JSON
  StrCmp $R7 "usb" 0 not_usb
    !insertmacro Step usb "setupkit::UsbDrives"
    Goto done
not_usb:
  StrCmp $R7 "volumes" 0 not_volumes
    !insertmacro Step volumes "setupkit::Volumes"
    Goto done
not_volumes:

  ; WMI that never answers: the call returns within its bound, with the error flag.
  !insertmacro Mode hang
  !insertmacro Step hang.board_serial "setupkit::Machine board_serial"
  ; Asked again while that connection still hangs: at once, the error flag, no second connection
  ; (a callback called at each keystroke piles up no threads).
  !insertmacro Step hang.again "setupkit::Machine board_serial"
  ; The hung connection ends at last; its worker is gone a moment later.
  System::Call 'kernel32::SetEnvironmentVariable(t "SK_WMI_RELEASE", t "1") i .R4'
  Sleep 500
  ; A failing WMI: asked again (nothing was kept), the error flag again; the USB list and the JSON
  ; document stand without it.
  !insertmacro Mode fail
  !insertmacro Step fail.bios_manufacturer "setupkit::Machine bios_manufacturer"
  !insertmacro Step fail.usb "setupkit::UsbDrives"
  !insertmacro Step fail.json "setupkit::InfoJson $R8"
  ; A slow but working WMI is answered, and its answer kept.
  !insertmacro Mode slow
  !insertmacro Step slow.bios_manufacturer "setupkit::Machine bios_manufacturer"
  !insertmacro Step slow.board_product "setupkit::Machine board_product"
  !insertmacro Step slow.processor_count "setupkit::Machine processor_count"
done:
  FileClose $Out
SectionEnd
