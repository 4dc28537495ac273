// Reference-counted objects in heap blocks and the owning pointer that holds them.
#pragma once
#include <stdint.h>

#include "base/mem.h"
#include "base/platform.h"

namespace objects_counter {

// Root of every counted object: destroying through it runs the most derived destructor and gives
// the block back to MemFree (the objects are made with a plain new, which takes a MemAlloc block
// and gives null when the heap is exhausted).
template <class T>
class CAutoKiller : public CAHeapObject {
 public:
  virtual ~CAutoKiller() {}
};

// The count starts at 1 for the creator. AddRef and Release are atomic, so references may be taken
// and dropped on any thread; the Release that brings the count below 1 destroys the object.
template <class T, class Killer>
class CRefCount : public Killer {
 public:
  int32_t AddRef() { return Add(1); }
  int32_t Release() {
    const int32_t left = Add(-1);
    if (left < 1) delete static_cast<Killer*>(this);
    return left;
  }
  int32_t RefCount() const { return static_cast<int32_t>(refs_); }

 private:
  int32_t Add(int32_t delta) {
    uint32_t old;
    do {
      old = refs_;
    } while (PlatformInterlockedCompareExchange(&refs_, old + static_cast<uint32_t>(delta), old) != old);
    return static_cast<int32_t>(old + static_cast<uint32_t>(delta));
  }

  volatile uint32_t refs_ = 1;
};

}  // namespace objects_counter

// The base a counted class T derives from: smart_ptr_data<T, 1, objects_counter::CAutoKiller<T>>.
template <class T, int Flavour, class Killer>
class smart_ptr_data : public objects_counter::CRefCount<T, Killer> {};

// Owns one reference to a counted T, or holds null. Copies take a reference of their own; reset
// and destruction drop the held one. A factory stores its new object (count 1) into the caller's
// pointer and then releases its own reference, so the caller is left as the only owner.
template <class T>
class smart_ptr {
 public:
  smart_ptr() = default;
  explicit smart_ptr(T* object) { *this = object; }
  smart_ptr(const smart_ptr& other) { *this = other.pointer_; }
  ~smart_ptr() { reset(); }

  // The new object is referenced before the old one is released, so assigning an object that only
  // the old one keeps alive is safe.
  smart_ptr& operator=(T* object) {
    if (object == pointer_) return *this;
    if (object) object->AddRef();
    T* old = pointer_;
    pointer_ = object;
    if (old) old->Release();
    return *this;
  }
  smart_ptr& operator=(const smart_ptr& other) {
    if (this != &other) *this = other.pointer_;
    return *this;
  }

  void reset() {
    T* old = pointer_;
    pointer_ = nullptr;
    if (old) old->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};
