// The late-bound tables' DLLs come from the system folder of the running process: System32 on
// 32-bit Windows and in 64-bit code, SysWOW64 for 32-bit code under WOW64 (where a 32-bit process's
// System32 is redirected there). The loaded image is compared with the files of both folders.
#include <gtest/gtest.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "base/dll.h"
#include "storage/usb_drive_scan.h"
#include "test_prefix.h"
#include "base/native_api.h"
#include "volumes/volume_api.h"

namespace {

// What tells two builds of a DLL apart: machine, image size and link time.
struct ImageId {
  WORD machine = 0;
  DWORD sizeOfImage = 0;
  DWORD linkTime = 0;
  bool operator==(const ImageId& other) const {
    return machine == other.machine && sizeOfImage == other.sizeOfImage && linkTime == other.linkTime;
  }
  std::string Describe() const {
    char text[64];
    snprintf(text, sizeof(text), "machine 0x%x, %lu bytes, linked 0x%lx", machine, sizeOfImage, linkTime);
    return text;
  }
};

// The PE headers at the start of an image, loaded or read from its file. SizeOfImage sits at the
// same offset of the optional header in PE32 and PE32+ images.
ImageId FromHeaders(const unsigned char* image, size_t available) {
  ImageId id;
  if (available < 0x40) return id;
  LONG offset = reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew;
  if (offset <= 0 || static_cast<size_t>(offset) + 24 + 60 > available) return id;
  const auto* file = reinterpret_cast<const IMAGE_FILE_HEADER*>(image + offset + 4);
  id.machine = file->Machine;
  id.linkTime = file->TimeDateStamp;
  memcpy(&id.sizeOfImage, image + offset + 24 + 56, sizeof(id.sizeOfImage));
  return id;
}

ImageId FromFile(const std::wstring& path) {
  unsigned char head[4096] = {};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ImageId();
  DWORD got = 0;
  ReadFile(file, head, sizeof(head), &got, nullptr);
  CloseHandle(file);
  return FromHeaders(head, got);
}

// The file of the 64-bit System32 as a 32-bit process under WOW64 sees it without redirection.
ImageId FromNativeSystemFolder(const std::wstring& name) {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (!length || length >= MAX_PATH) return ImageId();
  PVOID redirection = nullptr;
  const bool off = Wow64DisableWow64FsRedirection(&redirection);
  ImageId id = FromFile(std::wstring(folder, length) + L"\\" + name);
  if (off) Wow64RevertWow64FsRedirection(redirection);
  return id;
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return length && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(LateBoundSystemFolderTest, EachTablesDllIsTheOneOfThisProcesssSystemFolder) {
  struct Table {
    const wchar_t* name;
    HMODULE module;
  } tables[] = {
      {L"ntdll.dll", GetNativeApi().module},
      {L"kernel32.dll", GetW2KVolumeApi().module},
      {L"kernel32.dll", GetCriticalSectionApi().module},
      {L"setupapi.dll", GetSetupDiApi().module},
      {L"cfgmgr32.dll", GetCfgMgrApi().module},
  };
  const WORD ownMachine = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
  // SysWOW64 under WOW64; otherwise System32, which is then the process's own and unredirected.
  const std::wstring folder = test_prefix::IsWow64() ? test_prefix::Wow64SystemFolder() : SystemFolder();
  ASSERT_FALSE(folder.empty());
  for (const Table& t : tables) {
    SCOPED_TRACE(Narrow(t.name) + " on " + test_prefix::Describe());
    ASSERT_NE(t.module, nullptr) << "the table's DLL did not load";
    wchar_t loadedPath[MAX_PATH] = L"";
    GetModuleFileNameW(t.module, loadedPath, MAX_PATH);
    const ImageId loaded = FromHeaders(reinterpret_cast<const unsigned char*>(t.module), 4096);
    EXPECT_EQ(loaded.machine, ownMachine) << loaded.Describe();
    const ImageId expected = FromFile(folder + L"\\" + t.name);
    EXPECT_TRUE(loaded == expected) << "loaded " << loaded.Describe() << " (reported as " << Narrow(loadedPath)
                                    << "), " << Narrow(folder) << " has " << expected.Describe();
    if (test_prefix::IsWow64()) {
      // The 64-bit system's own DLL of that name is another image.
      const ImageId native = FromNativeSystemFolder(t.name);
      EXPECT_EQ(native.machine, IMAGE_FILE_MACHINE_AMD64) << native.Describe();
      EXPECT_FALSE(native == loaded);
    }
  }
}

}  // namespace
