; Body of the exit-run installers: every operation of the plug-in once (or none, with NOPLUGIN
; defined), a line "operations done" in %PROBE_OUT%, and exit status 42, so that a run that ends in
; any other way after that line died at exit.
Name "exit run"
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent

Section
  InitPluginsDir
!ifndef NOPLUGIN
  StrCpy $3 ""
  StrCpy $4 "%USERNAME% %COMPUTERNAME%"
  setupkit::REUC
  setupkit::Windows name
  Pop $0
  setupkit::Machine board_serial
  Pop $0
  setupkit::Machine description
  Pop $0
  setupkit::UsbDrives
  Pop $0
  setupkit::UsbDrive 0 name
  Pop $0
  setupkit::Volumes
  Pop $0
  setupkit::Volume 0 device_path
  Pop $0
  setupkit::InfoJson "$PLUGINSDIR\info.json"
  Pop $0
  setupkit::Version
  Pop $0
!endif
  ReadEnvStr $1 PROBE_OUT
  FileOpen $2 $1 w
  FileWrite $2 "operations done$\r$\n"
  FileClose $2
  SetErrorLevel 42
SectionEnd
