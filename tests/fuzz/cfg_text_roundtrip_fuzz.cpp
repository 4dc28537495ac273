// Text images written and read again through memory-image storages: entries of every type, under
// keys the format can and cannot hold, are set in a store and committed (heap failure may strike
// the commit), then a fresh store loads the image and reads each key in the type it was set in.
// A key the format can hold comes back with its value (integers as numbers); a key it cannot hold,
// and a value without a text form (an integer of more than 8 bytes, another type, a text holding
// one of the bytes 0x01-0x03 the format protects line ends and separators with), is not written,
// and then the commit reports false. A commit that met a heap failure writes nothing or the whole
// image.
//
// Input: the heap failure (see cfgfuzz::ArmFault), a byte choosing the special characters, then
// entries: a key length byte and key bytes (each a letter of a small alphabet), a type byte, a
// value length byte and value bytes (UTF-16 values take units of an alphabet of their own).
#include <stdint.h>

#include "cfg_image_model.h"

using namespace cfgimage;

namespace {
const uint32_t kFlags = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;
const char kKeyAlphabet[32] = {'a',  'b',  'K', '\\', '/', '=',  ' ',    '\t',   '#',    ';', '"',
                               '\n', '\r', 1,   2,    3,   0x7F, '\x80', '\xE9', '\xFF', ':', '|',
                               '!',  '\'', '1', '2',  '.', '_',  'x',    'y',    'z',    '-'};
const char16_t kUnitAlphabet[16] = {u'a',      u' ',      u'\n',  u'\r',  u'"',  u'\\', u'=',  u'#',
                                    u'\u00E9', u'\u20AC', 0xD83D, 0xDE00, u'\'', u'|',  u'\t', u'Z'};
const uint32_t kTypes[8] = {CFGT_RAW, CFGT_UINT, CFGT_INT, CFGT_ANSI, CFGT_UTF16, CFGT_ANSI, 0x30, CFGT_UINT};

struct Set {
  uint32_t type;
  std::string bytes;
};

uint64_t Widen(const std::string& b, bool sign) {
  uint64_t v = 0;
  for (size_t i = 0; i < b.size(); ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[i])) << (8 * i);
  if (sign && b.size() < 8 && (static_cast<uint8_t>(b.back()) & 0x80)) v |= ~0ull << (8 * b.size());
  return v;
}
std::string Le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// What a fresh store gives for a value written in the text format and read in its own type, or
// false when the value has no text form and is not written.
bool Expected(const Set& set, std::string& out) {
  const std::string& b = set.bytes;
  switch (set.type) {
    case CFGT_RAW:
      out = b;
      return true;
    case CFGT_UINT: {
      if (b.size() > 8) return false;
      uint64_t v = Widen(b, false);
      out = Le(v, v < 0xFFFFFFFFu ? 4 : 8);
      return true;
    }
    case CFGT_INT: {
      if (b.size() > 8) return false;
      int64_t v = static_cast<int64_t>(Widen(b, true));
      out = Le(static_cast<uint64_t>(v), v >= INT32_MIN && v <= INT32_MAX ? 4 : 8);
      return true;
    }
    case CFGT_ANSI:
      for (unsigned char ch : b) {
        if (ch >= 1 && ch <= 3) return false;
      }
      out = b;
      return true;
    case CFGT_UTF16:
      if (b.size() < 2) return false;
      out = b.substr(0, b.size() & ~static_cast<size_t>(1)) + std::string(2, '\0');
      return true;
    default:
      return false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int32_t live = MemLiveBlocks();
  MemFaultAfter(0);
  uint8_t faultByte = in.Byte();
  const Chars chars = kSaneCharSets[in.Byte() % 4];

  std::map<std::string, Set> model;
  std::vector<std::pair<std::string, Set>> sets;
  while (!in.Done() && sets.size() < 64) {
    std::string key;
    for (uint8_t n = in.Byte() % 16; n > 0; --n) key += kKeyAlphabet[in.Byte() % 32];
    Set set{kTypes[in.Byte() % 8], std::string()};
    uint8_t n = in.Byte() % 24;
    if (set.type == CFGT_UTF16) {
      for (uint8_t i = 0; i < n; ++i) {
        char16_t unit = kUnitAlphabet[in.Byte() % 16];
        set.bytes.append(reinterpret_cast<const char*>(&unit), 2);
      }
    } else {
      set.bytes = in.Bytes(n);
    }
    if (key.empty()) continue;
    sets.emplace_back(key, set);
  }
  // Surrogate halves out of order would not survive UTF-8: keep pairs whole, drop lone halves.
  for (auto& item : sets) {
    if (item.second.type != CFGT_UTF16) continue;
    std::u16string units(reinterpret_cast<const char16_t*>(item.second.bytes.data()), item.second.bytes.size() / 2),
        clean;
    for (size_t i = 0; i < units.size(); ++i) {
      if (units[i] == 0xD83D && i + 1 < units.size() && units[i + 1] == 0xDE00) {
        clean += units.substr(i++, 2);
      } else if (units[i] < 0xD800 || units[i] > 0xDFFF) {
        clean += units[i];
      }
    }
    item.second.bytes.assign(reinterpret_cast<const char*>(clean.data()), clean.size() * 2);
  }

  {
    CADynArray<uint8_t> buffer;
    bool expectSaved = true;
    {
      CACfgCore* core = CreateCfgWith(kFactories);
      CACfgStorageParams params;
      memcpy(params.special, &chars, 6);
      params.imageBuffer = &buffer;
      Check(core && core->AddStorage(kFlags, &params), "store");
      core->SetHoldingWrites(true);
      for (auto& item : sets) {
        const Set& set = item.second;
        Check(
            core->Set(item.first.c_str(), set.bytes.data(), static_cast<uint32_t>(set.bytes.size()), set.type, kFlags),
            "Set while holding");
        auto found = model.find(item.first);
        // The same bytes again change nothing, not even the type.
        if (found != model.end() && found->second.bytes == set.bytes) continue;
        model[item.first] = set;
      }
      for (auto& item : model) {
        std::string unused;
        if (!item.second.bytes.empty() && (!ModelKeyFits(item.first, chars) || !Expected(item.second, unused)))
          expectSaved = false;
      }
      core->SetHoldingWrites(false);
      Input fault(&faultByte, 1);
      cfgfuzz::ArmFault(fault);
      bool saved = core->Set(nullptr, nullptr, 0, CFGT_RAW, 0);
      bool faulted = MemFaultHit();
      MemFaultAfter(0);
      core->SetHoldingWrites(true);  // so that destroying it commits nothing more
      delete core;
      if (!faulted) Check(saved == expectSaved, "commit result");
      if (faulted && buffer.count == 0) model.clear();  // nothing written: nothing to read back
    }
    if (!model.empty() || buffer.count) {
      CACfgCore* fresh = CreateCfgWith(kFactories);
      CACfgStorageParams params;
      memcpy(params.special, &chars, 6);
      params.imageBuffer = &buffer;
      Check(fresh && fresh->AddStorage(kFlags | CFGF_LOAD_NOW, &params), "fresh store loads");
      size_t lines = 0;
      for (auto& item : model) {
        std::string expected;
        bool written =
            !item.second.bytes.empty() && ModelKeyFits(item.first, chars) && Expected(item.second, expected);
        uint32_t length = 0;
        const uint8_t* value = fresh->Get(item.first.c_str(), &length, item.second.type, kFlags);
        if (!written) {
          // A line without a value text, or no line at all.
          Check(!value, "a key that was not written reads back", item.first);
          continue;
        }
        ++lines;
        Check(value != nullptr, "a written key does not read back", item.first);
        Check(std::string(reinterpret_cast<const char*>(value), length) == expected,
              "value differs after the round trip", item.first);
      }
      Check(fresh->Index().EntryCount() == lines, "the image holds other keys");
      delete fresh;
    }
  }
  Check(MemLiveBlocks() == live, "heap blocks leaked");
  return 0;
}
