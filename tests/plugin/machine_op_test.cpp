// Machine FIELD on invented machines, in both widths, through the operation.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "leak_check.h"
#include "machine/system_info.h"
#include "plugin/operations.h"
#include "plugin/stack_support.h"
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
    const char* texts[kIdentityCount] = {"4C4C4544-0031-3510-8052-B4C04F564E31", "Example Boards", "X99",
                                         "1.0", "SN 42", "Example BIOS", "2.7.1", "06/15/2021"};
    for (uint32_t i = 0; i < kIdentityCount; ++i) strcpy(identity[i], texts[i]);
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
    bool error = true;
    auto stack = RunMachine<Char>(machine, c.field, &error);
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
  memcpy(odd.romStamp, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b", kRomStampSize);
  EXPECT_EQ(RunMachine<Char>(odd, "rom_date", &error)[0], T<Char>(""));
  EXPECT_EQ(RunMachine<Char>(odd, "rom_stamp", &error)[0], T<Char>("0102030405060708090A0B"));
  EXPECT_FALSE(error);
}

TYPED_TEST(MachineOperation, BadFieldsSetTheErrorFlag) {
  typedef TypeParam Char;
  InventedMachine machine;
  for (const char* field : {"", "Description", "machine.description", "identity", "rom"}) {
    bool error = false;
    auto stack = RunMachine<Char>(machine, field, &error);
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

TEST(MachineOperationText, IdentityTextsInTheAnsiCodePageReachAUnicodeInstaller) {
  InventedMachine machine;
  strcpy(machine.identity[kIdentityBoardManufacturer], "Soci\xe9t\xe9 G\xe9n\xe9rale");  // code page 1252
  bool error = true;
  EXPECT_EQ(RunMachine<char16_t>(machine, "board_manufacturer", &error)[0], u"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale");
  EXPECT_EQ(RunMachine<char>(machine, "board_manufacturer", &error)[0], "Soci\xe9t\xe9 G\xe9n\xe9rale");
  EXPECT_FALSE(error);
}
