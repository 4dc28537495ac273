; Exit-run installer, ANSI (x86-ansi).
Unicode false
!addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
!include "${__FILEDIR__}\every-operation.nsh"
