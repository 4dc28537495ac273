; Test installer for 64-bit installers (amd64-unicode, always Unicode); the body is reuc-probe.nsh.
Target amd64-unicode
!addplugindir /amd64-unicode "${PLUGINDIR}\amd64-unicode"
!include "${__FILEDIR__}\reuc-probe.nsh"
