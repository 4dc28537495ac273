// Stand-ins of the code-page seam (CodePageApi of base/platform.h) for systems whose ANSI code page
// is UTF-8 (Windows 10 and 11 with "Use Unicode UTF-8 for worldwide language support") or
// double-byte, answering argument checks as Windows does, which Wine does not: the recorded answers
// below. The conversions themselves are Wine's, on the code page asked for.
//
// Recorded answers of Windows:
// - WideCharToMultiByte with CP_UTF7 or CP_UTF8: a non-null default character or used-default flag
//   fails with ERROR_INVALID_PARAMETER; a flag other than WC_ERR_INVALID_CHARS (CP_UTF8 only) fails
//   with ERROR_INVALID_FLAGS.
// - MultiByteToWideChar with CP_UTF7 or CP_UTF8: a flag other than MB_ERR_INVALID_CHARS (CP_UTF8
//   only) fails with ERROR_INVALID_FLAGS; MB_PRECOMPOSED counts as such a flag.
// - Both, for 42, 50220 to 50229, 52936, 54936 and 57002 to 57011: any flag beside the
//   invalid-character ones (54936 only) fails with ERROR_INVALID_FLAGS.
// - A system from before WC_NO_BEST_FIT_CHARS (noBestFitFlag false here) fails a conversion that
//   passes it with ERROR_INVALID_FLAGS.
#pragma once
#include <windows.h>

#include "base/platform.h"
#include "base/str.h"

struct FakeCodePageSystem {
  uint32_t ansi = 65001, oem = 65001;
  bool noBestFitFlag = true;
  int refused = 0;  // calls refused as Windows refuses them
  int calls = 0;
};

namespace code_page_fake {
inline FakeCodePageSystem*& Current() {
  static FakeCodePageSystem* system;
  return system;
}
inline bool OwnTables(uint32_t cp) {
  return cp == 42 || (cp >= 50220 && cp <= 50229) || cp == 52936 || cp == 54936 || (cp >= 57002 && cp <= 57011);
}
inline int32_t Refuse(DWORD error) {
  ++Current()->refused;
  SetLastError(error);
  return 0;
}
inline uint32_t Active(uint32_t which) { return which == kCodePageOem ? Current()->oem : Current()->ansi; }
inline int32_t ToWide(uint32_t cp, uint32_t flags, const char* source, int32_t length, char16_t* destination,
                      int32_t capacity) {
  ++Current()->calls;
  if (cp == CP_ACP || cp == CP_OEMCP) cp = Active(cp == CP_OEMCP ? kCodePageOem : kCodePageAnsi);
  const uint32_t allowed = cp == CP_UTF8 || cp == 54936 ? MB_ERR_INVALID_CHARS : 0;
  if ((cp == CP_UTF7 || cp == CP_UTF8 || OwnTables(cp)) && (flags & ~allowed)) return Refuse(ERROR_INVALID_FLAGS);
  return MultiByteToWideChar(cp, flags, source, length, reinterpret_cast<LPWSTR>(destination), capacity);
}
inline int32_t ToNarrow(uint32_t cp, uint32_t flags, const char16_t* source, int32_t length, char* destination,
                        int32_t capacity, const char* defaultChar, int32_t* usedDefault) {
  ++Current()->calls;
  if (cp == CP_ACP || cp == CP_OEMCP) cp = Active(cp == CP_OEMCP ? kCodePageOem : kCodePageAnsi);
  if ((cp == CP_UTF7 || cp == CP_UTF8) && (defaultChar || usedDefault)) return Refuse(ERROR_INVALID_PARAMETER);
  const uint32_t allowed = cp == CP_UTF8 || cp == 54936 ? WC_ERR_INVALID_CHARS : 0;
  if ((cp == CP_UTF7 || cp == CP_UTF8 || OwnTables(cp)) && (flags & ~allowed)) return Refuse(ERROR_INVALID_FLAGS);
  if (!Current()->noBestFitFlag && (flags & WC_NO_BEST_FIT_CHARS)) return Refuse(ERROR_INVALID_FLAGS);
  BOOL used = FALSE;
  int32_t result = WideCharToMultiByte(cp, flags, reinterpret_cast<LPCWSTR>(source), length, destination, capacity,
                                       defaultChar, usedDefault ? &used : nullptr);
  if (usedDefault) *usedDefault = used;
  return result;
}
inline bool Info(uint32_t cp, uint32_t* maxCharSize, uint8_t ranges[12]) {
  CPINFO info;
  if (!GetCPInfo(cp, &info)) return false;
  *maxCharSize = info.MaxCharSize;
  for (int i = 0; i < 12; ++i) ranges[i] = info.LeadByte[i];
  return true;
}
inline uint32_t LastError() { return GetLastError(); }
inline const CWCodePageApi& Api() {
  static const CWCodePageApi api = {Active, ToWide, ToNarrow, Info, LastError};
  return api;
}
}  // namespace code_page_fake

// The process's conversions run on the system for the life of this object.
class ScopedCodePageSystem {
 public:
  explicit ScopedCodePageSystem(FakeCodePageSystem& system) {
    code_page_fake::Current() = &system;
    previous_ = SetCodePageApi(&code_page_fake::Api());
  }
  ~ScopedCodePageSystem() {
    SetCodePageApi(previous_);
    code_page_fake::Current() = nullptr;
  }
  ScopedCodePageSystem(const ScopedCodePageSystem&) = delete;
  ScopedCodePageSystem& operator=(const ScopedCodePageSystem&) = delete;

 private:
  const CWCodePageApi* previous_;
};
