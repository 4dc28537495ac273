// Heap blocks: the library's only allocator and the owned block types built on it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <new>
#include <utility>

// Every block the library allocates comes from here and goes back here (the process heap, flags 0).
// MemAlloc and MemRealloc return null on failure; after a failed MemRealloc the old block is still
// valid and still the caller's. Callers never pass null to MemFree.
void* MemAlloc(uint32_t size);
void* MemRealloc(void* block, uint32_t size);
int MemFree(void* block);

// An object constructed in a fresh MemAlloc block, or null when memory is exhausted; MemDelete
// destroys it (through a virtual destructor where there is one) and gives the block back.
template <typename T, typename... Args>
T* MemNew(Args&&... args) {
  void* block = MemAlloc(sizeof(T));
  return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <typename T>
void MemDelete(T* object) {
  if (!object) return;
  object->~T();
  MemFree(object);
}

// Base of classes whose objects live in MemAlloc blocks: a plain new takes the block from
// MemAlloc (null when memory is exhausted, then nothing is constructed), delete gives it back,
// and placement new (MemNew, static storage) still works.
struct CAHeapObject {
  static void* operator new(size_t size) noexcept { return MemAlloc(static_cast<uint32_t>(size)); }
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* block) {
    if (block) MemFree(block);
  }
  static void operator delete(void*, void*) {}
};

#ifdef SETUPKIT_FAULT_INJECTION
// Test builds only. MemFaultAfter(n) makes the n-th MemAlloc/MemRealloc call from now fail
// (1 = the next call); with persistent set, that call and every later one fail. 0 disarms.
void MemFaultAfter(uint32_t n, bool persistent = false);
// True once an armed fault has made a call fail since the last MemFaultAfter.
bool MemFaultHit();
// Blocks taken and not yet given back, for leak checks.
int32_t MemLiveBlocks();
#endif

// An owned heap block of known size. data is null exactly when size is 0.
// Allocate is only called on an empty buffer; Reset frees first, so after a failed Reset the
// buffer is empty, not holding its old block.
class CABuffer {
 public:
  uint8_t* data = nullptr;
  uint32_t size = 0;

  CABuffer() = default;
  explicit CABuffer(uint32_t bytes) { Allocate(bytes); }
  ~CABuffer() { Free(); }
  CABuffer(const CABuffer&) = delete;
  CABuffer& operator=(const CABuffer&) = delete;

  // True when size equals the request; a request of 0 succeeds and leaves the buffer empty.
  bool Allocate(uint32_t bytes);
  bool Reset(uint32_t bytes) {
    Free();
    return Allocate(bytes);
  }
  void Free();
};

// An owned heap block whose usable start is a multiple of a requested alignment (any value,
// not only powers of two; 0 is taken as 1). raw is the block MemAlloc returned.
class CAAlignedBuffer {
 public:
  uint8_t* aligned = nullptr;
  uint32_t size = 0;
  uint8_t* raw = nullptr;

  CAAlignedBuffer() = default;
  CAAlignedBuffer(uint32_t bytes, uint32_t alignment) { Allocate(bytes, alignment); }
  ~CAAlignedBuffer() { Free(); }
  CAAlignedBuffer(const CAAlignedBuffer&) = delete;
  CAAlignedBuffer& operator=(const CAAlignedBuffer&) = delete;

  bool Allocate(uint32_t bytes, uint32_t alignment);
  void Free();
};
