// The machine description's decisions on recorded facts: the description line, the identity texts
// and their loading once, the texts of GetIdentityText, and the ROM stamp from stand-in areas.
#include "machine/system_info.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/str.h"
#include "leak_check.h"

namespace {
// The text of a field: up to its terminator, at most limit units.
std::u16string Field(const char16_t* text, size_t limit = kIdentitySize) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return std::u16string(text, n);
}

// Checks the machine description on made-up facts: first the free functions that compose and tidy
// texts, then the lazy getters of CVSystemInfoImp. StandInInfo replaces the two platform steps,
// LoadIdentityStrings and ReadFirmwareArea, with canned data and counts their calls, which lets
// the tests prove that a source is used at most once per object. Identity texts live in a block of
// kIdentityCount fields of kIdentitySize bytes; they are loaded raw, cleaned on first use and then
// joined by GetIdentityText. The ROM stamp follows a separate path with its own "tried" flag.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// Parts are left out when unknown: a count of 0 drops the "n x" prefix, and a speed or memory of 0
// drops its part. A null, empty or all-space name becomes "x86". Leading spaces are skipped, but a
// leading tab and inner or trailing spaces are kept.
TEST(ComposeDescription, JoinsCountNameSpeedAndMemory) {
  const uint64_t kMiB = 1 << 20;
  struct Case {
    uint32_t count;
    const char* name;
    uint32_t speed;
    uint64_t memory;
    const char* expected;
  };
  // Memory is cut down to whole MiB: 2^30 - 1 bytes give 1023, and 2^20 - 1 bytes still print as 0
  // MB, since only exactly 0 bytes omits the part. The last case pins signed 32-bit printing: 2^51
  // / 2^20 = 2^31 shows as -2147483648.
  const Case cases[] = {
      {4, "Example Processor 3.40GHz", 3408, 16303 * kMiB, "4 x Example Processor 3.40GHz, 3408 MHz, 16303 MB RAM"},
      {4, "   Example  Processor ", 3408, 0, "4 x Example  Processor , 3408 MHz"},
      {2, nullptr, 0, 4096 * kMiB, "2 x x86, 4096 MB RAM"},
      {2, "", 0, 4096 * kMiB, "2 x x86, 4096 MB RAM"},
      {2, "    ", 0, 0, "2 x x86"},
      {1, "\tTabbed", 0, 0, "1 x \tTabbed"},
      {0, "GenuineIntel", 100, 0, "GenuineIntel, 100 MHz"},
      {8, "P", 0, 1ULL << 34, "8 x P, 16384 MB RAM"},
      {8, "P", 0, (1ULL << 30) - 1, "8 x P, 1023 MB RAM"},
      {8, "P", 0, kMiB - 1, "8 x P, 0 MB RAM"},
      {8, "P", 0x80000000u, 1ULL << 51, "8 x P, -2147483648 MHz, -2147483648 MB RAM"},
  };
  for (const Case& c : cases) {
    char text[kDescriptionBufferSize];
    // Filled with a visible character so that a missing terminator would show up in the
    // comparison.
    memset(text, '#', sizeof(text));
    ComposeDescription(text, c.count, c.name, c.speed, c.memory);
    EXPECT_STREQ(text, c.expected);
  }
}

// A processor name that fills the buffer: the numbers are cut or left out, the text stays terminated.
TEST(ComposeDescription, LongNamesAreCutAndTerminated) {
  for (size_t nameLength : {230u, 240u, 245u, 249u, 250u, 251u, 252u, 254u, 255u, 256u, 400u}) {
    SCOPED_TRACE(nameLength);
    const std::string name(nameLength, 'N');
    std::string full = "4 x " + name + ", 3408 MHz, 16384 MB RAM";
    // The eight extra bytes are a guard zone behind the size the function may use.
    char text[kDescriptionBufferSize + 8];
    memset(text, '#', sizeof(text));
    ComposeDescription(text, 4, name.c_str(), 3408, 1ULL << 34);
    // Wherever the buffer ends, in the name, the speed or the memory, the result must be a plain
    // prefix of the uncut line, one character shorter than the buffer.
    EXPECT_EQ(std::string(text), full.substr(0, kDescriptionBufferSize - 1));
    EXPECT_EQ(text[kDescriptionBufferSize], '#') << "nothing written past the buffer";
  }
}

TEST(BuildDescription, WidensTheLineIntoTheField) {
  CVSystemInfoImp info;
  info.processorCount = 2;
  info.totalMemory = 3ULL << 30;
  // Each byte is widened by value, so 0xE9 becomes U+00E9; it is not read as UTF-8. The memory of
  // 3 * 2^30 bytes shows as 3072 MB.
  info.BuildDescription(" Caf\xE9 CPU", 2000);
  EXPECT_EQ(std::u16string(info.GetDescription()), u"2 x Caf\u00E9 CPU, 2000 MHz, 3072 MB RAM");
  const std::string longName(300, 'x');
  info.BuildDescription(longName.c_str(), 2000);
  // The second call replaces the first line and is cut to 255 characters plus the terminator.
  EXPECT_EQ(StrLenW(info.GetDescription()), 255);
}

TEST(CollapseBlanks, DropsOuterBlanksAndShortensInnerRuns) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"", u""},
      {u"   ", u""},
      {u"\t \t", u""},
      {u"  Acme  Corp.  ", u"Acme Corp."},
      {u"A \t B", u"A B"},
      {u"A\t  B", u"A\tB"},
      {u"To Be Filled By O.E.M.", u"To Be Filled By O.E.M."},
      {u" x", u"x"},
      {u"x ", u"x"},
      {u"a\nb", u"a\nb"},
      {u"\u3000\u4E2D  \U0001F600 ", u"\u3000\u4E2D \U0001F600"},  // an ideographic space is no blank
  };
  for (const Case& c : cases) {
    char16_t field[kIdentitySize] = {};
    c.text.copy(field, c.text.size());
    CollapseBlanks(field);
    EXPECT_EQ(Field(field), c.expected) << "from '" << Narrow(c.text.c_str()) << "'";
  }
}

TEST(CollapseBlanks, ExaminesOnlyTheFieldAndTerminatesInsideIt) {
  char16_t fields[2][kIdentitySize];
  auto fill = [&fields] { std::fill(&fields[0][0], &fields[0][0] + 2 * kIdentitySize, u'A'); };
  fill();  // no terminator in the first field
  CollapseBlanks(fields[0]);
  EXPECT_EQ(Field(fields[0]).size(), kIdentitySize - 1);
  EXPECT_EQ(fields[1][0], u'A') << "nothing written past the field";

  fill();
  fields[0][126] = ' ';  // the cut leaves a blank at the end, which goes too
  CollapseBlanks(fields[0]);
  EXPECT_EQ(Field(fields[0]).size(), 126u);
  fill();
  fields[0][0] = ' ';
  fields[0][1] = ' ';
  CollapseBlanks(fields[0]);
  EXPECT_EQ(Field(fields[0]).size(), 126u) << "two leading blanks dropped from 128 units";
}

TEST(UuidToUpper, UpperCasesAsciiOnly) {
  char16_t field[kIdentitySize] = u"3d1219c7-c4c5-404a-aa1f-6d2a48adfda4 \u00E9\uFF41";
  UuidToUpper(field);
  EXPECT_EQ(Field(field), u"3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4 \u00E9\uFF41");
}

TEST(CimDateToText, RewritesAsMonthDayYear) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"20190523000000.000000+000", u"05/23/2019"},
      {u"20120608000000.000000+000", u"06/08/2012"},
      {u"20190523000000", u"05/23/2019"},
      {u"2019052300000", u""},
      {u"2019", u""},
      {u"", u""},
      {u"abcdefghijklmn", u"ef/gh/abcd"},
  };
  for (const Case& c : cases) {
    char16_t field[kIdentitySize] = {};
    c.text.copy(field, c.text.size());
    CimDateToText(field);
    EXPECT_EQ(Field(field), c.expected) << "from '" << Narrow(c.text.c_str()) << "'";
  }
}

// Recorded answers of WMI, by class and property; a missing entry is a failed query.
struct Recorded {
  std::vector<std::vector<std::u16string>> answers;  // class, property, text
  std::vector<std::string> asked;
};
std::u16string Wide(const char* text) { return std::u16string(text, text + strlen(text)); }
bool RecordedQuery(void* context, const char* className, const char* property, char16_t* text, uint32_t size) {
  Recorded& r = *static_cast<Recorded*>(context);
  r.asked.push_back(std::string(className) + "." + property);
  EXPECT_EQ(size, kIdentitySize);
  EXPECT_EQ(text[0], 0) << "the text is empty before the query";
  for (const auto& a : r.answers)
    if (a[0] == Wide(className) && a[1] == Wide(property)) {
      StrCopyW(text, a[2].c_str(), static_cast<int32_t>(size));
      return true;
    }
  StrCopyW(text, u"junk of a failed query", static_cast<int32_t>(size));
  return false;
}

TEST(FillIdentityTexts, QueriesInOrderAndRewritesUuidAndDate) {
  Recorded r;
  r.answers = {{u"Win32_ComputerSystemProduct", u"UUID", u"3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"},
               {u"Win32_BaseBoard", u"Manufacturer", u"\u682A\u5F0F\u4F1A\u793E Acme \U0001F600"},
               {u"Win32_BaseBoard", u"SerialNumber", u"None"},
               {u"Win32_BIOS", u"SMBIOSBIOSVersion", u"1.2"},
               {u"Win32_BIOS", u"ReleaseDate", u"20190523000000.000000+000"}};
  char16_t identity[kIdentityCount][kIdentitySize];
  std::fill(&identity[0][0], &identity[0][0] + kIdentityCount * kIdentitySize, u'x');
  FillIdentityTexts(identity, RecordedQuery, &r);
  const std::vector<std::string> order = {
      "Win32_ComputerSystemProduct.UUID", "Win32_BaseBoard.Manufacturer", "Win32_BaseBoard.Product",
      "Win32_BaseBoard.Version",          "Win32_BaseBoard.SerialNumber", "Win32_BIOS.Manufacturer",
      "Win32_BIOS.SMBIOSBIOSVersion",     "Win32_BIOS.ReleaseDate"};
  EXPECT_EQ(r.asked, order);
  const char16_t* expected[kIdentityCount] = {u"3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4",
                                              u"\u682A\u5F0F\u4F1A\u793E Acme \U0001F600",
                                              u"",
                                              u"",
                                              u"None",
                                              u"",
                                              u"1.2",
                                              u"05/23/2019"};
  for (uint32_t i = 0; i < kIdentityCount; ++i) EXPECT_EQ(Field(identity[i]), expected[i]) << "text " << i;
}

// A description whose platform steps are stand-ins: recorded identity texts and firmware areas.
class StandInInfo : public CVSystemInfoImp {
 public:
  std::vector<std::u16string> texts;  // what LoadIdentityStrings writes; empty: the load fails
  std::vector<uint8_t> area;       // the firmware area; its size is what ReadFirmwareArea reports
  int loads = 0, reads = 0;

  bool LoadIdentityStrings() override {
    ++loads;
    if (texts.empty()) return false;
    for (uint32_t i = 0; i < kIdentityCount; ++i) StrCopyW(identity[i], texts[i].c_str(), kIdentitySize);
    return true;
  }
  uint32_t ReadFirmwareArea(void* buffer, uint32_t size) override {
    ++reads;
    EXPECT_EQ(size, kFirmwareAreaSize);
    const uint32_t n = static_cast<uint32_t>(area.size()) < size ? static_cast<uint32_t>(area.size()) : size;
    if (n) memcpy(buffer, area.data(), n);
    return static_cast<uint32_t>(area.size());
  }
};

TEST(IdentityStrings, LoadOnceWithBlanksCollapsedAndNoneEmpty) {
  StandInInfo info;
  info.texts = {u"UUID", u" Acme ", u"X1", u"", u"  None ", u"none", u"None  1", u"05/23/2019"};
  const char16_t* texts = info.GetIdentityStrings();
  const char16_t* expected[kIdentityCount] = {u"UUID", u"Acme", u"X1", u"", u"", u"none", u"None 1", u"05/23/2019"};
  for (uint32_t i = 0; i < kIdentityCount; ++i) EXPECT_EQ(Field(texts + i * kIdentitySize), expected[i]) << "text " << i;
  info.GetIdentityStrings();
  char16_t buffer[16];
  info.GetIdentityText(kIdentityTextBoard, buffer, 16);
  EXPECT_EQ(info.loads, 1);

  // A failed load gives no texts (never empty ones that would pass for the machine's), keeps
  // nothing, and the next request asks the source again.
  StandInInfo failing;
  EXPECT_EQ(failing.GetIdentityStrings(), nullptr);
  EXPECT_EQ(failing.IdentityFailure(), 1) << "a step that set no reason";
  EXPECT_FALSE(failing.GetIdentityText(kIdentityTextBoard, buffer, 16));
  EXPECT_EQ(Field(buffer), u"");
  EXPECT_EQ(failing.loads, 2) << "a failed load is tried again";
  failing.texts = {u"U", u"B", u"", u"", u"", u"", u"", u""};
  ASSERT_NE(failing.GetIdentityStrings(), nullptr);
  EXPECT_EQ(Field(failing.GetIdentityStrings() + kIdentitySize), u"B");
  EXPECT_EQ(failing.IdentityFailure(), 0);
  EXPECT_EQ(failing.loads, 3) << "loaded once it succeeded";
  CVSystemInfoImp base;
  EXPECT_EQ(Field(base.GetIdentityStrings()), u"");
  EXPECT_EQ(base.identityLoaded, 1);
}

TEST(IdentityStrings, ConcurrentFirstCallsLoadOnce) {
  for (int round = 0; round < 20; ++round) {
    StandInInfo info;
    info.texts = {u"U", u"B", u"", u"", u"", u"", u"", u""};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&info] { EXPECT_EQ(Field(info.GetIdentityStrings() + kIdentitySize), u"B"); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(info.loads, 1);
  }
}

TEST(GetIdentityText, JoinsTheTextsOfEachKind) {
  StandInInfo info;
  info.texts = {u"3D12-AB", u"Acme", u"X1", u"", u"None", u"Wine", u"1.0", u"06/08/2012"};
  StandInInfo wide;  // characters outside every narrow code page, a pair at each cut
  wide.texts = {u"U", u"\u4E2D\U0001F600", u"\u6587", u"", u"", u"", u"", u""};
  struct Case {
    StandInInfo* info;
    int kind;
    uint32_t size;
    bool result;
    std::u16string text;  // "~" is what the buffer held before
  };
  const Case cases[] = {
      {&info, kIdentityTextUuid, 32, true, u"3D12-AB"}, {&info, kIdentityTextBoard, 32, true, u"AcmeX1"},
      {&info, kIdentityTextBios, 32, true, u"Wine1.006/08/2012"}, {&info, kIdentityTextBios, 8, true, u"Wine1.0"},
      {&info, kIdentityTextBios, 5, true, u"Wine"},     {&info, kIdentityTextUuid, 1, false, u""},
      {&info, 0, 32, false, u"~"},                       {&info, 5, 32, false, u"~"},
      {&info, kIdentityTextRomStamp, 32, false, u"~"},
      {&wide, kIdentityTextBoard, 32, true, u"\u4E2D\U0001F600\u6587"},
      {&wide, kIdentityTextBoard, 4, true, u"\u4E2D\U0001F600"},
      {&wide, kIdentityTextBoard, 3, true, u"\u4E2D"},  // never half a pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " into " + std::to_string(c.size));
    char16_t buffer[32] = u"~";
    EXPECT_EQ(c.info->GetIdentityText(c.kind, buffer, c.size), c.result);
    EXPECT_EQ(Field(buffer, 32), c.text);
  }
  EXPECT_FALSE(info.GetIdentityText(kIdentityTextUuid, nullptr, 32));
  char16_t untouched[4] = u"~";
  EXPECT_FALSE(info.GetIdentityText(kIdentityTextUuid, untouched, 0));
  EXPECT_EQ(Field(untouched, 4), u"~");
}

TEST(GetIdentityText, UnknownKindLoadsButWritesNothing) {
  StandInInfo info;
  info.texts = {u"U", u"", u"", u"", u"", u"", u"", u""};
  char16_t buffer[8] = u"stale";
  EXPECT_FALSE(info.GetIdentityText(9, buffer, 8)) << "stale content is no answer";
  EXPECT_EQ(Field(buffer, 8), u"stale");
  EXPECT_EQ(info.loads, 1);
}

std::vector<uint8_t> AreaWithStamp(const uint8_t* stamp) {
  // The filler occurs in none of the stamps used here, so reading at a wrong offset would be
  // noticed.
  std::vector<uint8_t> area(kFirmwareAreaSize, 0x5A);
  memcpy(area.data() + kRomStampOffset, stamp, kRomStampSize);
  return area;
}

TEST(RomStamp, PlausibleStampsAreReadOnceAndKeptWithTheirZeros) {
  const uint8_t plausible[kRomStampSize] = {'0', '6', '/', '0', '8', '/', '1', '2', 0x00, 0xFC, 0x00};
  StandInInfo info;
  info.area = AreaWithStamp(plausible);
  uint8_t stamp[kRomStampSize] = {};
  ASSERT_TRUE(info.GetRomStamp(stamp));
  EXPECT_EQ(memcmp(stamp, plausible, kRomStampSize), 0);
  EXPECT_TRUE(info.GetRomStamp(nullptr)) << "a null output only asks";

  char16_t text[16];
  std::fill(text, text + 16, u'#');
  ASSERT_TRUE(info.GetIdentityText(kIdentityTextRomStamp, text, 16));
  EXPECT_EQ(Field(text, 16), u"06/08/12\x01\xFC\x01") << "a unit for each byte";
  std::fill(text, text + 16, u'#');
  ASSERT_TRUE(info.GetIdentityText(kIdentityTextRomStamp, text, 9));
  EXPECT_EQ(Field(text, 16), u"06/08/12");
  EXPECT_FALSE(info.GetIdentityText(kIdentityTextRomStamp, text, 1));
  EXPECT_EQ(Field(text, 16), u"");
  EXPECT_EQ(info.reads, 1);
  EXPECT_EQ(info.loads, 0) << "the ROM stamp needs no identity texts";
}

TEST(RomStamp, ImplausibleOrUnreadAreasGiveFalseForever) {
  const uint8_t ones[kRomStampSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t zeros[kRomStampSize] = {};
  // Only the last byte is not zero, so a check that stops early would take this stamp for blank.
  const uint8_t lastDiffers[kRomStampSize] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    const char* what;
    std::vector<uint8_t> area;
    bool result;
  };
  // The short read is filled with 0x12, which would pass as a stamp; it must be refused for its
  // length alone.
  const Case cases[] = {
      {"all 0xFF", AreaWithStamp(ones), false},
      {"all zero", AreaWithStamp(zeros), false},
      {"only the last byte differs", AreaWithStamp(lastDiffers), true},
      {"nothing read", {}, false},
      {"a short read", std::vector<uint8_t>(kFirmwareAreaSize - 1, 0x12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInInfo info;
    info.area = c.area;
    uint8_t stamp[kRomStampSize];
    memset(stamp, 0xEE, sizeof(stamp));
    EXPECT_EQ(info.GetRomStamp(stamp), c.result);
    if (!c.result) {
      EXPECT_EQ(stamp[0], 0xEE) << "the output is untouched";
    }
    // A good area is put in place after the first call. If a failed attempt were repeated, it
    // would now succeed and the checks below would catch it.
    info.area = AreaWithStamp(lastDiffers);
    EXPECT_EQ(info.GetRomStamp(stamp), c.result) << "the first outcome stays";
    EXPECT_EQ(info.reads, 1);
  }
  CVSystemInfoImp base;
  uint8_t stamp[kRomStampSize];
  EXPECT_FALSE(base.GetRomStamp(stamp));
  // The base class reads no area, but the attempt is still marked as made.
  EXPECT_EQ(base.romTried, 1);
}

TEST(RomStamp, ConcurrentFirstCallsReadOnce) {
  // Each thread must get the complete stamp, so a caller that arrives during the first read has to
  // wait for it rather than see a half-finished result.
  const uint8_t plausible[kRomStampSize] = {'0', '1', '/', '0', '2', '/', '0', '3', 0x00, 0xFC, 0x00};
  for (int round = 0; round < 10; ++round) {
    StandInInfo info;
    info.area = AreaWithStamp(plausible);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&info, &plausible] {
        uint8_t stamp[kRomStampSize];
        EXPECT_TRUE(info.GetRomStamp(stamp));
        EXPECT_EQ(memcmp(stamp, plausible, kRomStampSize), 0);
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(info.reads, 1);
  }
}

// Uses the leak-checking fixture because the test arms a heap fault, which must not stay armed for
// later tests.
class RomStampHeapTest : public LeakCheckTest {};
TEST_F(RomStampHeapTest, NoScratchBlockMeansNoStampAndNoRetry) {
  const uint8_t plausible[kRomStampSize] = {'1', '2', '/', '3', '1', '/', '9', '9', 0x00, 0xFC, 0x00};
  StandInInfo info;
  info.area = AreaWithStamp(plausible);
  uint8_t stamp[kRomStampSize];
  // Fails the first allocation, the scratch block for the area, so the read itself is never
  // reached and reads stays 0.
  MemFaultAfter(1);
  EXPECT_FALSE(info.GetRomStamp(stamp));
  MemFaultAfter(0);
  // The heap works again, but the one attempt is spent, so the answer remains false.
  EXPECT_FALSE(info.GetRomStamp(stamp));
  EXPECT_EQ(info.reads, 0);
}

TEST(SystemInfoImp, DefaultsAndVersionTriple) {
  CVSystemInfoImp info;
  info.osVersion = {6, 1, 1};
  const CAVersionTriple first = info.GetVersionTriple(0);
  EXPECT_EQ(first.major, 6u);
  EXPECT_EQ(first.minor, 1u);
  EXPECT_EQ(first.servicePack, 1u);
  for (uint32_t index : {1u, 2u, 0xFFFFFFFFu}) {
    const CAVersionTriple other = info.GetVersionTriple(index);
    EXPECT_EQ(other.major | other.minor | other.servicePack, 0u) << index;
  }
  EXPECT_EQ(info.GetProcessorCount(), 1u);
  EXPECT_EQ(info.GetTotalMemory(), 0u);
  EXPECT_EQ(Narrow(info.GetOsName()), "");
  EXPECT_EQ(Narrow(info.GetDescription()), "");
  uint8_t area[16];
  EXPECT_EQ(info.ReadFirmwareArea(area, sizeof(area)), 0u);
  EXPECT_TRUE(info.LoadIdentityStrings()) << "no identity source: nothing to know, which is no failure";
}
}  // namespace
