// Fact-sheet texts and their JSON and text forms against plain models: valid UTF-8 out, round trips
// through a JSON string decoder, the quoting rule, and heap failure.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "info/info_sheet.h"
#include "info/info_write.h"

namespace {

// Input layout (missing bytes read as 0):
//   0      bit 0: the text is UTF-16 (pairs of bytes, little-endian) rather than UTF-8 bytes;
//          bit 1: also write a whole document holding the text in several fields
//   1      heap fault: 0 none, else the n-th allocation from the writers fails
//   2...   the text
struct Input {
  bool wide, document;
  uint8_t fault;
  std::string bytes;
  std::u16string units;
};

void Check(bool condition) {
  if (!condition) abort();
}

// ---- plain models ----

// Scalar values of UTF-8 bytes: well-formed sequences by the ranges of the Unicode standard's table
// of well-formed byte sequences; any other byte is one U+FFFD.
std::vector<uint32_t> ModelDecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  size_t i = 0;
  auto in = [&](size_t k, uint8_t lo, uint8_t hi) {
    return k < s.size() && static_cast<uint8_t>(s[k]) >= lo && static_cast<uint8_t>(s[k]) <= hi;
  };
  while (i < s.size()) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n = 0;
    if (b < 0x80) {
      n = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (b == 0xE0) {
      n = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      n = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xED) {
      n = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xF0) {
      n = in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    } else if (b >= 0xF1 && b <= 0xF3) {
      n = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    } else if (b == 0xF4) {
      n = in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (n == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t value = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) value = (value << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out.push_back(value);
    i += n;
  }
  return out;
}

// UTF-16 units: pairs joined, lone surrogates as U+FFFD.
std::vector<uint32_t> ModelDecodeUtf16(const std::u16string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    const uint32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
  }
  return out;
}

std::string ModelEncode(const std::vector<uint32_t>& values) {
  std::string out;
  for (uint32_t v : values) {
    if (v < 0x80) {
      out += static_cast<char>(v);
    } else if (v < 0x800) {
      out += static_cast<char>(0xC0 | (v >> 6));
      out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      out += static_cast<char>(0xE0 | (v >> 12));
      out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (v >> 18));
      out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (v & 0x3F));
    }
  }
  return out;
}

bool ValidUtf8(const std::string& s) { return ModelEncode(ModelDecodeUtf8(s)) == s; }

// A JSON string literal (RFC 8259) at the start of s: its scalar values; false when s is not
// exactly one literal, or holds a raw control character.
bool ModelDecodeJsonString(const std::string& s, std::vector<uint32_t>* out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  const std::vector<uint32_t> chars = ModelDecodeUtf8(s.substr(1, s.size() - 2));
  auto hex4 = [&](size_t at, uint32_t* value) {
    if (at + 4 > chars.size()) return false;
    *value = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const uint32_t c = chars[k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      *value = *value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    const uint32_t c = chars[i];
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i >= chars.size()) return false;
    switch (chars[i]) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case '/': out->push_back('/'); break;
      case 'b': out->push_back(8); break;
      case 'f': out->push_back(12); break;
      case 'n': out->push_back(10); break;
      case 'r': out->push_back(13); break;
      case 't': out->push_back(9); break;
      case 'u': {
        uint32_t value;
        if (!hex4(i + 1, &value)) return false;
        i += 4;
        if (value >= 0xD800 && value <= 0xDBFF) {
          uint32_t low;
          if (i + 2 < chars.size() && chars[i + 1] == '\\' && chars[i + 2] == 'u' && hex4(i + 3, &low) &&
              low >= 0xDC00 && low <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            return false;  // our writer never escapes a lone surrogate
          }
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
          return false;
        }
        out->push_back(value);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// The characters JSON must or may escape that the writers escape.
bool ModelEscaped(uint32_t c) {
  return c < 0x20 || c == '"' || c == '\\' || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The text output prints the text as it is exactly when this holds.
bool ModelPlain(const std::string& s) {
  if (s.empty() || s == "none" || s == "(empty)" || s == "unavailable" || s.front() == ' ' || s.back() == ' ' || s.front() == '"')
    return false;
  if (!ValidUtf8(s)) return false;
  for (uint32_t c : ModelDecodeUtf8(s))
    if (ModelEscaped(c) && c != '"' && c != '\\') return false;
  return true;
}

std::string AsString(const CADynArray<char>& a) { return std::string(a.data ? a.data : "", a.count); }

// Checks one writer call: on success the appended part is checked by `check`, on failure out must
// be as before. Returns whether it was written.
template <typename Write, typename CheckAppended>
bool CallWriter(uint8_t fault, Write write, CheckAppended check) {
  CADynArray<char> out;
  out.AppendCopy("<", 1);
  const std::string before = AsString(out);
  if (fault) MemFaultAfter(fault);
  const bool written = write(out);
  MemFaultAfter(0);
  const std::string after = AsString(out);
  if (!written) {
    Check(after == before);
    return false;
  }
  Check(after.compare(0, before.size(), before) == 0);
  check(after.substr(before.size()));
  return true;
}

Input Parse(const uint8_t* data, size_t size) {
  Input in{};
  const uint8_t flags = size > 0 ? data[0] : 0;
  in.wide = flags & 1;
  in.document = flags & 2;
  in.fault = size > 1 ? data[1] : 0;
  const uint8_t* text = data + (size > 2 ? 2 : size);
  const size_t length = size > 2 ? size - 2 : 0;
  if (in.wide) {
    for (size_t i = 0; i + 1 < length; i += 2) in.units += static_cast<char16_t>(text[i] | (text[i + 1] << 8));
  } else {
    in.bytes.assign(reinterpret_cast<const char*>(text), length);
  }
  return in;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Parse(data, size);
  const int32_t liveBefore = MemLiveBlocks();
  {
    // The sheet keeps the text as the UTF-8 of its scalar values.
    const std::vector<uint32_t> values = in.wide ? ModelDecodeUtf16(in.units) : ModelDecodeUtf8(in.bytes);
    const std::string stored = ModelEncode(values);
    CAInfoSheet sheet;
    const bool set = in.wide ? sheet.SetTextW(kInfoWindows, 0, kWinName, in.units.data(),
                                              static_cast<int32_t>(in.units.size()))
                             : sheet.SetTextUtf8(kInfoWindows, 0, kWinName, in.bytes.data(),
                                                 static_cast<int32_t>(in.bytes.size()));
    Check(set);
    const CAInfoValue* value = sheet.Value(kInfoWindows, 0, kWinName);
    Check(value && std::string(sheet.Text(*value), value->length) == stored);
    Check(sheet.Text(*value)[value->length] == 0);

    // The JSON string: valid UTF-8, no raw control, decoding to the same values; the writer also
    // takes the raw bytes, malformed ones included, and gives U+FFFD for them.
    const std::string& raw = in.wide ? stored : in.bytes;
    CallWriter(
        in.fault,
        [&](CADynArray<char>& out) { return AppendJsonString(out, raw.data(), static_cast<uint32_t>(raw.size())); },
        [&](const std::string& json) {
          Check(ValidUtf8(json));
          std::vector<uint32_t> decoded;
          Check(ModelDecodeJsonString(json, &decoded));
          Check(decoded == values);
          for (uint32_t c : ModelDecodeUtf8(json.substr(1, json.size() - 2)))
            Check(!(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029));
        });

    // The text form: as it is when plain, else the JSON string.
    CallWriter(
        in.fault,
        [&](CADynArray<char>& out) { return AppendTextValue(out, raw.data(), static_cast<uint32_t>(raw.size())); },
        [&](const std::string& shown) {
          const bool plain = ModelPlain(raw);
          Check(InfoTextNeedsQuotes(raw.data(), static_cast<uint32_t>(raw.size())) == !plain);
          if (plain) {
            Check(shown == raw);
          } else {
            std::vector<uint32_t> decoded;
            Check(ModelDecodeJsonString(shown, &decoded) && decoded == values);
          }
        });

    if (in.document) {
      // The text in fields of every section: both documents stay valid UTF-8 with no raw control
      // but the line ends, and the JSON document holds the text's literal once per field.
      sheet.SetTextUtf8(kInfoMachine, 0, kMachBoardSerial, stored.data(), static_cast<int32_t>(stored.size()));
      const uint32_t record = sheet.AddRecord(kInfoVolumes);
      std::u16string list = in.wide ? in.units : std::u16string(u"C:\\");
      list += u'\0';
      list += u"x";
      if (record != kInfoNoRecord)
        sheet.SetTextListW(kInfoVolumes, record, kVolMountPoints, list.data(), static_cast<uint32_t>(list.size()));
      CADynArray<char> literal;
      Check(AppendJsonString(literal, stored.data(), static_cast<uint32_t>(stored.size())));
      const std::string needle = AsString(literal);
      for (int json = 0; json < 2; ++json) {
        CallWriter(
            in.fault,
            [&](CADynArray<char>& out) {
              return json ? WriteInfoJson(sheet, kInfoAllSections, out) : WriteInfoText(sheet, kInfoAllSections, out);
            },
            [&](const std::string& document) {
              Check(ValidUtf8(document));
              for (char c : document) Check(c == '\n' || static_cast<uint8_t>(c) >= 0x20);
              if (json) {
                size_t count = 0;
                for (size_t at = document.find(needle); at != std::string::npos; at = document.find(needle, at + 1))
                  ++count;
                Check(count >= 2);
              }
            });
      }
    }
  }
  Check(MemLiveBlocks() == liveBefore);
  return 0;
}
