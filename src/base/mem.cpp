// Heap functions on the process heap and the owned block types.
#include "base/mem.h"

#include "base/platform.h"

#ifdef SETUPKIT_FAULT_INJECTION
namespace {
uint32_t g_faultCountdown;  // 0: disarmed
bool g_faultPersistent;
bool g_faultHit;
int32_t g_liveBlocks;  // counted atomically: threads of the library allocate too (remote facts, WMI jobs)

bool FaultNow() {
  if (g_faultCountdown == 0) return false;
  if (g_faultCountdown > 1) {
    --g_faultCountdown;
    return false;
  }
  if (!g_faultPersistent) g_faultCountdown = 0;
  g_faultHit = true;
  return true;
}
}  // namespace

void MemFaultAfter(uint32_t n, bool persistent) {
  g_faultCountdown = n;
  g_faultPersistent = persistent;
  g_faultHit = false;
}
bool MemFaultHit() { return g_faultHit; }
int32_t MemLiveBlocks() { return __atomic_load_n(&g_liveBlocks, __ATOMIC_SEQ_CST); }

void* MemAlloc(uint32_t size) {
  if (FaultNow()) return nullptr;
  void* block = PlatformHeapAlloc(size);
  if (block) __atomic_fetch_add(&g_liveBlocks, 1, __ATOMIC_SEQ_CST);
  return block;
}
void* MemRealloc(void* block, uint32_t size) {
  if (FaultNow()) return nullptr;
  return PlatformHeapRealloc(block, size);
}
int MemFree(void* block) {
  int done = PlatformHeapFree(block);
  if (done && block) __atomic_fetch_sub(&g_liveBlocks, 1, __ATOMIC_SEQ_CST);  // the heap accepts null, which is no block
  return done;
}
#else
void* MemAlloc(uint32_t size) { return PlatformHeapAlloc(size); }
void* MemRealloc(void* block, uint32_t size) { return PlatformHeapRealloc(block, size); }
int MemFree(void* block) { return PlatformHeapFree(block); }
#endif

bool CABuffer::Allocate(uint32_t bytes) {
  data = bytes ? static_cast<uint8_t*>(MemAlloc(bytes)) : nullptr;
  size = data ? bytes : 0;
  return size == bytes;
}

void CABuffer::Free() {
  if (data) MemFree(data);
  data = nullptr;
  size = 0;
}

bool CAAlignedBuffer::Allocate(uint32_t bytes, uint32_t alignment) {
  if (alignment == 0) alignment = 1;
  // A request whose padded size wraps around 32 bits is refused rather than under-allocated.
  bool fits = bytes <= UINT32_MAX - (alignment - 1);
  raw = bytes && fits ? static_cast<uint8_t*>(MemAlloc(bytes + alignment - 1)) : nullptr;
  if (raw) {
    // Address arithmetic in 32 bits, as on the target; any alignment value works.
    uintptr_t address = reinterpret_cast<uintptr_t>(raw);
    uintptr_t rounded = (address + alignment - 1) / alignment * alignment;
    aligned = raw + (rounded - address);
    size = bytes;
  } else {
    aligned = nullptr;
    size = 0;
  }
  return size == bytes;
}

void CAAlignedBuffer::Free() {
  if (raw) MemFree(raw);
  raw = nullptr;
  aligned = nullptr;
  size = 0;
}
