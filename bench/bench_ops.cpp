// Rows of the stack operations: each plug-in's export, loaded as built and called the way an
// installer calls it (argument pushed, result popped), against the plain library call whose answer
// is put on the same stack.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/str.h"
#include "bench.h"
#include "plugin_loader.h"
#include "base/mem.h"
#include "os/win_version.h"
#include "info/info_sources.h"

namespace {
// Times two plug-in exports beside reference loops run in the bench itself, and reports each pair
// as one row with a limit of 1.2. A row function loads its export, skips the row if that fails,
// and hands both loops to bench::MeasureBest. What an export leaves on the stack is popped in the
// same pass, or entries would pile up through the timing. The build decides which folders and
// character widths run, since a process loads only DLLs of its own bitness.
const int kCalls = 20000;
using bench::Entry;
using bench::ExecFlags;
using bench::Extra;
using bench::kSlotSize;
using bench::OperationFn;
using bench::PopText;
using bench::PushText;

// Fills the registration slot of Extra, so an export that registers a callback finds a function to
// call; the callback is dropped.
int __stdcall Register(HMODULE, bench::PluginCallbackFn) { return 0; }

OperationFn LoadOperation(const char* folder, const char* name) {
  return bench::LoadPluginFunction<OperationFn>(folder, name);
}

// What a script would get from the library directly: the record's name on the stack, in the width.
void PushName(Entry** top, char16_t*) { PushText<char16_t>(top, GetWinVersionInfo().name); }
// The pointer parameter is never read: its type picks the overload, so the row template can pass a
// null Char*. 64-bit builds make no char rows, which leaves this one uncalled there.
[[maybe_unused]] void PushName(Entry** top, char*) {
  // Two bytes for each UTF-16 unit, which a double-byte ANSI code page can need.
  char narrow[kWinNameSize * 2];
  ConvToNarrow(GetWinVersionInfo().name, -1, narrow, sizeof narrow, kCodecAnsi | '?');
  PushText<char>(top, narrow);
}

template <typename Char>
void WindowsNameRow(const char* name, const char* folder, const char* reference) {
  OperationFn windows = LoadOperation(folder, "Windows");
  if (!windows) return;
  ExecFlags flags = bench::PluginApiFlags();
  Extra extra = {&flags, nullptr, nullptr, Register};
  std::vector<Char> block(25 * kSlotSize, 0);
  // Spelled as single characters because a string literal would need a different prefix for each
  // Char.
  const Char field[] = {'n', 'a', 'm', 'e', 0};
  Entry* top = nullptr;
  // Both records built before the timing.
  PushText<Char>(&top, field);
  windows(nullptr, kSlotSize, block.data(), &top, &extra);
  PopText<Char>(&top);
  // The export's call above filled the record inside the plug-in's own module; this one fills the
  // copy linked into the bench.
  GetWinVersionInfo();

  bench::Timing t = bench::MeasureBest(
      {[&] {
        uint64_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
          PushText<Char>(&top, field);
          windows(nullptr, kSlotSize, block.data(), &top, &extra);
          sum += PopText<Char>(&top);
        }
        bench::Keep(sum);
      }},
      {[&] {
        uint64_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
          // The export takes the argument off and puts a name on; this pair and the one below give
          // the reference the same two pushes and two pops.
          PushText<Char>(&top, field);
          PopText<Char>(&top);
          PushName(&top, static_cast<Char*>(nullptr));
          sum += PopText<Char>(&top);
        }
        bench::Keep(sum);
      }});
  bench::AddRow({name, reference, bench::Unit::kNanosecondsPerOp, static_cast<double>(kCalls), t,
                 bench::AtMost(1.2)});
}
// A Volumes snapshot through the export against the same list and its facts built and freed by the
// library.
template <typename Char>
void VolumesRow(const char* name, const char* folder) {
  const int kSnapshots = 20;
  OperationFn volumes = LoadOperation(folder, "Volumes");
  if (!volumes) return;
  ExecFlags flags = bench::PluginApiFlags();
  Extra extra = {&flags, nullptr, nullptr, Register};
  std::vector<Char> block(25 * kSlotSize, 0);
  Entry* top = nullptr;
  bench::Timing t = bench::MeasureBest(
      {[&] {
        uint64_t sum = 0;
        for (int i = 0; i < kSnapshots; ++i) {
          volumes(nullptr, kSlotSize, block.data(), &top, &extra);
          sum += PopText<Char>(&top);
        }
        bench::Keep(sum);
      }},
      {[&] {
        uint64_t sum = 0;
        for (int i = 0; i < kSnapshots; ++i) {
          // Declared inside the loop so that its destructor runs, and is timed, on each pass.
          CAInfoVolumes taken;
          TakeInfoVolumes(Win32InfoSourceApi(), taken);
          // A missing list counts as 0 and is not dereferenced; 3 volumes with 3 facts add 6.
          sum += taken.list ? taken.list->count + taken.facts.count : 0;
        }
        bench::Keep(sum);
      }});
  bench::AddRow({name, "the list and its facts built and freed", bench::Unit::kNanosecondsPerOp,
                 static_cast<double>(kSnapshots), t, bench::AtMost(1.2)});
}
}  // namespace

SETUPKIT_BENCH_GROUP(OperationRows, "Stack operations") {
#ifdef _WIN64
  WindowsNameRow<char16_t>("Windows name, amd64-unicode plug-in", "amd64-unicode", "version record's name pushed");
  VolumesRow<char16_t>("Volumes snapshot, amd64-unicode plug-in", "amd64-unicode");
#else
  WindowsNameRow<char>("Windows name, x86-ansi plug-in", "x86-ansi", "version record's name pushed (ANSI)");
  WindowsNameRow<char16_t>("Windows name, x86-unicode plug-in", "x86-unicode", "version record's name pushed");
  VolumesRow<char>("Volumes snapshot, x86-ansi plug-in", "x86-ansi");
  VolumesRow<char16_t>("Volumes snapshot, x86-unicode plug-in", "x86-unicode");
#endif
  bench::AddLegend("Stack operation rows: both sides push the argument and pop the result with the installer's "
                   "allocator; the reference pushes the version record's name taken from the library directly; Volumes rows take "
                   "the list of Wine's volumes with the operation's options.");
}
