// Dynamic arrays: one contiguous heap block of raw-movable elements with geometric growth.
//
// Elements are relocated and copied in as raw bytes, so T must be a type whose bytes may move to
// another address (plain records, pointers, records owning heap blocks through plain pointers).
// Every operation that can fail returns false (or null) and then leaves the array exactly as it
// was: same data, count, capacity and element bytes. Invalid positions and ranges are refused the
// same way; nothing throws. A block, once allocated, is kept until the array is destroyed.
// Source and value pointers must not point into the array itself: a growth may free the old block.
#pragma once
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "base/mem.h"

// The block of an array with 32-bit counts, as the element-size-generic steps below see it.
struct CADynArrayBlock {
  void* data;
  uint32_t capacity;
};

// GrowCapacity for elements of elementSize bytes.
uint32_t DynArrayGrowCapacity(uint32_t current, uint32_t needed, uint32_t elementSize);
// AllocateBlock for elements of elementSize bytes: block.data changes only when MemRealloc moved it.
void* DynArrayAllocateBlock(CADynArrayBlock& block, uint32_t newCapacity, uint32_t elementSize, bool mayReallocate);
// The growing case of InsertGap (count + n, at most 2^32 - 1, above the capacity): a block of the
// grown capacity with the elements before position at its start and those from position on moved up
// by n. False, with block unchanged, when the heap refuses.
bool DynArrayGrowGap(CADynArrayBlock& block, uint32_t count, uint32_t elementSize, uint32_t position, uint32_t n);

// The storage. No virtual functions anywhere in the chain, so these fields start the object.
// Invariants: count <= capacity; data is null only while capacity is 0.
template <class T, class I>
class CAPlainDynArrayBase {
 public:
  T* data = nullptr;
  I count = 0;
  I capacity = 0;
};

// Growth, the gap primitive and the operations that move elements inside the block.
template <class Base, class T, class I>
class CTDynArrayStd : public Base {
  static_assert(sizeof(I) <= 4, "counts are 32-bit at most");

 public:
  // Doubles while the block holds less than 1 MiB, then +50 % up to 1 GiB, then +25 %; never less
  // than needed. The thresholds are counted in elements of sizeof(T) bytes.
  static I GrowCapacity(I current, I needed) { return DynArrayGrowCapacity(current, needed, sizeof(T)); }

  // A block for newCapacity elements. With mayReallocate and an existing block, MemRealloc is
  // tried first and data is updated at once when it succeeds; otherwise a fresh MemAlloc block is
  // returned and data is untouched. Null when the heap refuses or the size does not fit 32 bits.
  T* AllocateBlock(I newCapacity, bool mayReallocate) {
    CADynArrayBlock block = {this->data, this->capacity};
    void* result = DynArrayAllocateBlock(block, newCapacity, sizeof(T), mayReallocate);
    this->data = static_cast<T*>(block.data);
    return static_cast<T*>(result);
  }

  // Opens room for n elements at position; the gap holds undefined bytes. reserveOnly (allowed
  // only on an empty array at position 0) makes room without counting it.
  bool InsertGap(I position, I n, bool reserveOnly) {
    if (reserveOnly && (position != 0 || this->count != 0)) return false;
    if (n == 0) return true;
    if (position > this->count) return false;
    if (n > static_cast<I>(~static_cast<I>(0)) - this->count) return false;  // count + n would wrap
    const I needed = static_cast<I>(this->count + n);
    if (needed <= this->capacity) {
      if (position < this->count)
        memmove(static_cast<void*>(this->data + position + n), this->data + position,
                (this->count - position) * sizeof(T));
    } else {
      // The growth is the same for every element type but for the element's size: one body,
      // out of line, rather than a copy per type.
      CADynArrayBlock block = {this->data, this->capacity};
      if (!DynArrayGrowGap(block, this->count, sizeof(T), position, n)) return false;
      this->data = static_cast<T*>(block.data);
      this->capacity = static_cast<I>(block.capacity);
    }
    if (!reserveOnly) this->count = needed;
    return true;
  }

  // Drops n elements at position without destroying them; the block keeps its size.
  bool Remove(I position, I n) {
    if (n == 0) return true;
    if (n > this->count || position > this->count - n) return false;
    const I end = static_cast<I>(position + n);
    if (end < this->count)
      memmove(static_cast<void*>(this->data + position), this->data + end, (this->count - end) * sizeof(T));
    this->count = static_cast<I>(this->count - n);
    return true;
  }

  // Raw move of n elements inside the block (ranges may overlap). Ranges reaching past the block
  // are ignored.
  void Move(I destination, I source, I n) {
    if (n == 0 || destination == source) return;
    if (n > this->capacity || destination > this->capacity - n || source > this->capacity - n) return;
    memmove(static_cast<void*>(this->data + destination), this->data + source, n * sizeof(T));
  }

  // Index of the first element at or after start whose bytes equal value's; count when none.
  I Find(const T& value, I start) const {
    for (I i = start; i < this->count; ++i)
      if (memcmp(this->data + i, &value, sizeof(T)) == 0) return i;
    return this->count;
  }

  // Empties the array like Remove: the block stays and the elements are not destroyed.
  void Clear() { this->count = 0; }

  T& operator[](I index) { return this->data[index]; }
  const T& operator[](I index) const { return this->data[index]; }
};

// Operations that fill a gap: copies of one element, of a run of elements, or of one value.
template <class Base, class T, class I>
class CTDynArrayEx : public CTDynArrayStd<Base, T, I> {
 public:
  bool Append(const T* element) {
    if (!element) return false;
    if (!this->InsertGap(this->count, 1, false)) return false;
    memcpy(static_cast<void*>(this->data + this->count - 1), element, sizeof(T));
    return true;
  }

  bool InsertCopy(const T* source, I position, I n) {
    if (n == 0) return true;
    if (!source) return false;
    if (!this->InsertGap(position, n, false)) return false;
    memcpy(static_cast<void*>(this->data + position), source, n * sizeof(T));
    return true;
  }

  bool AppendCopy(const T* source, I n) { return InsertCopy(source, this->count, n); }

  // Each of the n new elements becomes a byte copy of *value.
  bool InsertFill(const T* value, I position, I n) {
    if (!value) return false;
    if (!this->InsertGap(position, n, false)) return false;
    if (n == 0) return true;
    if (sizeof(T) == 1) {
      memset(static_cast<void*>(this->data + position), *reinterpret_cast<const uint8_t*>(value), n);
    } else {
      for (I i = 0; i < n; ++i) memcpy(static_cast<void*>(this->data + position + i), value, sizeof(T));
    }
    return true;
  }
};

// The array the library uses. Destroying it destroys the counted elements and frees the block.
template <class T, class I = unsigned int>
class CADynArray : public CTDynArrayEx<CAPlainDynArrayBase<T, I>, T, I> {
 public:
  CADynArray() = default;
  // Room for initialCapacity elements; when the heap refuses, the array simply stays empty.
  explicit CADynArray(I initialCapacity) {
    if (initialCapacity == 0) return;
    const I capacity = this->GrowCapacity(0, initialCapacity);
    T* block = this->AllocateBlock(capacity, false);
    if (!block) return;
    this->data = block;
    this->capacity = capacity;
  }
  ~CADynArray() {
    if (!this->data) return;
    if (!std::is_trivially_destructible<T>::value)
      for (I i = 0; i < this->count; ++i) this->data[i].~T();
    MemFree(this->data);
  }
  CADynArray(const CADynArray&) = delete;
  CADynArray& operator=(const CADynArray&) = delete;
};
