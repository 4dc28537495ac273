// CWRegKey's view bits against the real registry of the prefix: in the 64-bit prefix a 32-bit
// process runs under WOW64, where HKLM\Software has a 64-bit and a 32-bit key (the latter seen from
// the 64-bit view as Software\Wow6432Node); in the 32-bit prefix both bits change nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/regkey.h"
#include "leak_check.h"
#include "registry_views.h"

namespace {

std::string Text(const CABuffer& buffer) {
  std::string text(reinterpret_cast<const char*>(buffer.data), buffer.size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The marker of the key CWRegKey opened, through the ANSI and the UTF-16 form.
std::string MarkerA(const std::string& path, uint32_t flags, uint32_t* error) {
  CWRegKey key;
  bool opened = key.OpenA(HKEY_LOCAL_MACHINE, path.c_str(), flags);
  *error = key.error;
  if (!opened) return "<not opened>";
  CABuffer buffer(64);
  memset(buffer.data, 0, buffer.size);
  return key.QueryValueA("view", buffer, REG_SZ) ? Text(buffer) : "<no value>";
}
std::string MarkerW(const std::string& path, uint32_t flags) {
  CWRegKey key;
  const std::u16string wide(path.begin(), path.end());
  if (!key.OpenW(HKEY_LOCAL_MACHINE, wide.c_str(), flags)) return "<not opened>";
  CABuffer buffer(64);
  memset(buffer.data, 0, buffer.size);
  if (!key.QueryValueW(u"view", buffer, REG_SZ)) return "<no value>";
  std::string text;
  for (uint32_t i = 0; i + 1 < buffer.size; i += 2)
    if (buffer.data[i]) text += static_cast<char>(buffer.data[i]);
  return text;
}

class RegKeyViewsTest : public LeakCheckTest {};

TEST_F(RegKeyViewsTest, ViewBitsOpenTheKeyOfTheirViewOn64BitWindows) {
  RegistryViewsScratch scratch("RegKey");
  ASSERT_TRUE(scratch.ok()) << "could not write the scratch keys below HKLM";
  struct Case {
    const char* name;
    uint32_t flags;
    bool asks64, asks32;
  } cases[] = {
      {"no view", 0, false, false},
      {"32-bit view", kRegKeyView32, false, true},
      {"64-bit view", kRegKeyView64, true, false},
      {"64-bit view, read and write", kRegKeyView64 | kRegKeyWrite, true, false},
      {"32-bit view, create", kRegKeyView32 | kRegKeyCreate, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + test_prefix::Describe());
    uint32_t error = 0;
    EXPECT_EQ(MarkerA(scratch.path(), c.flags, &error), RegistryViewsScratch::Expected(c.asks64, c.asks32));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(MarkerW(scratch.path(), c.flags), RegistryViewsScratch::Expected(c.asks64, c.asks32));
  }
}

TEST_F(RegKeyViewsTest, Wow6432NodeIsThe32BitKeySeenFromThe64BitView) {
  RegistryViewsScratch scratch("RegKeyNode");
  ASSERT_TRUE(scratch.ok());
  const std::string node = "Software\\Wow6432Node" + scratch.path().substr(strlen("Software"));
  uint32_t error = 0;
  std::string marker = MarkerA(node, kRegKeyView64, &error);
  if (test_prefix::IsWindows64()) {
    EXPECT_EQ(marker, "32") << "from the 64-bit view, on " << test_prefix::Describe();
  } else {
    EXPECT_EQ(marker, "<not opened>") << "32-bit Windows has no Wow6432Node";
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  }
}

TEST_F(RegKeyViewsTest, CreatedKeysLandInTheViewAskedFor) {
  RegistryViewsScratch scratch("RegKeyCreate");
  ASSERT_TRUE(scratch.ok());
  for (uint32_t view : {kRegKeyView64, kRegKeyView32}) {
    const bool asks64 = view == kRegKeyView64;
    const std::string sub = scratch.path() + (asks64 ? "\\Made64" : "\\Made32");
    CWRegKey key;
    ASSERT_TRUE(key.OpenA(HKEY_LOCAL_MACHINE, sub.c_str(), view | kRegKeyWrite)) << "error " << key.error;
    ASSERT_EQ(RegSetValueExA(key.key, "made", 0, REG_SZ, reinterpret_cast<const BYTE*>("yes"), 4), ERROR_SUCCESS);
    key.Close();
    // Where it is found: in the view the bits name under WOW64, else in the process's own view.
    const std::string landed = RegistryViewsScratch::Expected(asks64, !asks64);
    for (REGSAM raw : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      const std::string rawView = raw == KEY_WOW64_64KEY ? "64" : "32";
      const bool there = !test_prefix::IsWindows64() || rawView == landed;
      EXPECT_EQ(RegistryViewsScratch::Read(raw, sub, "made"), there ? "yes" : "<absent>")
          << (asks64 ? "64" : "32") << "-bit view asked, looked in the " << rawView << "-bit view on "
          << test_prefix::Describe();
    }
  }
}

}  // namespace
