; Guest test installer for ANSI installers (x86-ansi); the body is guest-probe.nsh.
Unicode false
!addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
!include "${__FILEDIR__}\guest-probe.nsh"
