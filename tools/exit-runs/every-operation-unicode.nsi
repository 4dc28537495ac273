; Exit-run installer, Unicode (x86-unicode).
Unicode true
!addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
!include "${__FILEDIR__}\every-operation.nsh"
