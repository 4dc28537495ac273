// The text and JSON writers of the fact sheet.
#include "info/info_write.h"

#include <string.h>

#include "base/utf8.h"

namespace {
const char kNone[] = "none";
const char kEmptyList[] = "(empty)";
// A field whose source failed, where "none" would claim the machine has no such value.
const char kUnavailable[] = "unavailable";

// Appends pieces to out; the first failure sticks, and Finish() then puts out back as it was.
class Output {
 public:
  // Remembers the count at construction, so whatever out already held survives a rollback and only
  // pieces added through this object are dropped.
  explicit Output(CADynArray<char>& out) : out_(out), start_(out.count) {}
  void Bytes(const char* text, uint32_t length) {
    // A zero length is skipped without touching ok_, so an empty piece cannot count as a failure.
    if (ok_ && length) ok_ = out_.AppendCopy(text, length);
  }
  void Str(const char* text) { Bytes(text, static_cast<uint32_t>(strlen(text))); }
  void Char(char c) { Bytes(&c, 1); }
  void Spaces(uint32_t n) {
    while (n--) Char(' ');
  }
  // The largest 64-bit value has 20 decimal digits, well within the buffer.
  void Number(uint64_t value) {
    char digits[80];
    Str(U64ToText(value, digits, 10, false));
  }
  // AppendJsonString and AppendTextValue append to the same array and undo their own partial
  // output when they fail. Their result is kept in ok_, so the enclosing writer stops appending
  // and its Finish() removes the earlier pieces too.
  void JsonString(const char* text, uint32_t length) {
    if (ok_) ok_ = AppendJsonString(out_, text, length);
  }
  void TextValue(const char* text, uint32_t length) {
    if (ok_) ok_ = AppendTextValue(out_, text, length);
  }
  bool Finish() {
    // Only the count goes back; the array may keep the capacity it grew to.
    if (!ok_) out_.count = start_;
    return ok_;
  }

 private:
  CADynArray<char>& out_;
  uint32_t start_;
  bool ok_ = true;
};

// Whether JSON escapes the character.
bool Escaped(uint32_t value) {
  // The quote and the backslash are included because JSON needs them escaped. InfoTextNeedsQuotes
  // uses the same test but exempts those two, as they are readable in plain text.
  return value < 0x20 || (value >= 0x7F && value <= 0x9F) || value == 0x2028 || value == 0x2029 || value == '"' ||
         value == '\\';
}

uint32_t Decode(const char* text, uint32_t length, uint32_t at, uint32_t* used) {
  return Utf8DecodeScalar(reinterpret_cast<const uint8_t*>(text) + at, length - at, used);
}

// The column where values start, counted from the record's indent: the longest field name plus two
// blanks. With a longest name of 12 the width is 14, and a name of 4 characters is followed by 10
// blanks.
uint32_t NameWidth(const CAInfoSectionDef& def) {
  uint32_t width = 0;
  for (uint32_t f = 0; f < def.fieldCount; ++f) {
    const uint32_t n = static_cast<uint32_t>(strlen(def.fields[f].name));
    if (n > width) width = n;
  }
  return width + 2;
}

void TextRecord(const CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t indent, Output& o) {
  const CAInfoSectionDef& def = InfoSectionDef(section);
  const uint32_t width = NameWidth(def);
  for (uint32_t f = 0; f < def.fieldCount; ++f) {
    const char* name = def.fields[f].name;
    o.Spaces(indent);
    o.Str(name);
    o.Spaces(width - static_cast<uint32_t>(strlen(name)));
    const CAInfoValue* v = sheet.Value(section, record, f);
    if (!v) {
      o.Str(sheet.IsUnavailable(section, f) ? kUnavailable : kNone);
    } else if (def.fields[f].type == kInfoNumber) {
      o.Number(v->number);
    } else if (def.fields[f].type == kInfoBool) {
      o.Str(v->boolean ? "yes" : "no");
    } else if (def.fields[f].type == kInfoText) {
      o.TextValue(sheet.Text(*v), v->length);
    } else if (v->items == 0) {
      o.Str(kEmptyList);
    } else {
      const char* item = sheet.Text(*v);
      for (uint32_t i = 0; i < v->items; ++i) {
        const uint32_t n = static_cast<uint32_t>(strlen(item));
        if (i) {
          o.Char('\n');
          o.Spaces(indent + width);
        }
        if (def.fields[f].type == kInfoNumberList)
          o.Str(item);
        else
          o.TextValue(item, n);
        item += n + 1;
      }
    }
    o.Char('\n');
  }
}

void JsonIndent(uint32_t depth, Output& o) { o.Spaces(2 * depth); }

// Writes one record as an object whose opening brace continues the current line. The depth is that
// of the closing brace: 1 for a plain section and 2 for a list record, with fields one level
// deeper and list items two.
void JsonRecord(const CAInfoSheet& sheet, uint32_t section, uint32_t record, uint32_t depth, Output& o) {
  const CAInfoSectionDef& def = InfoSectionDef(section);
  o.Str("{\n");
  for (uint32_t f = 0; f < def.fieldCount; ++f) {
    JsonIndent(depth + 1, o);
    // Field names go through the same escaping as values, so a name in the schema cannot break the
    // document.
    o.JsonString(def.fields[f].name, static_cast<uint32_t>(strlen(def.fields[f].name)));
    o.Str(": ");
    const CAInfoValue* v = sheet.Value(section, record, f);
    if (!v) {
      o.Str("null");
    } else if (def.fields[f].type == kInfoNumber) {
      o.Number(v->number);
    } else if (def.fields[f].type == kInfoBool) {
      o.Str(v->boolean ? "true" : "false");
    } else if (def.fields[f].type == kInfoText) {
      o.JsonString(sheet.Text(*v), v->length);
    } else if (v->items == 0) {
      o.Str("[]");
    } else {
      o.Str("[\n");
      const char* item = sheet.Text(*v);
      for (uint32_t i = 0; i < v->items; ++i) {
        const uint32_t n = static_cast<uint32_t>(strlen(item));
        JsonIndent(depth + 2, o);
        if (def.fields[f].type == kInfoNumberList)
          o.Str(item);  // decimal digits, a JSON number as they stand
        else
          o.JsonString(item, n);
        // JSON allows no comma after the last element, so the separator depends on whether another
        // item follows.
        o.Str(i + 1 < v->items ? ",\n" : "\n");
        item += n + 1;
      }
      JsonIndent(depth + 1, o);
      o.Char(']');
    }
    o.Str(f + 1 < def.fieldCount ? ",\n" : "\n");
  }
  JsonIndent(depth, o);
  o.Char('}');
}
}  // namespace

bool AppendJsonString(CADynArray<char>& out, const char* text, uint32_t length) {
  // This inner Output starts at the current end of out, so a failure here removes just this
  // literal; a caller with its own Output then rolls back the rest.
  Output o(out);
  if (!text) length = 0;
  o.Char('"');
  for (uint32_t i = 0; i < length;) {
    uint32_t used;
    // Decoding whole characters, not bytes, is what lets U+0080-U+009F and U+2028/U+2029 be
    // recognised, as they take two and three bytes in UTF-8.
    const uint32_t value = Decode(text, length, i, &used);
    // Must come before the Escaped test, because value means nothing for a malformed byte. Each
    // such byte is replaced on its own and the scan resumes at the next one.
    if (used == 1 && static_cast<uint8_t>(text[i]) >= 0x80) {
      o.Str("\xEF\xBF\xBD");  // a malformed sequence, as U+FFFD
    } else if (!Escaped(value)) {
      o.Bytes(text + i, used);
    } else {
      char shortForm = 0;
      switch (value) {
        case '"': shortForm = '"'; break;
        case '\\': shortForm = '\\'; break;
        case '\b': shortForm = 'b'; break;
        case '\f': shortForm = 'f'; break;
        case '\n': shortForm = 'n'; break;
        case '\r': shortForm = 'r'; break;
        case '\t': shortForm = 't'; break;
        default: break;
      }
      o.Char('\\');
      if (shortForm) {
        o.Char(shortForm);
      } else {
        char unit[5];
        // Four digits are enough, since the largest escaped value is 0x2029 and no surrogate pair
        // is needed. For 0x2028 the shifts 12, 8, 4 and 0 give 2, 0, 2 and 8.
        for (int d = 0; d < 4; ++d) unit[d] = static_cast<char>(HexCharOf((value >> (12 - 4 * d)) & 0xF, false));
        o.Char('u');
        o.Bytes(unit, 4);
      }
    }
    i += used;
  }
  o.Char('"');
  return o.Finish();
}

bool InfoTextNeedsQuotes(const char* text, uint32_t length) {
  if (!text || length == 0) return true;
  if ((length == sizeof(kNone) - 1 && memcmp(text, kNone, length) == 0) ||
      (length == sizeof(kEmptyList) - 1 && memcmp(text, kEmptyList, length) == 0) ||
      (length == sizeof(kUnavailable) - 1 && memcmp(text, kUnavailable, length) == 0))
    return true;
  if (text[0] == ' ' || text[0] == '"' || text[length - 1] == ' ') return true;
  for (uint32_t i = 0; i < length;) {
    uint32_t used;
    const uint32_t value = Decode(text, length, i, &used);
    if (used == 1 && static_cast<uint8_t>(text[i]) >= 0x80) return true;  // malformed
    if (Escaped(value) && value != '"' && value != '\\') return true;
    i += used;
  }
  return false;
}

bool AppendTextValue(CADynArray<char>& out, const char* text, uint32_t length) {
  if (InfoTextNeedsQuotes(text, length)) return AppendJsonString(out, text, text ? length : 0);
  return out.AppendCopy(text, length);
}

bool WriteInfoText(const CAInfoSheet& sheet, uint32_t sections, CADynArray<char>& out) {
  Output o(out);
  bool first = true;
  for (uint32_t s = 0; s < kInfoSectionCount; ++s) {
    if (!(sections & (1u << s))) continue;
    const CAInfoSectionDef& def = InfoSectionDef(s);
    if (!first) o.Char('\n');
    first = false;
    o.Str(def.title);
    o.Char('\n');
    if (!def.isList) {
      TextRecord(sheet, s, 0, 2, o);
    } else if (!sheet.IsPresent(s)) {
      o.Str("  none\n");
    } else if (sheet.RecordCount(s) == 0) {
      o.Str("  (empty)\n");
    } else {
      for (uint32_t r = 0; r < sheet.RecordCount(s); ++r) {
        o.Str("  [");
        o.Number(r);
        o.Str("]\n");
        TextRecord(sheet, s, r, 4, o);
      }
    }
    if (const char* reason = sheet.UnavailableReason(s)) {
      o.Str("  (");
      o.Str(kUnavailable);
      o.Str(": ");
      o.Str(reason);
      o.Str(")\n");
    }
  }
  return o.Finish();
}

bool WriteInfoJson(const CAInfoSheet& sheet, uint32_t sections, CADynArray<char>& out) {
  Output o(out);
  o.Char('{');
  bool first = true;
  for (uint32_t s = 0; s < kInfoSectionCount; ++s) {
    if (!(sections & (1u << s))) continue;
    const CAInfoSectionDef& def = InfoSectionDef(s);
    o.Str(first ? "\n  " : ",\n  ");
    first = false;
    o.JsonString(def.name, static_cast<uint32_t>(strlen(def.name)));
    o.Str(": ");
    if (!def.isList) {
      JsonRecord(sheet, s, 0, 1, o);
    } else if (!sheet.IsPresent(s)) {
      o.Str("null");
    } else if (sheet.RecordCount(s) == 0) {
      o.Str("[]");
    } else {
      o.Str("[\n");
      for (uint32_t r = 0; r < sheet.RecordCount(s); ++r) {
        o.Spaces(4);
        JsonRecord(sheet, s, r, 2, o);
        o.Str(r + 1 < sheet.RecordCount(s) ? ",\n" : "\n");
      }
      o.Str("  ]");
    }
  }
  // Why sections lack what their sources did not give: "unavailable": {"machine": "...", ...}.
  bool reasons = false;
  for (uint32_t s = 0; s < kInfoSectionCount; ++s) {
    const char* reason = sheet.UnavailableReason(s);
    if (!(sections & (1u << s)) || !reason) continue;
    if (!reasons) {
      o.Str(first ? "\n  " : ",\n  ");
      o.JsonString(kUnavailable, sizeof(kUnavailable) - 1);
      o.Str(": {");
    }
    o.Str(reasons ? ",\n    " : "\n    ");
    reasons = true;
    first = false;
    const char* name = InfoSectionDef(s).name;
    o.JsonString(name, static_cast<uint32_t>(strlen(name)));
    o.Str(": ");
    o.JsonString(reason, static_cast<uint32_t>(strlen(reason)));
  }
  if (reasons) o.Str("\n  }");
  o.Str(first ? "}\n" : "\n}\n");
  return o.Finish();
}
