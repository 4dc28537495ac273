; Test installer: puts the two lines of the file %PROBE_IN% into $3 and $4, fills every other
; register with a marker, calls setupkit::REUC and writes $0..$9 and $R0..$R9, one per line, to
; the file %PROBE_OUT%, followed by the logon name and %USERNAME%.
Unicode false
!addplugindir /x86-ansi "${PLUGINDIR}\x86-ansi"
Name "reuc probe"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

; Drops the line break that FileRead leaves at the end of a line.
!macro ReadLine handle var
  FileRead ${handle} ${var}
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
  FileWrite $R8 "$0"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$1"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$2"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$3"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$4"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$5"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$6"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$7"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$8"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$9"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R0"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R1"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R2"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R3"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R4"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R5"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R6"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R7"
  FileWrite $R8 "$\n"
  FileWrite $R8 "$R9"
  FileWrite $R8 "$\n"
  ; Last, the logon name as the system reports it and the USERNAME variable, which Wine derives
  ; from the Unix user in ways of its own.
  System::Call 'advapi32::GetUserNameA(t .r0, *i ${NSIS_MAX_STRLEN}) i .r1'
  FileWrite $R8 "$0"
  FileWrite $R8 "$\n"
  ReadEnvStr $0 USERNAME
  FileWrite $R8 "$0"
  FileWrite $R8 "$\n"
  FileClose $R8
SectionEnd
