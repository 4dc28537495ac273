// What Windows FIELD fills the Windows section from.
#pragma once
#include "os/win_version.h"

// A version record, its service-pack text included.
struct CAWindowsFacts {
  const CAWinVersionInfo* info;  // whole, unless `with` builds its parts on demand
  bool constant;                 // the facts never change (the running system's): the section is filled once
  // The record with the parts a field needs built (kWinVersion* flags), for a record that builds
  // them only when asked (the running system's); null when info is whole.
  const CAWinVersionInfo& (*with)(uint32_t parts) = nullptr;
};
// The facts of the running system: its process-wide version record (built on the first call, the
// boot environment and the common-controls version when a field first needs them).
const CAWindowsFacts& RunningWindowsFacts();
