// The fact sheet: schema look-ups, typed setters, text conversion to UTF-8, lists, heap failure.
#include "info/info_sheet.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "info_test_util.h"
#include "heap_faults.h"
#include "leak_check.h"

namespace {
// Tests the fact sheet by itself, without the fillers. A value is addressed by section, record and
// field; the schema decides which setter may write it, and a list section needs MarkPresent or
// AddRecord before it exists. A refused or failed call leaves the stored values as they were and
// adds one to lostValues, which several tests compare with an exact count. The table-driven text
// and list cases each get a sheet of their own.
class InfoSheetTest : public LeakCheckTest {};

TEST_F(InfoSheetTest, SchemaNamesAreUniqueLowerCaseIdentifiersAndLookUpBothWays) {
  std::set<std::string> sections;
  for (uint32_t s = 0; s < kInfoSectionCount; ++s) {
    const CAInfoSectionDef& def = InfoSectionDef(s);
    // Inserting a name that is already in the set gives false, which is how a duplicate is found.
    EXPECT_TRUE(sections.insert(def.name).second) << def.name;
    EXPECT_EQ(InfoSectionByName(def.name), s);
    // Started afresh for each section, since field names need to be unique only within their own
    // section.
    std::set<std::string> fields;
    for (uint32_t f = 0; f < def.fieldCount; ++f) {
      const std::string name = def.fields[f].name;
      EXPECT_TRUE(fields.insert(name).second) << def.name << "." << name;
      EXPECT_EQ(InfoFieldByName(s, name.c_str()), f) << name;
      // Names of this form can be used as JSON keys and --section arguments without any escaping.
      for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << name;
    }
    // "Not found" is the count, one past the last valid index, and a null name gives the same.
    EXPECT_EQ(InfoFieldByName(s, "no_such_field"), def.fieldCount);
    EXPECT_EQ(InfoFieldByName(s, nullptr), def.fieldCount);
  }
  EXPECT_EQ(InfoSectionByName("Windows"), kInfoSectionCount);  // names are exact
  EXPECT_EQ(InfoSectionByName(nullptr), kInfoSectionCount);
  // An unknown section has no fields, so its "not found" is 0. That is also the index of a real
  // section's first field, so the section has to be checked before the result is used.
  EXPECT_EQ(InfoFieldByName(kInfoSectionCount, "name"), 0u);
}

TEST_F(InfoSheetTest, RecordSectionsArePresentWithAbsentFieldsListSectionsAbsentUntilMarked) {
  CAInfoSheet sheet;
  EXPECT_TRUE(sheet.IsPresent(kInfoWindows));
  EXPECT_EQ(sheet.RecordCount(kInfoMachine), 1u);
  // Present section, absent field: the record exists from the start, but a null value says that
  // nothing was set.
  EXPECT_EQ(sheet.Value(kInfoWindows, 0, kWinName), nullptr);
  EXPECT_FALSE(sheet.IsPresent(kInfoUsb));
  EXPECT_EQ(sheet.RecordCount(kInfoVolumes), 0u);

  EXPECT_TRUE(sheet.MarkPresent(kInfoUsb));
  EXPECT_TRUE(sheet.IsPresent(kInfoUsb));
  EXPECT_EQ(sheet.RecordCount(kInfoUsb), 0u);
  // AddRecord returns the new record's index and marks the section present by itself, without
  // MarkPresent.
  EXPECT_EQ(sheet.AddRecord(kInfoVolumes), 0u);
  EXPECT_EQ(sheet.AddRecord(kInfoVolumes), 1u);
  EXPECT_TRUE(sheet.IsPresent(kInfoVolumes));
  EXPECT_EQ(sheet.RecordCount(kInfoVolumes), 2u);
  EXPECT_EQ(sheet.Value(kInfoVolumes, 1, kVolSubst), nullptr);
  EXPECT_EQ(sheet.AddRecord(kInfoWindows), kInfoNoRecord);  // a record section has its one record
  // The refused AddRecord counts as a loss, although no value was involved.
  EXPECT_EQ(sheet.lostValues, 1u);
}

TEST_F(InfoSheetTest, SettersCheckAddressAndTypeAndLeaveOtherValuesAlone) {
  CAInfoSheet sheet;
  ASSERT_EQ(sheet.AddRecord(kInfoVolumes), 0u);
  // These three values are set first so that the end of the test can show that the refused calls
  // did not touch them.
  EXPECT_TRUE(sheet.SetNumber(kInfoWindows, 0, kWinBuild, 7601));
  EXPECT_TRUE(sheet.SetBool(kInfoVolumes, 0, kVolSubst, true));
  EXPECT_TRUE(sheet.SetTextUtf8(kInfoVolumes, 0, kVolDriveType, "fixed", -1));

  // All of these go through SetNumber: the first has a valid address but the wrong type, the
  // others an address that does not exist.
  struct Case {
    uint32_t section, record, field;
    const char* why;
  } refused[] = {
      {kInfoWindows, 0, kWinName, "a number into a text field"},
      {kInfoWindows, 1, kWinBuild, "a second record of a record section"},
      {kInfoVolumes, 1, kVolSubst, "a record not added"},
      {kInfoWindows, 0, kWinFieldCount, "a field past the schema"},
      {kInfoSectionCount, 0, 0, "no such section"},
  };
  for (const Case& c : refused) EXPECT_FALSE(sheet.SetNumber(c.section, c.record, c.field, 1)) << c.why;
  EXPECT_FALSE(sheet.SetBool(kInfoVolumes, 0, kVolMountPoints, true));
  EXPECT_FALSE(sheet.SetTextUtf8(kInfoWindows, 0, kWinBuild, "x", -1));
  // A null text is refused, unlike an empty one, which is stored as a value.
  EXPECT_FALSE(sheet.SetTextUtf8(kInfoWindows, 0, kWinName, nullptr, -1));
  EXPECT_FALSE(sheet.SetTextListW(kInfoWindows, 0, kWinName, u"a", 1));
  // Five from the table, one from SetBool, two from SetTextUtf8 and one from SetTextListW.
  EXPECT_EQ(sheet.lostValues, 9u);

  ASSERT_NE(sheet.Value(kInfoWindows, 0, kWinBuild), nullptr);
  EXPECT_EQ(sheet.Value(kInfoWindows, 0, kWinBuild)->number, 7601u);
  EXPECT_EQ(sheet.Value(kInfoVolumes, 0, kVolSubst)->boolean, 1);
  EXPECT_EQ(TextOf(sheet, kInfoVolumes, 0, kVolDriveType), "fixed");
  EXPECT_EQ(sheet.Value(kInfoWindows, 0, kWinName), nullptr);
  EXPECT_EQ(sheet.Value(kInfoVolumes, 1, kVolSubst), nullptr);
  // A value set again replaces the old one.
  EXPECT_TRUE(sheet.SetNumber(kInfoWindows, 0, kWinBuild, 9600));
  EXPECT_EQ(sheet.Value(kInfoWindows, 0, kWinBuild)->number, 9600u);
}

TEST_F(InfoSheetTest, TextsBecomeValidUtf8WhateverTheirSource) {
  struct WideCase {
    std::u16string text;
    std::string utf8;
    const char* why;
  } wide[] = {
      {u"C:\\", "C:\\", "ASCII as it is"},
      {u"", "", "an empty text is a value"},
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac", "two- and three-byte forms"},
      {u"\U0001F600", "\xf0\x9f\x98\x80", "a surrogate pair is one character"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xef\xbf\xbd" "b", "a lone high surrogate"},
      {std::u16string(u"a") + char16_t(0xDC00), "a\xef\xbf\xbd", "a lone low surrogate"},
      {std::u16string(1, char16_t(0xDBFF)), "\xef\xbf\xbd", "a high surrogate at the end"},
      {u"tab\there\x01", "tab\there\x01", "control characters are kept for the writers to escape"},
  };
  for (const WideCase& c : wide) {
    CAInfoSheet sheet;
    // A length of -1 means up to the terminator.
    ASSERT_TRUE(sheet.SetTextW(kInfoWindows, 0, kWinName, c.text.c_str(), -1)) << c.why;
    EXPECT_EQ(TextOf(sheet, kInfoWindows, 0, kWinName), c.utf8) << c.why;
  }

  // The codec decides what a byte means: é is E9 in code page 1252 but 82 in code page 437, and
  // both must be stored as C3 A9.
  struct NarrowCase {
    const char* text;
    TextCodec codec;
    std::string utf8;
    const char* why;
  } narrow[] = {
      {"Caf\xe9 \x80", kCodecAnsi, "Caf\xc3\xa9 \xe2\x82\xac", "code page 1252"},
      {"\x82", kCodecOem, "\xc3\xa9", "code page 437"},
      {"ok \xc3\xa9", kCodecUtf8, "ok \xc3\xa9", "UTF-8 source"},
      {"", kCodecAnsi, "", "empty"},
  };
  for (const NarrowCase& c : narrow) {
    CAInfoSheet sheet;
    ASSERT_TRUE(sheet.SetTextA(kInfoMachine, 0, kMachBoardSerial, c.text, -1, c.codec)) << c.why;
    EXPECT_EQ(TextOf(sheet, kInfoMachine, 0, kMachBoardSerial), c.utf8) << c.why;
  }

  // Text that is said to be UTF-8 is checked all the same. Each byte that is not part of a valid
  // sequence becomes one U+FFFD, so the two bytes E2 82 turn into six, and a stored text can be
  // three times as long as its source.
  struct Utf8Case {
    std::string text;
    std::string stored;
    const char* why;
  } utf8[] = {
      {"\xc3\xa9\xef\xbf\xbd", "\xc3\xa9\xef\xbf\xbd", "well-formed, U+FFFD itself included"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b", "a byte that starts nothing"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", "an overlong form, byte by byte"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "an encoded surrogate"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd", "a cut sequence"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "above U+10FFFF"},
  };
  for (const Utf8Case& c : utf8) {
    CAInfoSheet sheet;
    // The size is passed here instead of -1, so the text ends where the string does and not at a
    // zero.
    ASSERT_TRUE(sheet.SetTextUtf8(kInfoWindows, 0, kWinName, c.text.data(), static_cast<int32_t>(c.text.size())));
    EXPECT_EQ(TextOf(sheet, kInfoWindows, 0, kWinName), c.stored) << c.why;
  }
}

TEST_F(InfoSheetTest, ListsTakeTerminatedTextsBackToBackAndSkipEmptyEntries) {
  struct Case {
    // Built with an explicit count because of the zeros inside. The 11 units of the first case
    // stop at the last backslash, so an entry closed by the end of the data counts as well as one
    // closed by a zero.
    std::u16string units;
    std::vector<std::string> items;
  } cases[] = {
      {std::u16string(u"C:\\\0D:\\mnt\\\0", 11), {"C:\\", "D:\\mnt\\"}},
      {std::u16string(u"\0\0a\0\0", 5), {"a"}},
      {std::u16string(u"x\0last", 6), {"x", "last"}},
      {std::u16string(), {}},
  };
  for (const Case& c : cases) {
    CAInfoSheet sheet;
    ASSERT_EQ(sheet.AddRecord(kInfoVolumes), 0u);
    ASSERT_TRUE(sheet.SetTextListW(kInfoVolumes, 0, kVolMountPoints, c.units.data(),
                                   static_cast<uint32_t>(c.units.size())));
    const CAInfoValue* value = sheet.Value(kInfoVolumes, 0, kVolMountPoints);
    // Holds for the case without units too: an empty list is a value, not an absent one.
    ASSERT_NE(value, nullptr);
    std::vector<std::string> items;
    const char* item = sheet.Text(*value);
    for (uint32_t i = 0; i < value->items; ++i) {
      items.push_back(item);
      // Steps over the item and its terminator to the next one.
      item += strlen(item) + 1;
    }
    EXPECT_EQ(items, c.items);
    // After the last item the walk must have used up exactly the stored length, which therefore
    // includes every terminator: 4 + 8 = 12 for the first case.
    EXPECT_EQ(static_cast<uint32_t>(item - sheet.Text(*value)), value->length);
  }
}

TEST_F(InfoSheetTest, HeapFailureLeavesTheValueAbsentAndCountsIt) {
  ForEachHeapFault([&](HeapFault& fault) {
    CAInfoSheet sheet;
    ASSERT_TRUE(sheet.SetTextW(kInfoWindows, 0, kWinName, u"kept", -1));
    const uint32_t added = sheet.AddRecord(kInfoVolumes);
    fault.Arm();
    const bool text = sheet.SetTextA(kInfoMachine, 0, kMachDescription, "a longer text that needs the pool to grow "
                                     "beyond its first block, once or twice", -1, kCodecAnsi);
    const bool list = added != kInfoNoRecord &&
                      sheet.SetTextListW(kInfoVolumes, added, kVolPageFiles, u"pagefile.sys", 12);
    const bool record = sheet.AddRecord(kInfoUsb) != kInfoNoRecord;
    const bool hit = fault.Disarm();
    EXPECT_EQ(text, sheet.Value(kInfoMachine, 0, kMachDescription) != nullptr);
    if (added != kInfoNoRecord) {
      EXPECT_EQ(list, sheet.Value(kInfoVolumes, added, kVolPageFiles) != nullptr);
    }
    EXPECT_EQ(record, sheet.RecordCount(kInfoUsb) == 1);
    EXPECT_EQ(sheet.lostValues, static_cast<uint32_t>(!text + !list + !record));
    EXPECT_EQ(sheet.lostValues > 0, hit) << "a value is lost exactly when a block was refused";
    EXPECT_EQ(TextOf(sheet, kInfoWindows, 0, kWinName), "kept");
  });
}
}  // namespace
