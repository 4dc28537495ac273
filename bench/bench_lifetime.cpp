// Rows of the plug-in's lifetime: 1,000 calls of Windows name through the installer's own cycle
// (the DLL looked up by its path, loaded when it is not, the export called, the DLL freed unless
// the plug-in registered its unload callback) against the same calls into a DLL already loaded.
// A plug-in that lets the installer unload it after each call builds its facts anew every time.
#include <stdint.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bench.h"
#include "plugin_loader.h"

namespace {
const int kCalls = 1000;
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

// build/plugins/<folder>/setupkit.dll beside the bench's own folder.
std::wstring PluginPath(const char* folder) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  for (int up = 0; up < 2; ++up) dir = dir.substr(0, dir.find_last_of(L"\\/"));
  return dir + L"\\plugins\\" + std::wstring(folder, folder + strlen(folder)) + L"\\setupkit.dll";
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

  HMODULE loaded = nullptr;
  OperationFn direct = nullptr;
  bench::Timing t = bench::MeasureBest(
      bench::Side(
          [&] {
            uint64_t sum = 0;
            for (int i = 0; i < kCalls; ++i) {
              HMODULE module = GetModuleHandleW(path.c_str());
              if (!module) module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
              OperationFn windows = reinterpret_cast<OperationFn>(
                  reinterpret_cast<void (*)()>(GetProcAddress(module, "Windows")));
              PushText<Char>(&top, field);
              windows(nullptr, kSlotSize, block.data(), &top, &extra);
              sum += PopText<Char>(&top);
              if (g_kept != module) FreeLibrary(module);
            }
            bench::Keep(sum);
          },
          // Each repetition starts as an installer does, with the plug-in not loaded.
          [&] { UnloadAtEnd(path); }),
      bench::Side(
          [&] {
            uint64_t sum = 0;
            for (int i = 0; i < kCalls; ++i) {
              PushText<Char>(&top, field);
              direct(nullptr, kSlotSize, block.data(), &top, &extra);
              sum += PopText<Char>(&top);
            }
            bench::Keep(sum);
          },
          // Loaded, and its facts built, before the timing.
          [&] {
            UnloadAtEnd(path);
            loaded = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            direct = reinterpret_cast<OperationFn>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, "Windows")));
            PushText<Char>(&top, field);
            direct(nullptr, kSlotSize, block.data(), &top, &extra);
            PopText<Char>(&top);
          }));
  UnloadAtEnd(path);
  if (loaded && GetModuleHandleW(path.c_str())) FreeLibrary(loaded);
  bench::AddRow({name, "the same calls into the DLL already loaded", bench::Unit::kNanosecondsPerOp,
                 static_cast<double>(kCalls), t, bench::AtMost(1.2)});
}
}  // namespace

SETUPKIT_BENCH_GROUP(LifetimeRows, "Plug-in lifetime") {
  CycleRow<char>("1,000 Windows name, installer's load-call-unload cycle, x86-ansi", "x86-ansi");
  CycleRow<char16_t>("1,000 Windows name, installer's load-call-unload cycle, x86-unicode", "x86-unicode");
  bench::AddLegend("Lifetime rows: the cycle looks the DLL up by its path, loads it when it is not loaded, calls the "
                   "export and frees the DLL unless the plug-in registered its unload callback; the first call of "
                   "each repetition loads the DLL and builds the version record.");
}
