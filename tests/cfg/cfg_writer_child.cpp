// A writer of the two-process and kill tests: adds keys to one settings file, each Set saving at
// once. Arguments: the file's path, the writer's name, the number of keys, and "move" to replace
// the file by moving the new one over it as where ReplaceFileW is missing. Every hundred keys it
// starts over with a new store, whose first save must merge too. Exits 0 when every Set reported
// success.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "cfg/cfg_core.h"
#include "cfg/cfg_file_io.h"

namespace {
BOOL WINAPI NoReplaceFileW(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
CWFileApi MovingApi() {
  CWFileApi api = Win32FileApi();
  api.replaceFileW = NoReplaceFileW;
  return api;
}
const CWFileApi g_movingApi = MovingApi();
const CACfgFileIo g_movingIo = CfgFileIoOn(g_movingApi);
CACfgStorage* MovingFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, &g_movingIo);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: cfg_writer_child PATH NAME COUNT [move]\n");
    return 2;
  }
  const bool moving = argc == 5 && std::string(argv[4]) == "move";
  const uint32_t flags = CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;
  std::string narrow = argv[1];
  std::u16string path(narrow.begin(), narrow.end());
  int count = atoi(argv[3]);
  int failures = 0;
  CACfg* cfg = nullptr;
  for (int n = 0; n < count; ++n) {
    if (n % 100 == 0) {
      delete cfg;
      cfg = moving ? CreateCfgWith({nullptr, MovingFactory}) : CreateCfg();
      CACfgStorageParams params(path.c_str());
      if (!cfg || !cfg->AddStorage(flags, &params)) return 3;
    }
    std::string key = std::string(argv[2]) + "-" + std::to_string(n);
    std::string value = "value " + std::to_string(n);
    if (!cfg->Set(key.c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, flags)) ++failures;
  }
  delete cfg;
  if (failures) fprintf(stderr, "%s: %d saves failed\n", argv[2], failures);
  return failures ? 1 : 0;
}
