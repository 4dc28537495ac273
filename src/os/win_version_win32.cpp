// Gathering the system answers behind the Windows version record.
#include "os/win_version.h"
