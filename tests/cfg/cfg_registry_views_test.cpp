// The settings store on a registry path in each view, against the real HKLM\Software of the prefix:
// under WOW64 (the 64-bit prefix) a plain path and "32:" reach the 32-bit key, "64:" the 64-bit one
// and "64:HKLM\Software\Wow6432Node\..." the 32-bit key again; on 32-bit Windows every form reaches
// the one key; in 64-bit code the plain path is the 64-bit key.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <map>
#include <string>

#include "cfg/cfg_registry.h"
#include "leak_check.h"
#include "registry_views.h"

namespace {
const uint32_t kGroup = 0x100;
const uint32_t kReg = CFGF_REGISTRY | kGroup;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class CfgRegistryViewsTest : public LeakCheckTest {
 protected:
  // A store with one registry storage on path.
  CACfg* Store(const std::string& path) {
    CACfg* store = CreateCfg();
    EXPECT_NE(store, nullptr);
    if (!store) return nullptr;
    const std::u16string wide = Wide(path);
    CACfgStorageParams params(wide.c_str());
    EXPECT_TRUE(store->AddStorage(kReg, &params)) << path;
    return store;
  }

  // The text the store gets for key, or "<absent>".
  std::string Get(const std::string& path, const char* key) {
    CACfg* store = Store(path);
    if (!store) return "<no store>";
    uint32_t length = 0;
    store->Pin();
    const uint8_t* value = store->Get(key, &length, CFGT_ANSI, kReg);
    std::string text = value ? std::string(reinterpret_cast<const char*>(value), length) : "<absent>";
    store->Unpin();
    delete store;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
};

// The view a store's path reaches: "64:" asks for the 64-bit view, and "32:" is dropped (it names
// the view a 32-bit process has anyway), so it reaches what the plain path does.
const char* Landing(const std::string& view) { return RegistryViewsScratch::Expected(view == "64:", false); }

TEST_F(CfgRegistryViewsTest, LoadsFromTheKeyOfThePathsView) {
  RegistryViewsScratch scratch("CfgLoad");
  ASSERT_TRUE(scratch.ok()) << "could not write the scratch keys below HKLM";
  for (const std::string view : {"", "32:", "64:"}) {
    SCOPED_TRACE("'" + view + "' on " + test_prefix::Describe());
    EXPECT_EQ(Get(view + "HKLM\\" + scratch.path(), "view"), Landing(view));
  }
}

TEST_F(CfgRegistryViewsTest, SavesIntoTheKeyOfThePathsView) {
  RegistryViewsScratch scratch("CfgSave");
  ASSERT_TRUE(scratch.ok());
  // Each store writes Sub\Written with its own text; what each view's key holds afterwards is the
  // last text written there (on 32-bit Windows the two views are one key).
  std::map<std::string, std::string> held;
  for (const std::string view : {"64:", "", "32:"}) {
    const std::string text = view.empty() ? "plain" : view;
    CACfg* store = Store(view + "HKLM\\" + scratch.path());
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->Set("Sub\\Written", text.c_str(), static_cast<uint32_t>(text.size() + 1), CFGT_ANSI, kReg));
    delete store;
    held[Landing(view)] = text;
  }
  for (REGSAM raw : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    const std::string rawView = raw == KEY_WOW64_64KEY ? "64" : "32";
    const std::string key = test_prefix::IsWindows64() ? rawView : "32";
    const std::string expected = held.count(key) ? held[key] : "<absent>";
    EXPECT_EQ(RegistryViewsScratch::Read(raw, scratch.path() + "\\Sub", "Written"), expected)
        << "the " << rawView << "-bit view's key on " << test_prefix::Describe();
  }
}

TEST_F(CfgRegistryViewsTest, Wow6432NodeFromThe64BitViewIsThe32BitKey) {
  RegistryViewsScratch scratch("CfgNode");
  ASSERT_TRUE(scratch.ok());
  const std::string node = "HKLM\\Software\\Wow6432Node" + scratch.path().substr(strlen("Software"));
  // 64-bit Windows shows the 32-bit key there; 32-bit Windows has no such key.
  EXPECT_EQ(Get("64:" + node, "view"), test_prefix::IsWindows64() ? "32" : "<absent>") << test_prefix::Describe();
}

}  // namespace
