// ParseDiskExtents against a plain model: the distinct disk numbers of the whole extents the answer
// holds, in order, cut at the capacity; nothing read beyond the answer; and the serial's text.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "volumes/volume_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t capacity = data[0] % (kMaxVolumeDisks + 2);
  // The answer in a block of its own size, so that a read beyond it is seen.
  std::vector<uint8_t> answer(data + 1, data + size);
  const uint32_t length = static_cast<uint32_t>(answer.size());

  std::vector<uint32_t> expected;
  if (length >= 8) {
    uint32_t announced;
    memcpy(&announced, answer.data(), 4);
    const uint32_t whole = (length - 8) / 24;
    for (uint32_t i = 0; i < std::min(announced, whole); ++i) {
      uint32_t number;
      memcpy(&number, answer.data() + 8 + 24 * i, 4);
      if (std::find(expected.begin(), expected.end(), number) == expected.end() && expected.size() < capacity)
        expected.push_back(number);
    }
  }
  std::vector<uint32_t> numbers(capacity + 1, 0xA5A5A5A5u);
  const uint32_t found = ParseDiskExtents(answer.empty() ? nullptr : answer.data(), length, numbers.data(), capacity);
  if (found != expected.size() || !std::equal(expected.begin(), expected.end(), numbers.begin())) abort();
  if (numbers[capacity] != 0xA5A5A5A5u) abort();  // nothing written past the capacity
  if (DiskExtentCount(answer.data(), length) != (length >= 4 ? [&] {
        uint32_t n;
        memcpy(&n, answer.data(), 4);
        return n;
      }()
                                                             : 0u))
    abort();

  if (length >= 4) {
    uint32_t serial;
    memcpy(&serial, answer.data(), 4);
    char text[10], model[16];
    FormatVolumeSerial(serial, text);
    snprintf(model, sizeof model, "%04X-%04X", serial >> 16, serial & 0xFFFF);
    if (strcmp(text, model) != 0) abort();
  }
  return 0;
}
