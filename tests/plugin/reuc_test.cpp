// The exported operation REUC, called directly on a fake variable block.
#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "base/mem.h"
#include "leak_check.h"
#include "plugin/frame.h"
#include "plugin/test_support.h"

using plugin_test::FirstDifference;
using plugin_test::ScopedEnv;

SETUPKIT_EXPORT(REUC);

namespace {
const int32_t kSlotSize = 1024;  // what NSIS passes
const size_t kGuard = 64;

// 25 slots as an installer would hand them over: every slot holds a text of its own and, after its
// terminator, a filler byte of its own up to the slot's end; a guard area follows the block.
class FakeInstaller {
 public:
  FakeInstaller() : bytes_(25 * kSlotSize + kGuard, '!') {
    for (int slot = 0; slot < 25; ++slot) {
      char* at = Slot(slot);
      memset(at, 'a' + slot, kSlotSize);
      std::string text = "slot " + std::to_string(slot);
      memcpy(at, text.c_str(), text.size() + 1);
    }
  }
  char* Slot(int index) { return bytes_.data() + index * kSlotSize; }
  void Set(int index, const std::string& text) { memcpy(Slot(index), text.c_str(), text.size() + 1); }
  std::string Text(int index) { return std::string(Slot(index), strnlen(Slot(index), kSlotSize)); }

  // Runs REUC; true when no byte outside the texts of $3 and $4 changed, the stack top included.
  bool Run() {
    std::vector<char> before = bytes_;
    NsisStackEntry* const sentinel = reinterpret_cast<NsisStackEntry*>(0x5a5a5a5a);
    NsisStackEntry* top = sentinel;
    REUC(nullptr, kSlotSize, bytes_.data(), &top, nullptr);
    std::vector<char> after = bytes_;
    for (int index : {3, 4}) {
      // A new text and its terminator may replace the old one; the rest of the slot stays.
      size_t written = strnlen(Slot(index), kSlotSize) + 1;
      if (written > kSlotSize) written = kSlotSize;
      memcpy(before.data() + index * kSlotSize, after.data() + index * kSlotSize, written);
    }
    difference = FirstDifference(after, before);
    stackTouched = top != sentinel;
    return difference < 0 && !stackTouched;
  }
  long difference = -1;
  bool stackTouched = false;

 private:
  std::vector<char> bytes_;
};

std::string RealLogonName() {
  char name[256] = {0};
  DWORD size = sizeof(name);
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(GetUserNameA(name, &size)) << "GetUserNameA failed with " << GetLastError();
  return name;
}

class ReucTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    for (const ScopedEnv* env : {&user_, &first_, &last_, &company_, &long_}) {
      ASSERT_TRUE(env->set()) << "could not define a test variable";
    }
    ASSERT_EQ(getenv("SKT_UNDEFINED"), nullptr);
  }

  ScopedEnv user_{"SKT_USER", "Jane Doe"};
  ScopedEnv first_{"SKT_FIRST", "John"};
  ScopedEnv last_{"SKT_LAST", "Smith"};
  ScopedEnv company_{"SKT_CO", "Acme Ltd"};
  ScopedEnv long_{"SKT_LONG", std::string(2000, 'L')};
};
}  // namespace

TEST_F(ReucTest, ExpandsUserAndCompanyAndTouchesNothingElse) {
  const std::string logon = RealLogonName();
  struct Case {
    const char* what;
    std::string user, company;
    std::string newUser, newCompany;
  };
  const Case cases[] = {
      {"both expanded", "%SKT_USER%", "%SKT_CO% Inc.", "Jane Doe", "Acme Ltd Inc."},
      {"nothing to expand", "Bob", "Bob's 100%% Shop", "Bob", "Bob's 100%% Shop"},
      {"empty company left alone", "%SKT_FIRST% %SKT_LAST%", "", "John Smith", ""},
      {"all-undefined texts keep their references", "%SKT_UNDEFINED%", "%SKT_UNDEFINED%%SKT_UNDEFINED%",
       "%SKT_UNDEFINED%", "%SKT_UNDEFINED%%SKT_UNDEFINED%"},
      {"undefined references removed", "%SKT_USER%%SKT_UNDEFINED%", "[%SKT_UNDEFINED%]", "Jane Doe", "[]"},
      {"empty user gets the logon name", "", "%SKT_CO%", logon, "Acme Ltd"},
      {"empty user and company", "", "", logon, ""},
      {"result cut to the slot", "%SKT_LONG%", "%SKT_LONG%!", std::string(kSlotSize - 1, 'L'),
       std::string(kSlotSize - 1, 'L')},
  };
  for (const Case& c : cases) {
    FakeInstaller installer;
    installer.Set(3, c.user);
    installer.Set(4, c.company);
    EXPECT_TRUE(installer.Run()) << c.what << ": byte " << installer.difference << " changed"
                                 << (installer.stackTouched ? ", stack top changed" : "");
    EXPECT_EQ(installer.Text(3), c.newUser) << c.what;
    EXPECT_EQ(installer.Text(4), c.newCompany) << c.what;
  }
}

TEST_F(ReucTest, HeapFailureLeavesEachVariableExpandedOrAsItWas) {
  struct Case {
    std::string user, company;
    std::set<std::string> users, companies;  // what each variable may hold afterwards
    std::string newUser, newCompany;         // what it holds without a failure
  };
  const std::string logon = RealLogonName();
  const Case cases[] = {
      // A failed copy of the second name leaves the first one expanded, which is written.
      {"%SKT_FIRST% %SKT_LAST%",
       "%SKT_CO% Inc.",
       {"%SKT_FIRST% %SKT_LAST%", "John ", "John Smith"},
       {"%SKT_CO% Inc.", "Acme Ltd Inc."},
       "John Smith",
       "Acme Ltd Inc."},
      {"",
       "%SKT_LONG%",
       {logon},
       {"%SKT_LONG%", std::string(kSlotSize - 1, 'L')},
       logon,
       std::string(kSlotSize - 1, 'L')},
  };
  for (const Case& c : cases) {
    bool completed = false;
    for (uint32_t n = 1; n < 100 && !completed; ++n) {
      FakeInstaller installer;
      installer.Set(3, c.user);
      installer.Set(4, c.company);
      MemFaultAfter(n);
      bool untouched = installer.Run();
      completed = !MemFaultHit();
      MemFaultAfter(0);
      std::string user = installer.Text(3), company = installer.Text(4);
      EXPECT_TRUE(untouched) << "fault at allocation " << n << ": byte " << installer.difference << " changed";
      EXPECT_TRUE(c.users.count(user)) << "fault at allocation " << n << ": $3 is \"" << user.substr(0, 60) << "\"";
      EXPECT_TRUE(c.companies.count(company))
          << "fault at allocation " << n << ": $4 is \"" << company.substr(0, 60) << "\"";
      EXPECT_EQ(LiveSinceStart(), 0) << "leak with fault at allocation " << n;
      if (completed) {
        EXPECT_EQ(user, c.newUser);
        EXPECT_EQ(company, c.newCompany);
      }
    }
    EXPECT_TRUE(completed) << "REUC never ran without a fault, $3 \"" << c.user << "\"";
  }
}
