// The few system services the portable code needs: process heap, code-page conversion, interlocked words.
#pragma once
#include <stdarg.h>
#include <stdint.h>

// Code pages the conversions name (the system's own values).
enum : uint32_t { kCodePageAnsi = 0, kCodePageOem = 1 };

// Process heap, flags 0: no zeroing, failure is a null result, reallocation may move the block.
void* PlatformHeapAlloc(uint32_t size);
void* PlatformHeapRealloc(void* block, uint32_t size);
int PlatformHeapFree(void* block);

// The system's code-page services, as a table: the code-page seam. The text conversions (base/str.h)
// reach the system only through CodePageApi(), so tests can stand in for a system whose ANSI code
// page is UTF-8 or double-byte, with the answers such a system gives.
struct CWCodePageApi {
  // The number of the system's ANSI (kCodePageAnsi) or OEM (kCodePageOem) code page: GetACP, GetOEMCP.
  uint32_t (*activeCodePage)(uint32_t which);
  // MultiByteToWideChar / WideCharToMultiByte with the same argument meaning; defaultChar and
  // usedDefault may be null, as the system's own arguments may.
  int32_t (*multiByteToWide)(uint32_t codePage, uint32_t flags, const char* source, int32_t sourceLength,
                             char16_t* destination, int32_t capacity);
  int32_t (*wideToMultiByte)(uint32_t codePage, uint32_t flags, const char16_t* source, int32_t sourceLength,
                             char* destination, int32_t capacity, const char* defaultChar, int32_t* usedDefault);
  // GetCPInfo's answer: the longest character in bytes and the lead-byte ranges (pairs of first
  // and last byte, ended by a pair of zeros); false for a code page the system does not know.
  bool (*codePageInfo)(uint32_t codePage, uint32_t* maxCharSize, uint8_t leadByteRanges[12]);
  // GetLastError after a failed conversion.
  uint32_t (*lastError)();
};
const CWCodePageApi& PlatformCodePageApi();
// The table in use: the platform's, unless a test put another in place with SetCodePageApi (which
// gives back the one it replaces; null puts the platform's back). Not for use while conversions
// run on other threads.
const CWCodePageApi& CodePageApi();
const CWCodePageApi* SetCodePageApi(const CWCodePageApi* api);

// Code-page numbers and error codes the conversions know by name (the system's own values).
enum : uint32_t {
  kCodePageUtf7 = 65000,
  kCodePageUtf8 = 65001,
  kErrorInvalidFlags = 1004,      // ERROR_INVALID_FLAGS
  kErrorInvalidParameter = 87,    // ERROR_INVALID_PARAMETER
  kErrorInsufficientBuffer = 122  // ERROR_INSUFFICIENT_BUFFER
};

// Atomic exchanges of a 32-bit word, full barriers both (on x86 a locked XCHG and CMPXCHG, as
// InterlockedExchange and InterlockedCompareExchange compile to). Inline: a lock taken around a
// lookup of a few nanoseconds should not cost two calls as well.
inline uint32_t PlatformInterlockedExchange(volatile uint32_t* target, uint32_t value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// The word's old value, whether or not it was replaced.
inline uint32_t PlatformInterlockedCompareExchange(volatile uint32_t* target, uint32_t value, uint32_t comparand) {
  __atomic_compare_exchange_n(target, &comparand, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

#if defined(SETUPKIT_FIRST_USE_CHECK)
// For the first-use check of base/first_use.h: the calling thread's identifier (never 0), and the
// report of a breach (text and object written where a debugger sees them, then a debugger break).
uint32_t PlatformThreadId();
void PlatformDebugBreak(const char* text, const char* object);
#endif

// True when this code is part of the program's own image (a program linked with the library), false
// inside a DLL. Decides whether the library's teardown may run from the exit list.
bool PlatformLibraryInProgramImage();

// Work run on a thread of its own and waited for at most a bound, for calls that may not come back
// (a file system on a network that does not answer): the caller returns in time whatever the call
// does. A block is a MemAlloc block that begins with this header; work runs on the thread with the
// block. State is the handshake between the two (0 running, 1 done, 2 left to the thread).
struct CABoundedWork {
  volatile uint32_t state;
  void (*work)(CABoundedWork* self);
};
enum CABoundedResult : uint8_t {
  kBoundedDone = 0,        // the work finished in time: the block is the caller's again
  kBoundedAbandoned = 1,   // it did not: the block is the thread's, freed (MemFree) when the work returns
  kBoundedNotStarted = 2,  // no thread could be started: the work did not run, the block is the caller's
};
// Runs each block's work on a thread of its own at once and waits for them all together, at most
// bound milliseconds in all; results (one per block) say what became of each. Inside a DLL each
// thread keeps the DLL loaded until it ends.
void PlatformRunBounded(CABoundedWork* const* blocks, uint32_t count, uint32_t bound, CABoundedResult* results);

// The run-time library's bounded printf (msvcrt's _vsnprintf): characters written, no terminator when
// that equals the capacity, a negative result when the output did not fit (capacity characters written).
int32_t PlatformFormatV(char* buffer, int32_t capacity, const char* format, va_list args);
