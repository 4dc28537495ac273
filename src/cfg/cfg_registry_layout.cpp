// The registry back-end's layout of settings entries.
#include "cfg/cfg_registry_layout.h"

#include <string.h>

namespace {
const uint32_t kViewPrefixLength = 3;  // "32:", "64:"
const uint32_t kRootLength = 4;        // "HKLM", "HKCU"

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

CACfgRegPath CfgParseRegistryPath(const char* path) {
  CACfgRegPath parsed = {kCfgRegNoRoot, kCfgRegNoView, nullptr};
  if (!path) return parsed;
  size_t length = strlen(path);
  if (length >= kViewPrefixLength) {
    if (memcmp(path, "32:", kViewPrefixLength) == 0) {
      parsed.view = kCfgRegView32;
    } else if (memcmp(path, "64:", kViewPrefixLength) == 0) {
      parsed.view = kCfgRegView64;
    }
    if (parsed.view != kCfgRegNoView) {
      path += kViewPrefixLength;
      length -= kViewPrefixLength;
    }
  }
  // The root name, one separator whatever it is, and at least one character of prefix.
  if (length <= kRootLength + 1) return parsed;
  uint32_t root = kCfgRegNoRoot;
  if (memcmp(path, "HKLM", kRootLength) == 0) root = kCfgRegLocalMachine;
  if (memcmp(path, "HKCU", kRootLength) == 0) root = kCfgRegCurrentUser;
  if (root == kCfgRegNoRoot) return parsed;
  parsed.root = root;
  parsed.prefix = path + kRootLength + 1;
  return parsed;
}

bool CfgLocateRegistryKey(const char* prefix, const char* key, uint32_t keyLength, CACfgRegLocation* location) {
  if (!prefix || !key || !location) return false;
  uint32_t separator = keyLength;  // keyLength: none
  for (uint32_t i = keyLength; i > 0; --i) {
    if (IsSeparator(key[i - 1])) {
      separator = i - 1;
      break;
    }
  }
  const char* value = separator == keyLength ? key : key + separator + 1;
  uint32_t valueLength = separator == keyLength ? keyLength : keyLength - separator - 1;
  if (valueLength == 0 || valueLength > kCfgRegNameLimit) return false;

  // A prefix cut to the limit would put every value of the storage below another key than the one
  // asked for, so a longer prefix locates nothing.
  uint32_t prefixLength = 0;
  while (prefixLength <= kCfgRegNameLimit && prefix[prefixLength]) ++prefixLength;
  if (prefixLength > kCfgRegNameLimit) return false;
  uint32_t subkeyLength = prefixLength;
  if (separator != keyLength) {
    if (separator + 1 > kCfgRegNameLimit - prefixLength) return false;
    subkeyLength += 1 + separator;
  }
  memcpy(location->subkey, prefix, prefixLength);
  if (separator != keyLength) {
    location->subkey[prefixLength] = '\\';
    memcpy(location->subkey + prefixLength + 1, key, separator);
  }
  location->subkey[subkeyLength] = 0;
  location->subkeyLength = subkeyLength;
  memcpy(location->value, value, valueLength);
  location->value[valueLength] = 0;
  location->valueLength = valueLength;
  return true;
}

int32_t CfgComClassKeyLength(const char* subkey, uint32_t length) {
  if (!subkey) return -1;
  for (uint32_t i = length; i > 0; --i) {
    uint32_t at = i - 1;
    if (IsSeparator(subkey[at]) && (at == 0 || subkey[at - 1] == '}')) return static_cast<int32_t>(at);
  }
  return -1;
}

bool CfgWidenInteger(const uint8_t* data, uint32_t length, bool isSigned, uint8_t wide[8]) {
  if (length > 8 || !wide || (length > 0 && !data)) return false;
  uint8_t fill = (isSigned && length > 0 && length < 8 && (data[length - 1] & 0x80)) ? 0xFF : 0;
  memset(wide, fill, 8);
  if (length > 0) memcpy(wide, data, length);
  return true;
}
