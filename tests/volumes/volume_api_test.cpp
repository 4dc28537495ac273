// The volume tables bound for real to kernel32 and to a stand-in kernel32 of Windows 2000 that
// lacks the XP function (tests/testdlls), and to copies of it that lack one function each.
#include "volumes/volume_api.h"

#include <gtest/gtest.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

#include "beside_program.h"
#include "late_bound_tables.h"

std::vector<Field> LookupOrder(const CW2KVolumeApi& t) {
  return {MakeField("GetVolumeNameForVolumeMountPointW", t.GetVolumeNameForVolumeMountPointW),
          MakeField("FindFirstVolumeW", t.FindFirstVolumeW),
          MakeField("FindNextVolumeW", t.FindNextVolumeW),
          MakeField("FindVolumeClose", t.FindVolumeClose),
          MakeField("FindFirstVolumeMountPointW", t.FindFirstVolumeMountPointW),
          MakeField("FindNextVolumeMountPointW", t.FindNextVolumeMountPointW),
          MakeField("FindVolumeMountPointClose", t.FindVolumeMountPointClose),
          MakeField("SetVolumeMountPointW", t.SetVolumeMountPointW),
          MakeField("DeleteVolumeMountPointW", t.DeleteVolumeMountPointW)};
}

namespace {
const std::string kKernelW2KPath = BesideProgram("fake_kernel32_w2k.dll");
const char* const kKernelW2K = kKernelW2KPath.c_str();

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

TEST(VolumeApiTest, EachOfTheNineW2KFunctionsIsRequired) {
  ExpectEachFunctionRequiredInLookupOrder<CW2KVolumeApi>(kKernelW2K);
}

TEST(VolumeApiTest, KernelHasBothVolumeTables) {
  CW2KVolumeApi& w2k = GetW2KVolumeApi();
  HMODULE kernel = GetModuleHandleA("kernel32");
  ASSERT_EQ(w2k.module, kernel);
  EXPECT_EQ(w2k.available, 1);
  ExpectBoundUpTo(LookupOrder(w2k), kernel, nullptr);
  EXPECT_EQ(&GetW2KVolumeApi(), &w2k);

  CWXPVolumeApi& xp = GetXPVolumeApi();
  ASSERT_EQ(xp.module, kernel);
  EXPECT_EQ(xp.available, 1);
  EXPECT_EQ(reinterpret_cast<void*>(xp.GetVolumePathNamesForVolumeNameW),
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetVolumePathNamesForVolumeNameW")));
  EXPECT_EQ(&GetXPVolumeApi(), &xp);
}

TEST(VolumeApiTest, Windows2000KernelHasTheW2KTableOnly) {
  CW2KVolumeApi w2k(kKernelW2K);
  ASSERT_NE(w2k.module, nullptr) << kKernelW2K << ": error " << GetLastError();
  EXPECT_EQ(w2k.available, 1);
  ExpectBoundUpTo(LookupOrder(w2k), w2k.module, nullptr);

  CWXPVolumeApi xp(kKernelW2K);
  EXPECT_EQ(xp.module, w2k.module);
  EXPECT_EQ(xp.available, 0);
  EXPECT_EQ(xp.GetVolumePathNamesForVolumeNameW, nullptr);

  // A forwarded function is the real one, and works.
  wchar_t volume[MAX_PATH] = {};
  SetLastError(0xdeadbeef);
  EXPECT_TRUE(w2k.GetVolumeNameForVolumeMountPointW(L"C:\\", volume, MAX_PATH)) << "error " << GetLastError();
  EXPECT_EQ(wcsncmp(volume, L"\\\\?\\Volume{", 11), 0) << Narrow(reinterpret_cast<const char16_t*>(volume));
}

}  // namespace
