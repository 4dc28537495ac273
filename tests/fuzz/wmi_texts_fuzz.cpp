// WMI reference texts: ExtractQuotedValue into buffers of every size and SerialSegmentIn on fuzzed serial bytes, against plain models.
//
// Input: one size byte, then the text. The same bytes also serve as the serial bytes of a
// CAUsbSerialId (length from the size byte), searched for in the text.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "storage/wmi_drives.h"

namespace {
void Check(bool ok) {
  if (!ok) abort();
}

// The first quoted value: a backslash is kept and the character after it dropped, a backslash at
// the end is dropped, the value ends at the next quote or the end, cut to room characters.
bool ModelQuoted(const std::string& text, size_t room, std::string* out) {
  out->clear();
  const size_t quote = text.find('"');
  if (quote == std::string::npos) return false;
  for (size_t i = quote + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') {
      if (i + 1 == text.size()) break;
      if (out->size() < room) *out += '\\';
      ++i;
      continue;
    }
    if (out->size() < room) *out += text[i];
  }
  return !out->empty();
}

bool ModelSegmentIn(const std::string& serial, uint32_t length, const std::string& text) {
  if (text.empty() || length < 1) return false;
  size_t at = 0;
  while (at < length && at < serial.size()) {
    size_t end = serial.find('\0', at);
    if (end == std::string::npos) return false;  // runs past the serial bytes: not a segment
    const std::string segment = serial.substr(at, end - at);
    if (segment.size() >= 4 && text.find(segment) != std::string::npos) return true;
    at = end + 1;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  const uint8_t sizeByte = data[0];
  const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = raw.substr(0, strlen(raw.c_str()));

  // ExtractQuotedValue into a buffer that ends where its block ends.
  const int32_t outSize = sizeByte % 40;
  char* out = static_cast<char*>(malloc(outSize ? static_cast<size_t>(outSize) : 1));
  memset(out, 'x', outSize ? static_cast<size_t>(outSize) : 1);
  const bool ok = ExtractQuotedValue(text.c_str(), out, outSize);
  if (outSize == 0) {
    Check(!ok && out[0] == 'x');
  } else {
    std::string model;
    Check(ok == ModelQuoted(text, static_cast<size_t>(outSize - 1), &model));
    Check(model == out);
  }
  free(out);

  // SerialSegmentIn: the serial bytes from the input, the text after them.
  CAUsbSerialId id;
  const size_t serialBytes = raw.size() < sizeof(id.serial) ? raw.size() : sizeof(id.serial);
  memcpy(id.serial, raw.data(), serialBytes);
  id.serialLength = sizeByte;
  const std::string serial(id.serial, sizeof(id.serial));
  const std::string haystack = serialBytes < raw.size() ? raw.substr(serialBytes) : text;
  const std::string searched = haystack.substr(0, strlen(haystack.c_str()));
  Check(SerialSegmentIn(id, searched.c_str()) == ModelSegmentIn(serial, id.serialLength, searched));
  Check(!SerialSegmentIn(id, nullptr));
  return 0;
}
