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
 public:
  // Doubles while the block holds less than 1 MiB, then +50 % up to 1 GiB, then +25 %; never less
  // than needed. The thresholds are counted in elements of sizeof(T) bytes.
  static I GrowCapacity(I current, I needed) {
    const I oneMiB = static_cast<I>(1048576u / sizeof(T));
    const I oneGiB = static_cast<I>(1073741824u / sizeof(T));
    I grown;
    if (current < oneMiB)
      grown = static_cast<I>(current * 2);
    else if (current < oneGiB)
      grown = static_cast<I>(current + current / 2);
    else
      grown = static_cast<I>(current + current / 4);
    return grown > needed ? grown : needed;
  }

  // A block for newCapacity elements. With mayReallocate and an existing block, MemRealloc is
  // tried first and data is updated at once when it succeeds; otherwise a fresh MemAlloc block is
  // returned and data is untouched. Null when the heap refuses or the size does not fit 32 bits.
  T* AllocateBlock(I newCapacity, bool mayReallocate) {
    const uint64_t bytes = static_cast<uint64_t>(newCapacity) * sizeof(T);
    if (bytes > UINT32_MAX) return nullptr;  // a wrapped size would under-allocate
    if (mayReallocate && this->data) {
      T* moved = static_cast<T*>(MemRealloc(this->data, static_cast<uint32_t>(bytes)));
      if (moved) {
        this->data = moved;
        return moved;
      }
    }
    return static_cast<T*>(MemAlloc(static_cast<uint32_t>(bytes)));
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
      const I newCapacity = GrowCapacity(this->capacity, needed);
      // Small arrays always move; large ones growing at the end try to extend their block.
      T* block = AllocateBlock(newCapacity, position == this->count && newCapacity >= 257);
      if (!block) return false;
      this->capacity = newCapacity;
      if (block != this->data) {
        if (this->data) {
          memcpy(static_cast<void*>(block), this->data, position * sizeof(T));
          memcpy(static_cast<void*>(block + position + n), this->data + position, (this->count - position) * sizeof(T));
          MemFree(this->data);
        }
        this->data = block;
      }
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
