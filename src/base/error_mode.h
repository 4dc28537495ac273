// The calling thread's error mode, and a scope that adds bits to it for as long as it lives.
#pragma once
#include <stdint.h>

// Sets the calling thread's error mode to mode and gives the previous one. In the running system
// this is SetCallerErrorMode; the tables of the subsystems hold it so that tests can record the calls.
typedef uint32_t (*CAErrorModeSetter)(uint32_t mode);

// The calling thread's error mode set to mode: SetThreadErrorMode where the system has it (Windows
// 7 and later), so that no other thread of the host sees the change, else the process's
// SetErrorMode. The previous mode. (Windows builds only.)
uint32_t SetCallerErrorMode(uint32_t mode);

// The error-mode bits the library adds around calls that may show a system dialog.
enum : uint32_t {
  kErrorModeNoCriticalErrorBox = 0x0001,  // SEM_FAILCRITICALERRORS
  kErrorModeNoOpenFileBox = 0x8000,       // SEM_NOOPENFILEERRORBOX
  kErrorModeQuiet = kErrorModeNoCriticalErrorBox | kErrorModeNoOpenFileBox,
};

// bits added to the thread's error mode for the scope's life, the caller's own bits kept, and the
// previous mode set again at its end. The mode is set to bits first, which answers the previous
// mode; only when that held other bits is it set a second time to both.
class CAErrorModeScope {
 public:
  CAErrorModeScope(CAErrorModeSetter setMode, uint32_t bits) : setMode_(setMode), previous_(setMode(bits)) {
    if (previous_ & ~bits) setMode_(previous_ | bits);
  }
  ~CAErrorModeScope() { setMode_(previous_); }
  CAErrorModeScope(const CAErrorModeScope&) = delete;
  CAErrorModeScope& operator=(const CAErrorModeScope&) = delete;

  uint32_t Previous() const { return previous_; }

 private:
  CAErrorModeSetter setMode_;
  uint32_t previous_;
};
