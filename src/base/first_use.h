// The check, in debug and test builds, that a process-wide object's first use does not race.
//
// The library's process-wide objects (base/teardown.h's ProcessObject and the records built on a
// first call) are built without a lock, so their first use must come from one thread with no other
// use beside it. Debug builds, and the library as the tests link it, define SETUPKIT_FIRST_USE_CHECK
// and check that rule at every such object: each use looks at whether another thread is building
// the object at that moment (or tearing the process objects down, for those the teardown rebuilds),
// and the building itself is entered by one thread at a time. A breach is reported: by default a
// debugger break (a process without a debugger ends there), else what SetFirstUseReport installed.
// In other builds the macros are empty and the objects' code is as if they were not written.
//
// At an object, the use first, then the building inside the branch that builds:
//   SETUPKIT_FIRST_USE("the platform facts");
//   if (!built) {
//     SETUPKIT_FIRST_USE_BUILD();
//     ...
//   }
#pragma once
#include <stdint.h>

#if defined(SETUPKIT_FIRST_USE_CHECK)

// One object's state: the thread building it, 0 while none is.
struct CAFirstUseMark {
  const char* object;  // named in a report
  volatile uint32_t builder;
};

// A use of the object: reported when another thread is building it, or (torn true) when another
// thread is running the teardown.
void FirstUseSeen(CAFirstUseMark& mark, bool torn);

// The object's building, for the life of the scope: reported when another thread is building it
// already. The same thread may enter again (a use made while building).
class CAFirstUseBuild {
 public:
  explicit CAFirstUseBuild(CAFirstUseMark& mark);
  ~CAFirstUseBuild();
  CAFirstUseBuild(const CAFirstUseBuild&) = delete;
  CAFirstUseBuild& operator=(const CAFirstUseBuild&) = delete;

 private:
  CAFirstUseMark& mark_;
  bool entered_;
};

// The teardown (TearDownProcessObjects) as a building of all objects it rebuilds.
CAFirstUseMark& TeardownFirstUseMark();

// What a report does: report(object) instead of the debugger break; null puts the break back.
// Gives the report it replaces (null for the break). For tests.
typedef void (*FirstUseReportFn)(const char* object);
FirstUseReportFn SetFirstUseReport(FirstUseReportFn report);

#define SETUPKIT_FIRST_USE(object)                          \
  static CAFirstUseMark setupkitFirstUse_ = {object, 0u};  \
  FirstUseSeen(setupkitFirstUse_, false)
// For an object the teardown destroys and the next use builds again.
#define SETUPKIT_FIRST_USE_TORN(object)                     \
  static CAFirstUseMark setupkitFirstUse_ = {object, 0u};  \
  FirstUseSeen(setupkitFirstUse_, true)
#define SETUPKIT_FIRST_USE_BUILD() CAFirstUseBuild setupkitFirstUseBuild_(setupkitFirstUse_)

#else

#define SETUPKIT_FIRST_USE(object)
#define SETUPKIT_FIRST_USE_TORN(object)
#define SETUPKIT_FIRST_USE_BUILD()

#endif
