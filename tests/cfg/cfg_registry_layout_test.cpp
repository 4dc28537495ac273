// The registry back-end's layout rules, apart from the registry: the storage path, the split of a
// store key into subkey and value name with its limits, the COM class key, the integer widening.
#include "cfg/cfg_registry_layout.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

// The cases fix the order of parsing: at most one view prefix, then a root name of four characters
// matched with its case, then one character skipped, then a rest that must not be empty. In
// "32:64:HKCU\\S" the "32:" is taken as the view and "64:H" is no root name, so the result has no
// root. The view stays reported even when the root fails.
TEST(CfgRegistryPath, ParsesViewRootSeparatorAndPrefix) {
  struct Case {
    const char* path;
    uint32_t root;
    uint32_t view;
    const char* prefix;  // null: none
  } cases[] = {
      {"HKLM\\Software\\Vendor", kCfgRegLocalMachine, kCfgRegNoView, "Software\\Vendor"},
      {"HKCU/Software", kCfgRegCurrentUser, kCfgRegNoView, "Software"},
      {"HKCUxS", kCfgRegCurrentUser, kCfgRegNoView, "S"},  // the separator is skipped whatever it is
      {"HKLM\\\\", kCfgRegLocalMachine, kCfgRegNoView, "\\"},
      {"64:HKLM\\S", kCfgRegLocalMachine, kCfgRegView64, "S"},
      {"32:HKCU\\S", kCfgRegCurrentUser, kCfgRegView32, "S"},
      {"32:64:HKCU\\S", kCfgRegNoRoot, kCfgRegView32, nullptr},
      {"hklm\\S", kCfgRegNoRoot, kCfgRegNoView, nullptr},
      {"HKCR\\S", kCfgRegNoRoot, kCfgRegNoView, nullptr},
      {"64:hkcu\\S", kCfgRegNoRoot, kCfgRegView64, nullptr},
      {"64HKLM\\S", kCfgRegNoRoot, kCfgRegNoView, nullptr},
      {"HKLM\\", kCfgRegNoRoot, kCfgRegNoView, nullptr},
      {"64:HKLM\\", kCfgRegNoRoot, kCfgRegView64, nullptr},
      {"HKLM", kCfgRegNoRoot, kCfgRegNoView, nullptr},
      {"32:", kCfgRegNoRoot, kCfgRegView32, nullptr},
      {"64", kCfgRegNoRoot, kCfgRegNoView, nullptr},
      {"", kCfgRegNoRoot, kCfgRegNoView, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CACfgRegPath parsed = CfgParseRegistryPath(c.path);
    EXPECT_EQ(parsed.root, c.root);
    EXPECT_EQ(parsed.view, c.view);
    if (c.prefix) {
      ASSERT_NE(parsed.prefix, nullptr);
      EXPECT_STREQ(parsed.prefix, c.prefix);
      // These two bounds show that the prefix is no copy, so the path must outlive the parsed
      // result. The strict upper bound also rules out a pointer to the path's terminator, which
      // would be an empty prefix.
      EXPECT_GE(parsed.prefix, c.path);
      EXPECT_LT(parsed.prefix, c.path + strlen(c.path)) << "the prefix points into the path";
    } else {
      EXPECT_EQ(parsed.prefix, nullptr);
    }
  }
  CACfgRegPath none = CfgParseRegistryPath(nullptr);
  EXPECT_EQ(none.root, kCfgRegNoRoot);
  EXPECT_EQ(none.prefix, nullptr);
}

// Both limits are 255 characters without the terminator, and the subkey limit applies to the
// joined path. With the prefix of 250, "abcd" gives 250 + 1 + 4 = 255 and fits, while "abcde"
// gives 256 and is refused. A prefix that is too long fails even for a key without a subkey,
// because the prefix alone is then the subkey path.
TEST(CfgRegistryLocation, SplitsAtTheLastSeparatorWithinTheLimits) {
  const std::string p250(250, 'p'), p300(300, 'q'), v255(255, 'v'), v256(256, 'v');
  struct Case {
    const char* name;
    std::string prefix, key;
    bool result;
    std::string subkey, value;
  } cases[] = {
      {"subkey and value", "Software\\Vendor", "Options\\Size", true, "Software\\Vendor\\Options", "Size"},
      {"no separator", "P", "Size", true, "P", "Size"},
      {"earlier slash stays in the key name", "P", "A/B\\C", true, "P\\A/B", "C"},
      {"a slash splits too", "P", "A\\B/C", true, "P\\A\\B", "C"},
      {"separator first", "P", "\\Size", true, "P\\", "Size"},
      {"separator last", "P", "Options\\", false, "", ""},
      {"empty key", "P", "", false, "", ""},
      {"value name of 255", "P", "K\\" + v255, true, "P\\K", v255},
      {"value name of 256", "P", "K\\" + v256, false, "", ""},
      {"subkey path of 255", p250, "abcd\\V", true, p250 + "\\abcd", "V"},
      {"subkey path of 256", p250, "abcde\\V", false, "", ""},
      {"prefix of 255", p300.substr(0, 255), "V", true, p300.substr(0, 255), "V"},
      {"longer prefix locates nothing", p300, "V", false, "", ""},
      {"longer prefix with a subkey", p300, "K\\V", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CACfgRegLocation location;
    // The fill leaves no zero byte behind, so a terminator or length that the function forgot to
    // write shows up in the comparisons below instead of passing by luck.
    memset(&location, 0x55, sizeof(location));
    bool result = CfgLocateRegistryKey(c.prefix.c_str(), c.key.data(), static_cast<uint32_t>(c.key.size()), &location);
    ASSERT_EQ(result, c.result);
    // After a refusal the contents of the location are not looked at, so callers can't count on
    // them.
    if (!result) continue;
    EXPECT_EQ(std::string(location.subkey), c.subkey);
    EXPECT_EQ(location.subkeyLength, c.subkey.size());
    EXPECT_EQ(std::string(location.value), c.value);
    EXPECT_EQ(location.valueLength, c.value.size());
  }
  // The key is taken by its length, not up to a terminator.
  CACfgRegLocation location;
  // Only the four characters of "Size" belong to the key. Reading on to the terminator would find
  // the separator and give subkey "P\\Size" with value "Extra".
  ASSERT_TRUE(CfgLocateRegistryKey("P", "Size\\Extra", 4, &location));
  EXPECT_STREQ(location.subkey, "P");
  EXPECT_STREQ(location.value, "Size");
  EXPECT_FALSE(CfgLocateRegistryKey(nullptr, "K", 1, &location));
  EXPECT_FALSE(CfgLocateRegistryKey("P", nullptr, 1, &location));
  EXPECT_FALSE(CfgLocateRegistryKey("P", "K", 1, nullptr));
}

// The result is the index of the separator that ends the class key, which is also the length of
// the class key's path. In the first case "Classes\\CLSID\\" takes 14 characters and "{0AB1}" six,
// giving 20. Only the closing brace right before the separator counts, so "A}" qualifies without
// an opening one. A separator at index 0 gives 0, which differs from -1 for no match.
TEST(CfgRegistryLocation, ComClassKeyEndsAtASeparatorAfterABraceOrAtTheStart) {
  struct Case {
    const char* subkey;
    int32_t length;
  } cases[] = {
      {"Classes\\CLSID\\{0AB1}\\InprocServer32", 20},
      {"Classes\\CLSID\\{0AB1}/InprocServer32", 20},
      {"Classes\\{0AB1}\\A\\B", 14},  // the nearest qualifying separator from the end
      {"Classes\\{0AB1}\\A}\\B", 17},
      {"\\A\\B", 0},
      {"Classes\\CLSID\\0AB1\\InprocServer32", -1},
      {"Classes{0AB1}", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subkey);
    EXPECT_EQ(CfgComClassKeyLength(c.subkey, static_cast<uint32_t>(strlen(c.subkey))), c.length);
  }
  EXPECT_EQ(CfgComClassKeyLength(nullptr, 4), -1);
}

// The bytes are little-endian, so the sign is the top bit of the last byte given. For 01 00 00 00
// 80 taken as signed, the three missing bytes become FF and the value is 0xFFFFFF8000000001; taken
// as unsigned they become 00. No bytes at all count as zero, and more than eight are refused.
TEST(CfgRegistryValue, IntegersWidenToEightBytesWithTheirSign) {
  struct Case {
    const char* name;
    std::string bytes;
    bool isSigned;
    bool result;
    uint64_t wide;
  } cases[] = {
      {"signed 0xFF", "\xFF", true, true, 0xFFFFFFFFFFFFFFFFull},
      {"unsigned 0xFF", "\xFF", false, true, 0xFF},
      {"signed 0x7F", "\x7F", true, true, 0x7F},
      {"signed two bytes, top bit set", std::string("\x00\x80", 2), true, true, 0xFFFFFFFFFFFF8000ull},
      {"signed five bytes", std::string("\x01\x00\x00\x00\x80", 5), true, true, 0xFFFFFF8000000001ull},
      {"unsigned five bytes", std::string("\x01\x00\x00\x00\x80", 5), false, true, 0x8000000001ull},
      {"signed eight bytes kept", "\x01\x02\x03\x04\x05\x06\x07\x88", true, true, 0x8807060504030201ull},
      {"no bytes", "", true, true, 0},
      {"nine bytes", "123456789", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t wide[8];
    // Bytes that the widening fails to fill would stay 0x55 and spoil the value, which matters
    // most for the case without input, where eight zeros must be written.
    memset(wide, 0x55, sizeof(wide));
    ASSERT_EQ(CfgWidenInteger(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()),
                              c.isSigned, wide),
              c.result);
    if (!c.result) continue;
    uint64_t value = 0;
    // Built from the highest byte down, so the expected constants read as plain numbers whatever
    // the byte order of the host.
    for (int i = 7; i >= 0; --i) value = (value << 8) | wide[i];
    EXPECT_EQ(value, c.wide);
  }
}

}  // namespace
