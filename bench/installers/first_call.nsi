; The first call of a plug-in in .onInit, unpacking and loading included: NSIS's own UserInfo::GetName,
; then setupkit::Windows major, each timed by the performance counter (the System plug-in, called
; once before, is loaded already). The installer writes "<UserInfo us> <setupkit us> <major>" to
; first-call.txt beside itself. The installer keeps makensis's default compressor, which unpacks
; each file apart from the others.
!include "target.nsh"

Function .onInit
  System::Call 'kernel32::QueryPerformanceFrequency(*l .r9)'
  System::Call 'kernel32::QueryPerformanceCounter(*l .r0)'
  UserInfo::GetName
  Pop $5
  System::Call 'kernel32::QueryPerformanceCounter(*l .r1)'
  setupkit::Windows major
  Pop $6
  System::Call 'kernel32::QueryPerformanceCounter(*l .r2)'
  System::Int64Op $1 - $0
  Pop $3
  System::Int64Op $3 * 1000000
  Pop $3
  System::Int64Op $3 / $9
  Pop $3
  System::Int64Op $2 - $1
  Pop $4
  System::Int64Op $4 * 1000000
  Pop $4
  System::Int64Op $4 / $9
  Pop $4
  FileOpen $7 "$EXEDIR\first-call.txt" w
  FileWrite $7 "$3 $4 $6"
  FileClose $7
FunctionEnd

Section
SectionEnd
