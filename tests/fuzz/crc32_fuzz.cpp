// CRC-32 on fuzzed data cut into pieces at fuzzed points, at a fuzzed alignment and from a fuzzed
// initial value: the object's choice of step, the table step alone, the carry-less step and a mix
// of them per piece against zlib's crc32 after every piece, and against a bitwise model of the
// polynomial. With heap failure at the table's entry or block, a private cache gives no table and
// the object keeps its initial value through every update; nothing leaks.
//
// Input: a mode byte (bits 0-2 alignment, bit 3 an initial value in the next four bytes, bits 4-5
// heap failure at the first or second allocation, bit 6 which step the mix starts with), a cut
// count byte (0-15) and two bytes per cut, then the data.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "base/mem.h"
#include "checksum/crc32.h"

namespace {

uint32_t ModelCrc(uint32_t crc, const uint8_t* data, size_t length) {
  uint32_t reg = ~crc;
  for (size_t i = 0; i < length; ++i) {
    reg ^= data[i];
    for (int bit = 0; bit < 8; ++bit) reg = reg & 1 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return ~reg;
}

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = input[0];
  const uint32_t cutCount = input[1] % 16;
  size_t at = 2;
  uint32_t initial = 0;
  if (mode & 8) {
    if (size < at + 4) return 0;
    memcpy(&initial, input + at, 4);
    at += 4;
  }
  if (size < at + 2 * cutCount) return 0;
  const uint8_t* cutBytes = input + at;
  at += 2 * cutCount;
  const uint32_t length = static_cast<uint32_t>(size - at);

  // The data at the fuzzed alignment in a block of its own, so the sanitizer sees any read past it.
  const uint32_t align = mode & 7;
  uint8_t* block = static_cast<uint8_t*>(malloc(length + align + 1));
  uint8_t* data = block + align;
  memcpy(data, input + at, length);

  // The pieces' ends, and for each piece which step the mixed run takes.
  std::vector<uint32_t> cuts = {0, length};
  for (uint32_t i = 0; i < cutCount; ++i) {
    uint32_t point = static_cast<uint32_t>(cutBytes[2 * i]) | static_cast<uint32_t>(cutBytes[2 * i + 1]) << 8;
    cuts.push_back(length ? point % (length + 1) : 0);
  }
  std::sort(cuts.begin(), cuts.end());

  // The process-wide table is built once and stays: take it before counting blocks.
  { CACrc32 warm; }
  const int32_t liveBefore = MemLiveBlocks();
  const uint32_t fault = (mode >> 4) & 3;
  if (fault == 1 || fault == 2) {
    CACrcTableCache cache;
    MemFaultAfter(fault);
    {
      CACrc32 crc(initial, cache);
      MemFaultAfter(0);
      Check(!crc.HasTable());
      for (size_t i = 1; i < cuts.size(); ++i) {
        Check(crc.Crc32Update(data + cuts[i - 1], cuts[i] - cuts[i - 1]) == initial);
      }
      Check(crc.Value() == initial);
    }
    Check(cache.UseCount(0) == 0);
  } else {
    const uint32_t* table = static_cast<const uint32_t*>(AcquireCrcTable(32, 32, kCrc32Polynomial, 0));
    Check(table != nullptr);
    CACrc32 object(initial), byTable(initial), mixed(initial);
    uint32_t carryless = ~initial;
    uLong zlib = initial;
    for (size_t i = 1; i < cuts.size(); ++i) {
      const uint8_t* piece = data + cuts[i - 1];
      const uint32_t pieceLength = cuts[i] - cuts[i - 1];
      zlib = crc32(zlib, piece, pieceLength);
      const uint32_t expected = static_cast<uint32_t>(zlib);
      Check(object.Crc32Update(piece, pieceLength) == expected);
      Check(byTable.Crc32UpdateByTable(piece, pieceLength) == expected);
      carryless = Crc32CarrylessStep(table, carryless, piece, pieceLength);
      Check(~carryless == expected);
      const bool viaTable = ((mode >> 6) + i) & 1;
      Check((viaTable ? mixed.Crc32UpdateByTable(piece, pieceLength) : mixed.Crc32Update(piece, pieceLength)) ==
            expected);
    }
    Check(object.Value() == static_cast<uint32_t>(zlib));
    Check(ModelCrc(initial, data, length) == static_cast<uint32_t>(zlib));
    ReleaseCrcTable(32, 32, kCrc32Polynomial, 0);
  }
  Check(MemLiveBlocks() == liveBefore);
  free(block);
  return 0;
}
