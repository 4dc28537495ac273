// Rows of the plug-in's lifetime: 1,000 calls of Windows name through the installer's own cycle
// (the DLL looked up by its path, loaded when it is not, the export called, the DLL freed unless
// the plug-in registered its unload callback), from a plug-in not loaded, against the same cycle
// into a DLL already loaded.
// A plug-in that lets the installer unload it after each call builds its facts anew every time.
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench.h"
#include "plugin_loader.h"

namespace {
const int kCalls = 1000;
const int kRepetitions = 41;
using bench::Entry;
using bench::ExecFlags;
using bench::Extra;
using bench::kSlotSize;
using bench::OperationFn;
using bench::PopText;
using bench::PushText;
typedef bench::PluginCallbackFn CallbackFn;

// The module that registered its callback, as the installer keeps it.
HMODULE g_kept;
CallbackFn g_callback;
int __stdcall Register(HMODULE module, CallbackFn callback) {
  bool again = g_kept == module && g_callback == callback;
  g_kept = module;
  g_callback = callback;
  return again ? 1 : 0;
}

// build/plugins/<folder>/setupkit.dll in the nearest plugins folder above the bench's own (build/bench
// of the 32-bit build, build/amd64/bench of the 64-bit one).
std::wstring PluginPath(const char* folder) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length), dll;
  for (int up = 0; up < 3; ++up) {
    dir = dir.substr(0, dir.find_last_of(L"\\/"));
    dll = dir + L"\\plugins\\" + std::wstring(folder, folder + strlen(folder)) + L"\\setupkit.dll";
    if (GetFileAttributesW(dll.c_str()) != INVALID_FILE_ATTRIBUTES) break;
  }
  return dll;
}

// The installer's end: the callback of a kept plug-in, then the DLL freed.
void UnloadAtEnd(const std::wstring& path) {
  HMODULE module = GetModuleHandleW(path.c_str());
  if (!module) return;
  if (g_kept == module && g_callback) g_callback(0);
  g_kept = nullptr;
  g_callback = nullptr;
  FreeLibrary(module);
}

template <typename Char>
void CycleRow(const char* name, const char* folder) {
  const std::wstring path = PluginPath(folder);
  ExecFlags flags = bench::PluginApiFlags();
  Extra extra = {&flags, nullptr, nullptr, Register};
  std::vector<Char> block(25 * kSlotSize, 0);
  const Char field[] = {'n', 'a', 'm', 'e', 0};
  Entry* top = nullptr;

  // The installer's cycle of one call (NSIS's EW_REGISTERDLL): the DLL by its path, loaded when it
  // is not, the export called, the DLL freed unless it registered its unload callback.
  {
    // A plug-in that was not built for this width (or not built at all) gives no row.
    HMODULE probe = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    FARPROC export_found = probe ? GetProcAddress(probe, "Windows") : nullptr;
    if (probe) FreeLibrary(probe);
    if (!export_found) {
      fprintf(stderr, "%s: no Windows export in %ls\n", name, path.c_str());
      return;
    }
  }
  auto cycle = [&] {
    HMODULE module = GetModuleHandleW(path.c_str());
    if (!module) module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    OperationFn windows =
        reinterpret_cast<OperationFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "Windows")));
    PushText<Char>(&top, field);
    windows(nullptr, kSlotSize, block.data(), &top, &extra);
    uint64_t first = PopText<Char>(&top);
    if (g_kept != module) FreeLibrary(module);
    return first;
  };
  auto calls = [&] {
    uint64_t sum = 0;
    for (int i = 0; i < kCalls; ++i) sum += cycle();
    bench::Keep(sum);
  };
  HMODULE held = nullptr;
  bench::Timing t = bench::MeasureBest(
      // Each repetition starts as an installer does, with the plug-in not loaded; the installer's
      // first call loads it (some 60 ms under Wine with the version record built, whatever the
      // plug-in does) and is not timed. Whether the plug-in stays loaded after it is what is timed.
      bench::Side(calls, [&] {
        UnloadAtEnd(path);
        if (held) FreeLibrary(held);
        held = nullptr;
        cycle();
      }),
      // The DLL loaded, held and its facts built before the timing.
      bench::Side(calls, [&] {
        UnloadAtEnd(path);
        if (!held) held = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        cycle();
      }),
      // A repetition is short (about a millisecond), so the best of many.
      kRepetitions);
  if (held) FreeLibrary(held);
  UnloadAtEnd(path);
  bench::AddRow({name, "the same cycle with the DLL already loaded", bench::Unit::kNanosecondsPerOp,
                 static_cast<double>(kCalls), t, bench::AtMost(1.2)});
}
}  // namespace

SETUPKIT_BENCH_GROUP(LifetimeRows, "Plug-in lifetime") {
#ifdef _WIN64
  CycleRow<char16_t>("1,000 Windows name, installer's load-call-unload cycle, amd64-unicode", "amd64-unicode");
#else
  CycleRow<char>("1,000 Windows name, installer's load-call-unload cycle, x86-ansi", "x86-ansi");
  CycleRow<char16_t>("1,000 Windows name, installer's load-call-unload cycle, x86-unicode", "x86-unicode");
#endif
  bench::AddLegend("Lifetime rows: NSIS's cycle of a plug-in call looks the DLL up by its path, loads it when it is "
                   "not loaded, calls the export and frees the DLL unless the plug-in registered its unload callback. "
                   "Ours: the installer's first call loads the DLL (untimed), then 1,000 timed calls of the cycle; "
                   "the reference's DLL is held loaded by an extra reference. A plug-in that is unloaded after "
                   "each call loads the DLL and builds its version record anew every time (some 60 ms under Wine).");
}
