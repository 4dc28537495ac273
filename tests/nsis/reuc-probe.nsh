; Body of the test installers: puts the two lines of the file %PROBE_IN% into $3 and $4, fills
; every other register with a marker, calls setupkit::REUC and writes $0..$9 and $R0..$R9, one per
; line, to the file %PROBE_OUT%, followed by the logon name and %USERNAME%. The including script
; chooses the target and the plug-in folders.
Name "reuc probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

; A Unicode installer reads and writes its files in UTF-16LE, an ANSI one in the ANSI code page.
!if ${NSIS_CHAR_SIZE} > 1
  !define ProbeRead FileReadUTF16LE
  !define ProbeWrite FileWriteUTF16LE
!else
  !define ProbeRead FileRead
  !define ProbeWrite FileWrite
!endif

; Drops the line break that FileRead leaves at the end of a line.
!macro ReadLine handle var
  ${ProbeRead} ${handle} ${var}
  StrCpy $R9 ${var} 1 -1
  StrCmp $R9 "$\n" 0 +2
    StrCpy ${var} ${var} -1
  StrCpy $R9 ${var} 1 -1
  StrCmp $R9 "$\r" 0 +2
    StrCpy ${var} ${var} -1
!macroend

Section
  ReadEnvStr $R8 PROBE_IN
  FileOpen $R7 $R8 r
  !insertmacro ReadLine $R7 $3
  !insertmacro ReadLine $R7 $4
  FileClose $R7
  ReadEnvStr $R8 PROBE_OUT

  StrCpy $0 "marker 0"
  StrCpy $1 "marker 1"
  StrCpy $2 "marker 2 %USERNAME%"
  StrCpy $5 "marker 5 %USERNAME%"
  StrCpy $6 "marker 6"
  StrCpy $7 "marker 7"
  StrCpy $8 "marker 8"
  StrCpy $9 "marker 9"
  StrCpy $R0 "marker R0"
  StrCpy $R1 "marker R1"
  StrCpy $R2 "marker R2"
  StrCpy $R3 "marker R3"
  StrCpy $R4 "marker R4"
  StrCpy $R5 "marker R5"
  StrCpy $R6 "marker R6"
  StrCpy $R7 "marker R7"
  StrCpy $R9 "marker R9"

  setupkit::REUC

  ; $R8 holds the output path; its own value is not checked.
  FileOpen $R8 $R8 w
  ; One write each: a joined text would be cut at the installer's string size.
  ${ProbeWrite} $R8 "$0"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$1"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$2"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$3"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$4"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$5"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$6"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$7"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$8"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$9"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R0"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R1"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R2"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R3"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R4"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R5"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R6"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R7"
  ${ProbeWrite} $R8 "$\n"
  ${ProbeWrite} $R8 "$R9"
  ${ProbeWrite} $R8 "$\n"
  ; Last, the logon name as the system reports it and the USERNAME variable, which Wine derives
  ; from the Unix user in ways of its own.
  System::Call 'advapi32::GetUserName(t .r0, *i ${NSIS_MAX_STRLEN}) i .r1'
  ${ProbeWrite} $R8 "$0"
  ${ProbeWrite} $R8 "$\n"
  ReadEnvStr $0 USERNAME
  ${ProbeWrite} $R8 "$0"
  ${ProbeWrite} $R8 "$\n"
  FileClose $R8
SectionEnd
