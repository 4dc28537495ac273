// The exported operations of one plug-in. This file is compiled once per plug-in: with
// SETUPKIT_PLUGIN_UNICODE=1 for x86-unicode (UTF-16 variables), with 0 for x86-ansi. Each export
// runs its operation in the installer's width, then the call's epilogue; setupkit.def lists the
// same names for both.
#include "machine/system_info_win32.h"
#include "plugin/operations.h"
#include "plugin/stack_ops.h"

#if SETUPKIT_PLUGIN_UNICODE
typedef char16_t PluginChar;
#else
typedef char PluginChar;
#endif

SETUPKIT_EXPORT_OF(PluginChar, REUC) {
  Reuc<PluginChar>(hwndParent, stringSize, variables, stackTop, extra);
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, Windows) {
  OpWindows<PluginChar>(hwndParent, stringSize, variables, stackTop, extra, RunningWindowsFacts());
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, Machine) {
  OpMachine<PluginChar>(hwndParent, stringSize, variables, stackTop, extra, GetMachineDescription());
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, UsbDrives) {
  OpUsbDrives<PluginChar>(hwndParent, stringSize, variables, stackTop, extra, Win32InfoSourceApi());
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, UsbDrive) {
  OpUsbDrive<PluginChar>(hwndParent, stringSize, variables, stackTop, extra);
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, Volumes) {
  OpVolumes<PluginChar>(hwndParent, stringSize, variables, stackTop, extra, Win32InfoSourceApi());
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, Volume) {
  OpVolume<PluginChar>(hwndParent, stringSize, variables, stackTop, extra);
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, VolumeOf) {
  OpVolumeOf<PluginChar>(hwndParent, stringSize, variables, stackTop, extra, Win32InfoSourceApi(),
                         Win32VolumeFactsApi());
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, InfoJson) {
  OpInfoJson<PluginChar>(hwndParent, stringSize, variables, stackTop, extra, Win32InfoJsonApi());
  OperationEpilogue();
}

SETUPKIT_EXPORT_OF(PluginChar, Version) {
  OpVersion<PluginChar>(hwndParent, stringSize, variables, stackTop, extra);
  OperationEpilogue();
}
