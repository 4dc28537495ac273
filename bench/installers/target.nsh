; The installer's target, from TARGET (x86-ansi, x86-unicode or amd64-unicode), and the plug-in
; folders of the build (PLUGINDIR), as the bench's installers are made by scripts/bench.sh.
!if "${TARGET}" == "x86-ansi"
  Unicode false
!else if "${TARGET}" == "amd64-unicode"
  Target amd64-unicode
!endif
!addplugindir /x86-ansi "${PLUGINDIR}/x86-ansi"
!addplugindir /x86-unicode "${PLUGINDIR}/x86-unicode"
!addplugindir /amd64-unicode "${PLUGINDIR}/amd64-unicode"
OutFile "${OUTFILE}"
SilentInstall silent
RequestExecutionLevel user
