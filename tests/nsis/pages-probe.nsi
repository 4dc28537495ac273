; Installer with pages for ANSI installers (x86-ansi); the body is pages-probe.nsh.
Unicode false
!addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
!include "${__FILEDIR__}\pages-probe.nsh"
