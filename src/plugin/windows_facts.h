// What Windows FIELD fills the Windows section from.
#pragma once
#include "os/win_version.h"

// A version record, its service-pack text included.
struct CAWindowsFacts {
  const CAWinVersionInfo* info;
  bool constant;  // the facts never change (the running system's): the section is filled once
};
// The facts of the running system: its process-wide version record (built on the first call).
const CAWindowsFacts& RunningWindowsFacts();
