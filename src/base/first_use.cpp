// The first-use check of process-wide objects (debug and test builds only).
#include "base/first_use.h"

#if defined(SETUPKIT_FIRST_USE_CHECK)
#include "base/platform.h"

namespace {
CAFirstUseMark g_teardown = {"the teardown of the process objects", 0u};
volatile FirstUseReportFn g_report = nullptr;

void Report(const CAFirstUseMark& mark) {
  FirstUseReportFn report = g_report;
  if (report) {
    report(mark.object);
  } else {
    PlatformDebugBreak("setupkit: the first use of a process-wide object raced with another thread: ", mark.object);
  }
}

bool BuiltElsewhere(const CAFirstUseMark& mark, uint32_t self) {
  const uint32_t builder = __atomic_load_n(&mark.builder, __ATOMIC_SEQ_CST);
  return builder != 0 && builder != self;
}
}  // namespace

void FirstUseSeen(CAFirstUseMark& mark, bool torn) {
  const uint32_t self = PlatformThreadId();
  if (BuiltElsewhere(mark, self)) Report(mark);
  if (torn && BuiltElsewhere(g_teardown, self)) Report(mark);
}

CAFirstUseBuild::CAFirstUseBuild(CAFirstUseMark& mark) : mark_(mark), entered_(false) {
  const uint32_t self = PlatformThreadId();
  const uint32_t builder = PlatformInterlockedCompareExchange(&mark_.builder, self, 0);
  entered_ = builder == 0;
  if (builder != 0 && builder != self) Report(mark_);
}

CAFirstUseBuild::~CAFirstUseBuild() {
  if (entered_) PlatformInterlockedExchange(&mark_.builder, 0);
}

CAFirstUseMark& TeardownFirstUseMark() { return g_teardown; }

FirstUseReportFn SetFirstUseReport(FirstUseReportFn report) {
  FirstUseReportFn previous = g_report;
  g_report = report;
  return previous;
}
#endif
