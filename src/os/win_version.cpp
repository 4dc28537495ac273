// Composing the Windows version record and display name from recorded system answers.
#include "os/win_version.h"
