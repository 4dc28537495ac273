// Finding and expanding %NAME% references, and the sized copy they are built with.
#include "plugin/env_refs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sanitizer/allocator_interface.h>
#endif

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/mem.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "plugin/test_support.h"

using plugin_test::ScopedEnv;

namespace {
struct MemFreeDeleter {
  void operator()(char* block) const { MemFree(block); }
};
using HeapText = std::unique_ptr<char, MemFreeDeleter>;

// The size the heap records for a block (the host build always runs under AddressSanitizer).
size_t BlockSize(void* block) {
#ifdef _WIN32
  return HeapSize(GetProcessHeap(), 0, block);
#else
  return __sanitizer_get_allocated_size(block);
#endif
}

// The expansion as a std::string, the block freed; "(null)" for a null result.
std::string Expanded(const char* text) {
  HeapText result(ExpandEnvRefs(text));
  return result ? std::string(result.get()) : std::string("(null)");
}

// The variables the expansion cases refer to, defined for the lifetime of a test.
class EnvRefsTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    for (const ScopedEnv* env : {&user_, &company_, &open_, &one_, &logon_}) {
      ASSERT_TRUE(env->set()) << "could not define a test variable";
    }
    for (const char* name : {"SKT_UNDEFINED", "SKT_UNDEF1", "SKT_UNDEF2", "<Undefined Thing"}) {
      ASSERT_EQ(getenv(name), nullptr) << name << " must not be defined";
    }
  }

  ScopedEnv user_{"SKT_USER", "Jane Doe"};
  ScopedEnv company_{"SKT_CO", "Acme"};
  ScopedEnv open_{"<Some Name", "open value"};
  ScopedEnv one_{"Q", "q-value"};
  ScopedEnv logon_{"USERNAME", "tester"};
};
}  // namespace

TEST(IsRefNameChar, AsciiLettersDigitsAndUnderscoreOnly) {
  for (int byte = 1; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    EXPECT_EQ(IsRefNameChar(c), expected) << "byte 0x" << std::hex << byte;
  }
  EXPECT_FALSE(IsRefNameChar(0));
}

TEST(FindEnvRef, FindsTheFirstCompleteReference) {
  struct Case {
    const char* text;
    int32_t offset;
    uint32_t length;  // both percent signs included; 0 when there is none
  };
  const Case cases[] = {
      {"%USERNAME%", 0, 10},
      {"a %B% c", 2, 3},
      {"%A%", 0, 3},  // one-character name
      {"x%Some_Name1%y", 1, 12},
      {"%A%%B%", 0, 3},               // the first of two
      {"%<Some Name%", 0, 12},        // open form: '<' and blanks belong to the name
      {"a %<x.y-z%b% c", 2, 8},       // open form ends at the next sign
      {"%<\xe9t\xe9%", 0, 6},         // open form takes any byte
      {"%<%", 0, 3},                  // open form with the name "<"
      {"50% off %USERNAME%", 8, 10},  // the blank drops the first candidate
      {"%A B%C%", 4, 3},              // the sign closing a dropped candidate opens a new one
      {"a%b c%d%", 5, 3},
      {"%%A%B%", 3, 3},  // %% opens nothing; %A% is not a reference, %B% is
      {"%%%A%", 2, 3},
      {"100%% sure", -1, 0},  // %% is plain text
      {"%%", -1, 0},
      {"%%A%", -1, 0},  // the second sign of %% opens nothing
      {"%%SKT%%", -1, 0},
      {"abc %def", -1, 0},  // never closed
      {"%", -1, 0},
      {"no reference", -1, 0},
      {"%a<b%", -1, 0},  // '<' only opens the open form right after the sign
      {"%A-B%", -1, 0},
      {"%\xe9t\xe9%", -1, 0},  // bytes from 0x80 up are not name characters
      {"%A\x80%", -1, 0},
  };
  for (const Case& c : cases) {
    uint32_t length = 12345;
    EXPECT_EQ(FindEnvRef(c.text, &length), c.offset) << "text \"" << c.text << "\"";
    EXPECT_EQ(length, c.length) << "text \"" << c.text << "\"";
  }
}

TEST(FindEnvRef, NullOrEmptyTextLeavesTheLengthUnchanged) {
  uint32_t length = 77;
  EXPECT_EQ(FindEnvRef(nullptr, &length), -1);
  EXPECT_EQ(length, 77u);
  EXPECT_EQ(FindEnvRef("", &length), -1);
  EXPECT_EQ(length, 77u);
}

TEST(StrDupSized, CopiesUpToTheCapacityAndTerminatesAtItToo) {
  struct Case {
    const char* text;
    int32_t capacity;
    const char* copied;
    uint32_t size;  // bytes before the block's last terminator
  };
  const Case cases[] = {
      {nullptr, -1, "", 0}, {nullptr, 0, "", 0},       {nullptr, 5, "", 5},      {"", -1, "", 0},
      {"", 4, "", 4},       {"hello", -1, "hello", 5},  // -1: the text's own length
      {"hello", 0, "", 0},  {"hello", 3, "hel", 3},    {"hello", 5, "hello", 5}, {"hello", 10, "hello", 10},
  };
  int32_t liveBlocks = MemLiveBlocks();
  for (const Case& c : cases) {
    std::string what = std::string("text ") + (c.text ? "\"" + std::string(c.text) + "\"" : "null") + " capacity " +
                       std::to_string(c.capacity);
    HeapText block(StrDupSized(c.text, c.capacity));
    ASSERT_NE(block.get(), nullptr) << what;
    EXPECT_STREQ(block.get(), c.copied) << what;
    EXPECT_EQ(block.get()[c.size], 0) << what << ": byte at the capacity";
    EXPECT_EQ(BlockSize(block.get()), c.size + 1) << what << ": block size";
  }
  EXPECT_EQ(MemLiveBlocks(), liveBlocks);
}

TEST(StrDupSized, AllocationFailureGivesNull) {
  int32_t liveBlocks = MemLiveBlocks();
  MemFaultAfter(1);
  char* block = StrDupSized("hello", 10);
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(MemLiveBlocks(), liveBlocks);
}

TEST_F(EnvRefsTest, ReplacesReferencesByTheirValues) {
  struct Case {
    const char* text;
    const char* expanded;
    bool caseBlind = false;  // relies on the environment ignoring the letter case of names
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"%SKT_USER%", "Jane Doe"},
      {"Dear %SKT_USER% of %SKT_CO%.", "Dear Jane Doe of Acme."},
      {"%SKT_USER%%SKT_CO%", "Jane DoeAcme"},
      {"%skt_user%, %Skt_Co%", "Jane Doe, Acme", true},  // letter case of the name does not matter
      {"%Q%", "q-value"},                          // one-character name
      {"%q% and %Q%", "q-value and q-value", true},
      {"%<Some Name%", "open value"},  // open form keeps '<' and the blank
      {"[%<some NAME%]", "[open value]", true},
      {"100%% sure", "100%% sure"},  // %% stays as it is
      {"%%SKT_USER%%", "%%SKT_USER%%"},
      {"%%%SKT_CO%", "%%Acme"},
      {"50% off %USERNAME%", "50% off tester"},
      {"%SKT_UNDEFINED%", ""},  // undefined: the reference vanishes
      {"%SKT_UNDEF1%%SKT_UNDEF2%", ""},
      {"a%SKT_UNDEFINED%b", "ab"},
      {"[%<Undefined Thing%]", "[]"},
      {"abc %def", "abc %def"},  // never closed: unchanged
      {"%SKT_USER", "%SKT_USER"},
      {"%SKT_CO%SKT_USER%", "AcmeSKT_USER%"},  // a closing sign opens nothing
      {"%SKT_USER%%", "Jane Doe%"},
      {"%\xe9t\xe9% %SKT_CO%", "%\xe9t\xe9% Acme"},
  };
  for (const Case& c : cases) {
#ifndef _WIN32
    if (c.caseBlind) continue;  // the host's getenv tells the letter case of names apart; Windows' does not
#endif
    EXPECT_EQ(Expanded(c.text), c.expanded) << "text \"" << c.text << "\"";
  }
}

TEST_F(EnvRefsTest, NullTextGivesAnEmptyText) { EXPECT_EQ(Expanded(nullptr), ""); }

TEST_F(EnvRefsTest, GrowsPastTheInitialCapacity) {
  // The output starts with room for the text plus 256 bytes; long values and many references, and
  // a literal run that arrives when the output is nearly full, each have to move it.
  const std::string big(300, 'B');
  ScopedEnv bigVar("SKT_BIG", big);
  ASSERT_TRUE(bigVar.set());

  struct Case {
    std::string text;
    std::string expanded;
  };
  std::vector<Case> cases = {
      {"%SKT_BIG%", big},
      {"<%SKT_BIG%>", "<" + big + ">"},
      {std::string(1000, 'x') + "%SKT_BIG%" + std::string(1000, 'y'),
       std::string(1000, 'x') + big + std::string(1000, 'y')},
  };
  // The value fills all but 6 bytes of the first block; the literal run after it does not fit.
  const std::string tail(20, 't');
  const std::string fill(std::string("%SKT_FILL%").size() + tail.size() + 256 - 6, 'F');
  ScopedEnv fillVar("SKT_FILL", fill);
  ASSERT_TRUE(fillVar.set());
  cases.push_back({"%SKT_FILL%" + tail, fill + tail});

  Case many;
  for (int i = 0; i < 60; ++i) {
    many.text += std::to_string(i) + ":%SKT_BIG%%SKT_UNDEFINED%,";
    many.expanded += std::to_string(i) + ":" + big + ",";
  }
  cases.push_back(many);

  for (const Case& c : cases) {
    std::string seen = Expanded(c.text.c_str());
    EXPECT_EQ(seen.size(), c.expanded.size()) << "text of " << c.text.size() << " bytes";
    EXPECT_EQ(plugin_test::FirstDifference(seen, c.expanded), -1)
        << "text of " << c.text.size() << " bytes: the expansion differs from this byte on";
  }
}

TEST_F(EnvRefsTest, TheOutputGrowsGeometricallyNotByAFixedStep) {
  // Every growth copies the whole output. Grown by a fixed step for each value that did not fit,
  // 400 references of a 5000-byte value took 400 growths and copied some 400 MB; now they take the
  // first block, one copy of each name and a few growths.
  const std::string huge(5000, 'H');
  ScopedEnv hugeVar("SKT_HUGE", huge);
  ASSERT_TRUE(hugeVar.set());
  const int references = 400;
  std::string text, expanded;
  for (int i = 0; i < references; ++i) {
    text += "%SKT_HUGE%";
    expanded += huge;
  }
  const uint32_t allocations = 1 + references + 16;
  MemFaultAfter(allocations + 1);
  HeapText result(ExpandEnvRefs(text.c_str()));
  bool moreAllocations = MemFaultHit();
  MemFaultAfter(0);
  EXPECT_FALSE(moreAllocations) << "the expansion took more than " << allocations << " allocations";
  ASSERT_NE(result.get(), nullptr);
  EXPECT_EQ(plugin_test::FirstDifference(result.get(), expanded), -1) << "the expansion differs from this byte on";
}

// Sets a variable in the process environment, however long its name (the run-time library's own
// _putenv refuses long names); false when the system refuses it.
bool SetLongVariable(const std::string& name, const char* value) {
#ifdef _WIN32
  return SetEnvironmentVariableA(name.c_str(), value) != FALSE;
#else
  return value ? setenv(name.c_str(), value, 1) == 0 : unsetenv(name.c_str()) == 0;
#endif
}

TEST_F(EnvRefsTest, NamesOf32767CharactersOrMoreAreNotLookedUp) {
  struct Case {
    size_t nameLength;
    bool found;
  };
  const Case cases[] = {{100, true}, {32766, true}, {32767, false}, {40000, false}};
  for (const Case& c : cases) {
    const std::string name(c.nameLength, 'N');
    const std::string value = "long name " + std::to_string(c.nameLength);
    const bool set = SetLongVariable(name, value.c_str());
    if (!set && c.found) {
      ADD_FAILURE() << "the system does not take a name of " << c.nameLength << " characters";
      continue;
    }
    EXPECT_EQ(Expanded(("<%" + name + "%>").c_str()), c.found ? "<" + value + ">" : "<>")
        << "name of " << c.nameLength << " characters" << (set ? "" : " (not set: the system refused it)");
    if (set) SetLongVariable(name, nullptr);
  }
}

TEST_F(EnvRefsTest, HeapFailureGivesTheExpansionAnEmptyTextOrTheExpandedPrefix) {
  ScopedEnv x("SKT_X", "xx");
  ScopedEnv open("<Y Z", "yyy");
  ScopedEnv big("SKT_BIG", std::string(300, 'B'));
  ASSERT_TRUE(x.set() && open.set() && big.set());

  struct Case {
    std::string text;
    std::string expanded;
    // What a failed copy of each name leaves: the expansion up to that reference.
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {"a%SKT_X%b%<Y Z%c%SKT_UNDEFINED%d%SKT_BIG%e",  // the last value makes the output grow
       "axxbyyycd" + std::string(300, 'B') + "e",
       {"a", "axxb", "axxbyyyc", "axxbyyycd"}},
      {"%SKT_BIG%%SKT_BIG%" + std::string(600, 'z'),
       std::string(600, 'B') + std::string(600, 'z'),
       {std::string(300, 'B')}},
      {"no references at all", "no references at all", {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> allowed(c.prefixes.begin(), c.prefixes.end());
    allowed.insert("");
    allowed.insert(c.expanded);
    std::set<std::string> seen;
    int32_t liveBlocks = MemLiveBlocks();
    bool completed = false;
    ForEachHeapFault([&](HeapFault& fault) {
      const uint32_t n = fault.n();
      fault.Arm();
      char* result = ExpandEnvRefs(c.text.c_str());
      completed = !fault.Disarm();
      if (!result) {
        ADD_FAILURE() << "null result with fault at allocation " << n << ", text \"" << c.text.substr(0, 60) << "\"";
        return;
      }
      std::string text(result);
      MemFree(result);
      EXPECT_EQ(MemLiveBlocks(), liveBlocks) << "leak with fault at allocation " << n;
      EXPECT_TRUE(allowed.count(text)) << "fault at allocation " << n << " gave \"" << text.substr(0, 60) << "\"";
      if (completed) {
        EXPECT_EQ(text, c.expanded) << "no fault fired, yet the expansion differs";
      }
      seen.insert(text);
    }, 100);
    EXPECT_TRUE(completed) << "the expansion never completed";
    for (const std::string& prefix : c.prefixes) {
      EXPECT_TRUE(seen.count(prefix)) << "no fault gave the prefix \"" << prefix.substr(0, 60) << "\"";
    }
    EXPECT_TRUE(seen.count("")) << "no fault gave an empty text, text \"" << c.text.substr(0, 60) << "\"";
  }
}

TEST_F(EnvRefsTest, NullOnlyWhenNoEmptyTextCanBeAllocated) {
  MemFaultAfter(1, true);
  char* result = ExpandEnvRefs("%SKT_USER%");
  char* forNull = ExpandEnvRefs(nullptr);
  MemFaultAfter(0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(forNull, nullptr);
  if (result) MemFree(result);
  if (forNull) MemFree(forNull);
}

// The UTF-16 form: the same rules over UTF-16 units, values from the UTF-16 environment.
namespace {
using plugin_test::ScopedEnvW;
using plugin_test::Shown;
using plugin_test::Widened;

struct MemFreeDeleterW {
  void operator()(char16_t* block) const { MemFree(block); }
};
using HeapTextW = std::unique_ptr<char16_t, MemFreeDeleterW>;

std::u16string ExpandedW(const std::u16string& text) {
  HeapTextW result(ExpandEnvRefsW(text.c_str()));
  return result ? std::u16string(result.get()) : std::u16string(u"(null)");
}

class EnvRefsWTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    for (const ScopedEnvW* env : {&user_, &company_, &chinese_, &beyond_, &open_, &one_}) {
      ASSERT_TRUE(env->set()) << "could not define a test variable";
    }
  }

  ScopedEnvW user_{"SKT_USER", "Jane Doe"};
  ScopedEnvW company_{"SKT_CO", u8"Soci\u00e9t\u00e9 \u0141\u00f3d\u017a"};
  ScopedEnvW chinese_{"SKT_ZH", u8"\u4e2d\u6587"};
  ScopedEnvW beyond_{"SKT_EMOJI", u8"\U0001F600!"};
  ScopedEnvW open_{u8"<\u0141 Name", "open value"};
  ScopedEnvW one_{"Q", "q-value"};
};
}  // namespace

TEST(IsRefNameCharW, AsciiLettersDigitsAndUnderscoreOnly) {
  // Units whose low byte is a name character (U+0141, U+4E5F) must not pass for one.
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    char16_t c = static_cast<char16_t>(unit);
    bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    ASSERT_EQ(IsRefNameCharW(c), expected) << "unit 0x" << std::hex << unit;
  }
}

TEST(FindEnvRefW, FindsWhatTheNarrowFormFindsAndTakesOnlyAsciiNames) {
  // Every byte read as the unit of the same value gives the same reference.
  const char* narrow[] = {"%USERNAME%",   "a %B% c",        "%A%",          "x%Some_Name1%y", "%A%%B%",
                          "%<Some Name%", "a %<x.y-z%b% c", "%<\xe9t\xe9%", "%<%",            "50% off %USERNAME%",
                          "%A B%C%",      "a%b c%d%",       "%%A%B%",       "%%%A%",          "100%% sure",
                          "%%",           "%%A%",           "abc %def",     "%",              "%a<b%",
                          "%\xe9t\xe9%",  "%A\x80%",        "no reference"};
  for (const char* text : narrow) {
    uint32_t length = 12345, lengthW = 54321;
    int32_t offset = FindEnvRef(text, &length);
    EXPECT_EQ(FindEnvRefW(Widened(text).c_str(), &lengthW), offset) << "text \"" << text << "\"";
    EXPECT_EQ(lengthW, length) << "text \"" << text << "\"";
  }

  struct Case {
    std::u16string text;
    int32_t offset;
    uint32_t length;
  };
  const Case cases[] = {
      {u"%\u0141%", -1, 0},  // the low byte 0x41 is 'A', the unit is no name character
      {u"%A\u4E2D% %B%", 5, 3},
      {u"\u4E2D%SKT_ZH%\u6587", 1, 8},
      {u"%<\u0141 \u4E2D%", 0, 6},  // the open form takes any unit
      {u"%<\U0001F600%", 0, 5},      // a surrogate pair inside the open form
      {u"\U0001F600%X%", 2, 3},
  };
  for (const Case& c : cases) {
    uint32_t length = 12345;
    EXPECT_EQ(FindEnvRefW(c.text.c_str(), &length), c.offset) << "text \"" << Shown(c.text) << "\"";
    EXPECT_EQ(length, c.length) << "text \"" << Shown(c.text) << "\"";
  }
  uint32_t length = 77;
  EXPECT_EQ(FindEnvRefW(nullptr, &length), -1);
  EXPECT_EQ(FindEnvRefW(u"", &length), -1);
  EXPECT_EQ(length, 77u);
}

TEST(StrDupSizedW, CopiesUpToTheCapacityInUnits) {
  struct Case {
    const char16_t* text;
    int32_t capacity;
    const char16_t* copied;
    uint32_t size;
  };
  const Case cases[] = {
      {nullptr, -1, u"", 0}, {nullptr, 5, u"", 5},  {u"\u4E2D\u6587", -1, u"\u4E2D\u6587", 2},
      {u"hello", 0, u"", 0}, {u"hello", 3, u"hel", 3}, {u"hello", 10, u"hello", 10},
  };
  int32_t liveBlocks = MemLiveBlocks();
  for (const Case& c : cases) {
    HeapTextW block(StrDupSizedW(c.text, c.capacity));
    ASSERT_NE(block.get(), nullptr) << "capacity " << c.capacity;
    EXPECT_EQ(std::u16string(block.get()), c.copied) << "capacity " << c.capacity;
    EXPECT_EQ(block.get()[c.size], 0) << "capacity " << c.capacity << ": unit at the capacity";
    EXPECT_EQ(BlockSize(block.get()), 2 * (c.size + 1)) << "capacity " << c.capacity << ": block size";
  }
  EXPECT_EQ(MemLiveBlocks(), liveBlocks);
  MemFaultAfter(1);
  EXPECT_EQ(StrDupSizedW(u"hello", 10), nullptr);
  EXPECT_TRUE(MemFaultHit());
  EXPECT_EQ(MemLiveBlocks(), liveBlocks);
}

TEST_F(EnvRefsWTest, ReplacesReferencesByUtf16ValuesWhole) {
  struct Case {
    std::u16string text;
    std::u16string expanded;
    bool caseBlind = false;
  };
  const Case cases[] = {
      {u"", u""},
      {u"%SKT_USER% of %SKT_CO%", u"Jane Doe of Soci\u00e9t\u00e9 \u0141\u00f3d\u017a"},
      {u"[%SKT_ZH%]", u"[\u4E2D\u6587]"},
      {u"%SKT_EMOJI%%SKT_EMOJI%", u"\U0001F600!\U0001F600!"},
      {u"\u4E2D%SKT_UNDEFINED%\u6587", u"\u4E2D\u6587"},
      {u"%<\u0141 Name%", u"open value"},
      {u"%skt_zh%", u"\u4E2D\u6587", true},
      {u"%\u0141% %Q%", u"%\u0141% q-value"},  // a unit beyond ASCII drops the candidate, as a blank does
      {u"100%% \u4E2D", u"100%% \u4E2D"},
      {u"abc %\u4E2D", u"abc %\u4E2D"},
  };
  for (const Case& c : cases) {
#ifndef _WIN32
    if (c.caseBlind) continue;
#endif
    EXPECT_EQ(Shown(ExpandedW(c.text)), Shown(c.expanded)) << "text \"" << Shown(c.text) << "\"";
  }
  EXPECT_EQ(ExpandedW(std::u16string()), u"");
  HeapTextW forNull(ExpandEnvRefsW(nullptr));
  ASSERT_NE(forNull.get(), nullptr);
  EXPECT_EQ(forNull.get()[0], 0);
}

TEST_F(EnvRefsWTest, GrowsInUnitsAndGivesAnEmptyTextOrAPrefixOnHeapFailure) {
  ScopedEnvW big("SKT_BIG", std::string(300, 'B'));
  ASSERT_TRUE(big.set());
  const std::u16string text = u"\u4E2D%SKT_ZH%-%SKT_BIG%%SKT_BIG%" + std::u16string(600, u'z');
  const std::u16string expanded = u"\u4E2D\u4E2D\u6587-" + std::u16string(600, u'B') + std::u16string(600, u'z');
  const std::set<std::u16string> allowed = {u"", u"\u4E2D", u"\u4E2D\u4E2D\u6587-",
                                            u"\u4E2D\u4E2D\u6587-" + std::u16string(300, u'B'), expanded};
  std::set<std::u16string> seen;
  bool completed = false;
  ForEachHeapFault([&](HeapFault& fault) {
    const uint32_t n = fault.n();
    int32_t liveBlocks = MemLiveBlocks();
    fault.Arm();
    char16_t* result = ExpandEnvRefsW(text.c_str());
    completed = !fault.Disarm();
    ASSERT_NE(result, nullptr) << "fault at allocation " << n;
    std::u16string got(result);
    MemFree(result);
    EXPECT_EQ(MemLiveBlocks(), liveBlocks) << "leak with fault at allocation " << n;
    EXPECT_TRUE(allowed.count(got)) << "fault at allocation " << n << " gave " << got.size() << " units";
    if (completed) {
      EXPECT_EQ(got, expanded);
    }
    seen.insert(got);
  }, 50);
  EXPECT_TRUE(completed);
  EXPECT_EQ(seen, allowed) << "not every failure point was reached";
}
