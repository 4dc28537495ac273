// Value conversions of the settings store through Set and Get: values set by callers are fixed in
// their type, values loaded by a back-end are converted on the first Get (Base64 text to bytes,
// decimal text to integers, UTF-8 to UTF-16, UTF-16 to ANSI and on). Every step is checked against
// a plain model of the store, under a heap failure chosen by the first byte, and the store must
// give back every block when destroyed.
//
// Input: the heap failure (see ArmFault), then steps of an opcode byte and its fields.
#include <stdint.h>
#include <stdio.h>

#include "cfg_store_model.h"

using namespace cfgfuzz;

namespace {

// The keyed back-end the store loads untyped values from.
const uint32_t kLoaderFlags = CFGF_REGISTRY | 0x100;
const int kMaxSteps = 128;

// Keys, the named ones first; the empty and the null key are a plain commit for Set and nothing
// for Get.
const char* const kKeys[] = {
    "k",
    "K",      // differs in case only
    "abcdE",  // these two share their first word
    "abcdF", "Options\\Size", "a much longer key of thirty-seven b",
    "",  // the empty key
    nullptr,
};
const int kNamedKeys = 6;

uint32_t PickGetFlags(Input& in) {
  // The back-end's routing (twice as likely), none, another group, another kind, all bits.
  static const uint32_t kChoices[] = {
      kLoaderFlags, kLoaderFlags, 0, CFGF_REGISTRY | 0x200, CFGF_FILE | 0x100, kCfgSelectionBits, 0xFFFFFFFFu,
  };
  uint8_t b = in.Byte();
  if (b == 0xFF) return in.U32();
  return kChoices[b % 7];
}

class Run {
 public:
  Run(CACfgCore* core, Script* loader, bool persistent) : st_(core, persistent), loader_(loader) {
    st_.keyed = loader;
    st_.keyedFlags = kLoaderFlags;
  }

  void Step(Input& in) {
    uint8_t op = in.Byte();
    if (Tracing()) fprintf(stderr, "step %u: op %u\n", ++traced_, op % 10);
    st_.watch.Begin();
    switch (op % 10) {
      case 0:
      case 1: {
        const char* key = kKeys[in.Byte() % 8];
        uint32_t type = PickType(in.Byte());
        uint32_t flags = PickSetFlags(in);
        bool nullData = in.Byte() == 0xFF;
        std::string value = in.Value();
        // A key marked deleted keeps its mark through a Set of the value it holds (an equal value
        // changes nothing, not even the flags), and the commit then removes it.
        std::optional<Entry> before = key ? st_.model.Find(key) : std::nullopt;
        bool markedDeleted = before && (before->flags & CFGF_DELETED);
        // Null data with a length, or data (possibly of length 0).
        bool stored = SetStep(st_, key, nullData ? nullptr : value.data(),
                              static_cast<uint32_t>(value.size()) + (nullData ? 1 : 0), type, flags);
        // A value set is read back in its type as exactly its bytes (memory only: no back-end).
        if (stored && key && *key && !nullData && !value.empty() && !(flags & (CFGF_DEFAULT | CFGF_DELETED)) &&
            !markedDeleted) {
          bool faulted = st_.watch.Faulted();
          Outcome o = GetStep(st_, key, type, 0, true);
          if (!faulted && !st_.watch.Faulted())
            Check(o.entry && o.entry->current.bytes == value, "a value set does not read back in its type", key);
        }
        break;
      }
      case 2:
      case 3: {
        const char* key = kKeys[in.Byte() % 8];
        uint32_t type = PickType(in.Byte());
        uint32_t flags = PickGetFlags(in);
        GetStep(st_, key, type, flags, (in.Byte() & 1) != 0);
        break;
      }
      case 4: {
        // The back-end's content changes (nothing in the store does).
        std::string key = kKeys[in.Byte() % kNamedKeys];
        uint8_t t = in.Byte();
        std::string value = in.Value();
        if (t == 0xFF)
          loader_->content.erase(key);
        else
          loader_->content[key] = StoredValue{t < 0xF0 ? kLoadedTypes[t % 4] : t, value};
        break;
      }
      case 5:
        HoldStep(st_, (in.Byte() & 1) != 0);
        break;
      case 6:
        PinStep(st_, (in.Byte() & 1) != 0);
        break;
      case 7:
        NumberStep(in);
        break;
      case 8:
        Base64Step(in);
        break;
      case 9:
        if (in.Byte() & 1)
          Utf8Step(in);
        else
          NarrowStep(in);
        break;
    }
    CheckAll(st_.core, st_.model);
  }

 private:
  // What a back-end loads: texts mostly, UTF-16 texts and raw bytes.
  static constexpr uint32_t kLoadedTypes[4] = {CFGT_ANSI, CFGT_UTF16, CFGT_RAW, CFGT_ANSI};

  // A key never used before, so that the back-end's value is what Get loads.
  std::string FreshKey(const char* prefix) { return prefix + std::to_string(++fresh_); }

  // Loads value under a fresh key and reads it in type; the bytes when the conversion happened.
  std::optional<std::string> LoadAndGet(const char* prefix, uint32_t loadedType, const std::string& value,
                                        uint32_t type) {
    std::string key = FreshKey(prefix);
    loader_->content[key] = StoredValue{loadedType, value};
    Outcome o = GetStep(st_, key.c_str(), type, kLoaderFlags, true);
    // Converted, or (a lone UTF-16 byte) emptied as text; a kept value has the type it was loaded in.
    bool converted = o.entry && o.entry->type == type;
    if (!converted) {
      Check(st_.watch.Faulted(), "a loaded value was not converted", key);
      return std::nullopt;
    }
    return o.entry->current.bytes;
  }

  // Decimal text, with junk the parse skips, to integers: the number printed is the number read.
  void NumberStep(Input& in) {
    uint64_t v = in.U64();
    uint8_t mode = in.Byte();
    bool isSigned = mode & 1;
    // A minus before any unsigned magnitude negates it modulo 2^64.
    bool minusWrap = isSigned && (mode & 16);
    char printed[32];
    if (minusWrap)
      snprintf(printed, sizeof printed, "-%llu", static_cast<unsigned long long>(v));
    else if (isSigned)
      snprintf(printed, sizeof printed, "%lld", static_cast<long long>(v));
    else
      snprintf(printed, sizeof printed, "%llu", static_cast<unsigned long long>(v));
    if (minusWrap) v = 0 - v;
    std::string text = printed;
    if (mode & 2) {
      // Non-digits after the first character are skipped (a leading minus counts only first).
      static const char kJunk[] = " +x,._\t-\xC3";
      std::string spread(1, text[0]);
      for (size_t i = 1; i < text.size(); ++i) {
        if (in.Byte() & 1) spread += kJunk[i % (sizeof kJunk - 1)];
        spread += text[i];
      }
      text = spread + kJunk[mode % (sizeof kJunk - 1)];
    }
    std::string expected = isSigned ? RefSigned(static_cast<int64_t>(v)) : RefUnsigned(v);
    uint32_t type = isSigned ? CFGT_INT : CFGT_UINT;
    std::string value = text;
    uint32_t loadedType = CFGT_ANSI;
    if (mode & 4) {
      std::u16string units(text.begin(), text.end());
      for (char16_t& u : units) u &= 0xFF;
      if (mode & 8) units.push_back(0);
      value = BytesOf(units);
      loadedType = CFGT_UTF16;
    }
    std::optional<std::string> got = LoadAndGet("#n", loadedType, value, type);
    if (got) Check(*got == expected, "a printed number does not read back as itself");
  }

  // Base64 text of some bytes, padded or not, with line breaks and junk, reads back as the bytes.
  void Base64Step(Input& in) {
    uint8_t mode = in.Byte();
    std::string bytes = in.Value();
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      uint32_t n = static_cast<uint32_t>(bytes.size() - i < 3 ? bytes.size() - i : 3);
      uint32_t group = 0;
      for (uint32_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
      for (uint32_t k = 0; k < n + 1; ++k) {
        text += kBase64Alphabet[(group >> (18 - 6 * k)) & 63];
        if ((mode & 2) && text.size() % 19 == 0) text += "\r\n";
        if ((mode & 4) && (group >> k) % 5 == 0) text += (mode & 8) ? '\xFF' : '*';
      }
      if ((mode & 1) && n < 3) text += std::string(3 - n, '=');
    }
    if (mode & 16) text += "=QUJD";  // after the first '=' nothing counts
    std::optional<std::string> got = LoadAndGet("#b", CFGT_ANSI, text, CFGT_RAW);
    if (got) Check(*got == bytes, "Base64 text does not read back as its bytes");
  }

  // UTF-8 text of valid UTF-16 reads back as those units and a terminator.
  void Utf8Step(Input& in) {
    std::u16string units;
    for (char16_t u : UnitsOf(in.Value())) {
      if (u == 0) break;
      if (u >= 0xDC00 && u <= 0xDFFF && (units.empty() || units.back() < 0xD800 || units.back() > 0xDBFF)) continue;
      if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF && (u < 0xDC00 || u > 0xDFFF))
        units.pop_back();
      units.push_back(u);
    }
    if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
      uint32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xF0 | c >> 18);
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    std::string expected = units.empty() ? std::string() : BytesOf(units + u'\0');
    std::optional<std::string> got = LoadAndGet("#u", CFGT_ANSI, text, CFGT_UTF16);
    if (got) Check(*got == expected, "UTF-8 text does not read back as its UTF-16 units");
  }

  // UTF-16 text of characters the ANSI code page has reads back as their bytes and a terminator.
  void NarrowStep(Input& in) {
    uint8_t mode = in.Byte();
    std::string bytes = in.Value();
    bytes = bytes.substr(0, strlen(bytes.c_str()));
    std::u16string units;
    for (unsigned char b : bytes) units.push_back(b < 0x80 ? b : AnsiHigh()[b - 0x80]);
    if (mode & 1) units.push_back(0);
    std::string expected = units.empty() ? std::string() : bytes + '\0';
    std::string value = BytesOf(units);
    if (mode & 2) value += static_cast<char>(mode);  // an odd byte holds no unit
    std::optional<std::string> got = LoadAndGet("#a", CFGT_UTF16, value, CFGT_ANSI);
    if (got) Check(*got == expected, "UTF-16 text does not read back as its ANSI bytes");
  }

  Store st_;
  Script* loader_;
  uint32_t fresh_ = 0;
  uint32_t traced_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  MemFaultAfter(0);
  const int32_t live = MemLiveBlocks();
  {
    Script loader;
    g_registryScript = &loader;
    CACfgCore* core = CreateCfgWith(kScriptedFactories);
    Check(core != nullptr, "a store could not be made");
    Check(core->AddStorage(kLoaderFlags, nullptr), "the back-end could not be attached");
    g_registryScript = nullptr;
    const bool persistent = ArmFault(in);
    {
      Run run(core, &loader, persistent);
      for (int steps = 0; steps < kMaxSteps && !in.Done(); ++steps) run.Step(in);
    }
    delete core;  // still under the fault: destruction takes no block
    MemFaultAfter(0);
  }
  Check(MemLiveBlocks() == live, "the destroyed store left heap blocks behind");
  return 0;
}
