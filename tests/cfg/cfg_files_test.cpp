// Tests of the file and memory-image back-end through memory images: the text and binary formats,
// golden images, the encoding hook, and what a save may and may not write.
#include "cfg/cfg_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cfg/cfg_core.h"
#include "cfg_sequences.h"
#include "heap_faults.h"
#include "leak_check.h"

namespace {

const uint32_t kGroup = 0x100;
const uint32_t kText = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | kGroup;
const uint32_t kBinary = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_BINARY | kGroup;

CACfgStorage* MemoryFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, nullptr);
}
const CACfgStorageFactories kFactories = {nullptr, MemoryFactory};

std::string Bytes(const CADynArray<uint8_t>& image) {
  return std::string(reinterpret_cast<const char*>(image.data), image.count);
}
void Assign(CADynArray<uint8_t>& image, const std::string& bytes) {
  image.Clear();
  image.AppendCopy(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// A file of the source tree: below SETUPKIT_SOURCE when it is set, else found from this file's own
// path (the host build's tests do not get that variable).
std::string ReadSourceFile(const std::string& relative) {
  const char* source = getenv("SETUPKIT_SOURCE");
  std::string root;
  if (source) {
    root = source;
  } else {
    root = __FILE__;
    root.erase(root.find_last_of("/\\") + 1);
    root += "../..";
  }
  std::ifstream in(root + "/" + relative, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A typed value as a caller sets and reads it.
struct Value {
  uint32_t type;
  std::string bytes;
};
std::string U64Bytes(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}
std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// A store with one memory storage on a caller's array (or block).
class MemoryStore {
 public:
  explicit MemoryStore(uint32_t flags, CADynArray<uint8_t>* buffer, CACfgFileCrypt* crypt = nullptr,
                       uint8_t* block = nullptr, uint32_t blockSize = 0)
      : flags_(flags) {
    core_ = CreateCfgWith(kFactories);
    CACfgStorageParams params(nullptr, crypt);
    params.imageBuffer = buffer;
    params.imageBlock = block;
    params.imageBlockSize = blockSize;
    added_ = core_->AddStorage(flags, &params);
  }
  ~MemoryStore() { delete core_; }
  bool added() const { return added_; }
  CACfgCore* core() { return core_; }
  bool Set(const std::string& key, const Value& v) {
    return core_->Set(key.c_str(), v.bytes.data(), static_cast<uint32_t>(v.bytes.size()), v.type, flags_);
  }
  // Sets every value while holding writes, then commits once; the commit's result.
  bool SetAll(const std::vector<std::pair<std::string, Value>>& values) {
    core_->SetHoldingWrites(true);
    for (auto& item : values) Set(item.first, item.second);
    core_->SetHoldingWrites(false);
    return Commit();
  }
  bool Commit() { return core_->Set(nullptr, nullptr, 0, CFGT_RAW, 0); }
  // The value as read in the type, or "<none>".
  std::string Get(const std::string& key, uint32_t type) {
    uint32_t length = 0;
    const uint8_t* value = core_->Get(key.c_str(), &length, type, flags_);
    return value ? std::string(reinterpret_cast<const char*>(value), length) : "<none>";
  }

 private:
  uint32_t flags_;
  CACfgCore* core_;
  bool added_ = false;
};

class CfgFilesTest : public LeakCheckTest {};

// ---- Text writer ----

TEST_F(CfgFilesTest, TextLinesOfEachType) {
  struct Case {
    uint32_t type;
    std::string value;
    std::string line;  // after "K="; empty: no text form, nothing written and Set is false
  };
  const std::vector<Case> cases = {
      {CFGT_ANSI, "abc", "abc"},
      {CFGT_ANSI, "a b", "\"a b\""},
      {CFGT_ANSI, "one\ntwo\r", "\"one\\ntwo\\r\""},
      {CFGT_ANSI, "say \"hi\" \\ bye", "\"say \"\"hi\"\" \\\\ bye\""},
      {CFGT_ANSI, "C:\\dir\\file", "C:\\dir\\file"},  // nothing to quote
      {CFGT_ANSI, "a=b", "a\x03" "b"},
      {CFGT_ANSI, "\"abc\"", "\"\"\"abc\"\"\""},  // a leading quote is quoted
      {CFGT_ANSI, "x\"y", "x\"y"},
      {CFGT_ANSI, "caf\xE9", "\"caf\xE9\""},
      {CFGT_ANSI, std::string("a\0b", 3), std::string("\"a\0b\"", 5)},
      {CFGT_ANSI, "a\x01" "b", ""},  // 0x01-0x03 would read back as line end, CR or '='
      {CFGT_ANSI, "\x02", ""},
      {CFGT_ANSI, "x\x03y", ""},
      {CFGT_UTF16, Utf16Bytes(u"a\u0001"), ""},
      {CFGT_UTF16, Utf16Bytes(std::u16string(u"\0\0", 2)), ""},  // no text once the NULs go
      {CFGT_UTF16, "A", ""},                                     // one byte holds no unit
      {CFGT_INT, std::string(12, '\1'), ""},
      {CFGT_INT, U64Bytes(static_cast<uint8_t>(-5), 1), "-5"},
      {CFGT_INT, U64Bytes(0x7F, 1), "127"},
      {CFGT_INT, U64Bytes(0xFFFF8000, 4), "-32768"},
      {CFGT_INT, U64Bytes(0x8000000000000000ull, 8), "-9223372036854775808"},
      {CFGT_INT, U64Bytes(0xFF, 2), "255"},
      {CFGT_UINT, U64Bytes(~0ull, 8), "18446744073709551615"},
      {CFGT_UINT, U64Bytes(0xFF, 1), "255"},
      {CFGT_UINT, U64Bytes(0xFFFFFFFF, 4), "4294967295"},
      {CFGT_UINT, std::string(9, '\1'), ""},  // longer than 8 bytes: no number
      {CFGT_RAW, std::string("\0\1\2", 3), "AAEC"},
      {CFGT_RAW, "ab", "YWI\x03"},  // the padding '=' is a separator byte
      {CFGT_UTF16, Utf16Bytes(u"Gr\u00FC\u00DFe"), "\"Gr\xC3\xBC\xC3\x9F" "e\""},
      {CFGT_UTF16, Utf16Bytes(std::u16string(u"ab\0\0", 4)), "ab"},  // trailing NULs dropped
      {0x30, "opaque", ""},  // a type without a text form
  };
  for (const Case& c : cases) {
    CADynArray<uint8_t> image;
    {
      MemoryStore store(kText, &image);
      EXPECT_EQ(store.Set("K", {c.type, c.value}), !c.line.empty()) << "type " << c.type << " value " << c.value;
    }
    EXPECT_EQ(Bytes(image), c.line.empty() ? "" : "K=" + c.line + "\n") << "type " << c.type << " value " << c.value;
  }
  // A value without a text form is left out; the others are written all the same.
  CADynArray<uint8_t> image;
  MemoryStore store(kText, &image);
  EXPECT_FALSE(store.SetAll({{"a", {CFGT_ANSI, "1"}}, {"bad", {CFGT_ANSI, "\x01"}}, {"b", {CFGT_ANSI, "2"}}}));
  std::string written = Bytes(image);
  EXPECT_NE(written.find("a=1\n"), std::string::npos) << written;
  EXPECT_NE(written.find("b=2\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("bad"), std::string::npos) << written;
}

TEST_F(CfgFilesTest, TextRoundTripKeepsEveryTypesValue) {
  std::vector<std::pair<std::string, Value>> values = {
      {"Ansi\\Plain", {CFGT_ANSI, "abc"}},
      {"Ansi\\Blanks", {CFGT_ANSI, "  lead and trail  "}},
      {"Ansi\\Lines", {CFGT_ANSI, "one\ntwo\r\nthree\r"}},
      {"Ansi\\Quote", {CFGT_ANSI, "\"abc\""}},
      {"Ansi\\QuoteBackslash", {CFGT_ANSI, "\"C:\\dir\\\""}},
      {"Ansi\\OnlyQuote", {CFGT_ANSI, "\""}},
      {"Ansi\\Separators", {CFGT_ANSI, "a=b==c"}},
      {"Ansi\\Comment", {CFGT_ANSI, "#; not comments"}},
      {"Ansi\\High", {CFGT_ANSI, "\xE9\xFF\x80"}},
      {"Ansi\\Nul", {CFGT_ANSI, std::string("\0x\0", 3)}},
      {"Ansi\\Backslashes", {CFGT_ANSI, "\\n is not a line end \\"}},
      {"Uint\\Max", {CFGT_UINT, U64Bytes(~0ull, 8)}},
      {"Uint\\TopBit", {CFGT_UINT, U64Bytes(0x8000000000000001ull, 8)}},
      {"Uint\\Small", {CFGT_UINT, U64Bytes(7, 4)}},
      {"Int\\Min", {CFGT_INT, U64Bytes(0x8000000000000000ull, 8)}},
      {"Int\\MinusOne", {CFGT_INT, U64Bytes(0xFFFFFFFF, 4)}},
      {"Int\\Big", {CFGT_INT, U64Bytes(0x123456789ull, 8)}},
      {"Raw\\Bytes", {CFGT_RAW, std::string("\0\1\2\3\n\r=\xFF", 8)}},
      {"Raw\\One", {CFGT_RAW, "x"}},
      {"Utf16\\Text", {CFGT_UTF16, Utf16Bytes(u"Gr\u00FC\u00DFe \"quoted\"\n")}},
      {"Utf16\\Quote", {CFGT_UTF16, Utf16Bytes(u"\"x\"")}},
  };
  CADynArray<uint8_t> image;
  {
    MemoryStore store(kText, &image);
    EXPECT_TRUE(store.SetAll(values));
  }
  MemoryStore fresh(kText, &image);
  for (auto& item : values) {
    std::string expected = item.second.bytes;
    std::string got = fresh.Get(item.first, item.second.type);
    // Integers come back in the width the reader picks (4 or 8 bytes); compare the numbers.
    if (item.second.type == CFGT_UINT || item.second.type == CFGT_INT) {
      auto widen = [&](const std::string& b) {
        uint64_t v = 0;
        for (size_t i = 0; i < b.size() && i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[i])) << (8 * i);
        if (item.second.type == CFGT_INT && b.size() < 8 && !b.empty() && (b.back() & 0x80)) v |= ~0ull << (8 * b.size());
        return v;
      };
      EXPECT_EQ(widen(got), widen(expected)) << item.first;
    } else if (item.second.type == CFGT_UTF16) {
      EXPECT_EQ(got, expected + std::string(2, '\0')) << item.first << " (with its terminator)";
    } else {
      EXPECT_EQ(got, expected) << item.first;
    }
  }
}

TEST_F(CfgFilesTest, KeysTheTextCannotHoldAreLeftOutAndSaveFails) {
  const char* refused[] = {"a=b", "line\nend", "cr\rkey", " lead", "trail ", "#comment", ";comment",
                           "tab\t", "x\x01y", "x\x03y"};
  for (const char* key : refused) {
    CADynArray<uint8_t> image;
    {
      MemoryStore store(kText, &image);
      store.core()->SetHoldingWrites(true);
      store.Set("Good", {CFGT_ANSI, "kept"});
      store.Set(key, {CFGT_ANSI, "lost"});
      store.core()->SetHoldingWrites(false);
      EXPECT_FALSE(store.Commit()) << key;
    }
    EXPECT_EQ(Bytes(image), "Good=kept\n") << key;
  }
  // Inner blanks, comment characters after the first byte and high bytes are fine.
  CADynArray<uint8_t> image;
  {
    MemoryStore store(kText, &image);
    EXPECT_TRUE(store.Set("Main key#1;\xE9", {CFGT_ANSI, "v"}));
  }
  MemoryStore fresh(kText, &image);
  EXPECT_EQ(fresh.Get("Main key#1;\xE9", CFGT_ANSI), "v");
}

// ---- Text reader ----

TEST_F(CfgFilesTest, TextReaderLineRules) {
  struct Case {
    std::string image;
    std::vector<std::pair<std::string, std::string>> entries;  // "<none>" for no entry
  } cases[] = {
      {"Main\\Name=abc\n", {{"Main\\Name", "abc"}}},
      {"  key  =  value  \t\n", {{"key", "value"}}},
      {"  # k=v\n ;k2=v\nk3=v3", {{"# k", "<none>"}, {"k", "<none>"}, {"k2", "<none>"}, {"k3", "v3"}}},
      {"k=\nk2=x", {{"k", "<none>"}, {"k2", "x"}}},  // separator last: no entry
      {"=v\nno separator\n\n\n", {{"v", "<none>"}, {"no separator", "<none>"}}},
      {"k=first\nk=second\n", {{"k", "first"}}},
      {"a=1\r\nb=2\rc=3\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"k=a=b\n", {{"k", "a=b"}}},
      {"k=a\x03" "b\x01" "c\x02", {{"k", "a=b\nc\r"}}},
      {"k\x03x=v\n", {{"k=x", "v"}}},  // protection bytes are restored in keys too
      {"k=\"quoted \"\"text\"\" \\n\\r\\\\\\x\" rest\n", {{"k", "quoted \"text\" \n\r\\x"}}},
      {"k= \"\n", {{"k", "<none>"}}},  // an empty value is an entry with an empty value (Get: null)
      {"k=  a  b  \n", {{"k", "a  b"}}},
      {"k=  a\"b\"c\n", {{"k", "ab"}}},  // the first quote opens, the second ends the value
      {"k=\"a \\", {{"k", "a \\"}}},  // a backslash at the line's end stays
      {"k=unquoted \"x\" \\n\n", {{"k", "unquoted \"x\" \\n"}}},
      {"k=\"\"\n", {{"k", "<none>"}}},
      {"\x01k=v", {{"k", "v"}}},  // a restored line end is a blank of the key, never a line end
  };
  for (const Case& c : cases) {
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    MemoryStore store(kText, &image);
    for (auto& entry : c.entries) {
      EXPECT_EQ(store.Get(entry.first, CFGT_ANSI), entry.second) << "image " << c.image << " key " << entry.first;
    }
  }
}

TEST_F(CfgFilesTest, OtherSpecialCharactersAndDisabledRoles) {
  struct Case {
    char special[6];
    std::string image;
    std::string key, value;
  } cases[] = {
      {{':', '\'', '|', 0, '!', 0}, "k:v|a:'x y'|!c:z", "a", "x y"},
      {{':', '\'', '|', 0, '!', 0}, "k:v|a:'x y'|!c:z", "!c", "<none>"},
      {{':', '\'', '|', 0, '!', 0}, "k:v\x01w|", "k", "v|w"},
      {{'=', 0, '\n', 0, 0, 0}, "k= \"a\"\n#c=1\r", "k", " \"a\""},    // no quote role: all bytes
      {{'=', 0, '\n', 0, 0, 0}, "k= \"a\"\n#c=1\r", "#c", "1\r"},     // no comment, no second line end
      {{'=', 0, '\n', 0, 0, 0}, "k=a\x02" "b", "k", "a\nb"},          // 0x02 restores to the line end
  };
  for (const Case& c : cases) {
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    CACfgCore* core = CreateCfgWith(kFactories);
    CACfgStorageParams params;
    memcpy(params.special, c.special, 6);
    params.imageBuffer = &image;
    ASSERT_TRUE(core->AddStorage(kText, &params));
    uint32_t length = 0;
    const uint8_t* value = core->Get(c.key.c_str(), &length, CFGT_ANSI, kText);
    EXPECT_EQ(value ? std::string(reinterpret_cast<const char*>(value), length) : "<none>", c.value)
        << c.image << " key " << c.key;
    delete core;
  }
}

// ---- Golden images ----

const std::vector<std::pair<std::string, Value>>& GoldenValues() {
  static const std::vector<std::pair<std::string, Value>> values = {
      {"Main\\Name", {CFGT_ANSI, "abc"}},
      {"Main\\Blank", {CFGT_ANSI, "a b"}},
      {"Main\\Lines", {CFGT_ANSI, "one\ntwo\r\n"}},
      {"Main\\Equals", {CFGT_ANSI, "a=b"}},
      {"Main\\Quoted", {CFGT_ANSI, "\"abc\""}},
      {"Main\\Path", {CFGT_ANSI, "C:\\Program Files\\App"}},
      {"Main\\Hash", {CFGT_ANSI, "#not a comment"}},
      {"Numbers\\Small", {CFGT_INT, U64Bytes(static_cast<uint8_t>(-5), 1)}},
      {"Numbers\\Max", {CFGT_UINT, U64Bytes(~0ull, 8)}},
      {"Numbers\\Count", {CFGT_UINT, U64Bytes(42, 4)}},
      {"Numbers\\Min", {CFGT_INT, U64Bytes(0x8000000000000000ull, 8)}},
      {"Raw\\Bytes", {CFGT_RAW, std::string("\0\1\2", 3)}},
      {"Raw\\Padded", {CFGT_RAW, "ab"}},
      {"Text\\Wide", {CFGT_UTF16, Utf16Bytes(u"Gr\u00FC\u00DFe")}},
  };
  return values;
}

TEST_F(CfgFilesTest, GoldenTextImageIsWrittenAndReadByteForByte) {
  const std::string golden = ReadSourceFile("tests/cfg/golden/settings.txt");
  ASSERT_FALSE(golden.empty()) << "golden image missing (SETUPKIT_SOURCE?)";
  // Lines come in the order of the store's entry walk; the golden image records that order.
  CADynArray<uint8_t> image;
  {
    MemoryStore store(kText, &image);
    EXPECT_TRUE(store.SetAll(GoldenValues()));
  }
  EXPECT_EQ(Bytes(image), golden);

  Assign(image, golden);
  MemoryStore loaded(kText, &image);
  EXPECT_EQ(loaded.Get("Main\\Lines", CFGT_ANSI), "one\ntwo\r\n");
  EXPECT_EQ(loaded.Get("Main\\Quoted", CFGT_ANSI), "\"abc\"");
  EXPECT_EQ(loaded.Get("Numbers\\Small", CFGT_INT), U64Bytes(0xFFFFFFFB, 4));
  EXPECT_EQ(loaded.Get("Numbers\\Max", CFGT_UINT), U64Bytes(~0ull, 8));
  EXPECT_EQ(loaded.Get("Numbers\\Min", CFGT_INT), U64Bytes(0x8000000000000000ull, 8));
  EXPECT_EQ(loaded.Get("Raw\\Bytes", CFGT_RAW), std::string("\0\1\2", 3));
  EXPECT_EQ(loaded.Get("Raw\\Padded", CFGT_RAW), "ab");
  EXPECT_EQ(loaded.Get("Text\\Wide", CFGT_UTF16), Utf16Bytes(std::u16string(u"Gr\u00FC\u00DFe\0", 6)));
  // Read as texts and written again, the image stays the same bytes.
  for (auto& item : GoldenValues()) loaded.Get(item.first, CFGT_ANSI);
  EXPECT_TRUE(loaded.Commit());
  EXPECT_EQ(Bytes(image), golden);
}

TEST_F(CfgFilesTest, GoldenBinaryImageIsWrittenAndReadByteForByte) {
  const std::string golden = ReadSourceFile("tests/cfg/golden/settings.bin");
  ASSERT_FALSE(golden.empty()) << "golden image missing (SETUPKIT_SOURCE?)";
  CADynArray<uint8_t> image;
  {
    MemoryStore store(kBinary, &image);
    EXPECT_TRUE(store.SetAll(GoldenValues()));
  }
  EXPECT_EQ(Bytes(image), golden);

  Assign(image, golden);
  MemoryStore loaded(kBinary, &image);
  for (auto& item : GoldenValues()) {
    std::string expected = item.second.bytes;
    EXPECT_EQ(loaded.Get(item.first, CFGT_RAW), expected) << item.first;
  }
  EXPECT_TRUE(loaded.Commit());
  EXPECT_EQ(Bytes(image), golden);
}

TEST_F(CfgFilesTest, GoldenReaderImageFollowsTheLineRules) {
  const std::string golden = ReadSourceFile("tests/cfg/golden/read_rules.txt");
  ASSERT_FALSE(golden.empty());
  CADynArray<uint8_t> image;
  Assign(image, golden);
  MemoryStore store(kText, &image);
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"Main\\Name", "first wins"}, {"Spaced Key", "spaced value"}, {"Quoted", "a \"quoted\" text\n"},
      {"CrLf", "windows"},          {"Cr", "old mac"},             {"Commented", "<none>"},
      {"Empty", "<none>"},          {"Protected", "x=y"},
  };
  for (const Case& c : cases) EXPECT_EQ(store.Get(c.key, CFGT_ANSI), c.value) << c.key;
  EXPECT_EQ(store.core()->Index().EntryCount(), 7u) << "Empty has an entry, without a value";
}

// ---- Binary reader ----

TEST_F(CfgFilesTest, BinaryRecordsEndAtAZeroKeyOrARecordPastTheEnd) {
  auto record = [](const std::string& key, const std::string& value) {
    return U64Bytes(key.size(), 4) + U64Bytes(value.size(), 4) + key + value;
  };
  struct Case {
    std::string image;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {record("a", "1") + record("b", ""), {{"a", "1"}, {"b", "<none>"}}},
      {record("a", "1") + U64Bytes(0, 4) + U64Bytes(1, 4) + "x" + record("b", "2"), {{"a", "1"}, {"b", "<none>"}}},
      {record("a", "1") + U64Bytes(1, 4) + U64Bytes(5, 4) + "b12", {{"a", "1"}, {"b", "<none>"}}},
      {record("a", "1") + U64Bytes(1, 4) + U64Bytes(0xFFFFFFFF, 4) + "b", {{"a", "1"}, {"b", "<none>"}}},
      {record("a", "1") + "1234567", {{"a", "1"}}},  // a short tail is ignored
      {record("k", "first") + record("k", "second"), {{"k", "second"}}},  // records in order: the last wins
  };
  for (const Case& c : cases) {
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    MemoryStore store(kBinary, &image);
    for (auto& e : c.entries) EXPECT_EQ(store.Get(e.first, CFGT_RAW), e.second) << e.first;
  }
}

// ---- Memory images ----

TEST_F(CfgFilesTest, FixedBlockIsReadWholeAndZeroFilledOnSave) {
  uint8_t block[24];
  memset(block, 0, sizeof block);
  memcpy(block, "k=older\n", 8);
  {
    MemoryStore store(kText, nullptr, nullptr, block, sizeof block);
    EXPECT_EQ(store.Get("k", CFGT_ANSI), "older");
    EXPECT_TRUE(store.Set("k", {CFGT_ANSI, "new"}));
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), sizeof block), std::string("k=new\n") + std::string(18, '\0'));
  // The rest of a block that is not zero is a line without separator, which a save keeps.
  memset(block, 'x', sizeof block);
  memcpy(block, "k=old\n", 6);
  {
    MemoryStore store(kText, nullptr, nullptr, block, sizeof block);
    EXPECT_EQ(store.Get("k", CFGT_ANSI), "old");
    EXPECT_TRUE(store.Set("k", {CFGT_ANSI, "new"}));
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), sizeof block), std::string("k=new\n") + std::string(18, 'x'));
  // An image larger than the block is never cut: the block stays as it was and the save fails.
  {
    MemoryStore store(kText, nullptr, nullptr, block, 8);
    EXPECT_FALSE(store.Set("k", {CFGT_ANSI, "a long value"}));
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), sizeof block), std::string("k=new\n") + std::string(18, 'x'));
}

TEST_F(CfgFilesTest, NothingLoadedAndNothingToWriteLeavesTheImageAlone) {
  CADynArray<uint8_t> image;
  {
    MemoryStore store(kText, &image);
    EXPECT_TRUE(store.Commit());
    EXPECT_EQ(image.count, 0u);
    EXPECT_EQ(image.data, nullptr) << "not even touched";
    // An entry of another group is not this storage's.
    EXPECT_TRUE(store.core()->Set("other", "v", 1, CFGT_ANSI, CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x200));
    EXPECT_EQ(image.count, 0u);
  }
  // After a non-empty load, an image left without entries is emptied.
  Assign(image, "k=v\n");
  {
    MemoryStore store(kText, &image);
    EXPECT_EQ(store.Get("k", CFGT_ANSI), "v");
    EXPECT_TRUE(store.core()->Set("k", nullptr, 0, CFGT_ANSI, kText | CFGF_DELETED));
  }
  EXPECT_EQ(image.count, 0u);
  // No image at all: neither a buffer nor a block.
  MemoryStore none(kText | CFGF_LOAD_NOW, nullptr);
  EXPECT_FALSE(none.added());
}

TEST_F(CfgFilesTest, SaveWritesServedValuesThatDifferFromTheirDefaults) {
  CADynArray<uint8_t> image;
  MemoryStore store(kText, &image);
  store.core()->SetHoldingWrites(true);
  store.Set("same", {CFGT_ANSI, "d"});
  store.core()->Set("same", "d", 1, CFGT_ANSI, kText | CFGF_DEFAULT);
  store.Set("differs", {CFGT_ANSI, "c"});
  store.core()->Set("differs", "d", 1, CFGT_ANSI, kText | CFGF_DEFAULT);
  store.core()->Set("binary only", "b", 1, CFGT_ANSI, CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_BINARY | kGroup);
  store.core()->Set("encoded only", "e", 1, CFGT_ANSI, CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup);
  store.core()->SetHoldingWrites(false);
  EXPECT_TRUE(store.Commit());
  EXPECT_EQ(Bytes(image), "differs=c\n");
  // A read-only storage reports success and writes nothing.
  CADynArray<uint8_t> untouched;
  Assign(untouched, "k=v\n");
  MemoryStore readOnly(kText | CFGF_READONLY, &untouched);
  EXPECT_TRUE(readOnly.Set("k", {CFGT_ANSI, "changed"}));
  EXPECT_EQ(Bytes(untouched), "k=v\n");
}

// ---- Hand-edited images ----

// What people keep in settings files, and each of the four things a program does with one: read
// it, set a key it has, add a key, delete a key. A save edits the image: only the changed key's
// line changes, a deleted key's lines go, a new key comes last, ended as the image ends its lines.
TEST_F(CfgFilesTest, HandEditedImagesKeepEveryLineASaveDidNotChange) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("W\0=\0" "8\0\n\0", 8);
  struct Case {
    const char* name;
    std::string image;
    const char* key;  // read, then set to 1024
    std::string read;
    std::string afterSet, afterAdd;  // the key set; Height=600 added
    const char* deleted;
    std::string afterDelete;
  };
  const Case cases[] = {
      {"comments, a section, blanks around the separator, LF",
       "; Settings\n[Paths]\nData = D:\\new data\\\n\n#Width=5\nWidth=800\n", "Width", "800",
       "; Settings\n[Paths]\nData = D:\\new data\\\n\n#Width=5\nWidth=1024\n",
       "; Settings\n[Paths]\nData = D:\\new data\\\n\n#Width=5\nWidth=800\nHeight=600\n", "Data",
       "; Settings\n[Paths]\n\n#Width=5\nWidth=800\n"},
      {"CRLF line ends", "[Main]\r\nName=abc\r\n; note\r\n  Width = 800  \r\n", "Width", "800",
       "[Main]\r\nName=abc\r\n; note\r\nWidth=1024\r\n", "[Main]\r\nName=abc\r\n; note\r\n  Width = 800  \r\nHeight=600\r\n",
       "Name", "[Main]\r\n; note\r\n  Width = 800  \r\n"},
      {"a key twice: the first line is the key's", "Width=800\n# between\nWidth=900\nz=1\n", "Width", "800",
       "Width=1024\n# between\nWidth=900\nz=1\n", "Width=800\n# between\nWidth=900\nz=1\nHeight=600\n", "Width",
       "# between\nz=1\n"},
      {"a line without separator, no line end at the end", "just text\nWidth=800", "Width", "800",
       "just text\nWidth=1024", "just text\nWidth=800\nHeight=600\n", "Width", "just text\n"},
      {"a key with an empty value", "Width=\nk=v\n", "Width", "<none>", "Width=1024\nk=v\n", "Width=\nk=v\nHeight=600\n",
       "k", "Width=\n"},
      {"a UTF-8 mark", bom + "Width=800\r\nk=v\r\n", "Width", "800", bom + "Width=1024\r\nk=v\r\n",
       bom + "Width=800\r\nk=v\r\nHeight=600\r\n", "Width", bom + "k=v\r\n"},
      {"a UTF-8 mark alone", bom, "Width", "<none>", bom + "Width=1024\n", bom + "Height=600\n", "Width", bom},
      {"nothing", "", "Width", "<none>", "Width=1024\n", "Height=600\n", "Width", ""},
      {"UTF-16: never written over", utf16, "W", "<none>", utf16, utf16, "W", utf16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool refused = c.image == utf16;
    CADynArray<uint8_t> image;
    {
      Assign(image, c.image);
      MemoryStore store(kText, &image);
      EXPECT_EQ(store.Get(c.key, CFGT_ANSI), c.read);
      CADynArray<uint8_t> listed;
      store.core()->List(&listed, kText);
      EXPECT_TRUE(store.Commit()) << "nothing to write";
    }
    EXPECT_EQ(Bytes(image), c.image) << "read only";
    {
      Assign(image, c.image);
      MemoryStore store(kText, &image);
      EXPECT_EQ(store.Set(c.key, {CFGT_ANSI, "1024"}), !refused);
      store.core()->SetHoldingWrites(true);
    }
    EXPECT_EQ(Bytes(image), c.afterSet) << "set " << c.key;
    {
      Assign(image, c.image);
      MemoryStore store(kText, &image);
      EXPECT_EQ(store.Set("Height", {CFGT_ANSI, "600"}), !refused);
      store.core()->SetHoldingWrites(true);
    }
    EXPECT_EQ(Bytes(image), c.afterAdd) << "added";
    {
      Assign(image, c.image);
      MemoryStore store(kText, &image);
      bool deleted = store.core()->Set(c.deleted, nullptr, 0, CFGT_ANSI, kText | CFGF_DELETED);
      EXPECT_EQ(deleted, !refused);
      store.core()->SetHoldingWrites(true);
    }
    EXPECT_EQ(Bytes(image), c.afterDelete) << "deleted " << c.deleted;
  }
}

// Several changes in one save: a key set, deleted and added around a last line that has no line
// end, keys that begin or end with a byte the reader turns back into a separator or a line end,
// and keys that begin with a byte-order mark's bytes. Each new line follows exactly one line end,
// whichever lines the save removed before it, a change reaches the lines of its own key, as the
// reader takes them, and no others, and an image never begins with a mark it did not have.
TEST_F(CfgFilesTest, ChangesInOneSaveEditExactlyTheLinesOfTheirKeys) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Op {
    const char* key;
    const char* value;  // null: deleted
  };
  struct Case {
    const char* name;
    std::string image;
    std::vector<Op> ops;
    std::string after;
  } cases[] = {
      {"the unended last line deleted, a key added", "A=1\nB=2", {{"B", nullptr}, {"C", "3"}}, "A=1\nC=3\n"},
      {"the same with CRLF", "A=1\r\nB=2", {{"B", nullptr}, {"C", "3"}}, "A=1\r\nC=3\r\n"},
      {"the only line, unended, deleted, a key added", "B=2", {{"B", nullptr}, {"C", "3"}}, "C=3\n"},
      {"the same after a UTF-8 mark", bom + "B=2", {{"B", nullptr}, {"C", "3"}}, bom + "C=3\n"},
      {"the unended last line set, a key added", "A=1\nB=2", {{"B", "3"}, {"C", "4"}}, "A=1\nB=3\nC=4\n"},
      {"a key twice set then deleted, an unended comment kept", "k=1\nk=2\n# end", {{"k", "5"}, {"k", nullptr}, {"n", "6"}},
       "# end\nn=6\n"},
      {"a key that begins with a protected separator, deleted", "\x03=1\nk=2\n", {{"=", nullptr}}, "k=2\n"},
      {"a key that ends with one, next to the key without it", "a\x03=1\na=2\n", {{"a", "5"}}, "a\x03=1\na=5\n"},
      {"a key that begins with a UTF-16 mark's bytes, first in a new image", "", {{"\xFF\xFEk", "1"}}, "\n\xFF\xFEk=1\n"},
      {"a key that begins with a UTF-8 mark's bytes, left first by a delete", "a=1\n\xEF\xBB\xBF" "b=2\n", {{"a", nullptr}},
       "\n\xEF\xBB\xBF" "b=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    {
      MemoryStore store(kText, &image);
      store.core()->SetHoldingWrites(true);
      for (const Op& op : c.ops) {
        if (op.value) {
          store.Set(op.key, {CFGT_ANSI, op.value});
        } else {
          store.core()->Set(op.key, nullptr, 0, CFGT_ANSI, kText | CFGF_DELETED);
        }
      }
      store.core()->SetHoldingWrites(false);
      EXPECT_TRUE(store.Commit());
      store.core()->SetHoldingWrites(true);
    }
    EXPECT_EQ(Bytes(image), c.after);
  }
}

// A Set before any read, or a new default, that gives a key the value its line already reads:
// the line stays as it is written (spaces, quotes, digits of another type) and the image is not
// written; another value still replaces the line.
TEST_F(CfgFilesTest, AValueTheLineAlreadyReadsLeavesTheLineAsWritten) {
  struct Case {
    const char* name;
    std::string image;
    const char* key;
    Value value;
    bool asDefault;  // the value is the key's new default (the current value is the line's)
    std::string after;
  } cases[] = {
      {"blanks around the separator", "# c\nk = v\nz=1\n", "k", {CFGT_ANSI, "v"}, false, "# c\nk = v\nz=1\n"},
      {"quoted by hand", "p = \"C:\\\\a b\\\\\"\r\n", "p", {CFGT_ANSI, "C:\\a b\\"}, false, "p = \"C:\\\\a b\\\\\"\r\n"},
      {"a number set as a number", "Width = 800\n", "Width", {CFGT_UINT, U64Bytes(800, 4)}, false, "Width = 800\n"},
      {"the first of two lines", "k =v\nk=w\n", "k", {CFGT_ANSI, "v"}, false, "k =v\nk=w\n"},
      {"a new default", "k = 5\n", "k", {CFGT_ANSI, "6"}, true, "k = 5\n"},
      {"another value", "k = v\n", "k", {CFGT_ANSI, "w"}, false, "k=w\n"},
      {"another value where a later line reads it", "k = v\nk=w\n", "k", {CFGT_ANSI, "w"}, false, "k=w\nk=w\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    {
      MemoryStore store(kText, &image);
      if (c.asDefault) {
        store.core()->Set(c.key, c.value.bytes.data(), static_cast<uint32_t>(c.value.bytes.size()), c.value.type,
                          kText | CFGF_DEFAULT);
        EXPECT_TRUE(store.Commit());
      } else {
        EXPECT_TRUE(store.Set(c.key, c.value));
      }
      store.core()->SetHoldingWrites(true);
    }
    EXPECT_EQ(Bytes(image), c.after);
  }
}

// Only what a store changed is written: a value set back to what the image holds writes nothing,
// a default set equal to the value removes the key's line, and a storage with nothing to write is
// not asked, so that it cannot make a Set fail.
TEST_F(CfgFilesTest, OnlyAStoragesOwnChangesAreWrittenAndReported) {
  CADynArray<uint8_t> image;
  Assign(image, "# kept\nWidth = 800\nName=abc\n");
  uint8_t full[8];
  memcpy(full, "k=v\n\0\0\0\0", 8);
  CACfgCore* core = CreateCfgWith(kFactories);
  CACfgStorageParams first, second;
  first.imageBuffer = &image;
  second.imageBlock = full;
  second.imageBlockSize = sizeof full;
  ASSERT_TRUE(core->AddStorage(kText, &first));
  ASSERT_TRUE(core->AddStorage(CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x200, &second));
  // The value the image holds, read and set in another type: no change, no write.
  uint32_t width = 800;
  ASSERT_NE(core->Get("Width", nullptr, CFGT_UINT, kText), nullptr);
  EXPECT_TRUE(core->Set("Width", &width, 4, CFGT_UINT, kText));
  EXPECT_EQ(Bytes(image), "# kept\nWidth = 800\nName=abc\n");
  // The block cannot take a longer value: its storage fails, once it has something to write.
  EXPECT_FALSE(core->Set("long", "a long value", 12, CFGT_ANSI, CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x200));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full), 4), "k=v\n");
  core->Set("long", nullptr, 0, CFGT_ANSI, CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x200 | CFGF_DELETED);
  EXPECT_TRUE(core->Set("Name", "xyz", 3, CFGT_ANSI, kText)) << "the block has nothing to write";
  EXPECT_EQ(Bytes(image), "# kept\nWidth = 800\nName=xyz\n");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(full), 4), "k=v\n");
  // A default equal to the value: the line goes, as a whole image would leave it out.
  core->Set("Name", "xyz", 3, CFGT_ANSI, kText | CFGF_DEFAULT);
  EXPECT_TRUE(core->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
  EXPECT_EQ(Bytes(image), "# kept\nWidth = 800\n");
  core->SetHoldingWrites(true);
  delete core;
}

// ---- The encoding hook ----

// Encodes as "ENC:" and the bytes XOR 0x5A; decodes only what carries the prefix. Records its calls.
struct Call {
  uint32_t direction;
  bool hasOutput;
  uint32_t capacity;
};
class XorCrypt : public CACfgFileCrypt {
 public:
  explicit XorCrypt(std::vector<Call>* calls, bool* destroyed) : calls_(calls), destroyed_(destroyed) {}
  ~XorCrypt() override { *destroyed_ = true; }
  bool refuse = false;
  bool Transform(uint32_t direction, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                 uint32_t* outputLength) override {
    calls_->push_back({direction, output != nullptr, *outputLength});
    if (refuse) return false;
    std::string in(reinterpret_cast<const char*>(input), inputLength), out;
    if (direction == kCfgEncode) {
      out = "ENC:";
      for (char c : in) out += static_cast<char>(c ^ 0x5A);
    } else {
      if (in.compare(0, 4, "ENC:") != 0) return false;
      for (size_t i = 4; i < in.size(); ++i) out += static_cast<char>(in[i] ^ 0x5A);
    }
    if (output) {
      if (*outputLength < out.size()) return false;
      memcpy(output, out.data(), out.size());
    }
    *outputLength = static_cast<uint32_t>(out.size());
    return true;
  }

 private:
  std::vector<Call>* calls_;
  bool* destroyed_;
};

std::string Encoded(const std::string& plain) {
  std::string out = "ENC:";
  for (char c : plain) out += static_cast<char>(c ^ 0x5A);
  return out;
}

TEST_F(CfgFilesTest, HookIsAskedForTheSizeThenForTheBytesBothWays) {
  const uint32_t kEncoded = CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup;
  std::vector<Call> calls;
  bool destroyed = false;
  CADynArray<uint8_t> image;
  Assign(image, Encoded("k=v\n"));
  {
    MemoryStore store(kEncoded, &image, new XorCrypt(&calls, &destroyed));
    EXPECT_EQ(store.Get("k", CFGT_ANSI), "v");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].direction, kCfgDecode);
    EXPECT_FALSE(calls[0].hasOutput);
    EXPECT_EQ(calls[0].capacity, 0u);
    EXPECT_TRUE(calls[1].hasOutput);
    EXPECT_EQ(calls[1].capacity, 4u);
    // The save decodes the image as it is now, then encodes the edited one.
    EXPECT_TRUE(store.Set("k", {CFGT_ANSI, "w"}));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[2].direction, kCfgDecode);
    EXPECT_EQ(calls[4].direction, kCfgEncode);
    EXPECT_FALSE(calls[4].hasOutput);
    EXPECT_TRUE(calls[5].hasOutput);
    EXPECT_EQ(calls[5].capacity, 8u);
  }
  EXPECT_TRUE(destroyed) << "the storage owns its hook";
  EXPECT_EQ(Bytes(image), Encoded("k=w\n"));
}

TEST_F(CfgFilesTest, PlainAndEncodedImagesDecideTheEncodingOfLaterSaves) {
  const uint32_t kEither = CFGF_MEMORY | CFGF_ENCODED | CFGF_PLAIN_OK | CFGF_TEXT | kGroup;
  struct Case {
    std::string image;
    bool loads;
    std::string value;
    std::string saved;  // after setting k to "new"
  } cases[] = {
      {"k=plain\n", true, "plain", "k=new\n"},                 // plain stays plain
      {Encoded("k=secret\n"), true, "secret", Encoded("k=new\n")},  // encoded stays encoded
      {"", true, "<none>", Encoded("k=new\n")},                // nothing loaded: both still allowed, encoded
  };
  for (const Case& c : cases) {
    std::vector<Call> calls;
    bool destroyed = false;
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    {
      MemoryStore store(kEither | CFGF_LOAD_NOW, &image, new XorCrypt(&calls, &destroyed));
      EXPECT_EQ(store.added(), c.loads);
      EXPECT_EQ(store.Get("k", CFGT_ANSI), c.value);
      EXPECT_TRUE(store.core()->Set("k", "new", 3, CFGT_ANSI, kEither));
    }
    EXPECT_EQ(Bytes(image), c.saved) << c.image;
  }
  // Without CFGF_PLAIN_OK an image the hook cannot decode does not load, and without a hook nothing
  // encoded is written.
  std::vector<Call> calls;
  bool destroyed = false;
  CADynArray<uint8_t> image;
  Assign(image, "k=plain\n");
  MemoryStore strict(CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup | CFGF_LOAD_NOW, &image,
                     new XorCrypt(&calls, &destroyed));
  EXPECT_FALSE(strict.added());
  EXPECT_TRUE(destroyed) << "a storage destroyed after a failed load destroys its hook";
  // Attached without loading at once, such an image is not written over either: the hook may
  // only lack the right key, and the settings are still in there.
  std::vector<Call> laterCalls;
  bool laterDestroyed = false;
  MemoryStore later(CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup, &image, new XorCrypt(&laterCalls, &laterDestroyed));
  EXPECT_EQ(later.Get("k", CFGT_ANSI), "<none>");
  EXPECT_FALSE(later.core()->Set("k", "new", 3, CFGT_ANSI, CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup));
  EXPECT_EQ(Bytes(image), "k=plain\n");
  CADynArray<uint8_t> out;
  MemoryStore noHook(CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup, &out);
  EXPECT_FALSE(noHook.core()->Set("k", "v", 1, CFGT_ANSI, CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup));
  EXPECT_EQ(out.count, 0u);
}

TEST_F(CfgFilesTest, RefusedEncodingLeavesTheImageAsItWas) {
  const uint32_t kEncoded = CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup;
  std::vector<Call> calls;
  bool destroyed = false;
  CADynArray<uint8_t> image;
  Assign(image, Encoded("k=v\n"));
  XorCrypt* crypt = new XorCrypt(&calls, &destroyed);
  MemoryStore store(kEncoded, &image, crypt);
  EXPECT_EQ(store.Get("k", CFGT_ANSI), "v");
  crypt->refuse = true;
  EXPECT_FALSE(store.Set("k", {CFGT_ANSI, "w"}));
  EXPECT_EQ(Bytes(image), Encoded("k=v\n"));
}

// ---- Exhausted memory ----

TEST_F(CfgFilesTest, ALoadCutShortByMemoryNeverOverwritesTheImage) {
  std::string original;
  for (int i = 0; i < 40; ++i) original += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  ForEachHeapFault(
      [&](HeapFault& fault) {
        const uint32_t n = fault.n();
        CADynArray<uint8_t> image;
        Assign(image, original);
        MemoryStore store(kText, &image);
        ASSERT_TRUE(store.added());
        fault.Arm();
        std::string got = store.Get("Key0", CFGT_ANSI);
        bool hit = fault.Disarm();
        store.Set("Key0", {CFGT_ANSI, "changed"});
        if (!hit) {
          EXPECT_NE(Bytes(image).find("Key0=changed\n"), std::string::npos) << n;
          EXPECT_NE(Bytes(image).find("Key39=value 39\n"), std::string::npos) << n;
          return;
        }
        // Either the whole image is written with every key, or nothing is.
        std::string after = Bytes(image);
        if (after != original) {
          for (int i = 1; i < 40; ++i) {
            EXPECT_NE(after.find("Key" + std::to_string(i) + "="), std::string::npos)
                << "fault " << n << " lost key " << i;
          }
        }
      },
      200);
}


// ---- Nothing is lost ----

// Memory images of one format, shared by every store a sequence opens.
class MemoryPlace : public cfgseq::CASequencePlace {
 public:
  explicit MemoryPlace(uint32_t flags) : flags_(flags) {}
  void Prepare(const std::map<std::string, std::string>& initial) override {
    std::string bytes;
    for (auto& item : initial) {
      if (flags_ & CFGF_TEXT) {
        bytes += item.first + "=" + item.second + "\n";
      } else {
        bytes += U64Bytes(item.first.size(), 4) + U64Bytes(item.second.size(), 4) + item.first + item.second;
      }
    }
    Assign(image_, bytes);
  }
  CACfg* Open() override {
    CACfgCore* core = CreateCfgWith(kFactories);
    CACfgStorageParams params;
    params.imageBuffer = &image_;
    EXPECT_TRUE(core->AddStorage(flags_, &params));
    return core;
  }
  uint32_t Flags() const override { return flags_; }

 private:
  uint32_t flags_;
  CADynArray<uint8_t> image_;
};

TEST_F(CfgFilesTest, SequencesReadBackInAFreshStoreFromImagesOfBothFormats) {
  for (uint32_t flags : {kText, kBinary}) {
    SCOPED_TRACE(flags == kText ? "text" : "binary");
    MemoryPlace place(flags);
    cfgseq::RunSequences(place);
  }
}

TEST_F(CfgFilesTest, AStoreTakesWhatAnotherWroteWhenItSaves) {
  CADynArray<uint8_t> image;
  Assign(image, "k=v\n");
  MemoryStore first(kText, &image), second(kText, &image);
  EXPECT_EQ(first.Get("k", CFGT_ANSI), "v");
  EXPECT_TRUE(second.Set("k", {CFGT_ANSI, "other"}));
  EXPECT_TRUE(second.Set("gone", {CFGT_ANSI, "1"}));
  EXPECT_EQ(first.Get("gone", CFGT_ANSI), "<none>") << "loaded before it was written";
  EXPECT_TRUE(first.Set("a", {CFGT_ANSI, "1"}));
  EXPECT_EQ(first.Get("k", CFGT_ANSI), "other") << "the merge brought the other store's value";
  EXPECT_EQ(first.Get("gone", CFGT_ANSI), "1");
  EXPECT_TRUE(second.core()->Set("gone", nullptr, 0, CFGT_ANSI, kText | CFGF_DELETED));
  EXPECT_TRUE(first.Set("b", {CFGT_ANSI, "2"}));
  EXPECT_EQ(first.Get("gone", CFGT_ANSI), "<none>") << "deleted by the other store";
  std::string bytes = Bytes(image);
  EXPECT_EQ(bytes.find("gone"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("k=other\n"), std::string::npos) << bytes;
}

TEST_F(CfgFilesTest, ASaveNeverWritesOverAnImageItCouldNotRead) {
  // Encoded with a hook that refuses it, without leave to take it plain: the store knows nothing of
  // what the image holds, so a Set before any Get must not replace it.
  std::vector<Call> calls;
  bool destroyed = false;
  CADynArray<uint8_t> image;
  Assign(image, Encoded("keep=1\n"));
  XorCrypt* crypt = new XorCrypt(&calls, &destroyed);
  crypt->refuse = true;
  {
    MemoryStore store(CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup, &image, crypt);
    EXPECT_FALSE(store.Set("new", {CFGT_ANSI, "x"}));
  }
  EXPECT_EQ(Bytes(image), Encoded("keep=1\n"));
}

TEST_F(CfgFilesTest, ABinaryImageReadInPartIsNeverWrittenBack) {
  auto record = [](const std::string& key, const std::string& value) {
    return U64Bytes(key.size(), 4) + U64Bytes(value.size(), 4) + key + value;
  };
  struct Case {
    const char* name;
    std::string image;
    bool whole;
  } cases[] = {
      {"a record with key length 0 in the middle", record("a", "1") + U64Bytes(0, 4) + U64Bytes(1, 4) + "x" +
                                                       record("b", "2"),
       false},
      {"a record that runs past the end", record("a", "1") + U64Bytes(1, 4) + U64Bytes(5, 4) + "b12", false},
      {"a short tail", record("a", "1") + "1234567", false},
      {"zero padding of a fixed block", record("a", "1") + std::string(20, '\0'), true},
      {"records to the end", record("a", "1") + record("b", "2"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CADynArray<uint8_t> image;
    Assign(image, c.image);
    MemoryStore store(kBinary, &image);
    EXPECT_EQ(store.Get("a", CFGT_RAW), "1") << "what was read is there";
    EXPECT_EQ(store.Set("c", {CFGT_RAW, "3"}), c.whole);
    if (!c.whole) {
      EXPECT_EQ(Bytes(image), c.image) << "the image is not shortened";
    }
  }
}

TEST_F(CfgFilesTest, ADefaultOfAnotherTypeNeverRelabelsTheCurrentValue) {
  const std::string n42 = U64Bytes(42, 4);
  struct Case {
    const char* name;
    const char* initial;          // the image the store loads, or null for a value set first
    Value current;                // set first when there is no image
    Value defaultValue;           // then set with CFGF_DEFAULT
    uint32_t readType;            // the current value read in this type
    std::string read;             // gives these bytes
    std::string defaultBytes;     // and the default holds these
    std::string line;             // what the image holds after a commit
  } cases[] = {
      {"a typed number and a text default", nullptr, {CFGT_UINT, n42}, {CFGT_ANSI, "7"}, CFGT_UINT, n42,
       U64Bytes(7, 4), "n=42\n"},
      {"a loaded text and a number default", "n=42\n", {}, {CFGT_UINT, U64Bytes(7, 4)}, CFGT_UINT, n42,
       U64Bytes(7, 4), "n=42\n"},
      {"a typed text and a number default kept apart", nullptr, {CFGT_ANSI, "abc"}, {CFGT_UINT, U64Bytes(5, 4)},
       CFGT_ANSI, "abc", U64Bytes(5, 4), "n=abc\n"},
      {"a text default of the same type", nullptr, {CFGT_ANSI, "abc"}, {CFGT_ANSI, "d"}, CFGT_ANSI, "abc", "d",
       "n=abc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CADynArray<uint8_t> image;
    if (c.initial) Assign(image, c.initial);
    MemoryStore store(kText, &image);
    if (!c.initial) {
      EXPECT_TRUE(store.Set("n", c.current));
    }
    CADynArray<uint8_t> listed;
    if (c.initial) store.core()->List(&listed, kText);  // loads the image, fixing no type
    EXPECT_TRUE(store.core()->Set("n", c.defaultValue.bytes.data(), static_cast<uint32_t>(c.defaultValue.bytes.size()),
                                  c.defaultValue.type, kText | CFGF_DEFAULT));
    EXPECT_EQ(store.Get("n", c.readType), c.read);
    const CACfgEntry* entry = store.core()->Index().Find("n", 1, CACfgEntryIndex::Hash("n", 1));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry->defaultValue.data), entry->defaultValue.length),
              c.defaultBytes);
    EXPECT_TRUE(store.Commit());
    EXPECT_EQ(Bytes(image), c.line);
  }
  // The number at its default is left out of the image, and a fresh store then has no value.
  CADynArray<uint8_t> image;
  MemoryStore store(kText, &image);
  EXPECT_TRUE(store.Set("n", {CFGT_UINT, n42}));
  EXPECT_TRUE(store.core()->Set("n", "7", 1, CFGT_ANSI, kText | CFGF_DEFAULT));
  EXPECT_TRUE(store.Set("n", {CFGT_UINT, U64Bytes(7, 4)}));
  EXPECT_EQ(Bytes(image), "");
}

// A hook that counts its own destruction.
class CountedCrypt : public CACfgFileCrypt {
 public:
  explicit CountedCrypt(int* destroyed) : destroyed_(destroyed) {}
  ~CountedCrypt() override { ++*destroyed_; }
  bool Transform(uint32_t, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                 uint32_t* outputLength) override {
    if (output) memcpy(output, input, inputLength);
    *outputLength = inputLength;
    return true;
  }

 private:
  int* destroyed_;
};

TEST_F(CfgFilesTest, AddStorageTakesTheHookWhateverItsResult) {
  const uint32_t kEncoded = CFGF_MEMORY | CFGF_ENCODED | CFGF_TEXT | kGroup;
  CADynArray<uint8_t> image;
  struct Case {
    const char* name;
    uint32_t flags;
    bool withImage;
    uint32_t faultAt;  // the heap call that fails during AddStorage, 0 for none
    bool added;
    int destroyedByAddStorage;  // once, or 0 when the store or the caller still has it
  } cases[] = {
      {"attached: the storage has it", kEncoded, true, 0, true, 0},
      {"no memory for the storage", kEncoded, true, 1, false, 1},
      {"the immediate load fails", kEncoded | CFGF_LOAD_NOW, false, 0, false, 1},
      {"no room in the storage list", kEncoded, true, 2, false, 1},
      {"a registry storage does not take it", CFGF_REGISTRY | kGroup, true, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    CountedCrypt* crypt = new CountedCrypt(&destroyed);
    CACfgCore* core = CreateCfgWith(kFactories);
    ASSERT_NE(core, nullptr);
    CACfgStorageParams params(nullptr, crypt);
    params.imageBuffer = c.withImage ? &image : nullptr;
    MemFaultAfter(c.faultAt);
    EXPECT_EQ(core->AddStorage(c.flags, &params), c.added);
    MemFaultAfter(0);
    EXPECT_EQ(destroyed, c.destroyedByAddStorage);
    delete core;
    if (c.added) {
      EXPECT_EQ(destroyed, 1) << "destroyed with the store";
    }
    if (destroyed == 0) delete crypt;  // the caller's still
  }
}

}  // namespace
