; Guest test installer for Unicode installers (x86-unicode); the body is guest-probe.nsh.
Unicode true
!addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
!include "${__FILEDIR__}\guest-probe.nsh"
