// A writer of the two-process test: adds keys to one settings file, each Set saving at once.
// Arguments: the file's path, the writer's name, the number of keys. Every hundred keys it starts
// over with a new store, whose first save must merge too. Exits 0 when every Set reported success.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "cfg/cfg_core.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: cfg_writer_child PATH NAME COUNT\n");
    return 2;
  }
  const uint32_t flags = CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;
  std::string narrow = argv[1];
  std::u16string path(narrow.begin(), narrow.end());
  int count = atoi(argv[3]);
  int failures = 0;
  CACfg* cfg = nullptr;
  for (int n = 0; n < count; ++n) {
    if (n % 100 == 0) {
      delete cfg;
      cfg = CreateCfg();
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
