// Prints the version resource of a file as Windows' file properties read it (version.dll), one
// "name=value" line each: the fixed file and product versions and the strings of the first
// translation. Exits 1 when the file has no version resource.
//   version_info.exe FILE
#include <windows.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {
// Converts in two calls: the first only measures. With length -1 the size counts the terminator,
// so "1.0" gives 4 and a string of 3. A size of 0, a failed call, gives an empty string.
std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  return out;
}
}  // namespace

// Exits 2 on wrong usage and 1 on a failure, which goes to standard output as an "error=" line
// like the other results.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: version_info FILE\n");
    return 2;
  }
  DWORD handle = 0;
  // Preset so that a failing call which sets no error code shows up as this number instead of a
  // stale code.
  SetLastError(0xdeadbeef);
  DWORD size = GetFileVersionInfoSizeW(argv[1], &handle);
  if (size == 0) {
    printf("error=no version resource (error %lu)\n", GetLastError());
    return 1;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) {
    printf("error=GetFileVersionInfoW failed (error %lu)\n", GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointer leads into block, so block must outlive its use. Without this part the three fixed
  // lines are left out and the run goes on.
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    // Each DWORD packs two parts: MS 0x00010002 with LS 0x00030004 prints 1.2.3.4.
    printf("fixed.file=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    printf("fixed.product=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
           HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    printf("fixed.type=%lu\n", fixed->dwFileType);
  }
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  // A length below one pair of words means there is no entry 0 to read.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    printf("error=no translation\n");
    return 1;
  }
  printf("translation=%04x%04x\n", translations[0].language, translations[0].codePage);
  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    wchar_t path[128];
    // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904b0\CompanyName.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].codePage, name);
    wchar_t* value = nullptr;
    // A string the resource lacks gets no line and is no error.
    if (VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) && value)
      printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
  }
  return 0;
}
