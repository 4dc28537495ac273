// The Windows facts of the running system: the process-wide version record, which keeps the
// service-pack text and the platform facts itself.
#include "plugin/windows_facts.h"

const CAWindowsFacts& RunningWindowsFacts() {
  static CAWindowsFacts facts;
  if (!facts.info) {
    facts.info = &GetWinVersionInfo();
    facts.constant = true;
  }
  return facts;
}
