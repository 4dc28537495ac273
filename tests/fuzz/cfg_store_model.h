// A plain model of the settings store core for the cfg_* fuzzers: reference conversions written
// from their descriptions, the entry algorithms over a hash map of plain records, scripted
// back-ends, and the comparison of the real store's entries with the model's after every step.
//
// Under heap failure a step has several allowed outcomes (a copy that found no memory changes
// nothing, a conversion that found none keeps the bytes and type): the model lists them, the real
// entry must be one of them, and the model then follows the one that happened.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mem.h"
#include "base/str.h"
#include "cfg/cfg_core.h"

namespace cfgfuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& key = std::string()) {
  fprintf(stderr, "cfg fuzz check failed: %s", what);
  if (!key.empty()) {
    fprintf(stderr, " (key");
    for (unsigned char c : key.substr(0, 48)) fprintf(stderr, " %02x", c);
    fprintf(stderr, ")");
  }
  fprintf(stderr, "\n");
  abort();
}
inline void Check(bool ok, const char* what, const std::string& key = std::string()) {
  if (!ok) Fail(what, key);
}

// Reads the fuzz input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Done() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
  uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }
  std::string Bytes(size_t n) {
    size_t left = static_cast<size_t>(end_ - p_);
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // A value: a length byte (0xFE: a 16-bit length follows) and that many bytes.
  std::string Value() {
    uint32_t n = Byte();
    if (n == 0xFE) n = U16();
    return Bytes(n);
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

inline const uint32_t kTypes[] = {CFGT_RAW, CFGT_UINT, CFGT_INT, CFGT_ANSI, CFGT_UTF16, 0x30, 0x1234, 0x121};
// A type from one byte: mostly the table, now and then a code 0xF0..0xFF that nothing converts.
inline uint32_t PickType(uint8_t b) { return b < 0xF0 ? kTypes[b % 8] : b; }

// ---- Reference conversions ----

inline const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for a character of the alphabet, 64 for any other.
inline uint32_t Sextet(unsigned char c) {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(256, 64);
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
    return t;
  }();
  return table[c];
}

// Base64 decoding of a text up to its terminator: characters outside the alphabet are skipped,
// the first '=' ends it, leftover bits of a last partial group count when they make a byte.
inline std::string RefBase64Decode(const std::string& text) {
  std::string out;
  uint32_t bits = 0, count = 0;
  for (unsigned char c : text) {
    if (c == '=' || c == 0) break;
    uint32_t s = Sextet(c);
    if (s == 64) continue;
    bits = (bits << 6 | s) & 0xFFFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>(bits >> count));
    }
  }
  return out;
}

// Every decimal digit before the terminator counts; 64-bit wrap.
inline uint64_t RefDigits(const std::string& text, size_t from) {
  uint64_t value = 0;
  for (size_t i = from; i < text.size() && text[i]; ++i)
    if (text[i] >= '0' && text[i] <= '9') value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  return value;
}

inline std::string LittleEndian(uint64_t value, uint32_t size) {
  std::string out;
  for (uint32_t i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}
inline std::string RefUnsigned(uint64_t v) { return LittleEndian(v, v < 0xFFFFFFFFu ? 4 : 8); }
inline std::string RefSigned(int64_t v) {
  return LittleEndian(static_cast<uint64_t>(v), v >= INT32_MIN && v <= INT32_MAX ? 4 : 8);
}

// UTF-8 to UTF-16 as the library's codec takes it: sequences are judged by their shape only (a
// lead and the right number of following bytes); a 0 byte is converted and ends the text, and so
// does (unconverted) a stray following byte, a lead F8..FF or a sequence cut short. Four-byte
// values in 10000..10FFFF become pairs, other ones keep their low 16 bits.
inline std::u16string RefUtf8Decode(const std::string& text) {
  std::u16string out;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) {
      out.push_back(0);
      break;
    }
    int following = lead < 0x80 ? 0 : lead < 0xC0 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : -1;
    if (following < 0 || i + following >= n) break;  // a stray byte, F8..FF, or cut short
    uint32_t value = following == 0 ? lead : lead & (0x3Fu >> following);
    bool shaped = true;
    for (int k = 1; k <= following; ++k) {
      uint32_t b = static_cast<unsigned char>(text[i + k]);
      shaped = shaped && (b & 0xC0) == 0x80;
      value = value << 6 | (b & 0x3F);
    }
    if (!shaped) break;
    i += following + 1;
    if (following == 3 && value >= 0x10000 && value <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
  }
  return out;
}

// The ANSI code page's characters 0x80..0xFF, taken from the opposite conversion, so that the
// narrowing is checked against the widening.
inline const char16_t* AnsiHigh() {
  static char16_t table[128];
  static bool made = false;
  if (!made) {
    for (int b = 0; b < 128; ++b) {
      char byte = static_cast<char>(0x80 + b);
      char16_t unit = 0;
      if (ConvToWide(&byte, 1, &unit, 1, kCodecAnsi) != 1) Fail("ANSI code page widening of one byte");
      table[b] = unit;
    }
    made = true;
  }
  return table;
}

// UTF-16 units to ANSI bytes, one byte per unit, a space for a character the code page lacks.
inline std::string RefNarrow(const std::u16string& units) {
  static const std::vector<char> table = [] {
    std::vector<char> t(0x10000, ' ');
    for (int u = 0; u < 0x80; ++u) t[u] = static_cast<char>(u);
    const char16_t* high = AnsiHigh();
    for (int k = 127; k >= 0; --k) t[high[k]] = static_cast<char>(0x80 + k);  // the first byte of a character wins
    return t;
  }();
  std::string out;
  out.reserve(units.size());
  for (char16_t u : units) out.push_back(table[u]);
  return out;
}

inline std::u16string UnitsOf(const std::string& bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  return units;
}
inline std::string BytesOf(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// An untyped 8-bit text in another type; empty is the null value.
inline std::string RefConvertText(const std::string& text, uint32_t type) {
  switch (type) {
    case CFGT_RAW:
      return RefBase64Decode(text);
    case CFGT_UINT:
      return RefUnsigned(RefDigits(text, 0));
    case CFGT_INT: {
      bool negative = !text.empty() && text[0] == '-';
      uint64_t magnitude = RefDigits(text, negative ? 1 : 0);
      return RefSigned(static_cast<int64_t>(negative ? 0 - magnitude : magnitude));
    }
    case CFGT_UTF16: {
      std::u16string units = RefUtf8Decode(text);
      if (units.empty()) return std::string();
      units.push_back(0);
      return BytesOf(units);
    }
    default:
      return std::string();
  }
}

// ---- Entries ----

// Where a value's bytes came from, for the terminators they promise: a copy of caller data has two
// zero bytes after its length; a conversion to UTF-16 ends in a zero unit, one from UTF-16 to ANSI
// is one text with its terminator; other conversions hold exactly their bytes.
enum class Origin { kBytes, kCopy, kUtf16Text, kAnsiText };

// A value slot: its bytes (empty is the null value) and their origin.
struct Slot {
  std::string bytes;
  Origin origin = Origin::kBytes;
};
inline Slot CopiedSlot(const std::string& bytes) { return Slot{bytes, bytes.empty() ? Origin::kBytes : Origin::kCopy}; }

struct Entry {
  uint32_t type = 0;
  uint32_t flags = 0;
  Slot current;
  Slot defaultValue;
};

// What a conversion did: whether it needed a heap block (so heap failure may have kept the
// value as it was) and whether it released the value's block.
struct ConvertEffect {
  bool allocates = false;
  bool releases = false;
};

// The conversion of an entry to a requested type, as the store documents it; a value that cannot
// be had in the type stays as it is.
inline ConvertEffect RefConvertEntry(Entry& e, uint32_t type) {
  ConvertEffect effect;
  if (e.flags & CFGF_TYPED) return effect;  // fixed in its type: nothing changes
  if (!e.current.bytes.empty() && e.type != type) {
    std::string text;
    bool narrowed = false;
    uint32_t valueType = e.type;
    if (valueType == CFGT_UTF16) {
      std::u16string units = UnitsOf(e.current.bytes);
      if (units.empty()) {
        // One byte holds no unit: the text is empty and still untyped.
        e.current = Slot();
        e.type = CFGT_ANSI;
        effect.releases = true;
        return effect;
      }
      std::string narrow = RefNarrow(units);
      text = narrow.substr(0, strlen(narrow.c_str())) + '\0';  // up to the first NUL, with it
      narrowed = true;
      valueType = CFGT_ANSI;
      effect.allocates = true;
    }
    if (valueType == CFGT_ANSI && type != CFGT_ANSI) {
      std::string source = narrowed ? text : e.current.bytes;
      std::string converted = RefConvertText(source, type);
      if (!converted.empty()) effect.allocates = true;
      e.current = Slot{converted, type == CFGT_UTF16 && !converted.empty() ? Origin::kUtf16Text : Origin::kBytes};
      effect.releases = true;
    } else if (narrowed) {
      e.current = Slot{text, Origin::kAnsiText};
      effect.releases = true;
    } else if (valueType != CFGT_RAW) {
      return effect;
    }
  }
  e.flags |= CFGF_TYPED;
  e.type = type;
  return effect;
}

// One allowed result of a step for one key.
struct Outcome {
  std::optional<Entry> entry;
  bool result = true;
  bool faultOnly = false;     // allowed only when the heap refused a block during the step
  bool parks = false;         // a displaced block went to the parked list
  bool releases = false;      // the current block was released by a conversion
  bool parksCurrent = false;  // the displaced block was the current value's
  bool removed = false;       // a commit after the step removed the entry
};

// Where a store keeps a value: its key's state when the step begins, as read from the store.
struct Placement {
  bool pinned = false;
  bool currentShort = false;  // the current value sits in the entry's own room, not a heap block
};

// SetEntry(key, data, type, flags) on an entry that is absent or as given; data is already what
// the copy holds (empty for null data or length 0).
inline std::vector<Outcome> ModelSetEntry(const std::optional<Entry>& before, const std::string& data, uint32_t type,
                                          uint32_t flags, Placement place) {
  const bool pinned = place.pinned;
  std::vector<Outcome> outs;
  outs.reserve(6);
  if (flags & CFGF_DEFAULT) flags &= ~CFGF_DIRTY;
  const bool toDefault = (flags & CFGF_DEFAULT) != 0;
  // What a back-end loads carries routing bits only.
  const bool loading = (flags & (CFGF_DIRTY | CFGF_TYPED | CFGF_DEFAULT | CFGF_DELETED)) == 0;
  // The copy, or the key and node of a new entry, found no memory: nothing changes.
  outs.push_back(Outcome{before, false, true, false, false});
  Entry fresh;
  fresh.type = type;
  fresh.flags = flags;
  (toDefault ? fresh.defaultValue : fresh.current) = CopiedSlot(data);
  if (!before) {
    outs.push_back(Outcome{fresh, true, false, false, false});
    return outs;
  }
  // A load never replaces a change the caller holds (every commit here saves: a dirty mark or a
  // delete mark is what such a change shows).
  if (loading && (before->flags & (CFGF_DIRTY | CFGF_DELETED))) {
    outs.push_back(Outcome{before, true, false, false, false});
    return outs;
  }
  struct Stage {
    Entry entry;
    Entry fresh;
    bool faultOnly;
    bool releases;
    bool keepsType = false;  // a default that leaves the current value its own type
  };
  std::vector<Stage> stages;
  if (flags & CFGF_DELETED) {
    stages.push_back(Stage{*before, fresh, false, false});
  } else if (toDefault) {
    // The current value is converted to the default's type where it can be; one that keeps another
    // type keeps it, and the default is converted into that type where it can be.
    std::vector<Stage> converted;
    if (flags & CFGF_TYPED) {
      Entry c = *before;
      ConvertEffect effect = RefConvertEntry(c, type);
      converted.push_back(Stage{c, fresh, false, effect.releases});
      if (effect.allocates) converted.push_back(Stage{*before, fresh, true, false});
    } else {
      converted.push_back(Stage{*before, fresh, false, false});
    }
    for (Stage& c : converted) {
      bool takes = (flags & CFGF_TYPED) ? (c.entry.flags & CFGF_TYPED) && c.entry.type == type : c.entry.type == type;
      c.keepsType = !takes && !c.entry.current.bytes.empty();
      if (!c.keepsType || c.entry.type == type) {
        stages.push_back(c);
        continue;
      }
      Entry asDefault;
      asDefault.type = type;
      asDefault.current = c.fresh.defaultValue;
      ConvertEffect effect = RefConvertEntry(asDefault, c.entry.type);
      Stage d = c;
      d.fresh.defaultValue = asDefault.current;
      stages.push_back(d);
      if (effect.allocates) {
        Stage kept = c;
        kept.faultOnly = true;
        stages.push_back(kept);
      }
    }
  } else if (flags & CFGF_TYPED) {
    Entry converted = *before;
    ConvertEffect effect = RefConvertEntry(converted, type);
    stages.push_back(Stage{converted, fresh, false, effect.releases});
    if (effect.allocates) stages.push_back(Stage{*before, fresh, true, false});
  } else if (!toDefault && (before->flags & CFGF_TYPED)) {
    // A loaded value takes the type the entry has.
    Entry convertedFresh = fresh;
    ConvertEffect effect = RefConvertEntry(convertedFresh, before->type);
    stages.push_back(Stage{*before, convertedFresh, false, false});
    if (effect.allocates) stages.push_back(Stage{*before, fresh, true, false});
  } else {
    stages.push_back(Stage{*before, fresh, false, false});
  }
  for (const Stage& s : stages) {
    if (!(flags & CFGF_DELETED) && !toDefault && !(s.entry.flags & CFGF_DELETED) &&
        s.fresh.current.bytes == s.entry.current.bytes) {
      outs.push_back(Outcome{s.entry, true, s.faultOnly, false, s.releases});  // equal: nothing more changes
      continue;
    }
    const Slot& displaced = toDefault ? s.entry.defaultValue : s.entry.current;
    // A short current value that no conversion replaced stays in the entry's room, unparked; its
    // readers keep their bytes all the same.
    const bool displacedShort = !toDefault && !s.releases && place.currentShort;
    const bool keepsReaders = !displaced.bytes.empty() && pinned && !toDefault;
    bool parks = !displaced.bytes.empty() && pinned && !displacedShort;
    if (parks) outs.push_back(Outcome{s.entry, false, true, false, s.releases});  // the parked list could not grow
    // While pinned, a short value takes a heap block instead of the room, which may find no memory.
    if (pinned && !toDefault && !s.fresh.current.bytes.empty() && s.fresh.current.bytes.size() + 2 <= kCfgShortValueRoom)
      outs.push_back(Outcome{s.entry, false, true, false, s.releases});
    Entry after = s.entry;
    if (s.keepsType) {
      after.flags = (s.fresh.flags & ~CFGF_TYPED) | (s.entry.flags & (CFGF_TYPED | CFGF_DIRTY));
    } else {
      after.type = s.fresh.type;
      after.flags = toDefault ? s.fresh.flags | (s.entry.flags & CFGF_DIRTY) : s.fresh.flags;
    }
    if (toDefault)
      after.defaultValue = s.fresh.defaultValue;
    else
      after.current = s.fresh.current;
    outs.push_back(Outcome{after, true, s.faultOnly, parks, s.releases, keepsReaders});
  }
  return outs;
}

// ---- Scripted back-ends ----

struct StoredValue {
  uint32_t type;
  std::string bytes;
};

// What a fake back-end holds and what happened to it; owned by the fuzzer, outliving the store.
struct Script {
  bool whole = false;
  bool loaded = false;
  uint32_t loadCalls = 0;
  std::map<std::string, StoredValue> content;
};

// A back-end that stores its content through SetEntry as the real ones do: one key per Load, or
// everything at the first Load for a whole-content one (later Loads change nothing).
class ScriptedStorage : public CACfgStorage {
 public:
  ScriptedStorage(uint32_t flags, CACfgCore* core, Script* script) : CACfgStorage(flags, core), script_(script) {}
  bool LoadsWhole() override { return script_->whole; }
  bool IsLoaded() override { return script_->loaded; }
  bool Load(const CACfgKey* key) override {
    ++script_->loadCalls;
    if (script_->whole) {
      if (script_->loaded) return false;
      for (auto& item : script_->content) Store(item.first, item.second);
      script_->loaded = true;
      return true;
    }
    std::string name = key->bytes ? std::string(key->bytes, key->length) : std::string();
    auto found = script_->content.find(name);
    if (found == script_->content.end()) return false;
    Store(found->first, found->second);
    return true;
  }
  bool Save() override { return true; }

 private:
  void Store(const std::string& key, const StoredValue& value) {
    CACfgKey record = {key.data(), static_cast<uint32_t>(key.size())};
    core->SetEntry(&record, value.bytes.data(), static_cast<uint32_t>(value.bytes.size()), value.type,
                   flags & kCfgSelectionBits);
  }
  Script* script_;
};

// The factories hand out the script waiting for the kind asked for.
inline Script* g_registryScript = nullptr;
inline Script* g_fileScript = nullptr;
inline CACfgStorage* MakeRegistry(uint32_t flags, const CACfgStorageParams*, CACfgCore* core) {
  return g_registryScript ? MemNew<ScriptedStorage>(flags, core, g_registryScript) : nullptr;
}
inline CACfgStorage* MakeFile(uint32_t flags, const CACfgStorageParams*, CACfgCore* core) {
  return g_fileScript ? MemNew<ScriptedStorage>(flags, core, g_fileScript) : nullptr;
}
inline const CACfgStorageFactories kScriptedFactories = {MakeRegistry, MakeFile};

// The routing rule, as documented: a common kind bit and group bit, and for file and memory
// storages also a common encoding bit and format bit.
inline bool RefMatches(uint32_t storage, uint32_t request) {
  uint32_t m = storage & request;
  if (!(m & 0xE) || !(m & CFGF_GROUPS)) return false;
  if (storage & (CFGF_FILE | CFGF_MEMORY)) return (m & 0x30) && (m & 0xC0);
  return true;
}

inline bool Tracing();

// ---- The model store and its comparison with the real one ----

class Model {
 public:
  std::unordered_map<std::string, Entry> entries;
  bool holding = false;
  int32_t pins = 0;
  uint32_t parked = 0;

  bool Pinned() const { return pins > 0; }
  std::optional<Entry> Find(const std::string& key) const {
    auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }

  // A commit: dirty marks go, deleted entries leave.
  void Commit() {
    for (auto it = entries.begin(); it != entries.end();) {
      it->second.flags &= ~CFGF_DIRTY;
      if (it->second.flags & CFGF_DELETED) {
        ForgetHolds(it->first);
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Pointers that Get returned while pinned, with the bytes they showed. A parked one is no longer
  // the entry's current block and stays until Unpin whatever happens to the entry.
  struct Hold {
    std::string key;
    const uint8_t* data;
    std::string bytes;
    bool parked;
  };
  std::vector<Hold> holds;
  // The entry's current block was released: its readers' pointers are void.
  void ForgetHolds(const std::string& key) {
    for (size_t i = 0; i < holds.size();) {
      if (holds[i].key == key && !holds[i].parked) {
        holds[i] = holds.back();
        holds.pop_back();
      } else {
        ++i;
      }
    }
  }
  void ParkHolds(const std::string& key) {
    for (Hold& h : holds)
      if (h.key == key) h.parked = true;
  }
  // Follows one chosen outcome of a step for key.
  void Apply(const std::string& key, const Outcome& o) {
    if (o.releases) ForgetHolds(key);
    if (o.parksCurrent) ParkHolds(key);
    if (o.removed) ForgetHolds(key);
    if (o.parks) ++parked;
    if (o.entry)
      entries[key] = *o.entry;
    else
      entries.erase(key);
  }
  // A pinned reader's bytes stay as they were until Unpin, unless a conversion or the removal of
  // a deleted entry released them (which the store does at once, pinned or not).
  void CheckHolds() const {
    if (!Pinned()) return;
    for (const Hold& h : holds)
      Check(memcmp(h.data, h.bytes.data(), h.bytes.size()) == 0, "a pinned reader's bytes changed", h.key);
  }

  void Pin() { ++pins; }
  void Unpin() {
    if (--pins > 0) return;
    parked = 0;
    holds.clear();
  }
};

inline bool SlotHolds(const CACfgValueSlot& slot, const std::string& bytes) {
  return slot.length == bytes.size() && (bytes.empty() || memcmp(slot.data, bytes.data(), bytes.size()) == 0);
}

// A real slot against the model's: null exactly when empty, the same bytes, and the terminators
// its origin promises.
inline void CheckSlot(const CACfgValueSlot& slot, const Slot& expected, const std::string& key) {
  Check((slot.data == nullptr) == (slot.length == 0), "a slot is null exactly when its length is 0", key);
  Check(SlotHolds(slot, expected.bytes), "slot bytes differ from the model", key);  // every byte is readable
  const uint8_t* d = slot.data;
  const uint32_t n = slot.length;
  switch (expected.origin) {
    case Origin::kCopy:
      Check(d[n] == 0 && d[n + 1] == 0, "a copied value lacks its two zero bytes", key);
      break;
    case Origin::kUtf16Text:
      Check(n % 2 == 0 && d[n - 1] == 0 && d[n - 2] == 0, "a value converted to UTF-16 does not end in a zero unit",
            key);
      break;
    case Origin::kAnsiText:
      Check(memchr(d, 0, n) == d + n - 1, "a value narrowed from UTF-16 is not one terminated text", key);
      break;
    case Origin::kBytes:
      break;
  }
}

// A real entry's key: a terminated copy of its length.
inline std::string RealKey(const CACfgEntry* e) {
  Check(e->key != nullptr && e->keyLength > 0, "an entry without a key");
  Check(e->key[e->keyLength] == 0 && strlen(e->key) == e->keyLength, "a key copy is not terminated at its length");
  return std::string(e->key, e->keyLength);
}

// The entry of key through the index (CheckAll compares the whole walk with the model).
inline CACfgEntry* RealEntry(CACfgCore* core, const std::string& key) {
  uint32_t length = static_cast<uint32_t>(key.size());
  return core->Index().Find(key.data(), length, CACfgEntryIndex::Hash(key.data(), length));
}

inline Placement PlacementOf(CACfgCore* core, const std::string& key) {
  const CACfgEntry* real = RealEntry(core, key);
  return Placement{core->PinCount() > 0, real && real->HoldsShortValue()};
}

inline bool RealMatches(const CACfgEntry* real, const std::optional<Entry>& expected) {
  if (!real || !expected) return !real && !expected;
  return real->type == expected->type && real->flags == expected->flags &&
         SlotHolds(real->current, expected->current.bytes) &&
         SlotHolds(real->defaultValue, expected->defaultValue.bytes);
}

// The whole store against the model: the entry walk meets each of the model's keys once, with
// its type, flags and values.
inline void CheckAll(CACfgCore* core, const Model& model) {
  std::vector<const Entry*> seen;
  for (CACfgEntry* e = core->NextEntry(nullptr); e; e = core->NextEntry(e)) {
    std::string key = RealKey(e);
    auto found = model.entries.find(key);
    if (found == model.entries.end()) Fail("the store holds a key the model does not", key);
    Check(e->type == found->second.type, "entry type differs from the model", key);
    Check(e->flags == found->second.flags, "entry flags differ from the model", key);
    CheckSlot(e->current, found->second.current, key);
    CheckSlot(e->defaultValue, found->second.defaultValue, key);
    seen.push_back(&found->second);
  }
  std::sort(seen.begin(), seen.end());
  Check(std::adjacent_find(seen.begin(), seen.end()) == seen.end(), "the entry walk meets a key twice");
  Check(seen.size() == model.entries.size(), "the store lacks keys of the model");
  Check(seen.size() == core->Index().EntryCount(), "the walk and the entry count disagree");
  Check(core->PinCount() == model.pins, "pin count differs from the model");
  if (Tracing()) fprintf(stderr, "  parked %u, model %u, pins %d\n", core->ParkedCount(), model.parked, model.pins);
  Check(core->ParkedCount() == model.parked, "parked blocks differ from the model");
  Check(core->IsHoldingWrites() == model.holding, "holding flag differs from the model");
  model.CheckHolds();
}

// Arms the heap failure the input's first byte asks for: 0 none; else the n-th heap call fails,
// n being the low six bits or (bit 0x40) the 16-bit number that follows; bit 0x80 makes every
// later call fail too. Returns whether the failure is persistent.
inline bool ArmFault(Input& in) {
  uint8_t f = in.Byte();
  uint32_t n = f & 0x3F;
  if (f & 0x40) n = in.U16();
  const bool persistent = (f & 0x80) != 0;
  MemFaultAfter(n, persistent);
  return persistent;
}

// Whether the heap refused a block during a step: armed once, a fault hits one call; persistent,
// every call from the first one it hits.
class FaultWatch {
 public:
  explicit FaultWatch(bool persistent) : persistent_(persistent) {}
  void Begin() { before_ = MemFaultHit(); }
  bool Faulted() const { return MemFaultHit() && (!before_ || persistent_); }

 private:
  bool persistent_;
  bool before_ = false;
};

// Picks the outcome that happened for key, failing when the store shows none of them (or, when
// the step's result is known, none with that result); the model then follows it.
inline Outcome Settle(CACfgCore* core, Model& model, const std::string& key, const std::vector<Outcome>& outs,
                      bool faulted, std::optional<bool> result, const char* what) {
  const CACfgEntry* real = RealEntry(core, key);
  std::vector<const Outcome*> matching;
  // Outcomes without a heap failure first.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Outcome& o : outs) {
      if (o.faultOnly != (pass == 1) || (o.faultOnly && !faulted)) continue;
      if (result && o.result != *result) continue;
      if (RealMatches(real, o.entry)) matching.push_back(&o);
    }
  }
  if (matching.empty()) Fail(what, key);
  // Outcomes with the same entry may differ in whether a block was parked (a conversion that found
  // no memory leaves a short value in its room, one that ran displaces a heap block): the parked
  // count tells them apart.
  const Outcome* pick = matching.front();
  for (const Outcome* o : matching) {
    if (core->ParkedCount() == model.parked + (o->parks ? 1 : 0)) {
      pick = o;
      break;
    }
  }
  Outcome chosen = *pick;
  // Outcomes that agree on the entry may differ in where its bytes came from; terminators are
  // claimed only when all of them promise the same.
  if (chosen.entry) {
    for (const Outcome* o : matching) {
      if (o->entry->current.origin != chosen.entry->current.origin) chosen.entry->current.origin = Origin::kBytes;
      if (o->entry->defaultValue.origin != chosen.entry->defaultValue.origin)
        chosen.entry->defaultValue.origin = Origin::kBytes;
    }
  }
  model.Apply(key, chosen);
  return chosen;
}

// A commit applied to the outcomes of the step that ran before it.
inline void CommitOutcomes(std::vector<Outcome>& outs) {
  for (Outcome& o : outs) {
    if (!o.entry) continue;
    o.entry->flags &= ~CFGF_DIRTY;
    if (o.entry->flags & CFGF_DELETED) {
      o.entry.reset();
      o.removed = true;  // the entry's blocks are released at once, pinned or not
    }
  }
}

// ---- Steps through the public interface, checked against the model ----

inline bool Tracing() {
  static const bool on = getenv("CFG_FUZZ_TRACE") != nullptr;
  return on;
}

// Flags for Set from one byte: the entry bits and routing bits a caller gives, now and then the
// bits Set drops, or (0xFF) any 32-bit word.
inline uint32_t PickSetFlags(Input& in) {
  uint8_t b = in.Byte();
  if (b == 0xFF) return in.U32();
  uint32_t f = 0x100;
  if (b & 0x01) f |= CFGF_DEFAULT;
  if (b & 0x02) f |= CFGF_DIRTY;
  if (b & 0x04) f |= CFGF_DELETED;
  if (b & 0x08) f |= CFGF_COM_KEY;
  if (b & 0x10) f |= CFGF_REGISTRY;
  if (b & 0x20) f |= CFGF_READONLY | CFGF_LOAD_NOW | CFGF_MAKE_DIR | CFGF_TYPED | 0x80000000u;  // bits Set drops
  if (b & 0x40) f ^= 0x100 | 0x8000;
  return f;
}

// A store under test with its model. keyed is the back-end that Get may load single keys from.
struct Store {
  Store(CACfgCore* core, bool persistent) : core(core), watch(persistent) {}
  CACfgCore* core;
  Model model;
  FaultWatch watch;
  Script* keyed = nullptr;
  uint32_t keyedFlags = 0;
};

// Set(key, data, length, type, flags) against the model; null data gives a null value whatever
// the length. A failed Set changes nothing but what converting the entry to its type did.
inline bool SetStep(Store& st, const char* key, const char* data, uint32_t length, uint32_t type, uint32_t flags) {
  if (Tracing())
    fprintf(stderr, "  Set %s type %x flags %x %s %u bytes\n", key ? key : "(null)", type, flags,
            data ? "data" : "null", length);
  const uint32_t kept = flags & 0x3CFFFFFEu;
  const bool named = key && *key;
  const bool commits = !st.model.holding && !(kept & (CFGF_DEFAULT | CFGF_DIRTY));
  std::vector<Outcome> outs;
  if (named) {
    std::string value = data && length ? std::string(data, length) : std::string();
    Placement place = PlacementOf(st.core, key);
    outs = ModelSetEntry(st.model.Find(key), value, type, kept | CFGF_DIRTY | CFGF_TYPED, place);
    if (commits) CommitOutcomes(outs);
  }
  bool stored = st.core->Set(key, data, length, type, flags);
  bool faulted = st.watch.Faulted();
  if (named)
    Settle(st.core, st.model, key, outs, faulted, stored, "Set's result and entry match no allowed outcome");
  else
    Check(stored, "a plain commit reports failure");
  if (commits) st.model.Commit();
  return stored;
}

// Get(key, type, flags) against the model: the keyed back-end is asked when the entry is missing
// or empty and the routing matches, then the entry is converted to the type asked for. Checks the
// pointer and length against the entry and returns the outcome that happened.
inline Outcome GetStep(Store& st, const char* key, uint32_t type, uint32_t flags, bool wantLength) {
  if (Tracing()) fprintf(stderr, "  Get %s type %x flags %x\n", key ? key : "(null)", type, flags);
  uint32_t length = 0xDEADBEEF;
  if (!key) {
    Check(st.core->Get(nullptr, wantLength ? &length : nullptr, type, flags) == nullptr, "Get of a null key");
    Check(length == 0xDEADBEEF, "Get of a null key wrote a length");
    return Outcome{};
  }
  std::string name = key;
  std::optional<Entry> before = st.model.Find(name);
  if (before && (before->flags & CFGF_DELETED)) {
    // Deleted and not yet committed: absent, and no back-end is asked.
    uint32_t callsBefore = st.keyed ? st.keyed->loadCalls : 0;
    Check(st.core->Get(key, wantLength ? &length : nullptr, type, flags) == nullptr, "Get of a deleted key", name);
    Check(length == 0xDEADBEEF, "Get of a deleted key wrote a length", name);
    if (st.keyed) Check(st.keyed->loadCalls == callsBefore, "Get of a deleted key asked the back-end", name);
    return Outcome{before};
  }
  bool asks =
      st.keyed && (!before || before->current.bytes.empty()) && RefMatches(st.keyedFlags, flags & kCfgSelectionBits);
  std::vector<Outcome> loaded;
  auto stored = asks ? st.keyed->content.find(name) : std::map<std::string, StoredValue>::iterator();
  if (asks && stored != st.keyed->content.end())
    loaded = ModelSetEntry(before, stored->second.bytes, stored->second.type, st.keyedFlags & kCfgSelectionBits,
                           PlacementOf(st.core, name));
  else
    loaded.push_back(Outcome{before});
  std::vector<Outcome> outs;
  for (const Outcome& o : loaded) {
    if (!o.entry) {
      outs.push_back(o);
      continue;
    }
    Outcome converted = o;
    ConvertEffect effect = RefConvertEntry(*converted.entry, type);
    converted.releases = o.releases || effect.releases;
    outs.push_back(converted);
    if (effect.allocates) {
      Outcome kept = o;
      kept.faultOnly = true;  // the conversion found no memory: bytes and type stay
      outs.push_back(kept);
    }
  }
  uint32_t callsBefore = st.keyed ? st.keyed->loadCalls : 0;
  const uint8_t* data = st.core->Get(key, wantLength ? &length : nullptr, type, flags);
  bool faulted = st.watch.Faulted();
  if (st.keyed)
    Check(st.keyed->loadCalls == callsBefore + (asks ? 1 : 0), "Get asked the back-end against the routing", name);
  Outcome chosen = Settle(st.core, st.model, name, outs, faulted, std::nullopt, "Get left an entry no outcome allows");
  if (!chosen.entry) {
    Check(data == nullptr, "Get of a missing key gave bytes", name);
    Check(length == 0xDEADBEEF, "Get of a missing key wrote a length", name);
    return chosen;
  }
  const CACfgEntry* real = RealEntry(st.core, name);
  Check(data == real->current.data, "Get's pointer is not the entry's value", name);
  if (wantLength) Check(length == real->current.length, "Get's length is not the entry's", name);
  if (data) {
    std::string bytes(reinterpret_cast<const char*>(data), real->current.length);  // every byte is readable
    Check(bytes == chosen.entry->current.bytes, "Get's bytes differ from the model", name);
    CheckSlot(real->current, chosen.entry->current, name);  // and the terminators the value promises
    if (st.model.Pinned()) st.model.holds.push_back(Model::Hold{name, data, bytes, false});
  }
  return chosen;
}

inline void HoldStep(Store& st, bool hold) {
  Check(st.core->SetHoldingWrites(hold) == hold, "SetHoldingWrites gives the value set");
  st.model.holding = hold;
}

inline void PinStep(Store& st, bool pin) {
  if (pin) {
    st.core->Pin();
    st.model.Pin();
  } else {
    st.core->Unpin();
    st.model.Unpin();
  }
}

}  // namespace cfgfuzz
