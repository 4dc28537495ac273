; Operation test installer for Unicode installers (x86-unicode); the body is ops-probe.nsh.
Unicode true
!addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
!addincludedir "${PLUGINDIR}"
!include "setupkit.nsh"
!include "${__FILEDIR__}\ops-probe.nsh"
