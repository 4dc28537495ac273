// The text and binary image formats of settings files and memory images.
#include "cfg/cfg_image.h"

#include <string.h>

#include "base/base64.h"
#include "base/byte_order.h"
#include "base/str.h"

namespace {
const uint8_t kProtectedLineEnd = 0x01;
const uint8_t kProtectedLineEnd2 = 0x02;
const uint8_t kProtectedSeparator = 0x03;
const uint8_t kBackslash = '\\';

bool IsBlank(uint8_t c) { return c <= 0x20; }

// Room for n more bytes at the end of the image, counted; null when memory runs out.
uint8_t* Extend(CADynArray<uint8_t>& image, uint32_t n) {
  uint32_t at = image.count;
  if (!image.InsertGap(at, n, false)) return nullptr;
  return image.data + at;
}

}  // namespace

CACfgTextChars CfgTextChars(const char special[6]) {
  CACfgTextChars chars;
  chars.separator = static_cast<uint8_t>(special[0]);
  chars.quote = static_cast<uint8_t>(special[1]);
  chars.lineEnd = static_cast<uint8_t>(special[2]);
  chars.lineEnd2 = static_cast<uint8_t>(special[3]);
  chars.comment = static_cast<uint8_t>(special[4]);
  chars.comment2 = static_cast<uint8_t>(special[5]);
  return chars;
}

bool CfgTextKeyFits(const char* key, uint32_t length, const CACfgTextChars& chars) {
  if (!key || length == 0) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
  if (IsBlank(bytes[0]) || IsBlank(bytes[length - 1])) return false;
  if ((chars.comment && bytes[0] == chars.comment) || (chars.comment2 && bytes[0] == chars.comment2)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = bytes[i];
    if (c == chars.separator || c == chars.lineEnd || (chars.lineEnd2 && c == chars.lineEnd2)) return false;
    if (c >= kProtectedLineEnd && c <= kProtectedSeparator) return false;  // the reader would restore it
  }
  return true;
}

// ---- Text writer ----

CACfgLineResult CACfgTextWriter::AppendQuoted(CADynArray<uint8_t>& image, const uint8_t* text, uint32_t length) {
  const uint8_t quote = chars_.quote;
  bool plain = quote == 0 || length == 0 || text[0] != quote;
  uint32_t escapes = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    if (c >= kProtectedLineEnd && c <= kProtectedSeparator) return kCfgLineNoTextForm;  // the reader would turn it
    if (c <= 0x20 || c >= 0x80) plain = false;
    if (c == '\n' || c == '\r' || c == kBackslash || (quote && c == quote)) ++escapes;
  }
  if (quote == 0 || plain) {
    uint8_t* out = Extend(image, length);
    if (!out) return kCfgLineNoMemory;
    if (length) memcpy(out, text, length);
    return kCfgLineAppended;
  }
  if (static_cast<uint64_t>(length) + escapes + 2 > 0xFFFFFFFFu) return kCfgLineNoMemory;
  uint8_t* out = Extend(image, length + escapes + 2);
  if (!out) return kCfgLineNoMemory;
  *out++ = quote;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = text[i];
    if (c == '\n') {
      *out++ = kBackslash;
      *out++ = 'n';
    } else if (c == '\r') {
      *out++ = kBackslash;
      *out++ = 'r';
    } else if (c == kBackslash) {
      *out++ = kBackslash;
      *out++ = kBackslash;
    } else if (c == quote) {
      *out++ = quote;
      *out++ = quote;
    } else {
      *out++ = c;
    }
  }
  *out = quote;
  return kCfgLineAppended;
}

CACfgLineResult CACfgTextWriter::AppendValueText(CADynArray<uint8_t>& image, uint32_t type, const uint8_t* value,
                                                 uint32_t valueLength) {
  if (!value || valueLength == 0) return kCfgLineNoTextForm;
  switch (type) {
    case CFGT_RAW: {
      uint32_t size = Base64Encode(value, valueLength, nullptr, 0);
      if (size == 0) return kCfgLineNoMemory;  // longer than any text can be
      uint8_t* out = Extend(image, size);
      if (!out) return kCfgLineNoMemory;
      Base64Encode(value, valueLength, reinterpret_cast<char*>(out), size);
      return kCfgLineAppended;
    }
    case CFGT_UINT:
    case CFGT_INT: {
      if (valueLength > 8) return kCfgLineNoTextForm;
      uint64_t bits = 0;
      for (uint32_t i = 0; i < valueLength; ++i) bits |= static_cast<uint64_t>(value[i]) << (8 * i);
      char digits[72];
      if (type == CFGT_INT) {
        if (valueLength < 8 && (value[valueLength - 1] & 0x80)) bits |= ~0ull << (8 * valueLength);
        I64ToText(static_cast<int64_t>(bits), digits, 10);
      } else {
        // Unsigned: a top bit set is a large number, not a negative one.
        U64ToText(bits, digits, 10, false);
      }
      uint32_t length = static_cast<uint32_t>(StrLenA(digits));
      uint8_t* out = Extend(image, length);
      if (!out) return kCfgLineNoMemory;
      memcpy(out, digits, length);
      return kCfgLineAppended;
    }
    case CFGT_ANSI:
      return AppendQuoted(image, value, valueLength);
    case CFGT_UTF16: {
      int32_t units = static_cast<int32_t>(valueLength / 2 > 0x3FFFFFFF ? 0x3FFFFFFF : valueLength / 2);
      if (units == 0) return kCfgLineNoTextForm;
      const char16_t* wide = reinterpret_cast<const char16_t*>(value);
      int32_t bytes = ConvToNarrow(wide, units, nullptr, 0, kCodecUtf8);
      if (bytes <= 0) return kCfgLineNoTextForm;
      scratch_.Clear();
      if (!scratch_.InsertGap(0, static_cast<uint32_t>(bytes), false)) return kCfgLineNoMemory;
      int32_t written = ConvToNarrow(wide, units, reinterpret_cast<char*>(scratch_.data), bytes, kCodecUtf8);
      uint32_t length = written > 0 ? static_cast<uint32_t>(written) : 0;
      while (length > 0 && scratch_.data[length - 1] == 0) --length;
      if (length == 0) return kCfgLineNoTextForm;
      return AppendQuoted(image, scratch_.data, length);
    }
    default:
      return kCfgLineNoTextForm;
  }
}

CACfgLineResult CACfgTextWriter::AppendLine(CADynArray<uint8_t>& image, const char* key, uint32_t keyLength,
                                            uint32_t type, const uint8_t* value, uint32_t valueLength) {
  const uint32_t start = image.count;
  uint8_t* head = Extend(image, keyLength + 1);
  if (!head) return kCfgLineNoMemory;
  memcpy(head, key, keyLength);
  head[keyLength] = chars_.separator;
  const uint32_t valueStart = image.count;
  CACfgLineResult result = AppendValueText(image, type, value, valueLength);
  if (result == kCfgLineAppended && !image.Append(&chars_.lineEnd)) result = kCfgLineNoMemory;
  if (result != kCfgLineAppended) {
    image.Remove(start, image.count - start);
    return result;
  }
  // The value text never holds a raw line end or separator: the reader takes those back.
  for (uint32_t i = valueStart; i + 1 < image.count; ++i) {
    uint8_t& c = image.data[i];
    if (c == chars_.lineEnd) {
      c = kProtectedLineEnd;
    } else if (chars_.lineEnd2 && c == chars_.lineEnd2) {
      c = kProtectedLineEnd2;
    } else if (c == chars_.separator) {
      c = kProtectedSeparator;
    }
  }
  return kCfgLineAppended;
}

// ---- Binary writer ----

bool CfgAppendBinaryRecord(CADynArray<uint8_t>& image, const char* key, uint32_t keyLength, const uint8_t* value,
                           uint32_t valueLength) {
  uint64_t size = 8ull + keyLength + valueLength;
  if (size > 0xFFFFFFFFu) return false;
  uint8_t* out = Extend(image, static_cast<uint32_t>(size));
  if (!out) return false;
  StoreLe32(out, keyLength);
  StoreLe32(out + 4, valueLength);
  if (keyLength) memcpy(out + 8, key, keyLength);
  if (valueLength) memcpy(out + 8 + keyLength, value, valueLength);
  return true;
}

// ---- Readers ----

namespace {
// The value text [valueStart, end) of a line whose protected bytes are restored, decoded in place
// (the output never runs ahead of the input): unquoted as it stands, or with leading blanks skipped,
// quotes and escapes undone and, outside quotes, trailing blanks dropped. Its length.
uint32_t DecodeTextValue(uint8_t* content, uint32_t valueStart, uint32_t end, const CACfgTextChars& chars) {
  if (valueStart >= end) return 0;
  uint8_t* value = content + valueStart;
  uint32_t length = 0;
  const uint8_t quote = chars.quote;
  if (quote == 0 || (content[valueStart] > 0x20 && content[valueStart] != quote)) {
    length = end - valueStart;
  } else {
    // Produced in place: the output never runs ahead of the input.
    bool quoted = false;
    for (uint32_t i = valueStart; i < end; ++i) {
      uint8_t c = content[i];
      if (IsBlank(c) && length == 0 && !quoted) continue;
      if (c == quote) {
        if (!quoted) {
          quoted = true;
          continue;
        }
        if (i + 1 < end && content[i + 1] == quote) {
          value[length++] = quote;
          ++i;
          continue;
        }
        break;
      }
      if (c == kBackslash && i + 1 < end) {
        uint8_t next = content[++i];
        value[length++] = next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        continue;
      }
      value[length++] = c;
    }
    if (!quoted) {
      while (length > 0 && IsBlank(value[length - 1])) --length;
    }
  }
  return length;
}

// One line of the text image, [start, end), with its first separator at separator (or -1).
// Returns false when the value could not be stored for want of memory.
bool ReadTextLine(uint8_t* content, uint32_t start, uint32_t end, int64_t separator, const CACfgTextChars& chars,
                  CACfgCore* core, uint32_t flags) {
  if (separator < 0) return true;
  uint32_t sep = static_cast<uint32_t>(separator);
  if (sep == start || sep + 1 == end) return true;

  uint32_t keyStart = start, keyEnd = sep;
  while (keyStart < keyEnd && IsBlank(content[keyStart])) ++keyStart;
  if (keyStart == keyEnd) return true;
  uint8_t first = content[keyStart];
  if ((chars.comment && first == chars.comment) || (chars.comment2 && first == chars.comment2)) return true;
  while (keyEnd > keyStart && IsBlank(content[keyEnd - 1])) --keyEnd;

  uint32_t valueStart = sep + 1;
  uint8_t* value = content + valueStart;
  uint32_t length = DecodeTextValue(content, valueStart, end, chars);
  CACfgKey key = {reinterpret_cast<const char*>(content + keyStart), keyEnd - keyStart};
  return core->SetEntry(&key, length ? value : nullptr, length, CFGT_ANSI, flags);
}
}  // namespace

bool CfgReadTextImage(uint8_t* content, uint32_t size, const CACfgTextChars& chars, CACfgCore* core, uint32_t flags) {
  if (!content || !core) return true;
  if (CfgHasUtf8Mark(content, size)) {
    content += kCfgUtf8MarkLength;
    size -= kCfgUtf8MarkLength;
  }
  bool stored = true;
  const uint8_t lineEnd = chars.lineEnd, lineEnd2 = chars.lineEnd2, separator = chars.separator;
  const uint8_t restoredLineEnd2 = lineEnd2 ? lineEnd2 : lineEnd;
  uint32_t end = size;
  int64_t firstSeparator = -1;
  for (uint32_t i = size; i-- > 0;) {
    uint8_t c = content[i];
    if (c == lineEnd || (lineEnd2 && c == lineEnd2)) {
      if (!ReadTextLine(content, i + 1, end, firstSeparator, chars, core, flags)) stored = false;
      end = i;
      firstSeparator = -1;
    } else if (c == separator) {
      firstSeparator = i;
    } else if (c == kProtectedLineEnd) {
      content[i] = lineEnd;
    } else if (c == kProtectedLineEnd2) {
      content[i] = restoredLineEnd2;
    } else if (c == kProtectedSeparator) {
      content[i] = separator;
    }
  }
  if (!ReadTextLine(content, 0, end, firstSeparator, chars, core, flags)) stored = false;
  return stored;
}

bool CfgReadBinaryImage(const uint8_t* content, uint32_t size, CACfgCore* core, uint32_t flags, bool* whole) {
  if (whole) *whole = true;
  if (!content || !core) return true;
  bool stored = true;
  uint32_t offset = 0;
  while (size - offset >= 8) {
    uint32_t keyLength = LoadLe32(content + offset);
    uint32_t valueLength = LoadLe32(content + offset + 4);
    if (keyLength == 0) break;
    uint64_t recordEnd = static_cast<uint64_t>(offset) + 8 + keyLength + valueLength;
    if (recordEnd > size) break;
    CACfgKey key = {reinterpret_cast<const char*>(content + offset + 8), keyLength};
    const uint8_t* value = content + offset + 8 + keyLength;
    if (!core->SetEntry(&key, valueLength ? value : nullptr, valueLength, CFGT_RAW, flags)) stored = false;
    offset = static_cast<uint32_t>(recordEnd);
  }
  if (whole) {
    for (uint32_t i = offset; i < size; ++i) {
      if (content[i] != 0) {
        *whole = false;
        break;
      }
    }
  }
  return stored;
}

// ---- Editor ----

bool CfgHasUtf8Mark(const uint8_t* content, uint32_t size) {
  return content && size >= kCfgUtf8MarkLength && content[0] == 0xEF && content[1] == 0xBB && content[2] == 0xBF;
}

bool CfgIsUtf16TextImage(const uint8_t* content, uint32_t size) {
  return content && size >= 2 && ((content[0] == 0xFF && content[1] == 0xFE) || (content[0] == 0xFE && content[1] == 0xFF));
}

namespace {
// The edits by the hash of their keys: open addressing over a power-of-two table of edit numbers
// plus one (0 is a free slot).
class CAEditTable {
 public:
  bool Build(const CACfgLineEdit* edits, uint32_t count) {
    edits_ = edits;
    uint32_t size = 4;
    while (size < 2 * count) size *= 2;
    mask_ = size - 1;
    const uint32_t free = kFree;
    if (!slots_.InsertFill(&free, 0, size)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t at = CACfgEntryIndex::Hash(edits[i].key, edits[i].keyLength) & mask_;
      while (slots_[at] != kFree) at = (at + 1) & mask_;
      slots_[at] = i + 1;
    }
    return true;
  }
  // The number of the edit of key, or -1.
  int64_t Find(const char* key, uint32_t length) const {
    for (uint32_t at = CACfgEntryIndex::Hash(key, length) & mask_; slots_[at] != kFree; at = (at + 1) & mask_) {
      const CACfgLineEdit& edit = edits_[slots_[at] - 1];
      if (edit.keyLength == length && memcmp(edit.key, key, length) == 0) return slots_[at] - 1;
    }
    return -1;
  }

 private:
  static constexpr uint32_t kFree = 0;
  const CACfgLineEdit* edits_ = nullptr;
  uint32_t mask_ = 0;
  CADynArray<uint32_t> slots_;
};

// Turns the protection bytes of length bytes back into what they stand for, as the reader does.
void RestoreProtected(uint8_t* bytes, uint32_t length, const CACfgTextChars& chars) {
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t& c = bytes[i];
    if (c == kProtectedLineEnd) {
      c = chars.lineEnd;
    } else if (c == kProtectedLineEnd2) {
      c = chars.lineEnd2 ? chars.lineEnd2 : chars.lineEnd;
    } else if (c == kProtectedSeparator) {
      c = chars.separator;
    }
  }
}

// The value the reader takes from a line (without line end) after its first separator, in value;
// empty for a line without one. False when memory runs out.
bool LineValue(const uint8_t* line, uint32_t length, const CACfgTextChars& chars, CADynArray<uint8_t>& value) {
  value.Clear();
  uint32_t sep = 0;
  while (sep < length && line[sep] != chars.separator) ++sep;
  if (sep + 1 >= length) return true;
  if (!value.AppendCopy(line + sep + 1, length - sep - 1)) return false;
  RestoreProtected(value.data, value.count, chars);
  uint32_t decoded = DecodeTextValue(value.data, 0, value.count, chars);
  value.Remove(decoded, value.count - decoded);
  return true;
}

// Whether two lines of one key give the reader the same, non-empty value (false also when memory
// runs out: the line is then replaced, which is never wrong).
bool ReadAlike(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, const CACfgTextChars& chars,
               CADynArray<uint8_t>& first, CADynArray<uint8_t>& second) {
  if (!LineValue(a, aLength, chars, first) || !LineValue(b, bLength, chars, second)) return false;
  return first.count > 0 && first.count == second.count && memcmp(first.data, second.data, first.count) == 0;
}

// The key the reader takes from the line [start, end) (also when the value is empty), restored
// where it holds protection bytes (into scratch) before its blanks are trimmed, as the reader
// restores the whole line first; false for a line that holds none.
bool LineKey(const uint8_t* content, uint32_t start, uint32_t end, const CACfgTextChars& chars,
             CADynArray<uint8_t>& scratch, const char*& key, uint32_t& length) {
  uint32_t sep = start;
  bool restore = false;
  while (sep < end && content[sep] != chars.separator) {
    if (content[sep] >= kProtectedLineEnd && content[sep] <= kProtectedSeparator) restore = true;
    ++sep;
  }
  if (sep == end || sep == start) return false;
  const uint8_t* bytes = content + start;
  uint32_t keyStart = 0, keyEnd = sep - start;
  if (restore) {
    scratch.Clear();
    if (!scratch.AppendCopy(bytes, keyEnd)) return false;
    RestoreProtected(scratch.data, keyEnd, chars);
    bytes = scratch.data;
  }
  while (keyStart < keyEnd && IsBlank(bytes[keyStart])) ++keyStart;
  if (keyStart == keyEnd) return false;
  uint8_t first = bytes[keyStart];
  if ((chars.comment && first == chars.comment) || (chars.comment2 && first == chars.comment2)) return false;
  while (keyEnd > keyStart && IsBlank(bytes[keyEnd - 1])) --keyEnd;
  key = reinterpret_cast<const char*>(bytes + keyStart);
  length = keyEnd - keyStart;
  return true;
}
}  // namespace

bool CfgEditTextImage(const uint8_t* content, uint32_t size, const CACfgTextChars& chars, const CACfgLineEdit* edits,
                      uint32_t count, const uint8_t* lines, CADynArray<uint8_t>& out) {
  out.Clear();
  if (!content) size = 0;
  CAEditTable table;
  if (!table.Build(edits, count)) return false;
  CADynArray<bool> placed;
  const bool no = false;
  if (!placed.InsertFill(&no, 0, count)) return false;
  CADynArray<uint8_t> scratch, valueScratch;

  const uint8_t lineEnd = chars.lineEnd, lineEnd2 = chars.lineEnd2;
  uint32_t copied = 0;  // content before this is in out
  const uint32_t markLength = CfgHasUtf8Mark(content, size) ? kCfgUtf8MarkLength : 0;
  uint32_t start = markLength;
  uint32_t lastEndLength = 0;  // of the last line end met
  while (start < size) {
    uint32_t end = start;
    while (end < size && content[end] != lineEnd && !(lineEnd2 && content[end] == lineEnd2)) ++end;
    uint32_t next = end;
    if (end < size) {
      next = end + 1;
      if (lineEnd2 && content[end] == lineEnd2 && next < size && content[next] == lineEnd) ++next;
      lastEndLength = next - end;
    }
    const char* key = nullptr;
    uint32_t keyLength = 0;
    int64_t found = -1;
    if (count && LineKey(content, start, end, chars, scratch, key, keyLength)) found = table.Find(key, keyLength);
    if (found >= 0) {
      const CACfgLineEdit& edit = edits[found];
      if (edit.remove) {
        if (!out.AppendCopy(content + copied, start - copied)) return false;
        copied = next;
      } else if (!placed[static_cast<uint32_t>(found)] &&
                 !ReadAlike(content + start, end - start, lines + edit.lineOffset, edit.lineLength, chars, scratch,
                            valueScratch)) {
        // A line that already reads as the new one stays as it is written.
        if (!out.AppendCopy(content + copied, start - copied) || !out.AppendCopy(lines + edit.lineOffset, edit.lineLength)) {
          return false;
        }
        copied = end;  // the line keeps its own line end
      }
      placed[static_cast<uint32_t>(found)] = true;
    }
    start = next;
  }
  if (!out.AppendCopy(content + copied, size - copied)) return false;
  // A new line goes after a line end: the one the kept image ends with, or one added after a last
  // line that has none. Removing a last line without line end leaves the line before it ended.
  bool endedLast = out.count == markLength;  // nothing, or the mark alone
  if (!endedLast) {
    const uint8_t last = out.data[out.count - 1];
    endedLast = last == lineEnd || (lineEnd2 && last == lineEnd2);
  }

  // New lines, ended like the image's last ended line.
  uint8_t ending[2] = {lineEnd, 0};
  uint32_t endingLength = 1;
  if (lastEndLength == 2) {
    ending[0] = lineEnd2;
    ending[1] = lineEnd;
    endingLength = 2;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const CACfgLineEdit& edit = edits[i];
    if (edit.remove || placed[i]) continue;
    if (!endedLast && !out.AppendCopy(ending, endingLength)) return false;
    if (!out.AppendCopy(lines + edit.lineOffset, edit.lineLength) || !out.AppendCopy(ending, endingLength)) return false;
    endedLast = true;
  }
  return true;
}
