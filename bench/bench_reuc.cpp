// Rows of REUC: each plug-in, loaded as built, on a variable block with typical texts against the
// system's ExpandEnvironmentStringsA/W on the same texts.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench.h"
#include "plugin_loader.h"

namespace {
const int kCalls = 20000;
const int32_t kSlotSize = 1024;  // what NSIS passes

// Two references each, one of them to a variable that is not defined.
const char kUser[] = "%USERNAME% (%SETUPKIT_BENCH_DEPARTMENT%)";
const char kCompany[] = "Example Co. (%COMPUTERNAME%) %SETUPKIT_BENCH_DIVISION%";

struct NsisStackEntry;
typedef void(__cdecl* ReucFn)(HWND, int32_t, void*, NsisStackEntry**, void*);

// The plug-in of a folder beside the bench's own folder: build/plugins/<folder>/setupkit.dll.
ReucFn LoadReuc(const char* folder) { return bench::LoadPluginFunction<ReucFn>(folder, "REUC"); }

template <typename Char>
std::basic_string<Char> Widen(const char* text) {
  return std::basic_string<Char>(text, text + strlen(text));
}

[[maybe_unused]] DWORD Expand(const char* text, char* out, DWORD size) { return ExpandEnvironmentStringsA(text, out, size); }
DWORD Expand(const char16_t* text, char16_t* out, DWORD size) {
  return ExpandEnvironmentStringsW(reinterpret_cast<LPCWSTR>(text), reinterpret_cast<LPWSTR>(out), size);
}

// One row: REUC of one width against the system's expansion of the same two texts. Both sides put
// the texts into $3 and $4 of a block first, as an installer does before the call.
template <typename Char>
void ReucRow(const char* name, const char* folder, const char* reference) {
  ReucFn reuc = LoadReuc(folder);
  if (!reuc) return;
  const std::basic_string<Char> user = Widen<Char>(kUser), company = Widen<Char>(kCompany);
  std::vector<Char> block(25 * kSlotSize, 0);
  Char* user3 = block.data() + 3 * kSlotSize;
  Char* company4 = block.data() + 4 * kSlotSize;
  std::vector<Char> out3(kSlotSize), out4(kSlotSize);
  auto fill = [&] {
    memcpy(user3, user.c_str(), (user.size() + 1) * sizeof(Char));
    memcpy(company4, company.c_str(), (company.size() + 1) * sizeof(Char));
  };

  NsisStackEntry* top = nullptr;
  bench::Timing t = bench::MeasureBest(
      {[&] {
        uint64_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
          fill();
          reuc(nullptr, kSlotSize, block.data(), &top, nullptr);
          sum += static_cast<uint64_t>(user3[0]) + company4[1];
        }
        bench::Keep(sum);
      }},
      {[&] {
        uint64_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
          fill();
          sum += Expand(user3, out3.data(), kSlotSize) + Expand(company4, out4.data(), kSlotSize);
        }
        bench::Keep(sum);
      }});

  // The outputs differ by design: the system keeps a reference to an undefined variable, REUC drops it.
  fill();
  reuc(nullptr, kSlotSize, block.data(), &top, nullptr);
  bench::AddRow({name, reference, bench::Unit::kNanosecondsPerOp, static_cast<double>(kCalls), t,
                 bench::AtMost(1.0)});
}
}  // namespace

SETUPKIT_BENCH_GROUP(ReucRows, "REUC") {
#ifdef _WIN64
  ReucRow<char16_t>("REUC, amd64-unicode plug-in", "amd64-unicode", "ExpandEnvironmentStringsW x2");
#else
  ReucRow<char>("REUC, x86-ansi plug-in", "x86-ansi", "ExpandEnvironmentStringsA x2");
  ReucRow<char16_t>("REUC, x86-unicode plug-in", "x86-unicode", "ExpandEnvironmentStringsW x2");
#endif
  bench::AddLegend(std::string("REUC rows: $3 \"") + kUser + "\", $4 \"" + kCompany +
                   "\", slots of 1024 characters; the system's expansion keeps the undefined references, "
                   "REUC removes them.");
}
