// Plain models of the settings image formats for the cfg_*image fuzzers: the text line rules read
// front to back, the binary records, and the store's entries as a map, all driven through a
// memory-image storage of a real store.
#pragma once
#include <stdint.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cfg/cfg_core.h"
#include "cfg/cfg_files.h"
#include "cfg_store_model.h"

namespace cfgimage {

using cfgfuzz::Check;
using cfgfuzz::Fail;
using cfgfuzz::Input;

// Separator, quote, line end, second line end, comment, second comment.
struct Chars {
  uint8_t sep, quote, eol, eol2, comment, comment2;
};
inline const Chars kDefaultChars = {'=', '"', '\n', '\r', '#', ';'};
// Sets in which every character plays one role: the defaults, others, and each disabled role.
inline const Chars kSaneCharSets[4] = {
    kDefaultChars,
    {':', '\'', '|', 0, '!', 0},
    {'=', 0, '\n', '\r', '#', ';'},
    {'=', '"', '\n', 0, '#', 0},
};

// A key's value, or present with no value (an empty string and present).
typedef std::map<std::string, std::string> Entries;
// Every value an image gives a key, in any of its lines or records: what a load cut short by the
// heap may have left in the store.
typedef std::map<std::string, std::set<std::string>> Candidates;

inline bool Blank(uint8_t c) { return c <= 0x20; }

// One line of the text format, its bytes restored and the position of its first separator as it
// was before restoring (-1: none). Adds its entry unless an earlier line had the key.
inline void ModelTextLine(const std::string& line, long sep, const Chars& c, Entries& out, Candidates* all) {
  if (sep < 0 || sep == 0 || static_cast<size_t>(sep) + 1 == line.size()) return;
  std::string key = line.substr(0, static_cast<size_t>(sep));
  size_t first = 0;
  while (first < key.size() && Blank(key[first])) ++first;
  key.erase(0, first);
  if (key.empty()) return;
  uint8_t lead = static_cast<uint8_t>(key[0]);
  if ((c.comment && lead == c.comment) || (c.comment2 && lead == c.comment2)) return;
  while (!key.empty() && Blank(key.back())) key.pop_back();

  std::string v = line.substr(static_cast<size_t>(sep) + 1), value;
  uint8_t v0 = static_cast<uint8_t>(v[0]);
  if (c.quote == 0 || (v0 > 0x20 && v0 != c.quote)) {
    value = v;
  } else {
    bool quoted = false;
    for (size_t i = 0; i < v.size(); ++i) {
      uint8_t ch = static_cast<uint8_t>(v[i]);
      if (!quoted && value.empty() && Blank(ch)) continue;
      if (ch == c.quote) {
        if (!quoted) {
          quoted = true;
        } else if (i + 1 < v.size() && static_cast<uint8_t>(v[i + 1]) == c.quote) {
          value += static_cast<char>(c.quote);
          ++i;
        } else {
          break;
        }
      } else if (ch == '\\') {
        if (i + 1 == v.size()) {
          value += '\\';
        } else {
          char next = v[++i];
          value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
      } else {
        value += static_cast<char>(ch);
      }
    }
    if (!quoted) {
      while (!value.empty() && Blank(value.back())) value.pop_back();
    }
  }
  out.emplace(key, value);  // the first line of a key wins
  if (all) (*all)[key].insert(value);
}

// The text image read front to back: lines split at raw line ends, protected bytes restored, a
// leading UTF-8 mark skipped. A UTF-16 image (a leading FF FE or FE FF) gives nothing, and whole is
// then cleared: no save may write over it.
inline Entries ModelReadText(const std::string& image, const Chars& c, Candidates* all = nullptr,
                             bool* whole = nullptr) {
  Entries out;
  if (whole) *whole = true;
  if (image.size() >= 2 && (image.compare(0, 2, "\xFF\xFE") == 0 || image.compare(0, 2, "\xFE\xFF") == 0)) {
    if (whole) *whole = false;
    return out;
  }
  std::string line;
  long sep = -1;
  const size_t start = image.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (size_t at = start; at < image.size(); ++at) {
    unsigned char b = static_cast<unsigned char>(image[at]);
    if (b == c.eol || (c.eol2 && b == c.eol2)) {
      ModelTextLine(line, sep, c, out, all);
      line.clear();
      sep = -1;
      continue;
    }
    if (b == c.sep) {
      if (sep < 0) sep = static_cast<long>(line.size());
    } else if (b == 0x01) {
      b = c.eol;
    } else if (b == 0x02) {
      b = c.eol2 ? c.eol2 : c.eol;
    } else if (b == 0x03) {
      b = c.sep;
    }
    line += static_cast<char>(b);
  }
  ModelTextLine(line, sep, c, out, all);
  return out;
}

// The key a save's editor takes a line to belong to: that of the reader's rule, also when the value
// is empty; false for a line that has none.
inline bool ModelLineKey(const std::string& text, const Chars& c, std::string& key) {
  size_t sep = 0;
  while (sep < text.size() && static_cast<uint8_t>(text[sep]) != c.sep) ++sep;
  if (sep == text.size() || sep == 0) return false;
  key.clear();
  for (size_t i = 0; i < sep; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    key += static_cast<char>(b == 0x01 ? c.eol : b == 0x02 ? (c.eol2 ? c.eol2 : c.eol) : b == 0x03 ? c.sep : b);
  }
  size_t first = 0;
  while (first < key.size() && Blank(key[first])) ++first;
  key.erase(0, first);
  if (key.empty()) return false;
  uint8_t lead = static_cast<uint8_t>(key[0]);
  if ((c.comment && lead == c.comment) || (c.comment2 && lead == c.comment2)) return false;
  while (!key.empty() && Blank(key.back())) key.pop_back();
  return true;
}

// What a save that deletes the key removed (none when empty) and adds the line added (without line
// end) makes of a text image: every line of removed goes with its line end, every other byte stays,
// and the new line comes last, ended as the image's last ended line (CR LF, else the line end),
// after a line end when the last line that stays has none; a line end goes first where the image
// had no mark and would now begin with the bytes of one.
inline std::string ModelEditText(const std::string& image, const Chars& c, const std::string& removed,
                                 const std::string& added) {
  const size_t mark = image.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string out = image.substr(0, mark), ending(1, static_cast<char>(c.eol)), key;
  for (size_t at = mark; at < image.size();) {
    size_t end = at;
    while (end < image.size() && static_cast<uint8_t>(image[end]) != c.eol &&
           !(c.eol2 && static_cast<uint8_t>(image[end]) == c.eol2))
      ++end;
    size_t next = end;
    if (end < image.size()) {
      next = end + 1;
      if (c.eol2 && static_cast<uint8_t>(image[end]) == c.eol2 && next < image.size() &&
          static_cast<uint8_t>(image[next]) == c.eol)
        ++next;
      ending = next - end == 2 ? image.substr(end, 2) : std::string(1, static_cast<char>(c.eol));
    }
    const std::string text = image.substr(at, end - at);
    if (removed.empty() || !ModelLineKey(text, c, key) || key != removed) out += image.substr(at, next - at);
    at = next;
  }
  if (out.size() > mark) {
    uint8_t last = static_cast<uint8_t>(out.back());
    if (last != c.eol && !(c.eol2 && last == c.eol2)) out += ending;
  }
  out += added + ending;
  // An image without a mark that would begin with the bytes of one gets a line end before them.
  if (mark == 0 && (out.compare(0, 3, "\xEF\xBB\xBF") == 0 || out.compare(0, 2, "\xFF\xFE") == 0 ||
                    out.compare(0, 2, "\xFE\xFF") == 0))
    out.insert(0, 1, static_cast<char>(c.eol));
  return out;
}

// Whether the text reader gives the key back as it is: a line of it alone reads back to it.
inline bool ModelKeyFits(const std::string& key, const Chars& c) {
  std::string line = key + static_cast<char>(c.sep) + "v" + static_cast<char>(c.eol);
  Entries read = ModelReadText(line, c);
  return read.size() == 1 && read.begin()->first == key && read.begin()->second == "v";
}

// The records of a binary image, in order; a later record of a key replaces the earlier one.
// whole: the reading stopped where only zero bytes (or none) were left.
inline Entries ModelReadBinary(const std::string& image, Candidates* all = nullptr, bool* whole = nullptr) {
  Entries out;
  size_t at = 0;
  auto u32 = [&](size_t p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(image[p + i])) << (8 * i);
    return v;
  };
  while (image.size() - at >= 8) {
    uint64_t k = u32(at), v = u32(at + 4);
    if (k == 0 || at + 8 + k + v > image.size()) break;
    out[image.substr(at + 8, k)] = image.substr(at + 8 + k, v);
    if (all) (*all)[image.substr(at + 8, k)].insert(image.substr(at + 8 + k, v));
    at += 8 + k + v;
  }
  if (whole) *whole = image.find_first_not_of('\0', at) == std::string::npos;
  return out;
}

struct StoredEntry {
  uint32_t type;
  std::string value;
};
// Every entry of the store: key bytes, type and current value.
inline std::map<std::string, StoredEntry> StoreEntries(CACfgCore* core) {
  std::map<std::string, StoredEntry> out;
  for (CACfgEntry* e = core->NextEntry(nullptr); e; e = core->NextEntry(e)) {
    std::string value = e->current.data ? std::string(reinterpret_cast<const char*>(e->current.data), e->current.length)
                                        : std::string();
    Check(out.emplace(std::string(e->key, e->keyLength), StoredEntry{e->type, value}).second, "key listed twice");
  }
  return out;
}

// A storage factory for memory images only.
inline CACfgStorage* MemoryFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, nullptr);
}
inline const CACfgStorageFactories kFactories = {nullptr, MemoryFactory};

inline std::string Bytes(const CADynArray<uint8_t>& image) {
  return std::string(reinterpret_cast<const char*>(image.data), image.count);
}
inline void Assign(CADynArray<uint8_t>& image, const std::string& bytes) {
  image.Clear();
  Check(image.AppendCopy(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())),
        "image copy");
}

// A new store with one memory-image storage of flags over a copy of image, loaded through List
// with the heap failing as fault arms it. The caller deletes core; buffer is the storage's image.
struct LoadedImage {
  CACfgCore* core = nullptr;
  CADynArray<uint8_t> buffer;
  bool faulted = false;

  LoadedImage(const std::string& image, uint32_t flags, const Chars& chars, Input& fault) {
    core = CreateCfgWith(kFactories);
    Check(core != nullptr, "store");
    Assign(buffer, image);
    CACfgStorageParams params;
    memcpy(params.special, &chars, 6);
    params.imageBuffer = &buffer;
    Check(core->AddStorage(flags, &params), "AddStorage");
    cfgfuzz::ArmFault(fault);
    CADynArray<uint8_t> listed;
    core->List(&listed, flags);
    faulted = MemFaultHit();
    MemFaultAfter(0);
  }
};

// The store after a load against the model: exactly its entries, or, when the heap failed during
// the load, some of its keys, each with one of the values the image gives it.
inline void CheckLoaded(const std::map<std::string, StoredEntry>& stored, const Entries& model,
                        const Candidates& candidates, bool faulted) {
  for (auto& item : stored) {
    auto found = model.find(item.first);
    Check(found != model.end(), "the store holds a key the image does not", item.first);
    if (faulted) {
      Check(candidates.at(item.first).count(item.second.value) == 1, "value found in no line of the key", item.first);
    } else {
      Check(found->second == item.second.value, "value differs from the model's", item.first);
    }
  }
  if (!faulted) Check(stored.size() == model.size(), "the store misses keys of the image");
}

// A key that no line or record of image mentions.
inline std::string UnusedKey(const std::string& image) {
  for (int i = 0;; ++i) {
    std::string key = "Added" + std::to_string(i);
    if (image.find(key) == std::string::npos) return key;
  }
}

// The reader fuzzers' common check: the store after a load (possibly cut short by the heap) against
// the model's entries; then a commit, which has nothing to write and must leave the image as it
// is; then a Set of a new key, whose save must be refused (false, the image as it was) when the
// image could not be read whole (readWhole false), and otherwise read back to exactly what the
// store holds and can write. kept(key) says whether the writer can write a key. With keepsLines
// (the text format), the save edits the image: every byte of it stays, and the new key's line
// follows.
template <typename ReadImage, typename KeyKept>
void CheckLoadThenSave(CACfgCore* core, CADynArray<uint8_t>& buffer, const std::string& original, const Entries& model,
                       const Candidates& candidates, uint32_t type, bool faulted, ReadImage readImage, KeyKept kept,
                       bool readWhole = true, bool keepsLines = false) {
  std::map<std::string, StoredEntry> stored = StoreEntries(core);
  CheckLoaded(stored, model, candidates, faulted);
  for (auto& item : stored) Check(item.second.type == type, "loaded type", item.first);

  Check(core->Set(nullptr, nullptr, 0, CFGT_RAW, 0), "a save of an unchanged store reports failure");
  Check(Bytes(buffer) == original, "a save of an unchanged store wrote");

  const std::string added = UnusedKey(original), value = "added value";
  bool saved = core->Set(added.c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, 0xFFFFFE);
  std::string after = Bytes(buffer);
  if (!readWhole) {
    Check(!saved, "a save after a partial load reports success");
    Check(after == original, "a partial load was written back");
    return;
  }
  Check(saved, "a save of a new key reports failure");
  // Rewritten: nothing of the image may be lost (a load cut short is completed by the save), and
  // the new image holds what the store can write.
  stored = StoreEntries(core);
  for (auto& item : model) {
    if (!item.second.empty())
      Check(stored.count(item.first) == 1, "rewritten although a key was not loaded", item.first);
  }
  Entries rewritten = readImage(after);
  Entries expected;
  if (keepsLines) {
    Check(after.compare(0, original.size(), original) == 0, "a save changed a line it had no change for");
    expected = model;
    expected[added] = value;
  } else {
    for (auto& item : stored) {
      if (!item.second.value.empty() && kept(item.first)) expected[item.first] = item.second.value;
    }
  }
  Check(rewritten == expected, "the rewritten image does not read back to the store");
}

}  // namespace cfgimage
