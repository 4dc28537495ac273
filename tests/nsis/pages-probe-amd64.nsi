; Installer with pages for 64-bit installers (amd64-unicode); the body is pages-probe.nsh.
Target amd64-unicode
!addplugindir /amd64-unicode "${PLUGINDIR}\amd64-unicode"
!include "${__FILEDIR__}\pages-probe.nsh"
