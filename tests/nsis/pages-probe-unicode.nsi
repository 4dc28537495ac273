; Installer with pages for Unicode installers (x86-unicode); the body is pages-probe.nsh.
Unicode true
!addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
!include "${__FILEDIR__}\pages-probe.nsh"
