// The host build has no registry and no file system back-end: CreateCfg's table is empty there.
#include "cfg/cfg_core.h"

const CACfgStorageFactories& CfgDefaultStorageFactories() {
  static const CACfgStorageFactories none = {nullptr, nullptr};
  return none;
}
