// Rows of CRC-32: MB/s of a running CACrc32 against zlib's crc32 on buffers of 64 B to 64 MiB.
#include <stdio.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "checksum/crc32.h"

namespace {

// Each repetition feeds this many bytes, a small buffer again and again (both sides keep a running
// CRC over the repeats, as a caller hashing many small records would).
const uint32_t kBytesPerRepetition = 16u << 20;
// The table step alone, the fallback on processors without carry-less multiplication, is held to
// this share of the goals.
const double kFallbackShare = 0.8;

struct Size {
  const char* label;
  uint32_t bytes;
  double goal;
};

void Rows(bool tableOnly) {
  const Size sizes[] = {{"64 B", 64, 2.0}, {"4 KiB", 4096, 1.0}, {"1 MiB", 1u << 20, 1.0}, {"64 MiB", 64u << 20, 1.0}};
  std::vector<uint8_t> data(64u << 20);
  std::mt19937 random(3);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());

  for (const Size& size : sizes) {
    const uint32_t repeats = size.bytes >= kBytesPerRepetition ? 1 : kBytesPerRepetition / size.bytes;
    uint32_t ours = 0, reference = 0;
    bench::Timing t = bench::MeasureBest(
        {[&] {
          CACrc32 crc;
          for (uint32_t i = 0; i < repeats; ++i) {
            ours = tableOnly ? crc.Crc32UpdateByTable(data.data(), size.bytes) : crc.Crc32Update(data.data(), size.bytes);
          }
          bench::Keep(ours);
        }},
        {[&] {
          uLong crc = 0;
          for (uint32_t i = 0; i < repeats; ++i) crc = crc32(crc, data.data(), size.bytes);
          reference = static_cast<uint32_t>(crc);
          bench::Keep(reference);
        }},
        size.bytes >= (64u << 20) ? 5 : bench::kDefaultRepetitions);
    std::string name = std::string(tableOnly ? "CRC-32 table step, " : "CRC-32, ") + size.label;
    std::string note = ours != reference ? name + ": values differ" : std::string();
    bench::AddRow({name, "zlib crc32", bench::Unit::kMegabytesPerSecond, static_cast<double>(size.bytes) * repeats, t,
                   bench::AtLeast(tableOnly ? size.goal * kFallbackShare : size.goal), note});
  }
}

}  // namespace

SETUPKIT_BENCH_GROUP(CrcRows, "CRC-32") {
  Rows(false);
  bench::AddLegend(std::string("CRC-32 rows: ") +
                   (Crc32HasCarrylessStep() ? "64 bytes and more take the carry-less step on this processor"
                                            : "no carry-less multiplication on this processor, the table step ran") +
                   "; the table step rows show the fallback alone, held to 0.8 of the goals.");
  Rows(true);
}
