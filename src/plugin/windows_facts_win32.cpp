// The Windows facts of the running system: the process-wide version record, which keeps the
// service-pack text and the platform facts itself.
#include "plugin/windows_facts.h"

#include "base/first_use.h"

const CAWindowsFacts& RunningWindowsFacts() {
  static CAWindowsFacts facts = {};  // constant-initialised: no first-call flag
  SETUPKIT_FIRST_USE("the running Windows' facts");
  if (!facts.info) {
    SETUPKIT_FIRST_USE_BUILD();
    facts.info = &GetWinVersionInfoWith(0);
    facts.constant = true;
    facts.with = GetWinVersionInfoWith;
  }
  return facts;
}
