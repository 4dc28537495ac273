// The native (ntdll) and volume (kernel32) function tables, object opening and symbolic links.
#include "volumes/native_api.h"
