// Every path of the UTF-8 codec as a function of one signature, for the unit tests and the fuzzer.
#pragma once
#include <stdint.h>

#include <vector>

#include "base/utf8.h"

typedef int32_t (*Utf8DecodeFn)(const char*, int32_t, char16_t*, int32_t, TextCodec);
typedef int32_t (*Utf8EncodeFn)(const char16_t*, int32_t, char*, int32_t, TextCodec);

template <Utf8Path kPath>
int32_t Utf8DecodeOn(const char* s, int32_t n, char16_t* d, int32_t c, TextCodec k) {
  return Utf8DecodeOnPath(kPath, s, n, d, c, k);
}
template <Utf8Path kPath>
int32_t Utf8EncodeOn(const char16_t* s, int32_t n, char* d, int32_t c, TextCodec k) {
  return Utf8EncodeOnPath(kPath, s, n, d, c, k);
}

struct DecodePath {
  const char* name;
  Utf8DecodeFn decode;
  Utf8Path needs;
};
struct EncodePath {
  const char* name;
  Utf8EncodeFn encode;
  Utf8Path needs;
};

// The chosen path, the character path, and each of the scalar, SSE2 and SSSE3 paths on its own;
// the paths the processor lacks are left out.
inline std::vector<DecodePath> DecodePaths() {
  const DecodePath all[] = {{"Utf8Decode", Utf8Decode, kUtf8Scalar},
                            {"Utf8DecodeByCharacter", Utf8DecodeByCharacter, kUtf8Scalar},
                            {"scalar path", Utf8DecodeOn<kUtf8Scalar>, kUtf8Scalar},
                            {"SSE2 path", Utf8DecodeOn<kUtf8Sse2>, kUtf8Sse2},
                            {"SSSE3 path", Utf8DecodeOn<kUtf8Ssse3>, kUtf8Ssse3}};
  std::vector<DecodePath> present;
  for (const DecodePath& path : all)
    if (Utf8HasPath(path.needs)) present.push_back(path);
  return present;
}
inline std::vector<EncodePath> EncodePaths() {
  const EncodePath all[] = {{"Utf8Encode", Utf8Encode, kUtf8Scalar},
                            {"Utf8EncodeByCharacter", Utf8EncodeByCharacter, kUtf8Scalar},
                            {"scalar path", Utf8EncodeOn<kUtf8Scalar>, kUtf8Scalar},
                            {"SSE2 path", Utf8EncodeOn<kUtf8Sse2>, kUtf8Sse2},
                            {"SSSE3 path", Utf8EncodeOn<kUtf8Ssse3>, kUtf8Ssse3}};
  std::vector<EncodePath> present;
  for (const EncodePath& path : all)
    if (Utf8HasPath(path.needs)) present.push_back(path);
  return present;
}
