; The version a script can test when it is compiled, from an NSIS folder with the archive unpacked
; over it: the header's SETUPKIT_VERSION and its numbers, and the plug-in's own version resource
; read by !getdllversion, as the documentation shows them. makensis prints both; nothing is built.
!include "setupkit.nsh"
!ifndef SETUPKIT_VERSION
  !error "setupkit.nsh defines no SETUPKIT_VERSION"
!endif
!echo "header=${SETUPKIT_VERSION}|${SETUPKIT_VERSION_MAJOR}.${SETUPKIT_VERSION_MINOR}.${SETUPKIT_VERSION_PATCH}"
; setupkit 1.1 or newer, from the DLL makensis packs (HIGH: major * 65536 + minor).
!getdllversion /packed "${NSISDIR}\Plugins\${FOLDER}\setupkit.dll" SETUPKIT_DLL_
!if ${SETUPKIT_DLL_HIGH} < 0x10001
  !error "setupkit 1.1 or newer is needed"
!endif
!getdllversion "${NSISDIR}\Plugins\${FOLDER}\setupkit.dll" SETUPKIT_DLL_
!echo "dll=${SETUPKIT_DLL_1}.${SETUPKIT_DLL_2}.${SETUPKIT_DLL_3}"
OutFile "${OUTFILE}"
Section
SectionEnd
