// Version: the project's version, so that an installer script can require a minimum.
#include "plugin/operations.h"
#include "setupkit_version.h"

const char kSetupKitVersion[] = SETUPKIT_VERSION;

bool OpVersion(CAOperationCall& call) { return call.Push(FactAnsi(kSetupKitVersion, -1)); }
