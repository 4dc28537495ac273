// Environment lookups of the UTF-16 plug-in in the run-time library's UTF-16 environment.
#include <stdlib.h>

#include "plugin/plugin_text.h"

const char16_t* EnvValueW(const char16_t* name) {
  return reinterpret_cast<const char16_t*>(_wgetenv(reinterpret_cast<const wchar_t*>(name)));
}
