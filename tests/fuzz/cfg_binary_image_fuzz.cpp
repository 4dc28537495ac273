// The binary record reader through a memory-image storage: any bytes read by a real store and
// compared with a plain model of the records (lengths little-endian, a zero key length or a record
// past the end ends the reading, a later record replaces an earlier one). Heap failure during the
// load may cut it short: the store then holds a part of the model's entries and no other. A commit
// afterwards must either leave the image as it was or write records that read back to what the
// store holds; after a reading that stopped before the end at anything but zero bytes it must
// report false and leave the image as it was.
//
// Input: the heap failure (see cfgfuzz::ArmFault), then the image.
#include <stdint.h>

#include "cfg_image_model.h"

using namespace cfgimage;

namespace {
const uint32_t kFlags = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_BINARY | 0x100;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int32_t live = MemLiveBlocks();
  MemFaultAfter(0);
  uint8_t faultByte = in.Byte();
  std::string original = in.Bytes(size);
  {
    Input fault(&faultByte, 1);
    // The record format has no special characters; the defaults stand in the parameters as usual.
    LoadedImage loaded(original, kFlags, kDefaultChars, fault);
    CACfgCore* core = loaded.core;
    CADynArray<uint8_t>& buffer = loaded.buffer;
    const bool faulted = loaded.faulted;

    Candidates candidates;
    bool whole = true;
    Entries model = ModelReadBinary(original, &candidates, &whole);
    CheckLoadThenSave(
        core, buffer, original, model, candidates, CFGT_RAW, faulted,
        [](const std::string& image) { return ModelReadBinary(image); }, [](const std::string&) { return true; },
        whole);
    delete core;
  }
  Check(MemLiveBlocks() == live, "heap blocks leaked");
  return 0;
}
