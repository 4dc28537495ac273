// Finding and expanding %NAME% references.
#include <gtest/gtest.h>

#include "plugin/env_refs.h"

TEST(FindEnvRef, Smoke) {
  uint32_t len = 0;
  EXPECT_EQ(FindEnvRef("a %B% c", &len), 2);
  EXPECT_EQ(len, 3u);
}
