; setupkit.nsh: what setupkit knows about the machine, one macro away in an installer script.
;
; The build puts this file beside the plug-in folders (build/plugins/setupkit.nsh next to x86-ansi/
; and x86-unicode/). Name both in the script:
;   !addplugindir /x86-ansi    "path\to\plugins\x86-ansi"
;   !addplugindir /x86-unicode "path\to\plugins\x86-unicode"
;   !addincludedir             "path\to\plugins"
;   !include "setupkit.nsh"
;
; Every macro puts one result into its first argument and leaves every other variable and the
; stack as they were. Numbers are decimal, booleans 1 or 0, a value the system does not give is an
; empty text (without error). A failure (an unknown field, an index outside the list, a list not
; taken yet, a file that cannot be written) sets the error flag (IfErrors) and gives an empty text.
; Fields use the names setupkit-info prints.
;
;   ${SetupKitWindows} $0 FIELD        name, major, minor, build, service_pack,
;                                      service_pack_major, kind, nt, win9x, server, wow64, uefi,
;                                      winpe, comctl_major, comctl_minor
!ifndef SETUPKIT_NSH_INCLUDED
!define SETUPKIT_NSH_INCLUDED

!macro SetupKitWindows _RESULT _FIELD
  setupkit::Windows "${_FIELD}"
  Pop ${_RESULT}
!macroend
!define SetupKitWindows "!insertmacro SetupKitWindows"

!endif
