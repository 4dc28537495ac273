; Operation test installer for 64-bit installers (amd64-unicode); the body is ops-probe.nsh.
Target amd64-unicode
!addplugindir /amd64-unicode "${PLUGINDIR}\amd64-unicode"
!addincludedir "${PLUGINDIR}"
!include "setupkit.nsh"
!include "${__FILEDIR__}\ops-probe.nsh"
