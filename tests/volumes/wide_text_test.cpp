// Splitting lists of terminated UTF-16 texts.
#include "volumes/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "leak_check.h"
#include "text_slices.h"

namespace {
using text_slices::Show;
using text_slices::Texts;

using Strings = std::vector<std::u16string>;

class WideTextTest : public LeakCheckTest {};

// Each terminator closes one entry, and text left after the last terminator is an entry too. A
// closing terminator opens no further entry, so the 13 units of the first row give two paths and
// one empty entry. Empty input still gives one empty entry.
TEST_F(WideTextTest, SplitMultiStringCutsAtEveryTerminator) {
  struct Case {
    std::u16string text;
    Strings entries;
  } cases[] = {
      {std::u16string(u"C:\\\0D:\\mnt\\\0\0", 13), {u"C:\\", u"D:\\mnt\\", u""}},
      {std::u16string(u"a\0b", 3), {u"a", u"b"}},
      {std::u16string(u"ab", 2), {u"ab"}},
      {std::u16string(u"\0", 1), {u""}},
      {std::u16string(u"\0\0a\0", 4), {u"", u"", u"a"}},
      {std::u16string(), {u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Show(c.text));
    CATextSlicesW slices;
    ASSERT_TRUE(SplitMultiString(slices, c.text.data(), static_cast<int32_t>(c.text.size())));
    EXPECT_EQ(Texts(slices), c.entries);
    // The slices must point into the source instead of at copies. The end address itself is
    // allowed, since an empty slice may sit there.
    for (uint32_t i = 0; i < slices.count; ++i)
      EXPECT_TRUE(slices[i].text >= c.text.data() && slices[i].text <= c.text.data() + c.text.size());
  }
  // A refused call must also empty the list, so the stale slice added here has to be gone
  // afterwards.
  CATextSlicesW slices;
  CATextSliceW stale = {u"x", 1};
  slices.Append(&stale);
  EXPECT_FALSE(SplitMultiString(slices, nullptr, 3));
  EXPECT_EQ(slices.count, 0u);
  EXPECT_FALSE(SplitMultiString(slices, u"a", -1));
  CATextSlicesW fresh;
  MemFaultAfter(1);
  EXPECT_FALSE(SplitMultiString(fresh, u"a", 1));
  EXPECT_EQ(fresh.count, 0u);
}

}  // namespace
