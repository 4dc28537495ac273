; Test installer that keeps NSIS's default target: no Unicode line, both plug-in folders named, so
; that makensis picks the one of its default target (x86-unicode). The body is reuc-probe.nsh.
!addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
!addplugindir /x86-unicode "${PLUGINDIR}\x86-unicode"
!include "${__FILEDIR__}\reuc-probe.nsh"
