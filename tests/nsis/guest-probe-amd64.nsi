; Guest test installer for 64-bit installers (amd64-unicode); the body is guest-probe.nsh.
Target amd64-unicode
!addplugindir /amd64-unicode "${PLUGINDIR}\amd64-unicode"
!include "${__FILEDIR__}\guest-probe.nsh"
