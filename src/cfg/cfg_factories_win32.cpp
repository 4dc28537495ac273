// The back-ends that CreateCfg attaches through on Windows.
#include "cfg/cfg_core.h"
#include "cfg/cfg_file_io.h"
#include "cfg/cfg_registry.h"

const CACfgStorageFactories& CfgDefaultStorageFactories() {
  static const CACfgStorageFactories factories = {CreateCfgRegistryStorage, CfgFileStorageFactory};
  return factories;
}
