; Operation test installer for ANSI installers (x86-ansi); the body is ops-probe.nsh.
Unicode false
!addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
!addincludedir "${PLUGINDIR}"
!include "setupkit.nsh"
!include "${__FILEDIR__}\ops-probe.nsh"
