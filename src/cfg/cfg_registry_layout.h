// Where the registry back-end keeps a settings entry: the storage path's root, view and key prefix,
// the subkey and value name of a store key, the COM class key above a subkey, the integer widening.
// No system call here; the registry calls are in cfg_registry_win32.cpp.
#pragma once
#include <stdint.h>

enum : uint32_t {
  kCfgRegNoRoot = 0,
  kCfgRegLocalMachine = 1,  // "HKLM"
  kCfgRegCurrentUser = 2,   // "HKCU"
};
enum : uint32_t {
  kCfgRegNoView = 0,
  kCfgRegView32 = 32,  // "32:"
  kCfgRegView64 = 64,  // "64:"
};

// A storage path, [32:|64:]HKLM|HKCU, one separator of any kind, then the key prefix (at least one
// character). Prefixes and root names compare byte for byte, so letter case matters. A path that
// does not follow the syntax gives kCfgRegNoRoot and a null prefix; the view is noted regardless.
struct CACfgRegPath {
  uint32_t root;
  uint32_t view;
  const char* prefix;  // into the parsed text
};
CACfgRegPath CfgParseRegistryPath(const char* path);

// Subkey paths and value names hold at most this many characters.
enum : uint32_t { kCfgRegNameLimit = 255 };

// A store key's place below the root: split at its last backslash or slash, the part before it
// (earlier slashes included) goes below the prefix after a backslash, the part after it names the
// value. Without a separator the subkey is the prefix alone and the whole key names the value.
struct CACfgRegLocation {
  char subkey[kCfgRegNameLimit + 1];
  char value[kCfgRegNameLimit + 1];
  uint32_t subkeyLength;
  uint32_t valueLength;
};
// False when the prefix, the subkey path or the value name would be longer than the limit, the
// value name is empty, or an argument is null; location is then unspecified.
bool CfgLocateRegistryKey(const char* prefix, const char* key, uint32_t keyLength, CACfgRegLocation* location);

// The length of the COM class key that a value key of the form <class key>\<one more component>
// sits below: the subkey path up to the last separator (backslash or slash) that is the path's first
// character or follows a closing brace. -1 when there is none.
int32_t CfgComClassKeyLength(const char* subkey, uint32_t length);

// An integer value widened to 8 little-endian bytes: the bytes copied, the rest 0, or 0xFF for a
// signed value of fewer than 8 bytes whose last byte has its top bit set. False above 8 bytes.
bool CfgWidenInteger(const uint8_t* data, uint32_t length, bool isSigned, uint8_t wide[8]);
