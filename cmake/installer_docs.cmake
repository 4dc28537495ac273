# Writes the installer author's documentation (Docs/setupkit/README.md of the release): the part of
# README.md between the markers "<!-- installer-part -->" and "<!-- /installer-part -->", under a
# title with the version. Run as: cmake -DREADME=... -DOUT=... -DVERSION=... -P installer_docs.cmake
file(READ "${README}" text)
string(FIND "${text}" "<!-- installer-part -->" begin)
string(FIND "${text}" "<!-- /installer-part -->" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${README} has no installer-part markers")
endif()
string(LENGTH "<!-- installer-part -->\n" marker)
math(EXPR begin "${begin} + ${marker}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} part)
file(WRITE "${OUT}" "# setupkit ${VERSION}: the NSIS plug-in for installer authors\n\n${part}")
