// Machine FIELD on invented machines, in both widths, through the operation.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/str.h"
#include "code_page_fake.h"
#include "leak_check.h"
#include "machine/system_info.h"
#include "plugin/operations.h"
#include "plugin/stack_support.h"
#include "info/info_gather.h"
#include "info/info_write.h"
#include "machine/system_info_win32.h"
#include "wmi/fake_wmi.h"
#include "wmi/wmi_outcome.h"

using plugin_test::FakeStackInstaller;
using plugin_test::T;

namespace {

// A machine whose every fact is known; the ROM stamp counts as read.
struct InventedMachine : CVSystemInfoImp {
  InventedMachine() {
    const char16_t line[] = u"4 x Example CPU 3.40GHz, 3408 MHz, 16303 MB RAM";
    memcpy(description, line, sizeof line);
    processorCount = 4;
    totalMemory = 17095180288ull;
    const char16_t* texts[kIdentityCount] = {u"4C4C4544-0031-3510-8052-B4C04F564E31", u"Example Boards", u"X99",
                                             u"1.0", u"SN 42", u"Example BIOS", u"2.7.1", u"06/15/2021"};
    for (uint32_t i = 0; i < kIdentityCount; ++i) StrCopyW(identity[i], texts[i], kIdentitySize);
    identityLoaded = 1;
    memcpy(romStamp, "06/15/21\0\xfc\x01", kRomStampSize);
    romTried = romValid = 1;
  }
};

template <typename Char>
std::vector<std::basic_string<Char>> RunMachine(CVSystemInfo& machine, const std::string& field, bool* error) {
  CWPluginSources sources = {};
  sources.machine = &machine;
  return plugin_test::RunOnce<Char>(OpMachine, sources, {T<Char>(field)}, error);
}

template <typename Char>
class MachineOperation : public LeakCheckTest {};
typedef ::testing::Types<char, char16_t> Widths;
TYPED_TEST_SUITE(MachineOperation, Widths);
}  // namespace

// The sheet Machine fills is kept for the next call and filled afresh each time: with one heap
// block refused at each place in turn, every call answers or fails whole, and the calls after it,
// with the heap working, answer in full (nothing lost or marked is left from the call before).
TYPED_TEST(MachineOperation, AFailedCallLeavesNothingInTheSheetKeptForTheNext) {
  typedef TypeParam Char;
  InventedMachine machine;
  const std::vector<plugin_test::FieldAnswer> calls = {
      {"board_product", "X99"},
      {"description", "4 x Example CPU 3.40GHz, 3408 MHz, 16303 MB RAM"},
      {"rom_stamp", "30362F31352F323100FC01"},
      {"physical_memory", "17095180288"}};
  CWPluginSources sources = {};
  sources.machine = &machine;
  const uint32_t runs = plugin_test::AskFieldsUnderHeapFaults<Char>(OpMachine, sources, calls);
  EXPECT_GT(runs, 1u);
}

TYPED_TEST(MachineOperation, EveryFieldIsPushedAboveTheSentinel) {
  typedef TypeParam Char;
  InventedMachine machine;
  const struct {
    const char* field;
    const char* value;
  } cases[] = {
      {"description", "4 x Example CPU 3.40GHz, 3408 MHz, 16303 MB RAM"},
      {"processor_count", "4"},
      {"physical_memory", "17095180288"},  // above 32 bits
      {"product_uuid", "4C4C4544-0031-3510-8052-B4C04F564E31"},
      {"board_manufacturer", "Example Boards"},
      {"board_product", "X99"},
      {"board_version", "1.0"},
      {"board_serial", "SN 42"},
      {"bios_manufacturer", "Example BIOS"},
      {"bios_version", "2.7.1"},
      {"bios_release_date", "06/15/2021"},
      {"rom_date", "06/15/21"},
      {"rom_stamp", "30362F31352F323100FC01"},
  };
  for (const auto& c : cases) {
    // Starts at the opposite of the expected value, so the check below passes because of what the
    // run reported and not because of the initial value.
    bool error = true;
    auto stack = RunMachine<Char>(machine, c.field, &error);
    // Two entries mean that the field name was popped and one value pushed. The size is asserted
    // first because the next lines index the vector.
    ASSERT_EQ(stack.size(), 2u) << c.field;
    EXPECT_EQ(stack[0], T<Char>(c.value)) << c.field;
    EXPECT_EQ(stack[1], T<Char>("sentinel")) << c.field;
    EXPECT_FALSE(error) << c.field;
  }
}

TYPED_TEST(MachineOperation, WhatTheMachineDoesNotTellIsEmptyWithoutError) {
  typedef TypeParam Char;
  CVSystemInfoImp bare;  // no identity source, no firmware area, nothing measured
  for (const char* field : {"description", "physical_memory", "product_uuid", "board_serial", "bios_release_date",
                            "rom_date", "rom_stamp"}) {
    bool error = true;
    auto stack = RunMachine<Char>(bare, field, &error);
    ASSERT_EQ(stack.size(), 2u) << field;
    EXPECT_EQ(stack[0], T<Char>("")) << field;
    EXPECT_FALSE(error) << field;
  }
  bool error = true;
  EXPECT_EQ(RunMachine<Char>(bare, "processor_count", &error)[0], T<Char>("1"));
  // A plausible stamp whose date bytes are not printable: the date is absent, the bytes are not.
  InventedMachine odd;
  // Eleven control bytes, each given as two upper-case hex digits in rom_stamp: 0x0a becomes "0A",
  // 22 digits in total.
  memcpy(odd.romStamp, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", kRomStampSize);
  EXPECT_EQ(RunMachine<Char>(odd, "rom_date", &error)[0], T<Char>(""));
  EXPECT_EQ(RunMachine<Char>(odd, "rom_stamp", &error)[0], T<Char>("0102030405060708090A0B"));
  EXPECT_FALSE(error);
}

TYPED_TEST(MachineOperation, BadFieldsSetTheErrorFlag) {
  typedef TypeParam Char;
  InventedMachine machine;
  // Names have to match exactly: a capital letter, a "machine." prefix or the mere beginning of a
  // name such as "rom" is refused.
  for (const char* field : {"", "Description", "machine.description", "identity", "rom"}) {
    bool error = false;
    auto stack = RunMachine<Char>(machine, field, &error);
    // A refused field still leaves one empty text on the stack, so a script that pops a result
    // after an error doesn't take the sentinel.
    ASSERT_EQ(stack.size(), 2u) << field;
    EXPECT_EQ(stack[0], T<Char>("")) << field;
    EXPECT_TRUE(error) << field;
  }
}

// A machine whose identity source fails until told otherwise, as a damaged or hung WMI does.
struct UnhealthyMachine : InventedMachine {
  uint8_t failure = kWmiTimedOut;  // 0: the source answers
  int loads = 0;
  UnhealthyMachine() { identityLoaded = 0; }
  bool LoadIdentityStrings() override {
    ++loads;
    identityFailure = failure;
    return failure == 0;
  }
};

TYPED_TEST(MachineOperation, AFailedIdentitySourceSetsTheErrorFlagAndIsAskedAgain) {
  typedef TypeParam Char;
  for (uint8_t failure : {uint8_t(kWmiTimedOut), uint8_t(kWmiUnavailable)}) {
    SCOPED_TRACE(failure);
    UnhealthyMachine machine;
    machine.failure = failure;
    for (const char* field : {"board_serial", "product_uuid", "bios_release_date"}) {
      bool error = false;
      auto stack = RunMachine<Char>(machine, field, &error);
      ASSERT_EQ(stack.size(), 2u) << field;
      EXPECT_EQ(stack[0], T<Char>("")) << field;
      EXPECT_TRUE(error) << field << ": a failure passed off as an empty answer";
    }
    EXPECT_EQ(machine.loads, 3) << "nothing was kept of a failed load";
    // The cheap facts and the ROM stamp do not depend on the failing source.
    bool error = true;
    EXPECT_EQ(RunMachine<Char>(machine, "processor_count", &error)[0], T<Char>("4"));
    EXPECT_FALSE(error);
    EXPECT_EQ(machine.loads, 3);
    // Once the source answers, its texts are given and kept.
    machine.failure = 0;
    EXPECT_EQ(RunMachine<Char>(machine, "board_serial", &error)[0], T<Char>("SN 42"));
    EXPECT_FALSE(error);
    EXPECT_EQ(RunMachine<Char>(machine, "board_product", &error)[0], T<Char>("X99"));
    EXPECT_EQ(machine.loads, 4);
  }
}

// ---- Identity texts from WMI, through the client and a stand-in of COM and WMI ----

// The machine description's identity load as the plug-in runs it, against the stand-in's answers.
struct WmiMachine : InventedMachine {
  CAComSite site{kFakeWmiComApi};
  WmiMachine() { identityLoaded = 0; }
  bool LoadIdentityStrings() override {
    identityFailure = LoadWmiIdentityTexts(identity, site);
    return identityFailure == kWmiAnswered;
  }
};

FakeProperty Text(const char16_t* name, const char16_t* text) { return {name, VT_BSTR, 0, text}; }

// A board whose texts lie outside every narrow code page (CJK, an emoji as a surrogate pair) and
// one in code page 1252: a Unicode installer and setupkit-info's JSON get them as WMI gave them,
// an ANSI installer gets them in its code page at the push, as any other text (before, WMI's texts
// were narrowed on arrival, so that a Unicode installer got spaces for the CJK).
TEST(MachineOperationText, IdentityTextsFromWmiReachAUnicodeInstallerAndTheJsonIntact) {
  const char16_t kProduct[] = u"\u4E3B\u677F X99 \U0001F680";
  const char16_t kManufacturer[] = u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale";
  FakeWmi wmi;
  wmi.rows = {{Text(u"UUID", u"4c4c4544-0031"), Text(u"Manufacturer", kManufacturer), Text(u"Product", kProduct),
               Text(u"Version", u"\u7248 1"), Text(u"SerialNumber", u"None"), Text(u"SMBIOSBIOSVersion", u"2.7"),
               Text(u"ReleaseDate", u"20210615000000.000000+000")}};
  FakeWmiForCom() = &wmi;
  {
    WmiMachine machine;
    bool error = true;
    EXPECT_EQ(RunMachine<char16_t>(machine, "board_product", &error)[0], kProduct);
    EXPECT_FALSE(error);
    EXPECT_EQ(RunMachine<char16_t>(machine, "board_manufacturer", &error)[0], kManufacturer);
    EXPECT_EQ(RunMachine<char16_t>(machine, "board_version", &error)[0], u"\u7248 1");
    EXPECT_EQ(RunMachine<char16_t>(machine, "product_uuid", &error)[0], u"4C4C4544-0031");
    EXPECT_EQ(RunMachine<char16_t>(machine, "bios_release_date", &error)[0], u"06/15/2021");
    // An ANSI installer: the code page's form, '?' for what it lacks and no look-alikes, as the
    // stack operations give every text.
    for (const char16_t* text : {kProduct, kManufacturer}) {
      char narrow[64] = {};
      ASSERT_GT(ConvToNarrow(text, -1, narrow, sizeof narrow, kCodecAnsi | kCodecNoBestFit | '?'), 0);
      const std::string field = text == kProduct ? "board_product" : "board_manufacturer";
      EXPECT_EQ(RunMachine<char>(machine, field, &error)[0], narrow) << field;
    }
    EXPECT_FALSE(error);

    CAInfoSheet sheet;
    FillMachineSection(sheet, machine, kMachineIdentity);
    CADynArray<char> json;
    ASSERT_TRUE(WriteInfoJson(sheet, 1u << kInfoMachine, json));
    const std::string document(json.data, json.count);
    EXPECT_NE(document.find("\"board_product\": \"\xE4\xB8\xBB\xE6\x9D\xBF X99 \xF0\x9F\x9A\x80\""), std::string::npos)
        << document;
    EXPECT_NE(document.find("\"board_manufacturer\": \"Soci\xC3\xA9t\xC3\xA9 G\xC3\xA9n\xC3\xA9rale\""),
              std::string::npos)
        << document;
  }
  EXPECT_EQ(wmi.live, 0) << "COM objects left referenced";
  FakeWmiForCom() = nullptr;
}

// One identity text (the board's product) as WMI may answer it, through the client's read, the
// description's clean-up and the sheet, to both installers and the JSON: the field holds 127 UTF-16
// units and a cut keeps a surrogate pair whole; a lone half becomes U+FFFD; an empty, null or
// missing text and "None" are absent (an empty text, no error, JSON null).
TEST(MachineOperationText, OneIdentityTextAsWmiMayGiveItReachesEveryOutput) {
  const std::u16string a125(125, u'a'), a126(126, u'a'), a127(127, u'a');
  const std::u16string pair = u"\U0001F680";
  const std::u16string longCjk(200, u'\u4E3B');
  const struct {
    const char* what;
    VARTYPE type;
    size_t as;              // a's before the BSTR's text
    const char16_t* text;   // the BSTR's, or null
    std::u16string pushed;  // what a Unicode installer gets; empty: absent
  } cases[] = {
      {"a pair that ends the field", VT_BSTR, 125, u"\U0001F680", a125 + pair},
      {"a pair that the field cuts", VT_BSTR, 126, u"\U0001F680", a126},
      {"a pair after a full field", VT_BSTR, 127, u"\U0001F680", a127},
      {"longer than the field", VT_BSTR, 0, longCjk.c_str(), longCjk.substr(0, 127)},
      {"lone high half", VT_BSTR, 0, u"A\xD800" u"B", u"A\uFFFDB"},
      {"lone low half at the end", VT_BSTR, 0, u"AB\xDC00", u"AB\uFFFD"},
      {"halves the wrong way round", VT_BSTR, 0, u"\xDE80\xD83D", u"\uFFFD\uFFFD"},
      {"blanks around and inside", VT_BSTR, 0, u" \t\u4E3B  \t \u677F\u3000 ", u"\u4E3B \u677F\u3000"},
      {"None with blanks", VT_BSTR, 0, u"  None ", u""},
      {"empty BSTR", VT_BSTR, 0, u"", u""},
      {"null BSTR", VT_BSTR, 0, nullptr, u""},
      {"VT_NULL", VT_NULL, 0, nullptr, u""},
      {"VT_EMPTY", VT_EMPTY, 0, nullptr, u""},
      {"a number", VT_I4, 0, nullptr, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string text = std::u16string(c.as, u'a') + (c.text ? c.text : u"");
    const FakeProperty product = {u"Product", c.type, 7, c.text ? text.c_str() : nullptr};
    FakeWmi wmi;
    wmi.rows = {{Text(u"UUID", u"u"), Text(u"Manufacturer", u"M"), product, Text(u"Version", u"1"),
                 Text(u"SerialNumber", u"S"), Text(u"SMBIOSBIOSVersion", u"2"), Text(u"ReleaseDate", u"")}};
    FakeWmiForCom() = &wmi;
    {
      WmiMachine machine;
      bool error = true;
      EXPECT_EQ(RunMachine<char16_t>(machine, "board_product", &error),
                (std::vector<std::u16string>{c.pushed, u"sentinel"}));
      EXPECT_FALSE(error);
      std::string narrow(4 * c.pushed.size() + 1, '\0');
      if (!c.pushed.empty())
        narrow.resize(ConvToNarrow(c.pushed.c_str(), static_cast<int32_t>(c.pushed.size()), &narrow[0],
                                   static_cast<int32_t>(narrow.size()), kCodecAnsi | kCodecNoBestFit | '?'));
      else
        narrow.clear();
      EXPECT_EQ(RunMachine<char>(machine, "board_product", &error), (std::vector<std::string>{narrow, "sentinel"}));
      EXPECT_FALSE(error);
      EXPECT_EQ(RunMachine<char16_t>(machine, "board_manufacturer", &error)[0], u"M") << "the other texts as they were";

      CAInfoSheet sheet;
      FillMachineSection(sheet, machine, kMachineIdentity);
      CADynArray<char> json;
      ASSERT_TRUE(WriteInfoJson(sheet, 1u << kInfoMachine, json));
      std::string value = "null";
      if (!c.pushed.empty()) {
        std::string utf8(4 * c.pushed.size() + 1, '\0');
        utf8.resize(ConvToNarrow(c.pushed.c_str(), static_cast<int32_t>(c.pushed.size()), &utf8[0],
                                 static_cast<int32_t>(utf8.size()), kCodecUtf8));
        value = "\"" + utf8 + "\"";
      }
      const std::string document(json.data, json.count);
      EXPECT_NE(document.find("\"board_product\": " + value + ","), std::string::npos) << document;
      EXPECT_NE(document.find("\"bios_release_date\": null,"), std::string::npos) << "an empty date" << document;
    }
    EXPECT_EQ(wmi.live, 0) << "COM objects left referenced";
    FakeWmiForCom() = nullptr;
  }
}

// The texts do not depend on the ANSI code page until an ANSI installer takes them: on code pages
// 1252, 936 (double-byte) and UTF-8 a Unicode installer and the JSON get the same texts, and an
// ANSI installer gets the code page's form ('?' for what it lacks, GBK's bytes on 936).
TEST(MachineOperationText, OnlyAnAnsiInstallerSeesTheCodePage) {
  const char16_t kProduct[] = u"\u4E3B\u677F X99 \U0001F680";
  const char16_t kManufacturer[] = u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale";
  std::string firstJson;
  for (uint32_t codePage : {1252u, 936u, 65001u}) {
    SCOPED_TRACE(codePage);
    FakeCodePageSystem system;
    system.ansi = system.oem = codePage;
    ScopedCodePageSystem scope(system);
    FakeWmi wmi;
    wmi.rows = {{Text(u"UUID", u"u"), Text(u"Manufacturer", kManufacturer), Text(u"Product", kProduct),
                 Text(u"Version", u"1"), Text(u"SerialNumber", u"S"), Text(u"SMBIOSBIOSVersion", u"2"),
                 Text(u"ReleaseDate", u"")}};
    FakeWmiForCom() = &wmi;
    {
      WmiMachine machine;
      bool error = true;
      EXPECT_EQ(RunMachine<char16_t>(machine, "board_product", &error)[0], kProduct);
      EXPECT_EQ(RunMachine<char16_t>(machine, "board_manufacturer", &error)[0], kManufacturer);
      for (const char16_t* text : {kProduct, kManufacturer}) {
        char narrow[64] = {};
        ASSERT_GT(ConvToNarrow(text, -1, narrow, sizeof narrow, kCodecAnsi | kCodecNoBestFit | '?'), 0);
        const std::string field = text == kProduct ? "board_product" : "board_manufacturer";
        EXPECT_EQ(RunMachine<char>(machine, field, &error)[0], narrow) << field;
      }
      const std::string product = RunMachine<char>(machine, "board_product", &error)[0];
      if (codePage == 936) {
        EXPECT_EQ(product.substr(0, 9), "\xD6\xF7\xB0\xE5 X99 ");
      }
      if (codePage == 65001) {
        EXPECT_EQ(product, "\xE4\xB8\xBB\xE6\x9D\xBF X99 \xF0\x9F\x9A\x80");
      }
      EXPECT_FALSE(error);
      EXPECT_EQ(system.refused, 0);

      CAInfoSheet sheet;
      FillMachineSection(sheet, machine, kMachineIdentity);
      CADynArray<char> json;
      ASSERT_TRUE(WriteInfoJson(sheet, 1u << kInfoMachine, json));
      const std::string document(json.data, json.count);
      if (firstJson.empty()) firstJson = document;
      EXPECT_EQ(document, firstJson);
      EXPECT_NE(document.find("\"board_product\": \"\xE4\xB8\xBB\xE6\x9D\xBF X99 \xF0\x9F\x9A\x80\""),
                std::string::npos);
    }
    EXPECT_EQ(wmi.live, 0);
    FakeWmiForCom() = nullptr;
  }
}
