// Environment lookups of the plug-ins in the live process environment.
//
// The run-time library's getenv reads the copy it took at start-up, which misses every variable the
// installer sets later. The lookups here read the process environment itself, the block that
// SetEnvironmentVariable changes, in place under the lock that guards it (the PEB lock), with
// getenv's name rule: the first entry whose text before its first '=' after the start equals the
// name, ASCII letters compared without case. That comparison is several times faster than the
// system's own, which compares every entry with its full case tables; a copy of the block
// (GetEnvironmentStringsW) per lookup would cost more than the lookup. Where the lock cannot be
// had, the copy is read instead. The ANSI form goes through UTF-16 both ways, so a value's
// characters outside the code page become '?' instead of the system's best-fit look-alikes.
#include <windows.h>
#include <winternl.h>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "base/dll.h"
#include "base/mem.h"
#include "base/platform.h"
#include "base/processor.h"
#include "plugin/plugin_text.h"

namespace {
// Names this long or longer are never found (the system's limit for a variable).
const int32_t kMaxNameUnits = 32767;
const int32_t kShortUnits = 256;
const TextCodec kAnsiNoBestFit = kCodecAnsi | kCodecNoBestFit | '?';

// The process parameters up to the environment block, which follows the command line in every NT
// release, for 32- and 64-bit processes alike.
struct CAProcessParameters {
  BYTE reserved1[16];
  PVOID reserved2[10];
  UNICODE_STRING imagePathName;
  UNICODE_STRING commandLine;
  PVOID environment;
};

typedef void(NTAPI* PebLockFn)();
typedef NTSTATUS(NTAPI* QueryProcessFn)(HANDLE process, PROCESSINFOCLASS kind, PVOID information, ULONG size,
                                        PULONG returned);
// The process's PEB and the lock that guards its environment, found once: neither moves.
struct CAPebLock {
  PebLockFn acquire;
  PebLockFn release;
  PPEB peb;
};
// Found once per process: compiled for size and kept out of the lookups.
__attribute__((noinline, cold)) CAPebLock FindPebLock() {
  CAPebLock found = {nullptr, nullptr, nullptr};
  // ntdll is in every process; GetModuleHandle loads nothing.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll) return found;
  auto query = ProcAs<QueryProcessFn>(GetProcAddress(ntdll, "NtQueryInformationProcess"));
  PROCESS_BASIC_INFORMATION basic;
  if (query && query(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, nullptr) >= 0)
    found.peb = basic.PebBaseAddress;
  found.acquire = ProcAs<PebLockFn>(GetProcAddress(ntdll, "RtlAcquirePebLock"));
  found.release = ProcAs<PebLockFn>(GetProcAddress(ntdll, "RtlReleasePebLock"));
  if (!found.acquire || !found.release || !found.peb) found.acquire = found.release = nullptr;
  return found;
}
// The lock once found; an empty one (the caller takes a copy of the block instead, with the same
// answer) for a thread that asks while another thread is finding it, so that no thread sees the
// functions change under a lookup it has started.
CAPebLock g_pebLock;
volatile uint32_t g_pebLockState;  // 0 not looked for, 1 being looked for, 2 found
__attribute__((noinline, cold)) const CAPebLock& FirstPebLock() {
  static const CAPebLock none = {nullptr, nullptr, nullptr};
  if (PlatformInterlockedCompareExchange(&g_pebLockState, 1, 0) != 0) return none;
  g_pebLock = FindPebLock();
  __atomic_store_n(&g_pebLockState, 2u, __ATOMIC_RELEASE);
  return g_pebLock;
}
inline const CAPebLock& PebLock() {
  if (__atomic_load_n(&g_pebLockState, __ATOMIC_ACQUIRE) == 2) return g_pebLock;
  return FirstPebLock();
}

// The environment block for the time of one lookup: the process's own under its lock, or a copy.
class CALockedEnvironment {
 public:
  CALockedEnvironment() {
    const CAPebLock& lock = PebLock();
    release_ = lock.release;
    if (lock.acquire) {
      lock.acquire();
      locked_ = true;
      const CAProcessParameters* parameters = reinterpret_cast<const CAProcessParameters*>(lock.peb->ProcessParameters);
      if (parameters) block = static_cast<const char16_t*>(parameters->environment);
    }
    if (!block) {
      if (locked_) release_();
      locked_ = false;
      copy_ = GetEnvironmentStringsW();
      block = reinterpret_cast<const char16_t*>(copy_);
    }
  }
  ~CALockedEnvironment() {
    if (locked_) release_();
    if (copy_) FreeEnvironmentStringsW(copy_);
  }
  CALockedEnvironment(const CALockedEnvironment&) = delete;
  CALockedEnvironment& operator=(const CALockedEnvironment&) = delete;

  const char16_t* block = nullptr;  // null when even a copy could not be had

 private:
  bool locked_ = false;
  PebLockFn release_ = nullptr;  // the release of the lock this lookup took
  LPWCH copy_ = nullptr;
};

char16_t FoldAscii(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + ('a' - 'A')) : c; }

// The value of name in an environment block (entries NAME=VALUE, each terminated, an empty entry
// last), or null. A lookup passes over every entry before the one it finds, so finding each
// entry's terminator (terminator, a unit or a vector at a time) is most of its cost.
template <typename Terminator>
inline __attribute__((always_inline)) const char16_t* FindValueWith(const char16_t* block, const char16_t* name,
                                                                    Terminator terminator) {
  const char16_t first = FoldAscii(name[0]);
  for (const char16_t* entry = block; *entry;) {
    uint32_t i = 0;
    if (FoldAscii(entry[0]) == first) {
      i = 1;
      while (name[i] && FoldAscii(entry[i]) == FoldAscii(name[i])) ++i;
      if (!name[i] && entry[i] == '=') return entry + i + 1;
    }
    entry = terminator(entry + i) + 1;
  }
  return nullptr;
}

const char16_t* UnitTerminator(const char16_t* p) {
  while (*p) ++p;
  return p;
}

#if defined(__i386__) || defined(__x86_64__)
#if defined(__i386__)
// The 32-bit stack is only 4-byte aligned; spilled vectors need 16.
#define SETUPKIT_ENV_SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define SETUPKIT_ENV_SSE2_ENTRY __attribute__((target("sse2")))
#endif
// Eight units at a time. The vectors are read at 16-byte aligned addresses, so none reaches into
// a page the block does not reach; the units of the first one that lie before p are left out.
inline __attribute__((target("sse2"), always_inline)) const char16_t* VectorTerminator(const char16_t* p) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at & 1) return UnitTerminator(p);  // never so in a block of the system's
  const __m128i zero = _mm_setzero_si128();
  const __m128i* v = reinterpret_cast<const __m128i*>(at & ~static_cast<uintptr_t>(15));
  unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(v), zero)));
  mask &= ~0u << (at & 15);
  while (!mask) mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(++v), zero)));
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(v) + __builtin_ctz(mask));
}

SETUPKIT_ENV_SSE2_ENTRY const char16_t* FindValueByVectors(const char16_t* block, const char16_t* name) {
  return FindValueWith(block, name, VectorTerminator);
}
#endif

bool g_scanByUnits;

const char16_t* FindValue(const char16_t* block, const char16_t* name) {
#if defined(__i386__) || defined(__x86_64__)
  if (!g_scanByUnits && ProcessorHasSse2()) return FindValueByVectors(block, name);
#endif
  return FindValueWith(block, name, UnitTerminator);
}

// A name is never found when it is empty, too long, or holds '=' past its first unit: the entry
// "<q=b=c" is the variable "<q", not "<q=b", and the system's "=C:" entries keep their leading sign.
bool UsableName(const char16_t* name) {
  if (!name || !*name || StrNLenW(name, kMaxNameUnits) >= kMaxNameUnits) return false;
  for (const char16_t* c = name + 1; *c; ++c)
    if (*c == u'=') return false;
  return true;
}

// Room for units in the scratch block, grown to at least twice its size; false when the heap refuses.
bool Grow(CAEnvScratch& scratch, int32_t units) {
  if (units <= scratch.capacity) return true;
  int32_t wanted = scratch.capacity < units / 2 ? units : 2 * scratch.capacity;
  char16_t* block = static_cast<char16_t*>(MemAlloc(static_cast<uint32_t>(wanted) * sizeof(char16_t)));
  if (!block) return false;
  if (scratch.text) MemFree(scratch.text);
  scratch.text = block;
  scratch.capacity = wanted;
  return true;
}

// The UTF-16 lookup into buffer: the value's length when it fits, the units it needs when not.
int32_t LookUp(const char16_t* name, char16_t* buffer, int32_t capacity) {
  CALockedEnvironment environment;
  if (!environment.block) return kEnvLookupNoMemory;
  const char16_t* value = FindValue(environment.block, name);
  if (!value) return kEnvUnset;
  int32_t length = StrLenW(value);
  if (!buffer || length >= capacity) return length + 1;
  for (int32_t i = 0; i < length; ++i) buffer[i] = value[i];
  buffer[length] = 0;
  return length;
}
}  // namespace

void EnvScanByUnitsForTesting(bool byUnits) { g_scanByUnits = byUnits; }

CAEnvScratch::~CAEnvScratch() {
  if (text) MemFree(text);
}

int32_t EnvLookupW(const char16_t* name, char16_t* buffer, int32_t capacity, CAEnvScratch*) {
  if (!UsableName(name)) return kEnvUnset;
  return LookUp(name, buffer, capacity);
}

int32_t EnvLookupA(const char* name, char* buffer, int32_t capacity, CAEnvScratch* scratch) {
  if (!name || !*name) return kEnvUnset;
  if (!buffer || capacity < 0) capacity = 0;
  CAEnvScratch own;
  if (!scratch) scratch = &own;
  // The name in UTF-16: a plain name on the machine stack, a long one in a block of its own.
  char16_t shortName[kShortUnits];
  CAEnvScratch longName;
  char16_t* wideName = shortName;
  int32_t nameUnits = ConvToWide(name, -1, shortName, kShortUnits, kCodecAnsi);
  if (nameUnits <= 0) {
    nameUnits = ConvToWide(name, -1, nullptr, 0, kCodecAnsi);
    if (nameUnits <= 0 || nameUnits > kMaxNameUnits) return kEnvUnset;
    if (!Grow(longName, nameUnits)) return kEnvLookupNoMemory;
    wideName = longName.text;
    if (ConvToWide(name, -1, wideName, nameUnits, kCodecAnsi) != nameUnits) return kEnvUnset;
  }
  if (!UsableName(wideName)) return kEnvUnset;

  // The value in UTF-16 outside the lock, then in the code page; a long one through the scratch.
  char16_t shortValue[kShortUnits];
  char16_t* value = shortValue;
  int32_t room = kShortUnits;
  int32_t units = LookUp(wideName, value, room);
  // The value changes only if another thread sets it meanwhile: ask again a few times at most.
  for (int attempt = 0; units >= room && attempt < 3; ++attempt) {
    if (!Grow(*scratch, units)) return kEnvLookupNoMemory;
    value = scratch->text;
    room = scratch->capacity;
    units = LookUp(wideName, value, room);
  }
  if (units < 0) return units;
  if (units >= room) return kEnvUnset;
  if (units == 0) {
    if (capacity == 0) return 1;
    buffer[0] = 0;
    return 0;
  }
  // Straight into the caller's buffer when it is large enough; the size only when it is not.
  int32_t bytes = capacity > 1 ? ConvToNarrow(value, units, buffer, capacity - 1, kAnsiNoBestFit) : 0;
  if (bytes > 0) {
    buffer[bytes] = 0;
    return bytes;
  }
  bytes = ConvToNarrow(value, units, nullptr, 0, kAnsiNoBestFit);
  return bytes > 0 ? bytes + 1 : kEnvUnset;
}
