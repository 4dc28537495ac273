// Win32 implementation of the platform services of platform.h.
#include <stdio.h>
#include <windows.h>

#include "base/platform.h"

#include "base/mem.h"

static_assert(sizeof(char16_t) == sizeof(WCHAR), "UTF-16 units are WCHARs");

void* PlatformHeapAlloc(uint32_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void* PlatformHeapRealloc(void* block, uint32_t size) { return HeapReAlloc(GetProcessHeap(), 0, block, size); }

int PlatformHeapFree(void* block) { return HeapFree(GetProcessHeap(), 0, block); }

namespace {
uint32_t ActiveCodePage(uint32_t which) { return which == kCodePageOem ? GetOEMCP() : GetACP(); }

int32_t MultiByteToWide(uint32_t codePage, uint32_t flags, const char* source, int32_t sourceLength,
                        char16_t* destination, int32_t capacity) {
  return MultiByteToWideChar(codePage, flags, source, sourceLength, reinterpret_cast<LPWSTR>(destination), capacity);
}

int32_t WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* source, int32_t sourceLength,
                        char* destination, int32_t capacity, const char* defaultChar, int32_t* usedDefault) {
  BOOL used = FALSE;
  int32_t result = WideCharToMultiByte(codePage, flags, reinterpret_cast<LPCWSTR>(source), sourceLength, destination,
                                       capacity, defaultChar, usedDefault ? &used : nullptr);
  if (usedDefault) *usedDefault = used ? 1 : 0;
  return result;
}

bool CodePageInfo(uint32_t codePage, uint32_t* maxCharSize, uint8_t leadByteRanges[12]) {
  CPINFO info;
  if (!GetCPInfo(codePage, &info)) return false;
  *maxCharSize = info.MaxCharSize;
  for (int i = 0; i < 12; ++i) leadByteRanges[i] = info.LeadByte[i];
  return true;
}

uint32_t LastError() { return GetLastError(); }

const CWCodePageApi kWin32CodePageApi = {ActiveCodePage, MultiByteToWide, WideToMultiByte, CodePageInfo, LastError};
}  // namespace

const CWCodePageApi& PlatformCodePageApi() { return kWin32CodePageApi; }

#if defined(SETUPKIT_FIRST_USE_CHECK)
uint32_t PlatformThreadId() { return GetCurrentThreadId(); }

void PlatformDebugBreak(const char* text, const char* object) {
  OutputDebugStringA(text);
  OutputDebugStringA(object);
  OutputDebugStringA("\n");
  DebugBreak();
}
#endif

bool PlatformLibraryInProgramImage() {
  // The image that holds this function: the allocation its pages belong to starts at its base.
  MEMORY_BASIC_INFORMATION region;
  if (!VirtualQuery(reinterpret_cast<const void*>(&PlatformLibraryInProgramImage), &region, sizeof(region)))
    return false;
  return region.AllocationBase == reinterpret_cast<void*>(GetModuleHandleA(nullptr));
}

namespace {
struct CABoundedStart {
  CABoundedWork* block;
  HMODULE module;
};

DWORD WINAPI BoundedThread(void* parameter) {
  CABoundedStart start = *static_cast<CABoundedStart*>(parameter);
  MemFree(parameter);
  start.block->work(start.block);
  // The caller may have left the block to this thread meanwhile: then it is this thread's to free.
  if (PlatformInterlockedCompareExchange(&start.block->state, 1, 0) == 2) MemFree(start.block);
  if (start.module) FreeLibraryAndExitThread(start.module, 0);
  return 0;
}

const uint32_t kMostBoundedThreads = 64;  // MAXIMUM_WAIT_OBJECTS
const DWORD kExitWait = 1000;             // a thread past its work has only its exit left
}  // namespace

void PlatformRunBounded(CABoundedWork* const* blocks, uint32_t count, uint32_t bound, CABoundedResult* results) {
  HANDLE threads[kMostBoundedThreads];
  uint32_t started[kMostBoundedThreads];
  uint32_t running = 0;
  const DWORD begin = GetTickCount();
  for (uint32_t i = 0; i < count; ++i) {
    results[i] = kBoundedNotStarted;
    CABoundedWork* block = blocks[i];
    if (!block || running == kMostBoundedThreads) continue;
    block->state = 0;
    CABoundedStart* start = static_cast<CABoundedStart*>(MemAlloc(sizeof(CABoundedStart)));
    if (!start) continue;
    start->block = block;
    start->module = nullptr;
    // Inside a DLL the thread holds it loaded: the host may free the DLL while the work still runs.
    if (!PlatformLibraryInProgramImage() &&
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&PlatformRunBounded), &start->module)) {
      MemFree(start);
      continue;
    }
    HMODULE module = start->module;
    HANDLE thread = CreateThread(nullptr, 0, BoundedThread, start, 0, nullptr);
    if (!thread) {
      if (module) FreeLibrary(module);
      MemFree(start);
      continue;
    }
    threads[running] = thread;
    started[running++] = i;
  }
  // Each thread's end, not only its work: one that finished has let go of the DLL too.
  for (uint32_t t = 0; t < running; ++t) {
    const DWORD elapsed = GetTickCount() - begin;
    const DWORD left = elapsed < bound ? bound - elapsed : 0;
    CABoundedWork* block = blocks[started[t]];
    const bool ended = WaitForSingleObject(threads[t], left) == WAIT_OBJECT_0;
    // A thread that did not end in time keeps the block unless its work has just finished.
    if (ended || PlatformInterlockedCompareExchange(&block->state, 2, 0) == 1) {
      results[started[t]] = kBoundedDone;
      if (!ended) WaitForSingleObject(threads[t], kExitWait);  // past its work: only its exit is left
    } else {
      results[started[t]] = kBoundedAbandoned;
    }
    CloseHandle(threads[t]);
  }
}

// msvcrt's own _vsnprintf, not the C99 replacement mingw substitutes for vsnprintf: callers rely on its
// result for output that fits exactly or not at all.
int32_t PlatformFormatV(char* buffer, int32_t capacity, const char* format, va_list args) {
  return _vsnprintf(buffer, static_cast<size_t>(capacity), format, args);
}
