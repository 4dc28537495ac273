// The storage descriptor's vendor and product texts against a plain model: the bytes from the
// offset to the terminator or the answer's end, blanks and control characters trimmed at both
// ends, controls inside read as blanks, cut to the room; offsets outside the answer or inside its
// fixed part give nothing; nothing read beyond the answer, nothing written beyond the room.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "storage/drive_facts.h"

namespace {
std::string Model(const std::vector<uint8_t>& answer, uint32_t offsetField, uint32_t capacity) {
  if (capacity == 0 || answer.size() < offsetField + 4) return "";
  uint32_t offset;
  memcpy(&offset, answer.data() + offsetField, 4);
  if (offset < 36 || offset >= answer.size()) return "";
  std::string text;
  for (size_t i = offset; i < answer.size() && answer[i]; ++i) text += static_cast<char>(answer[i]);
  auto blank = [](char c) { return static_cast<uint8_t>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.erase(text.begin());
  while (!text.empty() && blank(text.back())) text.pop_back();
  if (text.size() > capacity - 1) text.resize(capacity - 1);
  for (char& c : text)
    if (static_cast<uint8_t>(c) < ' ') c = ' ';
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t capacity = data[0] % 40;
  std::vector<uint8_t> answer(data + 1, data + size);
  const uint32_t length = static_cast<uint32_t>(answer.size());
  for (uint32_t field : {12u, 16u}) {
    std::vector<char> text(capacity + 1, '#');
    const uint32_t n = StorageDescriptorText(answer.data(), length, field, text.data(), capacity);
    const std::string expected = Model(answer, field, capacity);
    if (text[capacity] != '#') abort();
    if (capacity == 0) {
      if (n != 0) abort();
      continue;
    }
    if (n != expected.size() || std::string(text.data()) != expected) abort();
  }
  CADriveFacts facts;
  ParseStorageDescriptor(answer.data(), length, &facts);
  if (std::string(facts.vendor) != Model(answer, 12, kDriveTextSize) ||
      std::string(facts.product) != Model(answer, 16, kDriveTextSize))
    abort();
  return 0;
}
