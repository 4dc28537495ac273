// Environment lookups of the plug-ins in the live process environment.
//
// The run-time library's getenv reads the copy it took at start-up, which misses every variable the
// installer sets later; GetEnvironmentVariableW reads the process environment itself, with the
// system's own case-blind name rule. The ANSI form goes through UTF-16 both ways, so a value's
// characters outside the code page become '?' instead of the system's best-fit look-alikes.
#include <windows.h>

#include "base/mem.h"
#include "plugin/plugin_text.h"

namespace {
// Wine misreports sizes past this (a 16-bit byte count wraps); no value is longer anyway.
const int32_t kMaxValueUnits = 32767;
const int32_t kShortUnits = 256;
const TextCodec kAnsiNoBestFit = kCodecAnsi | kCodecNoBestFit | '?';

// Room for units in the scratch block, grown to at least twice its size; false when the heap refuses.
bool Grow(CAEnvScratch& scratch, int32_t units) {
  if (units <= scratch.capacity) return true;
  int32_t wanted = scratch.capacity * 2 > units ? scratch.capacity * 2 : units;
  if (wanted > kMaxValueUnits) wanted = units > kMaxValueUnits ? units : kMaxValueUnits;
  char16_t* block = static_cast<char16_t*>(MemAlloc(static_cast<uint32_t>(wanted) * sizeof(char16_t)));
  if (!block) return false;
  if (scratch.text) MemFree(scratch.text);
  scratch.text = block;
  scratch.capacity = wanted;
  return true;
}

bool UsableName(const char16_t* name) { return name && *name && StrNLenW(name, kMaxValueUnits) < kMaxValueUnits; }
}  // namespace

CAEnvScratch::~CAEnvScratch() {
  if (text) MemFree(text);
}

int32_t EnvLookupW(const char16_t* name, char16_t* buffer, int32_t capacity, CAEnvScratch*) {
  if (!UsableName(name)) return kEnvUnset;
  if (!buffer || capacity < 0) capacity = 0;
  if (capacity > kMaxValueUnits) capacity = kMaxValueUnits;
  SetLastError(ERROR_SUCCESS);
  int32_t result = static_cast<int32_t>(GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(name),
                                                                reinterpret_cast<LPWSTR>(buffer), capacity));
  if (result == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return kEnvUnset;
    // Set and empty: the terminator alone.
    if (capacity == 0) return 1;
    buffer[0] = 0;
  }
  return result;
}

int32_t EnvLookupA(const char* name, char* buffer, int32_t capacity, CAEnvScratch* scratch) {
  if (!name || !*name) return kEnvUnset;
  if (!buffer || capacity < 0) capacity = 0;
  CAEnvScratch own;
  if (!scratch) scratch = &own;
  // The name in UTF-16: a plain name on the machine stack, a long one in a block of its own.
  char16_t shortName[kShortUnits];
  CAEnvScratch longName;
  char16_t* wideName = shortName;
  int32_t nameUnits = ConvToWide(name, -1, nullptr, 0, kCodecAnsi);
  if (nameUnits <= 0 || nameUnits > kMaxValueUnits) return kEnvUnset;
  if (nameUnits > kShortUnits) {
    if (!Grow(longName, nameUnits)) return kEnvLookupNoMemory;
    wideName = longName.text;
  }
  if (ConvToWide(name, -1, wideName, nameUnits, kCodecAnsi) != nameUnits) return kEnvUnset;

  char16_t shortValue[kShortUnits];
  char16_t* value = shortValue;
  int32_t room = kShortUnits;
  int32_t units = EnvLookupW(wideName, value, room);
  // The value changes only if another thread sets it meanwhile: ask again a few times at most.
  for (int attempt = 0; units >= room && attempt < 3; ++attempt) {
    if (!Grow(*scratch, units)) return kEnvLookupNoMemory;
    value = scratch->text;
    room = scratch->capacity;
    units = EnvLookupW(wideName, value, room);
  }
  if (units < 0 || units >= room) return kEnvUnset;
  if (units == 0) {
    if (capacity == 0) return 1;
    buffer[0] = 0;
    return 0;
  }
  int32_t bytes = ConvToNarrow(value, units, nullptr, 0, kAnsiNoBestFit);
  if (bytes <= 0) return kEnvUnset;
  if (bytes >= capacity) return bytes + 1;
  if (ConvToNarrow(value, units, buffer, capacity, kAnsiNoBestFit) != bytes) return kEnvUnset;
  buffer[bytes] = 0;
  return bytes;
}
