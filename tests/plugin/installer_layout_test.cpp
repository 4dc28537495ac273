// The installer's records as the plug-in reads them, against NSIS's own layout for the width of
// this build: pointers are 4 bytes in x86 installers and 8 in amd64-unicode ones, so a stack
// entry's text and the extra parameters' callbacks move; the execution flags are ints in both.
// The offsets below are NSIS's, written out, not derived from the plug-in's declarations.
#include <gtest/gtest.h>
#include <stddef.h>

#include "plugin/stack.h"

namespace {
const size_t kPointer = sizeof(void*);

TEST(InstallerLayout, StackEntryTextFollowsTheNextPointer) {
  struct Case {
    int32_t stringSize;
    size_t narrowBytes, wideBytes;  // an entry of that string size, and one terminator more
  } cases[] = {
      {1024, kPointer + 1025, kPointer + 2050},
      {8192, kPointer + 8193, kPointer + 16386},
      {1, kPointer + 2, kPointer + 4},
  };
  alignas(8) unsigned char entry[64] = {};
  auto* top = reinterpret_cast<NsisStackEntry*>(entry);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(CTPluginStack<char>::Text(top)) - entry, static_cast<ptrdiff_t>(kPointer));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(CTPluginStack<char16_t>::Text(top)) - entry,
            static_cast<ptrdiff_t>(kPointer));
  const int32_t saved = g_stringsize;
  for (const Case& c : cases) {
    g_stringsize = c.stringSize;
    EXPECT_EQ(CTPluginStack<char>::EntryBytes(), c.narrowBytes) << c.stringSize;
    EXPECT_EQ(CTPluginStack<char16_t>::EntryBytes(), c.wideBytes) << c.stringSize;
  }
  g_stringsize = saved;
}

TEST(InstallerLayout, ExtraParametersArePointersAndTheFlagsInts) {
  EXPECT_EQ(offsetof(NsisExtraParameters, execFlags), 0u);
  EXPECT_EQ(offsetof(NsisExtraParameters, executeCodeSegment), 1 * kPointer);
  EXPECT_EQ(offsetof(NsisExtraParameters, validateFilename), 2 * kPointer);
  EXPECT_EQ(offsetof(NsisExtraParameters, registerPluginCallback), 3 * kPointer);
  EXPECT_EQ(sizeof(NsisExtraParameters), 4 * kPointer);
  // exec_flags_t: fourteen ints whatever the width.
  EXPECT_EQ(offsetof(NsisExecFlags, execError), 8u);
  EXPECT_EQ(offsetof(NsisExecFlags, pluginApiVersion), 28u);
  EXPECT_EQ(sizeof(NsisExecFlags), 56u);
}

}  // namespace
