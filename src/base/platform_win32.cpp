// Win32 implementation of the platform services of platform.h.
#include <stdio.h>
#include <windows.h>

#include "base/platform.h"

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

bool PlatformLibraryInProgramImage() {
  // The image that holds this function: the allocation its pages belong to starts at its base.
  MEMORY_BASIC_INFORMATION region;
  if (!VirtualQuery(reinterpret_cast<const void*>(&PlatformLibraryInProgramImage), &region, sizeof(region)))
    return false;
  return region.AllocationBase == reinterpret_cast<void*>(GetModuleHandleA(nullptr));
}

// msvcrt's own _vsnprintf, not the C99 replacement mingw substitutes for vsnprintf: callers rely on its
// result for output that fits exactly or not at all.
int32_t PlatformFormatV(char* buffer, int32_t capacity, const char* format, va_list args) {
  return _vsnprintf(buffer, static_cast<size_t>(capacity), format, args);
}
