// What the x86 processor offers beyond the build's baseline, asked of cpuid (leaf 1) once per
// question. Only for code that picks a vector path at run time; other processors answer false.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

// The feature words of cpuid leaf 1: ECX when ecx is true, else EDX; 0 where the leaf is missing.
inline unsigned ProcessorFeatureWord(bool ecx) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  return ecx ? c : d;
}

inline bool ProcessorHasSse2() {
  static const bool has = (ProcessorFeatureWord(false) & (1u << 26)) != 0;
  return has;
}
inline bool ProcessorHasSsse3() {
  static const bool has = ProcessorHasSse2() && (ProcessorFeatureWord(true) & (1u << 9)) != 0;
  return has;
}
inline bool ProcessorHasPclmul() {
  static const bool has = ProcessorHasSse2() && (ProcessorFeatureWord(true) & (1u << 1)) != 0;
  return has;
}
#else
inline bool ProcessorHasSse2() { return false; }
inline bool ProcessorHasSsse3() { return false; }
inline bool ProcessorHasPclmul() { return false; }
#endif
