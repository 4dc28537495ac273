// The plug-in frame: the prologue, variable slots and the bounded write into a slot.
#include "plugin/frame.h"

#include <gtest/gtest.h>
#include <string.h>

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
