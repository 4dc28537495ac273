// The plug-in frame: the prologue, variable slots and the bounded write into a slot.
#include "plugin/frame.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/test_support.h"

using plugin_test::FirstDifference;

namespace {
const char kFill = '#';

// A variable block of 25 slots of the given size with every byte set to kFill, followed by a guard
// area so that a write past the block shows; made the current call's block.
struct FakeVariables {
  explicit FakeVariables(int32_t slotSize) : bytes(25 * static_cast<size_t>(slotSize) + 64, kFill) {
    PluginPrologue(nullptr, slotSize, bytes.data(), nullptr);
  }
  std::vector<char> bytes;
};
}  // namespace

TEST(Frame, PrologueRecordsTheCallArguments) {
  char block[25 * 8];
  NsisStackEntry* top = nullptr;
  HWND window = reinterpret_cast<HWND>(0x1234);
  PluginPrologue(window, 8, block, &top);
  EXPECT_EQ(g_hwndParent, window);
  EXPECT_EQ(g_stringsize, 8);
  EXPECT_EQ(g_variables, block);
  EXPECT_EQ(g_stacktop, &top);
}

TEST(Frame, VarPtrAddressesTwentyFiveSlotsAndNothingBeyond) {
  FakeVariables vars(1024);
  for (uint32_t index = 0; index < 25; ++index) {
    EXPECT_EQ(VarPtr(index), vars.bytes.data() + index * 1024) << "index " << index;
  }
  EXPECT_EQ(VarPtr(kVarLanguage), vars.bytes.data() + 24 * 1024) << "$LANGUAGE is the last slot";
  for (uint32_t index : {25u, 26u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(VarPtr(index), nullptr) << "index " << index;
  }
}

TEST(Frame, SetVarCutsToSlotSizeAndAlwaysTerminates) {
  struct Case {
    int32_t slotSize;
    const char* text;
    const char* stored;  // the slot's text afterwards
  };
  const Case cases[] = {
      {8, "", ""},
      {8, "abc", "abc"},
      {8, "1234567", "1234567"},   // size - 1 bytes: whole
      {8, "12345678", "1234567"},  // size bytes: cut
      {8, "123456789abc", "1234567"},
      {1, "abc", ""},  // room for the terminator only
      {2, "abc", "a"},
      {1024, "\xe9t\xe9", "\xe9t\xe9"},  // ANSI bytes pass as they are
  };
  for (const Case& c : cases) {
    FakeVariables vars(c.slotSize);
    SetVar(5, c.text);
    // The text and its terminator in slot 5; every other byte, the next slot included, as before.
    std::vector<char> expected(vars.bytes.size(), kFill);
    memcpy(expected.data() + 5 * c.slotSize, c.stored, strlen(c.stored) + 1);
    const char* slot = vars.bytes.data() + 5 * c.slotSize;
    EXPECT_EQ(FirstDifference(vars.bytes, expected), -1)
        << "size " << c.slotSize << " text \"" << c.text << "\": slot holds \""
        << std::string(slot, strnlen(slot, c.slotSize)) << "\"";
  }
}

TEST(Frame, SetVarWritesNothingWithoutRoomSlotOrText) {
  struct Case {
    const char* what;
    int32_t slotSize;
    uint32_t index;
    const char* text;
  };
  // Slot 0 for the sizes of 0 and less, so the slot is the block's first byte whatever the size.
  const Case cases[] = {
      {"slot size 0", 0, 0, "abc"},
      {"negative slot size", -1, 0, "abc"},
      {"very negative slot size", INT32_MIN, 0, "abc"},
      {"null text", 16, 3, nullptr},
      {"index 25", 16, 25, "abc"},
      {"index -1", 16, 0xFFFFFFFF, "abc"},
  };
  for (const Case& c : cases) {
    // A block of 16-byte slots for every case, so that sizes of 0 and less still have bytes to watch.
    std::vector<char> bytes(25 * 16 + 64, kFill);
    const std::vector<char> before = bytes;
    PluginPrologue(nullptr, c.slotSize, bytes.data(), nullptr);
    SetVar(c.index, c.text);
    EXPECT_EQ(FirstDifference(bytes, before), -1) << c.what;
  }
}

namespace {
const char16_t kFillW = u'#';
const char16_t kHigh = 0xD83D, kLow = 0xDE00;  // U+1F600 as a surrogate pair

// The UTF-16 twin of FakeVariables: 25 slots of slotSize units and a guard area.
struct FakeVariablesW {
  explicit FakeVariablesW(int32_t slotSize) : units(25 * static_cast<size_t>(slotSize) + 64, kFillW) {
    PluginPrologue(nullptr, slotSize, units.data(), nullptr);
  }
  std::vector<char16_t> units;
};

long FirstDifferenceW(const std::vector<char16_t>& seen, const std::vector<char16_t>& expected) {
  size_t common = seen.size() < expected.size() ? seen.size() : expected.size();
  for (size_t i = 0; i < common; ++i) {
    if (seen[i] != expected[i]) return static_cast<long>(i);
  }
  return seen.size() == expected.size() ? -1 : static_cast<long>(common);
}
}  // namespace

TEST(FrameW, SlotsCountUtf16UnitsAndThePrologueOfOneWidthHidesTheOther) {
  for (int32_t slotSize : {1024, 8192}) {
    FakeVariablesW vars(slotSize);
    EXPECT_EQ(g_stringsize, slotSize);
    EXPECT_EQ(g_variablesW, vars.units.data());
    EXPECT_EQ(g_variables, nullptr) << "a Unicode call leaves no ANSI block";
    EXPECT_EQ(VarPtr(3), nullptr) << "an ANSI slot during a Unicode call";
    for (uint32_t index : {0u, 3u, 4u, 24u}) {
      EXPECT_EQ(VarPtrW(index), vars.units.data() + index * slotSize) << "size " << slotSize << " index " << index;
    }
    for (uint32_t index : {25u, 0x80000000u, 0xFFFFFFFFu}) {
      EXPECT_EQ(VarPtrW(index), nullptr) << "index " << index;
    }
  }
  FakeVariables narrow(16);
  EXPECT_EQ(g_variablesW, nullptr) << "an ANSI call leaves no Unicode block";
  EXPECT_EQ(VarPtrW(3), nullptr);
  EXPECT_EQ(VarPtr(3), narrow.bytes.data() + 3 * 16);
}

TEST(FrameW, SetVarCutsToSlotSizeWithoutSplittingASurrogatePair) {
  struct Case {
    int32_t slotSize;
    std::u16string text;
    std::u16string stored;
  };
  const std::u16string pair{kHigh, kLow};
  const std::u16string big(9000, u'\u4E2D');
  const Case cases[] = {
      {8, u"", u""},
      {8, u"\u0141\u00F3d\u017A", u"\u0141\u00F3d\u017A"},
      {8, u"1234567", u"1234567"},   // size - 1 units: whole
      {8, u"12345678", u"1234567"},  // size units: cut
      {8, u"123456" + pair, u"123456"},        // the pair would straddle the cut: both halves go
      {8, u"12345" + pair, u"12345" + pair},   // the pair ends at the cut: kept
      {8, u"12345" + pair + u"x", u"12345" + pair},
      {8, u"123456" + std::u16string{kHigh}, u"123456" + std::u16string{kHigh}},  // a lone half is no pair
      {8, u"123456" + std::u16string{kLow, kLow}, u"123456" + std::u16string{kLow}},
      {8, u"123456" + std::u16string{kHigh, u'x'}, u"123456" + std::u16string{kHigh}},
      {2, pair, u""},
      {3, pair, pair},
      {1, u"abc", u""},  // room for the terminator only
      {8192, big, big.substr(0, 8191)},
      {8192, big.substr(0, 8190) + pair, big.substr(0, 8190)},
      {8192, big.substr(0, 8189) + pair, big.substr(0, 8189) + pair},
  };
  for (const Case& c : cases) {
    FakeVariablesW vars(c.slotSize);
    SetVarW(5, c.text.c_str());
    std::vector<char16_t> expected(vars.units.size(), kFillW);
    std::copy(c.stored.begin(), c.stored.end(), expected.begin() + 5 * c.slotSize);
    expected[5 * c.slotSize + c.stored.size()] = 0;
    EXPECT_EQ(FirstDifferenceW(vars.units, expected), -1)
        << "size " << c.slotSize << " text of " << c.text.size() << " units: differs from this unit on";
  }
}

TEST(FrameW, SetVarWritesNothingWithoutRoomSlotOrText) {
  for (int32_t slotSize : {0, -1, 16}) {
    for (uint32_t index : {0u, 25u, 0xFFFFFFFFu}) {
      for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u"abc"}) {
        if (slotSize > 0 && index == 0 && text) continue;  // the one write that is due
        std::vector<char16_t> units(25 * 16 + 64, kFillW);
        const std::vector<char16_t> before = units;
        PluginPrologue(nullptr, slotSize, units.data(), nullptr);
        SetVarW(index, text);
        EXPECT_EQ(FirstDifferenceW(units, before), -1)
            << "size " << slotSize << " index " << index << (text ? " text" : " null text");
      }
    }
  }
}

TEST(Frame, SlotsOfALargeStringsBuildHold8191Bytes) {
  // NSIS's large-strings build passes 8192.
  const std::string big(9000, 'x');
  FakeVariables vars(8192);
  EXPECT_EQ(VarPtr(24), vars.bytes.data() + 24 * 8192);
  SetVar(24, big.c_str());
  std::vector<char> expected(vars.bytes.size(), kFill);
  memcpy(expected.data() + 24 * 8192, big.data(), 8191);
  expected[24 * 8192 + 8191] = 0;
  EXPECT_EQ(FirstDifference(vars.bytes, expected), -1);
}
