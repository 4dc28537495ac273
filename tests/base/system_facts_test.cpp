// The platform facts decided from recorded system answers.
#include "base/system_facts.h"

#include <gtest/gtest.h>

namespace {
struct FactsCase {
  const char* what;
  // When true, platformId decides and versionWord is ignored; when false, the reverse.
  bool queried;
  uint32_t platformId;
  // Only the top bit counts: 0xC0000A04 has it set and means 9x, 0x0A280105 has it clear and means
  // NT.
  uint32_t versionWord;
  bool wow64;
  // isWow64 needs both wow64 and NT, so a 9x row with wow64 true still expects 0.
  uint8_t isNT, isWow64;
};
const FactsCase kFactsCases[] = {
    {"NT by the query", true, 2, 0, false, 1, 0},
    {"NT under WOW64", true, 2, 0, true, 1, 1},
    {"9x by the query, whatever IsWow64Process says", true, 1, 0, true, 0, 0},
    {"Win32s by the query", true, 0, 0, false, 0, 0},
    {"the query wins over the word", true, 2, 0xC0000A04u, false, 1, 0},
    {"the query wins over the word, the other way", true, 1, 0x0A280105u, false, 0, 0},
    {"NT by the word's clear high bit", false, 0, 0x0A280105u, true, 1, 1},
    {"9x by the word's set high bit", false, 2, 0xC0000A04u, true, 0, 0},
    {"an unknown platform id", true, 3, 0, true, 0, 0},
};

TEST(SystemFactsTest, DecidesNTWideApiAndWow64FromTheAnswers) {
  for (const FactsCase& c : kFactsCases) {
    CASystemFacts facts;
    // 0xCD is neither 0 nor 1, so a skipped field fails its comparison.
    facts.isNT = facts.hasWideApi = facts.isWow64 = 0xCD;  // every field must be written
    ComposeSystemFacts(c.queried, c.platformId, c.versionWord, c.wow64, &facts);
    EXPECT_EQ(facts.isNT, c.isNT) << c.what;
    // No column of its own: the wide API flag must equal isNT.
    EXPECT_EQ(facts.hasWideApi, c.isNT) << c.what;
    EXPECT_EQ(facts.isWow64, c.isWow64) << c.what;
  }
  ComposeSystemFacts(true, 2, 0, false, nullptr);  // no record: nothing written, no crash
}
}  // namespace
