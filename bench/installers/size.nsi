; The smallest installer, and with CALL defined the same one calling one setupkit operation: the
; difference of their sizes is what the plug-in adds to an installer.
!include "target.nsh"
SetCompressor /SOLID lzma

Section
!ifdef CALL
  setupkit::Windows major
  Pop $0
!endif
SectionEnd
