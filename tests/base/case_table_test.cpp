// The lower-case table behind CharToLowerW: its runs, their search, fixed samples and the Unicode data file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "base/str.h"

namespace {

// Formats a code point as at least four upper-case digits, so 0x41 becomes "0041" and a failure
// reads like the Unicode notation.
std::string Hex4(uint32_t value) {
  char text[8];
  snprintf(text, sizeof text, "%04X", value);
  return text;
}

// The blocks of 64 code points in which some code point changes, as the Unicode data has them.
TEST(CaseTable, MapsExactlyTheListedBlocks) {
  std::set<uint32_t> expected = {1, 66, 67, 78, 79, 114, 146, 147, 665, 666, 1020};
  for (uint32_t k = 3; k <= 9; ++k) expected.insert(k);
  for (uint32_t k = 13; k <= 21; ++k) expected.insert(k);
  for (uint32_t k = 120; k <= 127; ++k) expected.insert(k);
  for (uint32_t k = 132; k <= 134; ++k) expected.insert(k);
  for (uint32_t k = 176; k <= 179; ++k) expected.insert(k);
  for (uint32_t k = 668; k <= 671; ++k) expected.insert(k);
  ASSERT_EQ(expected.size(), 46u);

  std::set<uint32_t> changing;  // blocks in which some code point maps elsewhere
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (CharToLowerW(static_cast<char16_t>(c)) != c) changing.insert(c >> 6);
  }
  EXPECT_EQ(changing, expected);
}

// The code points of each run, placed as the table's comment describes: each run after the one before
// it in its page, and within that page.
std::vector<std::vector<uint32_t>> RunCodePoints() {
  std::vector<std::vector<uint32_t>> runs;
  for (uint32_t page = 0; page < 256; ++page) {
    uint32_t after = page << 8;
    for (uint32_t k = kLowerPageRuns[page]; k < kLowerPageRuns[page + 1] && k < kLowerRunCount; ++k) {
      const CALowerRun& run = kLowerRuns[k];
      const uint32_t start = after + run.gap, stride = run.span & 0x80 ? 2 : 1;
      runs.emplace_back();
      for (uint32_t i = 0; i <= (run.span & 0x7Fu); ++i) runs.back().push_back(start + i * stride);
      after = runs.back().back() + 1;
    }
  }
  return runs;
}

// Every run within its page, changing each of its code points, and no run of one code point marked as
// taking every second.
TEST(CaseTable, RunsStayInTheirPagesAndChangeEveryCodePoint) {
  EXPECT_EQ(kLowerPageRuns[0], 0u);
  EXPECT_EQ(kLowerPageRuns[256], kLowerRunCount);
  for (uint32_t page = 0; page < 256; ++page) {
    ASSERT_LE(kLowerPageRuns[page], kLowerPageRuns[page + 1]) << "page " << page;
    for (uint32_t k = kLowerPageRuns[page]; k < kLowerPageRuns[page + 1]; ++k)
      EXPECT_TRUE(kLowerRuns[k].span & 0x7F || !(kLowerRuns[k].span & 0x80)) << "run " << k << " of one code point";
  }
  const std::vector<std::vector<uint32_t>> runs = RunCodePoints();
  ASSERT_EQ(runs.size(), kLowerRunCount);
  for (uint32_t k = 0; k < runs.size(); ++k) {
    const uint32_t first = runs[k].front(), last = runs[k].back();
    EXPECT_EQ(first >> 8, last >> 8) << "run " << k << " at U+" << Hex4(first) << " leaves its page";
    EXPECT_NE(kLowerRuns[k].delta, 0u) << "run " << k << " at U+" << Hex4(first) << " changes nothing";
  }
}

// CharToLowerW against the plain expansion of the table into one entry per code point, for every unit.
TEST(CaseTable, LookupMatchesTheExpandedRunsForEveryUnit) {
  std::vector<uint16_t> lower(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) lower[c] = static_cast<uint16_t>(c);
  const std::vector<std::vector<uint32_t>> runs = RunCodePoints();
  for (uint32_t k = 0; k < runs.size(); ++k) {
    for (uint32_t c : runs[k])
      if (c < 0x10000) lower[c] = static_cast<uint16_t>(c + kLowerRuns[k].delta);
  }
  int wrong = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const char16_t seen = CharToLowerW(static_cast<char16_t>(c));
    if (seen != lower[c] && ++wrong <= 20) {
      ADD_FAILURE() << "U+" << Hex4(c) << " maps to U+" << Hex4(seen) << ", the runs give U+" << Hex4(lower[c]);
    }
  }
  EXPECT_EQ(wrong, 0) << "units mapped differently";
}

// The samples include edges and exceptions: U+0040 and U+005B flank A to Z, U+00D7 lies among
// capitals but stays, and surrogates map to themselves.
TEST(CaseTable, SampleMappings) {
  struct Case {
    char16_t from, to;
  } cases[] = {
      {0x0041, 0x0061}, {0x005A, 0x007A}, {0x0061, 0x0061}, {0x0040, 0x0040}, {0x005B, 0x005B}, {0x00C0, 0x00E0},
      {0x00DE, 0x00FE}, {0x00D7, 0x00D7}, {0x00DF, 0x00DF}, {0x0130, 0x0069}, {0x0131, 0x0131}, {0x0178, 0x00FF},
      {0x0391, 0x03B1}, {0x0410, 0x0430}, {0x13A0, 0xAB70}, {0x1E9E, 0x00DF}, {0x2126, 0x03C9}, {0x212A, 0x006B},
      {0xA7C0, 0xA7C1}, {0xFF21, 0xFF41}, {0xD800, 0xD800}, {0xDBFF, 0xDBFF}, {0xDC00, 0xDC00}, {0xDFFF, 0xDFFF},
      {0xFFFF, 0xFFFF}, {0x0000, 0x0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex4(CharToLowerW(c.from)), Hex4(c.to)) << "U+" << Hex4(c.from);
  }
}

// Field 13 of UnicodeData.txt for every code point of the plane; missing entries map to themselves.
bool ReadLowerMappings(FILE* file, std::vector<uint32_t>& lower) {
  lower.resize(0x10000);
  // Starting from the identity lets the loop below store just the exceptions.
  for (uint32_t c = 0; c < 0x10000; ++c) lower[c] = c;
  char line[1024];
  int entries = 0;
  while (fgets(line, sizeof line, file)) {
    // One empty field exists from the start and each ';' opens another, so "a;;b" gives three
    // fields with the middle one kept empty. Field numbers depend on that.
    std::vector<std::string> fields(1);
    for (const char* p = line; *p && *p != '\n' && *p != '\r'; ++p) {
      if (*p == ';')
        fields.emplace_back();
      else
        fields.back() += *p;
    }
    if (fields.size() < 14) continue;
    uint32_t code = static_cast<uint32_t>(strtoul(fields[0].c_str(), nullptr, 16));
    ++entries;
    // The entry has already been counted, since a character without a lower-case form is still a
    // valid entry.
    if (code > 0xFFFF || fields[13].empty()) continue;
    uint32_t target = static_cast<uint32_t>(strtoul(fields[13].c_str(), nullptr, 16));
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (target <= 0xFFFF && !surrogate) lower[code] = target;
  }
  // A truncated or unrelated file would leave a near-identity table and misleading mismatches; the
  // minimum count turns that into one clear failure.
  return entries > 1000;
}

TEST(CaseTable, MatchesUnicodeDataForEveryCodePoint) {
#ifdef _WIN32
  FILE* file = fopen("Z:\\usr\\share\\unicode\\UnicodeData.txt", "r");  // Wine's drive Z: is the Unix root
#else
  FILE* file = fopen("/usr/share/unicode/UnicodeData.txt", "r");
#endif
  if (!file) GTEST_SKIP() << "/usr/share/unicode/UnicodeData.txt is not installed (Debian package unicode-data)";
  std::vector<uint32_t> lower;
  bool read = ReadLowerMappings(file, lower);
  // Closed before the assertion, which returns from the test when it fails.
  fclose(file);
  ASSERT_TRUE(read) << "UnicodeData.txt has too few entries";

  int wrong = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    char16_t seen = CharToLowerW(static_cast<char16_t>(c));
    // The counter advances on each mismatch, but just the first 20 are printed; the total is
    // checked after the loop.
    if (seen != lower[c] && ++wrong <= 20) {
      ADD_FAILURE() << "U+" << Hex4(c) << " maps to U+" << Hex4(seen) << ", expected U+" << Hex4(lower[c]);
    }
  }
  EXPECT_EQ(wrong, 0) << "code points mapped differently";
}

}  // namespace
