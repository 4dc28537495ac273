// The host build has no registry and no file system: CreateCfg's table makes memory images only
// (file storages there have no file I/O, so they neither load nor save).
#include "cfg/cfg_core.h"
#include "cfg/cfg_files.h"

namespace {
CACfgStorage* MemoryStorageFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, nullptr);
}
}  // namespace

const CACfgStorageFactories& CfgDefaultStorageFactories() {
  static const CACfgStorageFactories factories = {nullptr, MemoryStorageFactory};
  return factories;
}
