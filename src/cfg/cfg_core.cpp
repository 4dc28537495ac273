// The settings store core.
#include "cfg/cfg_core.h"
