// The exported operations of one plug-in. This file is compiled once per plug-in: with
// SETUPKIT_PLUGIN_UNICODE=1 for x86-unicode (UTF-16 variables), with 0 for x86-ansi. Each export
// runs its operation in the installer's width on the running system (RunOperation); setupkit.def
// lists the same names for both.
#include "plugin/operations.h"

#if SETUPKIT_PLUGIN_UNICODE
typedef char16_t PluginChar;
#else
typedef char PluginChar;
#endif

#define SETUPKIT_EXPORT_OPERATION(name, function)                                                                   \
  SETUPKIT_EXPORT_OF(PluginChar, name) {                                                                            \
    RunOperation<PluginChar>(function, hwndParent, stringSize, variables, stackTop, extra, RunningSystemSources()); \
  }
#define SETUPKIT_EXPORT_WIDTH_OPERATION(name, function) SETUPKIT_EXPORT_OPERATION(name, function<PluginChar>)
SETUPKIT_OPERATIONS(SETUPKIT_EXPORT_OPERATION, SETUPKIT_EXPORT_WIDTH_OPERATION)
