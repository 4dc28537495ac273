// Windows FIELD on invented version records, in both widths, through the exported form.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/str.h"
#include "info/info_sheet.h"
#include "leak_check.h"
#include "plugin/operations.h"
#include "plugin/windows_facts.h"
#include "plugin/stack_support.h"
#include "plugin/test_support.h"
#include "code_page_fake.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;
using plugin_test::Shown;

namespace {

CAWinVersionInfo Win7Sp1() {
  CAWinVersionInfo info = {};
  info.platform.isNT = info.platform.hasWideApi = 1;
  info.platform.isWow64 = 1;
  info.isUefi = 0;
  info.isWinPE = 0;
  info.major = 6;
  info.minor = 1;
  info.build = 7601;
  info.spMajor = 1;
  info.comctlMajor = 6;
  info.comctlMinor = 16;
  info.kind = kWin7;
  const char16_t name[] = u"Windows 7 Service Pack 1";
  memcpy(info.name, name, sizeof name);
  strcpy(info.servicePackText, "Service Pack 1");
  return info;
}

CWPluginSources SourcesOf(const CAWindowsFacts& facts) {
  CWPluginSources sources = {};
  sources.windows = &facts;
  return sources;
}

// Runs Windows FIELD over a sentinel and gives the stack afterwards (narrow texts as bytes).
template <typename Char>
std::vector<std::basic_string<Char>> RunWindows(const CAWindowsFacts& facts, const std::basic_string<Char>& field,
                                                bool* error) {
  return plugin_test::RunOnce<Char>(OpWindows, SourcesOf(facts), {field}, error);
}

template <typename Char>
class WindowsOperation : public LeakCheckTest {};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(WindowsOperation, Widths);
}  // namespace

TYPED_TEST(WindowsOperation, EveryFieldIsPushedAboveTheSentinel) {
  typedef TypeParam Char;
  CAWinVersionInfo info = Win7Sp1();
  CAWindowsFacts facts = {&info, false};
  const struct {
    const char* field;
    const char* value;
  } cases[] = {
      {"name", "Windows 7 Service Pack 1"},
      {"major", "6"},
      {"minor", "1"},
      {"build", "7601"},
      {"service_pack", "Service Pack 1"},
      {"service_pack_major", "1"},
      {"kind", "7"},
      {"nt", "1"},
      {"win9x", "0"},
      {"server", "0"},
      {"wow64", "1"},
      {"uefi", "0"},
      {"winpe", "0"},
      {"comctl_major", "6"},
      {"comctl_minor", "16"},
  };
  for (const auto& c : cases) {
    bool error = true;
    auto stack = RunWindows<Char>(facts, T<Char>(c.field), &error);
    ASSERT_EQ(stack.size(), 2u) << c.field;
    EXPECT_EQ(stack[0], T<Char>(c.value)) << c.field;
    EXPECT_EQ(stack[1], T<Char>("sentinel")) << c.field;
    EXPECT_FALSE(error) << c.field;
  }
}

// The running system's facts never change, so their section is filled once and kept for the load:
// with one heap block refused at each place in turn, every call answers or fails whole, and the
// calls after it, with the heap working, answer in full: a section that lost a value is never kept.
TYPED_TEST(WindowsOperation, AKeptSectionIsNeverOneThatLostAValue) {
  typedef TypeParam Char;
  CAWinVersionInfo info = Win7Sp1();
  const CAWindowsFacts facts = {&info, true};
  const std::vector<plugin_test::FieldAnswer> calls = {
      {"name", "Windows 7 Service Pack 1"}, {"service_pack", "Service Pack 1"}, {"build", "7601"}};
  const uint32_t runs = plugin_test::AskFieldsUnderHeapFaults<Char>(OpWindows, SourcesOf(facts), calls);
  EXPECT_GT(runs, 1u);
}

namespace {
// A record that builds its parts when a reader asks for them, as the running system's does: until
// then their fields are 0. Every request is noted.
struct RecordOfParts {
  static CAWinVersionInfo& Record() {
    static CAWinVersionInfo record;
    return record;
  }
  static std::vector<uint32_t>& Asked() {
    static std::vector<uint32_t> asked;
    return asked;
  }
  static void Start() {
    Record() = Win7Sp1();
    Record().isUefi = Record().isWinPE = 0;
    Record().comctlMajor = Record().comctlMinor = 0;
    Record().isOs64Bit = 0, Record().nativeArch = kArchUnknown;
    Asked().clear();
  }
  static const CAWinVersionInfo& With(uint32_t parts) {
    Asked().push_back(parts);
    if (parts & kWinVersionBootEnv) Record().isUefi = Record().isWinPE = 1;
    if (parts & kWinVersionComctl) Record().comctlMajor = 6, Record().comctlMinor = 16;
    if (parts & kWinVersionArch) Record().isOs64Bit = 1, Record().nativeArch = kArchX64;
    return Record();
  }
};
}  // namespace

// The section of a record that builds its parts on demand asks only for the parts the field needs,
// and is kept for the load with the parts it has, filled again when a field needs one more.
TYPED_TEST(WindowsOperation, AFieldAsksTheRecordOnlyForThePartItNeeds) {
  typedef TypeParam Char;
  const uint32_t kBootAndComctl = kWinVersionBootEnv | kWinVersionComctl;
  RecordOfParts::Start();
  const CAWindowsFacts facts = {&RecordOfParts::Record(), true, RecordOfParts::With};
  const struct {
    const char* field;
    const char* value;
    std::vector<uint32_t> asked;  // every request so far
  } calls[] = {
      {"major", "6", {0}},
      {"name", "Windows 7 Service Pack 1", {0}},
      {"uefi", "1", {0, kWinVersionBootEnv}},
      {"build", "7601", {0, kWinVersionBootEnv}},
      {"winpe", "1", {0, kWinVersionBootEnv}},
      {"comctl_major", "6", {0, kWinVersionBootEnv, kBootAndComctl}},
      {"comctl_minor", "16", {0, kWinVersionBootEnv, kBootAndComctl}},
      {"uefi", "1", {0, kWinVersionBootEnv, kBootAndComctl}},
      {"native_arch", "x64", {0, kWinVersionBootEnv, kBootAndComctl, kWinVersionWhole}},
      {"os_64bit", "1", {0, kWinVersionBootEnv, kBootAndComctl, kWinVersionWhole}},
  };
  {
    plugin_test::SnapshotScript<Char> script;
    script.sources = SourcesOf(facts);
    for (const auto& c : calls) {
      SCOPED_TRACE(c.field);
      bool error = true;
      script.installer.Push(T<Char>(c.field));
      EXPECT_EQ(script.Result(OpWindows, &error), T<Char>(c.value));
      EXPECT_FALSE(error);
      EXPECT_EQ(RecordOfParts::Asked(), c.asked);
    }
  }
  // A load whose first field is one of a part asks for that part alone.
  RecordOfParts::Start();
  plugin_test::SnapshotScript<Char> script;
  script.sources = SourcesOf(facts);
  bool error = true;
  script.installer.Push(T<Char>("comctl_minor"));
  EXPECT_EQ(script.Result(OpWindows, &error), T<Char>("16"));
  EXPECT_EQ(RecordOfParts::Asked(), std::vector<uint32_t>{kWinVersionComctl});
  script.installer.Push(T<Char>("nosuchfield"));
  script.Result(OpWindows, &error);
  EXPECT_TRUE(error);
  EXPECT_EQ(RecordOfParts::Asked(), std::vector<uint32_t>{kWinVersionComctl}) << "an unknown field asks nothing";
}

namespace {
// A record whose parts take their fields from a whole record when a reader asks for them, as the
// running system's record builds them (0 until then). Every request is noted.
struct LazyRecord {
  CAWinVersionInfo whole, live;
  std::vector<uint32_t> asked;
  explicit LazyRecord(const CAWinVersionInfo& from) : whole(from), live(from) {
    live.isUefi = live.isWinPE = 0;
    live.comctlMajor = live.comctlMinor = 0;
    live.isOs64Bit = 0, live.nativeArch = kArchUnknown;
    Current() = this;
  }
  ~LazyRecord() { Current() = nullptr; }
  static LazyRecord*& Current() {
    static LazyRecord* record;
    return record;
  }
  static const CAWinVersionInfo& With(uint32_t parts) {
    LazyRecord& r = *Current();
    r.asked.push_back(parts);
    if (parts & kWinVersionBootEnv) r.live.isUefi = r.whole.isUefi, r.live.isWinPE = r.whole.isWinPE;
    if (parts & kWinVersionComctl) r.live.comctlMajor = r.whole.comctlMajor, r.live.comctlMinor = r.whole.comctlMinor;
    if (parts & kWinVersionArch) r.live.isOs64Bit = r.whole.isOs64Bit, r.live.nativeArch = r.whole.nativeArch;
    return r.live;
  }
};

// Records whose part fields differ from each other and from 0 where the family allows.
CAWinVersionInfo UefiWin10() {
  CAWinVersionInfo info = Win7Sp1();
  info.isUefi = 1;
  info.comctlMajor = 5, info.comctlMinor = 82;
  info.isOs64Bit = 1, info.nativeArch = kArchX64;
  return info;
}
CAWinVersionInfo Win98() {
  CAWinVersionInfo info = {};
  info.is9x = 1;
  info.major = 4, info.minor = 10, info.build = 2222;
  info.win9xKind = kWin98;
  info.comctlMajor = 4, info.comctlMinor = 72;
  const char16_t name[] = u"Windows 98 Build 2222";
  memcpy(info.name, name, sizeof name);
  return info;
}
CAWinVersionInfo Nt4Sp6() {
  CAWinVersionInfo info = {};
  info.platform.isNT = info.platform.hasWideApi = 1;
  info.isWinPE = 1;  // comctl32 without DllGetVersion: no version
  info.major = 4, info.build = 1381, info.spMajor = 6;
  info.kind = kWinNT4;
  const char16_t name[] = u"Windows NT 4.0 Workstation Build 1381, Service Pack 6a";
  memcpy(info.name, name, sizeof name);
  strcpy(info.servicePackText, "Service Pack 6a");
  return info;
}

// The part of the record a field's value needs built.
uint32_t PartOf(const std::string& field) {
  if (field == "uefi" || field == "winpe") return kWinVersionBootEnv;
  if (field == "comctl_major" || field == "comctl_minor") return kWinVersionComctl;
  if (field == "os_64bit" || field == "native_arch") return kWinVersionArch;
  return 0;
}

// The fields of the section and a name it does not have.
std::vector<std::string> FieldsAndAStranger() {
  std::vector<std::string> fields;
  const CAInfoSectionDef& section = InfoSectionDef(kInfoWindows);
  for (uint32_t f = 0; f < section.fieldCount; ++f) fields.push_back(section.fields[f].name);
  fields.push_back("nosuchfield");
  return fields;
}
}  // namespace

// On a record that builds its parts on demand, constant or not: the fields in every order of two,
// every field in one load in several orders and the same orders spread over three loads, each
// answer as the whole record gives it. A load asks the record again only when a field needs a part
// its sheet lacks (facts that can change: for each call, with the field's part alone), and an
// unknown field asks nothing.
TYPED_TEST(WindowsOperation, EveryOrderOfFieldsAnswersAsTheWholeRecord) {
  typedef TypeParam Char;
  const std::vector<std::string> fields = FieldsAndAStranger();
  const struct {
    const char* what;
    CAWinVersionInfo record;
  } records[] = {{"UEFI Windows 10", UefiWin10()}, {"Windows 98", Win98()}, {"NT 4.0", Nt4Sp6()}};
  std::vector<std::vector<std::string>> orders;
  for (const std::string& a : fields)
    for (const std::string& b : fields) orders.push_back({a, b});
  std::vector<std::string> shuffled = fields;
  orders.push_back(shuffled);
  std::reverse(shuffled.begin(), shuffled.end());
  orders.push_back(shuffled);
  std::mt19937 random(35);
  for (int i = 0; i < 12; ++i) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    orders.push_back(shuffled);
  }
  const size_t pairs = fields.size() * fields.size();

  for (const auto& r : records) {
    // What the whole record answers, each field on its own.
    std::vector<std::basic_string<Char>> expected;
    std::vector<bool> fails;
    for (const std::string& field : fields) {
      const CAWinVersionInfo whole = r.record;
      const CAWindowsFacts facts = {&whole, false};
      bool error = false;
      expected.push_back(RunWindows<Char>(facts, T<Char>(field), &error)[0]);
      fails.push_back(error);
    }
    EXPECT_EQ(std::count(fails.begin(), fails.end(), true), 1) << "only the stranger fails";
    for (bool constant : {true, false}) {
      for (size_t o = 0; o < orders.size(); ++o) {
        const std::vector<std::string>& order = orders[o];
        // The pairs in one load each; the longer orders in one load, then in three.
        for (size_t loads : {size_t(1), size_t(3)}) {
          if (loads == 3 && o < pairs) continue;
          LazyRecord lazy(r.record);
          const CAWindowsFacts facts = {&lazy.live, constant, LazyRecord::With};
          size_t at = 0;
          for (size_t load = 0; load < loads; ++load) {
            plugin_test::SnapshotScript<Char> script;
            script.sources = SourcesOf(facts);
            lazy.asked.clear();
            std::vector<uint32_t> asked;  // what the load should have asked so far
            uint32_t shown = 0;
            bool filled = false;
            for (size_t end = (load + 1) * order.size() / loads; at < end; ++at) {
              const std::string& field = order[at];
              const size_t f = std::find(fields.begin(), fields.end(), field) - fields.begin();
              SCOPED_TRACE(std::string(r.what) + (constant ? ", constant" : ", changing") + ", order " +
                           std::to_string(o) + ", load " + std::to_string(load) + ": " + field);
              bool error = !fails[f];
              script.installer.Push(T<Char>(field));
              EXPECT_EQ(script.Result(OpWindows, &error), expected[f]);
              EXPECT_EQ(error, fails[f]);
              if (fails[f]) {
              } else if (!constant) {
                asked.push_back(PartOf(field));
              } else if (!filled || (shown & PartOf(field)) != PartOf(field)) {
                shown |= PartOf(field);
                filled = true;
                asked.push_back(shown);
              }
              ASSERT_EQ(lazy.asked, asked);
            }
          }
        }
      }
    }
  }
}

// A heap failure while the kept sheet is filled again for a part more: the call fails whole or
// answers in full, and the calls after it answer in full with every part they ask for.
TYPED_TEST(WindowsOperation, AHeapFailureInARefillForAPartMoreOnlyFails) {
  typedef TypeParam Char;
  LazyRecord lazy(UefiWin10());
  const CAWindowsFacts facts = {&lazy.live, true, LazyRecord::With};
  const std::vector<plugin_test::FieldAnswer> calls = {
      {"major", "6"},         {"uefi", "1"},         {"name", "Windows 7 Service Pack 1"},
      {"comctl_minor", "82"}, {"winpe", "0"},        {"service_pack", "Service Pack 1"},
      {"comctl_major", "5"},  {"native_arch", "x64"}, {"uefi", "1"}};
  const uint32_t runs = plugin_test::AskFieldsUnderHeapFaults<Char>(OpWindows, SourcesOf(facts), calls);
  EXPECT_GT(runs, 3u);
}

TYPED_TEST(WindowsOperation, UnknownValuesAreEmptyWithoutError) {
  typedef TypeParam Char;
  CAWinVersionInfo info = {};  // nothing could be learnt
  CAWindowsFacts facts = {&info, false};
  for (const char* field : {"name", "major", "minor", "build", "service_pack", "service_pack_major", "comctl_major",
                            "comctl_minor"}) {
    bool error = true;
    auto stack = RunWindows<Char>(facts, T<Char>(field), &error);
    ASSERT_EQ(stack.size(), 2u) << field;
    EXPECT_EQ(stack[0], T<Char>("")) << field;
    EXPECT_FALSE(error) << field;
  }
  // A known major with build 0: the build alone is unknown.
  info.major = 5;
  bool error = true;
  EXPECT_EQ(RunWindows<Char>(facts, T<Char>("build"), &error)[0], T<Char>(""));
  EXPECT_EQ(RunWindows<Char>(facts, T<Char>("service_pack_major"), &error)[0], T<Char>("0"));
  EXPECT_FALSE(error);
}

TYPED_TEST(WindowsOperation, BadFieldsSetTheErrorFlagAndPushAnEmptyText) {
  typedef TypeParam Char;
  CAWinVersionInfo info = Win7Sp1();
  CAWindowsFacts facts = {&info, false};
  const std::string fields[] = {"", "Name", "name ", " name", "nam", "names", "windows.name", "n\xe4me",
                                std::string(100, 'n')};
  for (const std::string& field : fields) {
    bool error = false;
    auto stack = RunWindows<Char>(facts, T<Char>(field), &error);
    ASSERT_EQ(stack.size(), 2u) << field;
    EXPECT_EQ(stack[0], T<Char>("")) << field;
    EXPECT_EQ(stack[1], T<Char>("sentinel")) << field;
    EXPECT_TRUE(error) << field;
  }
}

TEST(WindowsOperationText, NamesBeyondTheAnsiCodePageReachEachWidth) {
  CAWinVersionInfo info = Win7Sp1();
  const char16_t name[] = u"Windows \u00e9\u4e2d \U0001F600";
  memcpy(info.name, name, sizeof name);
  CAWindowsFacts facts = {&info, false};
  bool error = true;
  auto wide = RunWindows<char16_t>(facts, u"name", &error);
  EXPECT_EQ(wide[0], name) << Shown(wide[0]);
  EXPECT_FALSE(error);
  // The ANSI installer (code page 1252 in the test prefix) gets what the code page has.
  auto narrow = RunWindows<char>(facts, "name", &error);
  EXPECT_EQ(narrow[0].substr(0, 9), "Windows \xe9");
  EXPECT_EQ(narrow[0].find_first_of("\xe9?"), 8u);
  EXPECT_EQ(narrow[0].find('?'), 9u) << "characters outside the code page become '?'";
  EXPECT_FALSE(error);
}

TEST(WindowsOperationText, TheRunningSystemAnswersEveryField) {
  const CAWindowsFacts& facts = RunningWindowsFacts();
  ASSERT_NE(facts.info, nullptr);
  bool error = true;
  auto stack = RunWindows<char16_t>(facts, u"name", &error);
  EXPECT_EQ(stack[0], std::u16string(facts.info->name));
  EXPECT_FALSE(stack[0].empty());
  stack = RunWindows<char16_t>(facts, u"nt", &error);
  EXPECT_EQ(stack[0], u"1");
  EXPECT_FALSE(error);
  EXPECT_EQ(facts.info->comctlMajor, 0u) << "a field of the record's own loaded comctl32";
  stack = RunWindows<char16_t>(facts, u"comctl_minor", &error);
  EXPECT_NE(facts.info->comctlMajor, 0u);
  EXPECT_EQ(stack[0], std::u16string(T<char16_t>(std::to_string(facts.info->comctlMinor))));
  // The process-wide record itself, whose service-pack text the operation gives as it is.
  EXPECT_EQ(facts.info, &GetWinVersionInfo());
  char16_t servicePack[kServicePackTextSize];
  if (ConvToWide(facts.info->servicePackText, -1, servicePack, kServicePackTextSize, kCodecAnsi) <= 0)
    servicePack[0] = 0;
  stack = RunWindows<char16_t>(facts, u"service_pack", &error);
  EXPECT_EQ(stack[0], std::u16string(servicePack));
  EXPECT_FALSE(error);
}

TYPED_TEST(WindowsOperation, FactsOfEveryKindReachTheStackAndAHeapFailureOnlyFails) {
  typedef TypeParam Char;
  const std::u16string longWide(600, u'w');  // beyond the texts converted on the machine stack
  const std::string longNarrow(600, 'w');
  const struct {
    const char* what;
    CAFact fact;
    std::string pushed;
  } cases[] = {
      {"absent", FactAbsent(), ""},
      {"number", FactNumber(18446744073709551615ull), "18446744073709551615"},
      {"zero", FactNumber(0), "0"},
      {"true", FactBool(true), "1"},
      {"UTF-8", FactUtf8("caf\xc3\xa9 ok", 5), "caf\xe9"},  // a length cuts the text
      {"ANSI", FactAnsi("caf\xe9", -1), "caf\xe9"},
      {"empty UTF-8", FactUtf8("", -1), ""},
      {"long UTF-16", FactWide(longWide.c_str(), -1), longNarrow},
      {"long UTF-8", FactUtf8(longNarrow.c_str(), -1), longNarrow},
  };
  for (const auto& c : cases) {
    FakeStackInstaller<Char> installer;
    installer.Push(T<Char>("sentinel"));
    installer.Enter();
    ASSERT_TRUE(CTStackOps<Char>::PushFact(c.fact)) << c.what;
    EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>(c.pushed), T<Char>("sentinel")}))
        << c.what;
  }
  // A heap failure in a conversion pushes nothing; the operation then fails as for a bad argument.
  std::string longAccented;
  for (int i = 0; i < 600; ++i) longAccented += "\xc3\xa9";
  for (const CAFact& fact : {FactWide(longWide.c_str(), -1), FactUtf8(longAccented.c_str(), -1)}) {
    FakeStackInstaller<Char> installer;
    installer.Push(T<Char>("sentinel"));
    installer.Enter();
    MemFaultAfter(1, true);
    bool pushed = CTStackOps<Char>::PushFact(fact);
    MemFaultAfter(0);
    if (!pushed) {
      EXPECT_EQ(installer.Entries().size(), 1u);
      CTStackOps<Char>::Fail();
      EXPECT_TRUE(installer.error());
      EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>(""), T<Char>("sentinel")}));
    } else {
      EXPECT_EQ(sizeof(Char), 2u) << "only a Unicode installer takes a UTF-16 text without a copy";
    }
  }
  // ASCII text goes into the entry as it is, with no block of the library's heap, however long.
  FakeStackInstaller<Char> installer;
  installer.Enter();
  MemFaultAfter(1, true);
  EXPECT_TRUE(CTStackOps<Char>::PushFact(FactUtf8(longNarrow.c_str(), -1)));
  MemFaultAfter(0);
  EXPECT_EQ(installer.Entries(), (std::vector<std::basic_string<Char>>{T<Char>(longNarrow)}));
}

// An ANSI installer on a system whose ANSI code page is UTF-8 or double-byte (the code-page seam
// with Windows' recorded answers): every text fact reaches it in that code page, cut at the string
// size between whole characters; arguments popped are cut the same way.
TEST(WindowsOperationText, AnsiInstallersOnUtf8AndDoubleByteCodePages) {
  std::u16string longJapanese;
  for (int i = 0; i < 600; ++i) longJapanese += u"\u65e5";  // beyond the texts converted on the machine stack
  struct Case {
    const char* what;
    uint32_t codePage;
    int32_t size;
    CAFact fact;
    std::string pushed;
  } cases[] = {
      {"UTF-8, UTF-16 fact", 65001, 1024, FactWide(u"\u0141\u00f3d\u017a \u65e5", -1), "\xc5\x81\xc3\xb3" "d\xc5\xba \xe6\x97\xa5"},
      {"UTF-8, UTF-8 fact", 65001, 1024, FactUtf8("\xc5\x81\xc3\xb3" "d\xc5\xba", -1), "\xc5\x81\xc3\xb3" "d\xc5\xba"},
      {"UTF-8, cut", 65001, 6, FactWide(u"ab\u65e5\u672c", -1), "ab\xe6\x97\xa5"},
      {"UTF-8, long", 65001, 1024, FactWide(longJapanese.c_str(), -1), std::string()},
      {"Shift-JIS", 932, 1024, FactWide(u"\u65e5\u672c\u8a9e \u0141", -1), "\x93\xfa\x96\x7b\x8c\xea ?"},
      {"Shift-JIS, cut", 932, 6, FactWide(u"ab\u65e5\u672c\u8a9e", -1), "ab\x93\xfa"},
      {"Big5, cut", 950, 4, FactWide(u"a\u4e2d\u6587", -1), "a\xa4\xa4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCodePageSystem system;
    system.ansi = system.oem = c.codePage;
    ScopedCodePageSystem scope(system);
    FakeStackInstaller<char> installer(c.size);
    installer.Enter();
    ASSERT_TRUE(CTStackOps<char>::PushFact(c.fact));
    std::string pushed = installer.Entries()[0];
    if (c.pushed.empty()) {
      // 341 whole characters of three bytes fill 1023 bytes.
      EXPECT_EQ(pushed.size(), 1023u);
      EXPECT_EQ(pushed.substr(0, 6), "\xe6\x97\xa5\xe6\x97\xa5");
    } else {
      EXPECT_EQ(pushed, c.pushed);
    }
    EXPECT_EQ(system.refused, 0) << "a conversion the system refuses";
  }

  // A popped argument cut to its buffer keeps whole characters too.
  FakeCodePageSystem sjis;
  sjis.ansi = 932;
  ScopedCodePageSystem scope(sjis);
  FakeStackInstaller<char> installer;
  installer.Push("ab\x93\xfa");
  installer.Enter();
  char argument[4] = "###";
  ASSERT_TRUE(CTPluginStack<char>::Pop(argument, sizeof argument));
  EXPECT_STREQ(argument, "ab");
}
