// SplitMultiString against a plain model: entries at every terminator, a final unterminated entry,
// one empty entry for an empty text; slices inside the text; heap failure at any call.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "volumes/wide_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t fault = data[0];
  std::u16string text;
  for (size_t i = 1; i < size; ++i) text += data[i] < 0x60 ? char16_t(0) : static_cast<char16_t>(data[i]);

  std::vector<std::pair<size_t, size_t>> expected;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == 0) {
      expected.push_back({start, i - start});
      start = i + 1;
    }
  if (start < text.size() || text.empty()) expected.push_back({start, text.size() - start});

  const int32_t live = MemLiveBlocks();
  {
    CATextSlicesW entries;
    MemFaultAfter(fault & 0x80 ? (fault & 15) + 1 : 0);
    const bool result = SplitMultiString(entries, text.data(), static_cast<int32_t>(text.size()));
    const bool hit = MemFaultHit();
    MemFaultAfter(0);
    // A failed growth may still succeed by a fresh block, so only a failure needs a fault.
    if (!result) {
      if (!hit || entries.count) abort();
    } else {
      if (entries.count != expected.size()) abort();
      for (uint32_t i = 0; i < entries.count; ++i)
        if (entries[i].text != text.data() + expected[i].first ||
            entries[i].length != static_cast<int32_t>(expected[i].second))
          abort();
    }
  }
  if (MemLiveBlocks() != live) abort();
  return 0;
}
