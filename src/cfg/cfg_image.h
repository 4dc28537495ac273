// The two image formats of settings files and memory images: text lines and binary records.
//
// Text: one line per entry, key bytes, the separator, the value text, the line end. The value text
// is Base64 for raw bytes, a decimal number for integers, and for texts the bytes themselves, or,
// when they hold a byte in 0x00-0x20 or 0x80-0xFF or begin with the quote character, the text
// between quote characters with LF, CR, backslash and quote escaped. Every line end, second line
// end and separator byte of the value text is then written as 0x01, 0x02 and 0x03. The reader
// walks the image from its last byte to its first, restores those bytes and stores each line's
// value as CFGT_ANSI, so that the first line of a key wins.
//
// A text image may begin with the UTF-8 byte-order mark (EF BB BF): the reader skips it and the
// editor keeps it. A text image that begins with a UTF-16 mark (FF FE or FE FF) is in a format this
// one is not: CfgIsUtf16TextImage tells it, and the storages neither read nor write over it.
//
// Binary: records of key length and value length (32-bit little-endian), key bytes, value bytes;
// read back as CFGT_RAW.
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "cfg/cfg_core.h"

// The six characters of the text format, in the order CACfgStorageParams keeps them. A zero quote,
// second line end or comment character has no role.
struct CACfgTextChars {
  uint8_t separator;
  uint8_t quote;
  uint8_t lineEnd;
  uint8_t lineEnd2;
  uint8_t comment;
  uint8_t comment2;
};
CACfgTextChars CfgTextChars(const char special[6]);

// Whether the text reader gives the key back as it is: it holds no separator, line end or
// protection byte (0x01-0x03), neither begins nor ends with a byte in 0x00-0x20, and does not
// begin with a comment character.
bool CfgTextKeyFits(const char* key, uint32_t length, const CACfgTextChars& chars);

// What appending one line gave. On anything but kCfgLineAppended the image is exactly as it was.
enum CACfgLineResult : uint32_t {
  kCfgLineAppended,
  kCfgLineNoTextForm,  // the value has no text that the reader gives back unchanged
  kCfgLineNoMemory,
};

// Builds text lines. Keeps a scratch block between lines.
class CACfgTextWriter {
 public:
  explicit CACfgTextWriter(const CACfgTextChars& chars) : chars_(chars) {}
  CACfgTextWriter(const CACfgTextWriter&) = delete;
  CACfgTextWriter& operator=(const CACfgTextWriter&) = delete;

  // The line of one entry. The caller checks the key with CfgTextKeyFits first. A value without a
  // text form is not written: an empty value, an integer of more than 8 bytes, a type other than
  // the five, a UTF-16 value whose UTF-8 form is empty (once its trailing zero bytes are dropped),
  // and a text (CFGT_ANSI, or UTF-16 in UTF-8) holding a byte 0x01-0x03: those bytes stand for the
  // line end, second line end and separator inside value texts, and the reader turns them back.
  CACfgLineResult AppendLine(CADynArray<uint8_t>& image, const char* key, uint32_t keyLength, uint32_t type,
                             const uint8_t* value, uint32_t valueLength);

 private:
  CACfgLineResult AppendValueText(CADynArray<uint8_t>& image, uint32_t type, const uint8_t* value,
                                  uint32_t valueLength);
  CACfgLineResult AppendQuoted(CADynArray<uint8_t>& image, const uint8_t* text, uint32_t length);

  CACfgTextChars chars_;
  CADynArray<uint8_t> scratch_;
};

// The record of one entry; false when memory runs out (the image unchanged).
bool CfgAppendBinaryRecord(CADynArray<uint8_t>& image, const char* key, uint32_t keyLength, const uint8_t* value,
                           uint32_t valueLength);

// Readers: every value found is stored with core->SetEntry and flags (the storage's routing bits).
// The text reader restores protected bytes in place, so content is changed. Both are false when a
// value could not be stored for want of memory (the others are stored all the same).
bool CfgReadTextImage(uint8_t* content, uint32_t size, const CACfgTextChars& chars, CACfgCore* core, uint32_t flags);
// The binary reader stops at a record with key length 0 or one that does not fit; whole is set
// when every byte from there to the end is zero (nothing left, or the zero padding of a fixed
// block), and cleared when records were left unread.
bool CfgReadBinaryImage(const uint8_t* content, uint32_t size, CACfgCore* core, uint32_t flags,
                        bool* whole = nullptr);

// Whether content begins with the UTF-8 byte-order mark, and the mark's length.
const uint32_t kCfgUtf8MarkLength = 3;
bool CfgHasUtf8Mark(const uint8_t* content, uint32_t size);
// Whether content begins with a UTF-16 byte-order mark (FF FE or FE FF).
bool CfgIsUtf16TextImage(const uint8_t* content, uint32_t size);

// One change that CfgEditTextImage makes to a text image: the first line of key is replaced by the
// new line (lineLength bytes at lineOffset of the lines block, without line end), unless the reader
// already takes the new line's value from it (it then stays as written: blanks around the
// separator, quotes by hand), or, with remove, every line of key goes. key holds the bytes the
// reader gives for the line's key.
struct CACfgLineEdit {
  const char* key;
  uint32_t keyLength;
  uint32_t lineOffset;
  uint32_t lineLength;
  bool remove;
};

// The text image content as it is, with the edits made, in out (emptied first). A line belongs to
// a key when the reader would take its key from it, and also when its value is empty (key and
// separator alone). Every other byte stays where it is: comments, blank lines, lines without
// separator, lines of keys without edit, the later lines of a replaced key, a UTF-8 mark, and each
// line's own line end. A removed line goes with its line end. The new lines of keys that have no
// line yet are appended at the end, in the order of edits, each ended like the last ended line of
// the image (line end, or second line end and line end as CR LF), after a line end when the last
// line that stays has none (a removed last line leaves the line before it ended as it was). False
// when memory runs out (out is then incomplete).
bool CfgEditTextImage(const uint8_t* content, uint32_t size, const CACfgTextChars& chars, const CACfgLineEdit* edits,
                      uint32_t count, const uint8_t* lines, CADynArray<uint8_t>& out);
