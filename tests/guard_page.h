// Two pages of which the second is inaccessible: data placed to end at the boundary faults when
// anything reads one byte past it. VirtualAlloc under Windows, mmap on the host.
#pragma once
#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class GuardPage {
 public:
  GuardPage() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_ && !VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old)) Release();
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* block = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
    if (base_ && mprotect(base_ + page_, page_, PROT_NONE) != 0) Release();
#endif
  }
  ~GuardPage() { Release(); }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;

  bool ok() const { return base_ != nullptr; }
  size_t page() const { return page_; }
  // The first inaccessible byte: count bytes placed at End() - count end at the boundary.
  uint8_t* End() const { return base_ + page_; }

 private:
  void Release() {
    if (!base_) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * page_);
#endif
    base_ = nullptr;
  }
  uint8_t* base_ = nullptr;
  size_t page_ = 0;
};
