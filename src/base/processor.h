// What the x86 processor offers beyond the build's baseline, asked of cpuid (leaf 1) once for all
// questions. Only for code that picks a vector path at run time; other processors answer false.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
// The answers as bits; kProcessorAsked is set once cpuid has been asked, so 0 means not yet.
enum : unsigned { kProcessorAsked = 1, kProcessorSse2 = 2, kProcessorSsse3 = 4, kProcessorPclmul = 8 };
extern unsigned g_processorFeatures;
// Asks cpuid and keeps the answers (the same on every thread, so two first questions at once both
// store the same word); out of line, so that the callers carry only the test of the kept word.
unsigned AskProcessorFeatures();

inline unsigned ProcessorFeatures() {
  // Relaxed: every thread that asks stores the same word, and a plain load on x86.
  const unsigned features = __atomic_load_n(&g_processorFeatures, __ATOMIC_RELAXED);
  return features ? features : AskProcessorFeatures();
}
inline bool ProcessorHasSse2() { return (ProcessorFeatures() & kProcessorSse2) != 0; }
inline bool ProcessorHasSsse3() { return (ProcessorFeatures() & kProcessorSsse3) != 0; }
inline bool ProcessorHasPclmul() { return (ProcessorFeatures() & kProcessorPclmul) != 0; }
#else
inline bool ProcessorHasSse2() { return false; }
inline bool ProcessorHasSsse3() { return false; }
inline bool ProcessorHasPclmul() { return false; }
#endif
