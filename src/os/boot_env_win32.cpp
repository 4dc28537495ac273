// The boot environment as the running system answers it.
#include "os/boot_env.h"
