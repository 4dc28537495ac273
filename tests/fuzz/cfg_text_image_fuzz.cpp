// The text image reader through a memory-image storage: any bytes, with the six special characters
// of the format either the defaults, another sane set or taken from the input, read by a real store
// and compared with a plain model of the line rules (lines from the last to the first, protected
// bytes restored, comments, blanks, quoting). Heap failure during the load may cut it short: the
// store then holds a part of the model's entries and no other. A commit afterwards must either leave
// the image as it was or write one that reads back to what the store holds (keys the format cannot
// hold left out). Then, on a fresh load, a save that deletes one of the image's keys and adds a new
// one must give exactly the bytes of a plain model of the editor.
//
// Input: the heap failure (see cfgfuzz::ArmFault), a byte choosing the characters (0xF0 and up: six
// bytes of the input follow), then the image.
#include <stdint.h>

#include "cfg_image_model.h"

using namespace cfgimage;

namespace {
const uint32_t kFlags = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | 0x100;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int32_t live = MemLiveBlocks();
  MemFaultAfter(0);
  uint8_t faultByte = in.Byte();
  uint8_t choice = in.Byte();
  Chars chars;
  bool sane = choice < 0xF0;
  if (sane) {
    chars = kSaneCharSets[choice % 4];
  } else {
    std::string six = in.Bytes(6);
    six.resize(6, '\0');
    memcpy(&chars, six.data(), 6);
  }
  std::string original = in.Bytes(size);
  {
    Input fault(&faultByte, 1);
    LoadedImage loaded(original, kFlags, chars, fault);
    CACfgCore* core = loaded.core;
    CADynArray<uint8_t>& buffer = loaded.buffer;
    const bool faulted = loaded.faulted;

    Candidates candidates;
    bool whole = true;
    Entries model = ModelReadText(original, chars, &candidates, &whole);
    if (sane) {
      CheckLoadThenSave(
          core, buffer, original, model, candidates, CFGT_ANSI, faulted,
          [&](const std::string& image) { return ModelReadText(image, chars); },
          [&](const std::string& key) { return ModelKeyFits(key, chars); }, whole, true);
    } else {
      // Characters that play several roles at once: the reading still follows the model; what a
      // writer makes of them is not promised, but it must not crash or leak.
      CheckLoaded(StoreEntries(core), model, candidates, faulted);
      core->Set(nullptr, nullptr, 0, CFGT_RAW, 0);
    }
    delete core;
  }
  if (sane && !CfgIsUtf16TextImage(reinterpret_cast<const uint8_t*>(original.data()), static_cast<uint32_t>(original.size()))) {
    // A delete and a new key in one save edit the image line by line.
    uint8_t none = 0;
    Input noFault(&none, 1);
    LoadedImage loaded(original, kFlags, chars, noFault);
    CACfgCore* core = loaded.core;
    Entries model = ModelReadText(original, chars);
    std::string removed;  // the first key that a caller can name (no zero byte)
    for (auto& item : model) {
      if (item.first.find('\0') == std::string::npos) {
        removed = item.first;
        break;
      }
    }
    const std::string added = UnusedKey(original), value = "added value";
    core->SetHoldingWrites(true);
    if (!removed.empty()) core->Set(removed.c_str(), nullptr, 0, CFGT_ANSI, kFlags | CFGF_DELETED);
    core->Set(added.c_str(), value.data(), static_cast<uint32_t>(value.size()), CFGT_ANSI, kFlags);
    core->SetHoldingWrites(false);
    Check(core->Set(nullptr, nullptr, 0, CFGT_RAW, 0), "a save of a delete and a new key reports failure");
    const std::string quote = chars.quote ? std::string(1, static_cast<char>(chars.quote)) : std::string();
    const std::string line = added + static_cast<char>(chars.sep) + quote + value + quote;
    const std::string edited = ModelEditText(original, chars, removed, line);
    Check(Bytes(loaded.buffer) == edited, "the edited image differs from the model's");
    model.erase(removed);
    model[added] = value;
    Check(ModelReadText(edited, chars) == model, "the edited image does not read back");
    delete core;
  }
  Check(MemLiveBlocks() == live, "heap blocks leaked");
  return 0;
}
