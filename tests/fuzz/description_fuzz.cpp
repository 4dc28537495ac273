// The description line: ComposeDescription against a plain model (count, name without its leading
// spaces or "x86", speed, memory in MB, all cut to the buffer and terminated) and BuildDescription's
// field against the model's text widened.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/str.h"
#include "machine/system_info.h"

namespace {
void Check(bool ok) {
  if (!ok) abort();
}

std::string Model(uint32_t count, const std::string& name, uint32_t speed, uint64_t memory) {
  std::string out;
  if (count > 0) out += std::to_string(static_cast<int32_t>(count)) + " x ";
  size_t skip = 0;
  while (skip < name.size() && name[skip] == ' ') ++skip;
  out += skip < name.size() ? name.substr(skip) : "x86";
  if (speed > 0) out += ", " + std::to_string(static_cast<int32_t>(speed)) + " MHz";
  if (memory > 0) out += ", " + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(memory >> 20))) + " MB RAM";
  if (out.size() > kDescriptionBufferSize - 1) out.resize(kDescriptionBufferSize - 1);
  return out;
}

template <typename T>
T Take(const uint8_t*& data, size_t& size) {
  T value = 0;
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small counts and speeds are the common case: the top bits of the first byte widen them.
  const uint8_t shape = Take<uint8_t>(data, size);
  uint32_t count = Take<uint16_t>(data, size);
  uint32_t speed = Take<uint16_t>(data, size);
  uint64_t memory = Take<uint32_t>(data, size);
  if (shape & 1) count |= 0xFFFF0000u;
  if (shape & 2) speed |= 0xFFFF0000u;
  if (shape & 4) memory <<= 20;
  if (shape & 8) memory <<= 12;
  const bool nullName = shape & 16;
  const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

  char* buffer = static_cast<char*>(malloc(kDescriptionBufferSize));  // the sanitizer sees any byte past it
  memset(buffer, '#', kDescriptionBufferSize);
  ComposeDescription(buffer, count, nullName ? nullptr : name.c_str(), speed, memory);
  const size_t length = strnlen(buffer, kDescriptionBufferSize);
  Check(length < kDescriptionBufferSize);
  const std::string expected = Model(count, nullName ? "" : name, speed, memory);
  Check(std::string(buffer, length) == expected);
  free(buffer);

  CVSystemInfoImp info;
  info.processorCount = count;
  info.totalMemory = memory;
  info.BuildDescription(nullName ? nullptr : name.c_str(), speed);
  char16_t wide[kSystemTextSize];
  Check(ConvToWide(expected.c_str(), -1, wide, kSystemTextSize, kCodecAnsi) > 0);
  Check(StrLenW(info.GetDescription()) < static_cast<int32_t>(kSystemTextSize));
  Check(memcmp(wide, info.GetDescription(), (StrLenW(wide) + 1) * sizeof(char16_t)) == 0);
  return 0;
}
