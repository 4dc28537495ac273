// The registry back-end's layout rules against a plain model: the storage path's view, root and
// prefix; a key's subkey path and value name with the 255-character limits; the COM class key; the
// integer widening. Input: a flags byte, the path's length byte, the path, then the key.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cfg/cfg_registry_layout.h"

namespace {
const size_t kLimit = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

struct ModelPath {
  uint32_t root = kCfgRegNoRoot;
  uint32_t view = kCfgRegNoView;
  size_t prefixAt = 0;  // offset of the prefix in the path, when there is a root
};

ModelPath ParseModel(const std::string& path) {
  ModelPath model;
  size_t at = 0;
  if (path.compare(0, 3, "32:") == 0) {
    model.view = kCfgRegView32;
    at = 3;
  } else if (path.compare(0, 3, "64:") == 0) {
    model.view = kCfgRegView64;
    at = 3;
  }
  if (path.size() - at <= 5) return model;
  std::string root = path.substr(at, 4);
  if (root == "HKLM") model.root = kCfgRegLocalMachine;
  if (root == "HKCU") model.root = kCfgRegCurrentUser;
  model.prefixAt = at + 5;
  return model;
}

bool LocateModel(const std::string& prefix, const std::string& key, std::string* subkey, std::string* value) {
  size_t separator = std::string::npos;
  for (size_t i = key.size(); i > 0; --i) {
    if (IsSeparator(key[i - 1])) {
      separator = i - 1;
      break;
    }
  }
  *value = separator == std::string::npos ? key : key.substr(separator + 1);
  if (prefix.size() > kLimit) return false;
  *subkey = prefix;
  if (separator != std::string::npos) *subkey += "\\" + key.substr(0, separator);
  return !value->empty() && value->size() <= kLimit && subkey->size() <= kLimit;
}

int32_t ComModel(const std::string& subkey) {
  for (size_t i = subkey.size(); i > 0; --i) {
    if (IsSeparator(subkey[i - 1]) && (i == 1 || subkey[i - 2] == '}')) return static_cast<int32_t>(i - 1);
  }
  return -1;
}

void CheckWiden(const uint8_t* data, size_t size, bool isSigned) {
  uint32_t length = static_cast<uint32_t>(size > 9 ? 9 : size);
  uint8_t wide[8];
  memset(wide, 0xA5, sizeof(wide));
  bool ok = CfgWidenInteger(data, length, isSigned, wide);
  if (ok != (length <= 8)) abort();
  if (!ok) return;
  bool negative = isSigned && length > 0 && (data[length - 1] & 0x80);
  for (uint32_t i = 0; i < 8; ++i) {
    uint8_t expected = i < length ? data[i] : (negative ? 0xFF : 0);
    if (wide[i] != expected) abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t flags = data[0];
  size_t pathLength = data[1];
  data += 2;
  size -= 2;
  if (pathLength > size) pathLength = size;
  // The path as a terminated text (an embedded NUL ends it), the key as bytes with a length.
  std::string path(reinterpret_cast<const char*>(data), pathLength);
  std::string key(reinterpret_cast<const char*>(data + pathLength), size - pathLength);
  // Long prefixes and keys without the fuzzer having to grow them byte by byte.
  if (flags & 1) path = path + std::string(200, 'p');
  if (flags & 2) key = std::string(250, 'k') + key;
  const std::string terminated = path.c_str();

  CACfgRegPath parsed = CfgParseRegistryPath(path.c_str());
  ModelPath model = ParseModel(terminated);
  if (parsed.root != model.root || parsed.view != model.view) abort();
  std::string prefix;
  if (model.root == kCfgRegNoRoot) {
    if (parsed.prefix) abort();
    prefix = terminated;  // any text serves as a prefix below
  } else {
    if (parsed.prefix != path.c_str() + model.prefixAt) abort();
    prefix = terminated.substr(model.prefixAt);
  }

  CACfgRegLocation location;
  memset(&location, 0xA5, sizeof(location));
  std::string subkey, value;
  bool expected = LocateModel(prefix, key, &subkey, &value);
  bool located = CfgLocateRegistryKey(prefix.c_str(), key.data(), static_cast<uint32_t>(key.size()), &location);
  if (located != expected) abort();
  if (located) {
    if (location.subkeyLength != subkey.size() || location.valueLength != value.size()) abort();
    if (memcmp(location.subkey, subkey.c_str(), subkey.size() + 1) != 0) abort();
    if (memcmp(location.value, value.c_str(), value.size() + 1) != 0) abort();
    int32_t classLength = CfgComClassKeyLength(location.subkey, location.subkeyLength);
    if (classLength != ComModel(subkey)) abort();
  }
  if (CfgComClassKeyLength(key.data(), static_cast<uint32_t>(key.size())) != ComModel(key)) abort();

  CheckWiden(reinterpret_cast<const uint8_t*>(key.data()), key.size(), (flags & 4) != 0);
  return 0;
}
