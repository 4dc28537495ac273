// List of the settings store: a store filled from the input (many keys, deletes, defaults, types
// and flags, pinned or not, a whole-content back-end that List loads when the routing matches)
// is listed with fuzzed flags, and the records are decoded: each lies inside the output, names a
// key the store holds with that type byte and value length, and every entry is listed once, the
// deleted and the default-only ones too. Under heap failure List is null with the output empty,
// or the full listing. Every step is checked against a plain model of the store.
//
// Input: the heap failure (see ArmFault), then steps of an opcode byte and its fields.
#include <stdint.h>
#include <stdio.h>

#include "cfg_store_model.h"

using namespace cfgfuzz;

namespace {

// A whole-content back-end that List loads, and a keyed one that List must never ask.
const uint32_t kWholeFlags = CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;
const uint32_t kKeyedFlags = CFGF_REGISTRY | 0x200;
const int kMaxSteps = 96;
const uint32_t kGrowingBulk = 2400;       // the index grows past 2 x 1229 entries
const size_t kMaxFilledBytes = 6u << 20;  // long values, for lengths of 3 and 4 LEB128 bytes
const size_t kCheckedEveryStep = 256;     // larger stores are compared whole at List and at the end

// 256 keys: numbered ones, five-byte ones sharing their first word, long ones, mixed case; the last
// one is 5000 bytes long.
std::string KeyOf(uint8_t idx) {
  if (idx == 0xFF) return std::string(5000, 'k');
  switch (idx >> 6) {
    case 0:
      return "k" + std::to_string(idx);
    case 1:
      return std::string("abcd") + static_cast<char>('A' + (idx & 63));
    case 2:
      return std::string(1 + (idx & 63) * 3, static_cast<char>('a' + idx % 26));
    default:
      return std::string("Options\\") + "sS"[idx & 1] + "ize" + std::to_string(idx & 31);
  }
}

uint32_t PickListFlags(Input& in) {
  static const uint32_t kChoices[] = {
      0,                          // no routing: nothing loads
      kWholeFlags,                // the whole back-end's
      kWholeFlags | kKeyedFlags,  // both
      CFGF_FILE | 0x100,          // a file kind without encoding and format bits: no match
      kKeyedFlags,                // the keyed one's only
      kCfgSelectionBits,
      0xFFFFFFFFu,
      CFGF_LOAD_NOW | CFGF_DIRTY,  // no selection bits
  };
  uint8_t b = in.Byte();
  if (b == 0xFF) return in.U32();
  return kChoices[b % 8];
}

struct Record {
  uint8_t type;
  uint32_t length;
  std::string key;
};

// The records of a List output; every byte of each lies inside the output.
std::vector<Record> Decode(const CADynArray<uint8_t>& out) {
  std::vector<Record> records;
  uint32_t i = 0;
  while (i < out.count) {
    Record r{out[i++], 0, std::string()};
    for (uint32_t shift = 0;; shift += 7) {
      Check(i < out.count, "a record's length runs past the output");
      Check(shift < 35, "a LEB128 length longer than five bytes");
      uint8_t byte = out[i++];
      r.length |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        Check(byte != 0 || shift == 0, "a LEB128 length with a needless last byte");
        break;
      }
    }
    uint32_t start = i;
    while (i < out.count && out[i]) ++i;
    Check(i < out.count, "a record's key runs past the output");
    r.key.assign(reinterpret_cast<const char*>(out.data + start), i - start);
    ++i;
    records.push_back(r);
  }
  return records;
}

class Run {
 public:
  Run(CACfgCore* core, Script* whole, Script* keyed, bool persistent)
      : st_(core, persistent), whole_(whole), keyed_(keyed) {}

  void Step(Input& in) {
    uint8_t op = in.Byte();
    if (Tracing()) fprintf(stderr, "step %u: op %u\n", ++traced_, op % 12);
    st_.watch.Begin();
    switch (op % 12) {
      case 0:
      case 1: {
        std::string key = KeyOf(in.Byte());
        uint32_t type = PickType(in.Byte());
        uint32_t flags = PickSetFlags(in);
        SetValue(in, key, type, flags);
        break;
      }
      case 2:
        BulkStep(in);
        break;
      case 3: {
        // A delete, committed at once unless writes are held or it is marked dirty.
        std::string key = KeyOf(in.Byte());
        uint8_t b = in.Byte();
        uint32_t flags = CFGF_DELETED | 0x100 | (b & 1 ? CFGF_DIRTY : 0) | (b & 2 ? CFGF_DEFAULT : 0);
        SetValue(in, key, PickType(b >> 2), flags);
        break;
      }
      case 4: {
        std::string key = KeyOf(in.Byte());
        SetValue(in, key, PickType(in.Byte()), CFGF_DEFAULT | 0x100);
        break;
      }
      case 5:
        HoldStep(st_, (in.Byte() & 1) != 0);
        break;
      case 6:
        PinStep(st_, (in.Byte() & 1) != 0);
        break;
      case 7: {
        // A read fixes an entry in a type (no back-end is asked with these flags).
        std::string key = KeyOf(in.Byte());
        GetStep(st_, key.c_str(), PickType(in.Byte()), 0, true);
        break;
      }
      case 8: {
        // The whole back-end's content (what it holds once it has loaded no longer matters).
        std::string key = KeyOf(in.Byte());
        uint8_t t = in.Byte();
        std::string value = in.Value();
        whole_->content[key] = StoredValue{t < 0xF0 ? kLoadedTypes[t % 3] : t, value};
        keyed_->content[key] = StoredValue{CFGT_ANSI, value};
        break;
      }
      case 9:
      case 10:
        ListStep(in);
        break;
      case 11:
        SetStep(st_, nullptr, nullptr, 0, CFGT_RAW, in.Byte() & 1 ? CFGF_DIRTY : 0);
        break;
    }
    if (st_.model.entries.size() <= kCheckedEveryStep || op % 12 == 9 || op % 12 == 10) CheckAll(st_.core, st_.model);
    Check(keyed_->loadCalls == 0, "a keyed back-end was asked (List loads whole ones only)");
  }
  void Finish() { CheckAll(st_.core, st_.model); }

 private:
  static constexpr uint32_t kLoadedTypes[3] = {CFGT_ANSI, CFGT_UTF16, CFGT_RAW};

  // A value from the input: bytes, null data (0xFF), or (0xFD) a long run of one byte.
  void SetValue(Input& in, const std::string& key, uint32_t type, uint32_t flags) {
    uint8_t mode = in.Byte();
    std::string value;
    bool nullData = mode == 0xFF;
    if (mode == 0xFD) {
      // Up to 64 KiB (LEB128 lengths of 1 to 3 bytes); a high byte of 0x3F adds 2 MiB (4 bytes).
      size_t n = in.U16();
      if (in.Byte() == 0x3F) n += 2u << 20;
      if (filled_ + n > kMaxFilledBytes) n = 0;
      filled_ += n;
      value.assign(n, static_cast<char>(in.Byte()));
    } else {
      value = in.Value();
    }
    SetStep(st_, key.c_str(), nullData ? nullptr : value.data(), static_cast<uint32_t>(value.size()), type, flags);
  }

  // Many keys at once while writes are held: "b0", "b1", ... each with a number as text. A count
  // byte of 0xFF asks for enough of them to grow the index.
  void BulkStep(Input& in) {
    uint32_t count = in.Byte();
    if (count == 0xFF) count = kGrowingBulk + in.Byte();
    uint32_t type = PickType(in.Byte());
    uint32_t flags = PickSetFlags(in);
    bool held = st_.model.holding;
    HoldStep(st_, true);
    for (uint32_t i = 0; i < count; ++i) {
      std::string key = "b" + std::to_string(i);
      std::string value = std::to_string(i * 7);
      SetStep(st_, key.c_str(), value.data(), static_cast<uint32_t>(value.size()), type, flags);
    }
    HoldStep(st_, held);
  }

  void ListStep(Input& in) {
    uint32_t flags = PickListFlags(in);
    uint8_t junk = in.Byte();
    // The whole back-end loads first when the routing matches and it has not loaded yet.
    bool loads = (flags & kCfgSelectionBits) && !whole_->loaded && RefMatches(kWholeFlags, flags);
    std::vector<std::pair<std::string, std::vector<Outcome>>> loading;
    if (loads) {
      for (const auto& item : whole_->content)
        loading.emplace_back(item.first, ModelSetEntry(st_.model.Find(item.first), item.second.bytes, item.second.type,
                                                       kWholeFlags & kCfgSelectionBits,
                                                       PlacementOf(st_.core, item.first)));
    }
    uint32_t callsBefore = whole_->loadCalls;
    CADynArray<uint8_t> out;
    // An output that already holds something is emptied first.
    for (uint8_t k = 0; k < junk % 32; ++k) out.Append(&junk);
    Check(st_.core->List(nullptr, flags) == nullptr, "List without an output");
    CADynArray<uint8_t>* result = st_.core->List(&out, flags);
    bool faulted = st_.watch.Faulted();
    Check(result == &out || (faulted && !result), "List returns its output unless the heap failed");
    Check(result || out.count == 0, "a failed List left records behind");
    Check(whole_->loadCalls == callsBefore + (loads ? 1 : 0), "List asked the whole back-end against the routing");
    for (const auto& item : loading)
      Settle(st_.core, st_.model, item.first, item.second, faulted, std::nullopt, "a loaded entry matches no outcome");

    std::vector<Record> records = Decode(out);
    std::map<std::string, const Record*> listed;
    for (const Record& r : records) {
      Check(listed.emplace(r.key, &r).second, "a key is listed twice", r.key);
      auto found = st_.model.entries.find(r.key);
      if (found == st_.model.entries.end()) Fail("List names a key the store does not hold", r.key);
      Check(r.type == (found->second.type & 0xFF), "a listed type byte is not the entry's", r.key);
      Check(r.length == found->second.current.bytes.size(), "a listed length is not the value's", r.key);
    }
    if (faulted) {
      // No listing, or the full one (the fault hit a load, not the records).
      MemFaultAfter(0);
      CADynArray<uint8_t> full;
      st_.core->List(&full, flags);
      Check(!result || (out.count == full.count && (out.count == 0 || memcmp(out.data, full.data, out.count) == 0)),
            "a listing under heap failure is not the full one");
      return;
    }
    Check(records.size() == st_.model.entries.size(), "List leaves out entries");
    // In the order of the entry walk.
    size_t i = 0;
    for (CACfgEntry* e = st_.core->NextEntry(nullptr); e; e = st_.core->NextEntry(e), ++i)
      Check(records[i].key == std::string(e->key, e->keyLength), "List is not in the order of the entry walk");
  }

  Store st_;
  Script* whole_;
  Script* keyed_;
  size_t filled_ = 0;
  uint32_t traced_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  MemFaultAfter(0);
  const int32_t live = MemLiveBlocks();
  {
    Script whole, keyed;
    whole.whole = true;
    g_fileScript = &whole;
    g_registryScript = &keyed;
    CACfgCore* core = CreateCfgWith(kScriptedFactories);
    Check(core != nullptr, "a store could not be made");
    Check(core->AddStorage(kWholeFlags, nullptr) && core->AddStorage(kKeyedFlags, nullptr),
          "the back-ends could not be attached");
    g_fileScript = g_registryScript = nullptr;
    const bool persistent = ArmFault(in);
    {
      Run run(core, &whole, &keyed, persistent);
      for (int steps = 0; steps < kMaxSteps && !in.Done(); ++steps) run.Step(in);
      run.Finish();
    }
    delete core;  // still under the fault: destruction takes no block
    MemFaultAfter(0);
  }
  Check(MemLiveBlocks() == live, "the destroyed store left heap blocks behind");
  return 0;
}
