// The processor's answers to cpuid, asked once.
#include "base/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

unsigned g_processorFeatures;

// SSSE3 and PCLMULQDQ count only beside SSE2, which every path that uses them needs as well. A
// processor without leaf 1 (or, in 32 bits, without cpuid) has none of them.
__attribute__((noinline, cold)) unsigned AskProcessorFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  unsigned features = kProcessorAsked;
  if (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26))) {
    features |= kProcessorSse2;
    if (c & (1u << 9)) features |= kProcessorSsse3;
    if (c & (1u << 1)) features |= kProcessorPclmul;
  }
  __atomic_store_n(&g_processorFeatures, features, __ATOMIC_RELAXED);
  return features;
}
#endif
