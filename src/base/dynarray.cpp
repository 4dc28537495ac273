// The steps of the dynamic arrays that depend on the element's size alone, once for every type.
#include "base/dynarray.h"

uint32_t DynArrayGrowCapacity(uint32_t current, uint32_t needed, uint32_t elementSize) {
  const uint32_t oneMiB = 1048576u / elementSize;
  const uint32_t oneGiB = 1073741824u / elementSize;
  uint32_t grown;
  if (current < oneMiB)
    grown = current * 2;
  else if (current < oneGiB)
    grown = current + current / 2;
  else
    grown = current + current / 4;
  return grown > needed ? grown : needed;
}

void* DynArrayAllocateBlock(CADynArrayBlock& block, uint32_t newCapacity, uint32_t elementSize, bool mayReallocate) {
  const uint64_t bytes = static_cast<uint64_t>(newCapacity) * elementSize;
  if (bytes > UINT32_MAX) return nullptr;  // a wrapped size would under-allocate
  if (mayReallocate && block.data) {
    void* moved = MemRealloc(block.data, static_cast<uint32_t>(bytes));
    if (moved) {
      block.data = moved;
      return moved;
    }
  }
  return MemAlloc(static_cast<uint32_t>(bytes));
}

bool DynArrayGrowGap(CADynArrayBlock& block, uint32_t count, uint32_t elementSize, uint32_t position, uint32_t n) {
  const uint32_t needed = count + n;
  const uint32_t newCapacity = DynArrayGrowCapacity(block.capacity, needed, elementSize);
  // Small arrays always move; large ones growing at the end try to extend their block.
  void* grown = DynArrayAllocateBlock(block, newCapacity, elementSize, position == count && newCapacity >= 257);
  if (!grown) return false;
  block.capacity = newCapacity;
  if (grown != block.data) {
    if (block.data) {
      uint8_t* to = static_cast<uint8_t*>(grown);
      const uint8_t* from = static_cast<const uint8_t*>(block.data);
      memcpy(to, from, position * elementSize);
      memcpy(to + (position + n) * elementSize, from + position * elementSize, (count - position) * elementSize);
      MemFree(block.data);
    }
    block.data = grown;
  }
  return true;
}
