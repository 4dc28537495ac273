// The WMI client against Wine's own WMI service: the classes the machine description and the USB
// scan read, classes without instances or without existence, apartments and threads, cut texts.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>

#include "wmi/wmi_client.h"

namespace {
// Runs the WMI client against a live service and compares the answers with the values Wine
// reports. A test connects to a namespace, then either asks for the first text of a class or walks
// an enumerator's rows until it yields an empty pointer. COM is initialised per thread but its
// security per process, so the last two tests start threads of their own. The final one also
// passes counting functions to the client through a CAComSite and reads the totals from globals.
const char kCimv2[] = "ROOT\\CIMV2";

TEST(WmiWine, ReadsTheIdentityClasses) {
  HRESULT hr = E_FAIL;
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr);
  ASSERT_TRUE(wmi) << "Connect: 0x" << std::hex << hr;
  EXPECT_EQ(hr, S_OK);
  char text[128];
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", text, sizeof(text)));
  EXPECT_STREQ(text, "20120608000000.000000+000");
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BaseBoard", "SerialNumber", text, sizeof(text)));
  EXPECT_STREQ(text, "None");
  ASSERT_TRUE(wmi->QueryFirstText("Win32_ComputerSystemProduct", "UUID", text, sizeof(text)));
  EXPECT_EQ(strlen(text), 36u) << text;
  // Cut to the buffer, terminated.
  char small[5] = "xxxx";
  // Five bytes hold four characters and the terminator, so "20120608000000.000000+000" arrives as
  // "2012"; a cut value still counts as success.
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", small, sizeof(small)));
  EXPECT_STREQ(small, "2012");
}

TEST(WmiWine, WalksDiskDrivesAndReadsNumbersAndTexts) {
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2);
  ASSERT_TRUE(wmi);
  HRESULT hr = E_FAIL;
  smart_ptr<CAWmiEnumerator> disks = wmi->ExecQuery("SELECT * FROM Win32_DiskDrive", &hr);
  ASSERT_TRUE(disks) << "ExecQuery: 0x" << std::hex << hr;
  wmi.reset();  // the enumerator keeps the connection
  int count = 0;
  // The step fetches the next row and then counts the one just handled, so count equals the rows
  // walked although the last fetch is empty.
  for (smart_ptr<CAWmiObject> disk = disks->Next(); disk; disk = disks->Next(), ++count) {
    // The marker is far above 64, so a call that returned true without writing the number would
    // fail the range check.
    uint32_t index = 0xDEADBEEF;
    EXPECT_TRUE(disk->GetUInt("Index", &index));
    EXPECT_LT(index, 64u);
    char text[128] = "before";
    EXPECT_FALSE(disk->GetText("Index", text, sizeof(text))) << "a number is not text";
    EXPECT_STREQ(text, "before");
    EXPECT_TRUE(disk->GetText("PNPDeviceID", text, sizeof(text)));
    EXPECT_NE(strstr(text, "VEN_WINE"), nullptr) << text;
    EXPECT_TRUE(disk->GetText("MediaType", text, sizeof(text)));
    uint32_t number = 0xDEADBEEF;
    EXPECT_FALSE(disk->GetUInt("MediaType", &number)) << "a text is not a number";
    EXPECT_EQ(number, 0xDEADBEEFu);
    EXPECT_FALSE(disk->GetText("NoSuchProperty", text, sizeof(text)));
  }
  EXPECT_GT(count, 0);
}

TEST(WmiWine, ClassesWithoutInstancesAndMissingClasses) {
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2);
  ASSERT_TRUE(wmi);
  for (const char* query : {"SELECT * FROM Win32_USBHub", "SELECT * FROM Win32_USBControllerDevice"}) {
    SCOPED_TRACE(query);
    HRESULT hr = E_FAIL;
    smart_ptr<CAWmiEnumerator> rows = wmi->ExecQuery(query, &hr);
    // A class without instances still gives an enumerator and S_OK; only its first Next() shows
    // that there are no rows.
    ASSERT_TRUE(rows) << std::hex << hr;
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->Next()) << "the end stays the end";
  }
  char text[16] = "before";
  EXPECT_FALSE(wmi->QueryFirstText("Win32_USBHub", "DeviceID", text, sizeof(text)));
  // On failure QueryFirstText empties the buffer, whereas GetText on an object leaves it as it
  // was. The buffer is refilled before the next query so that this empty text cannot satisfy the
  // second check.
  EXPECT_STREQ(text, "");
  strcpy(text, "before");
  EXPECT_FALSE(wmi->QueryFirstText("Win32_NoSuchClass", "Name", text, sizeof(text)));
  EXPECT_STREQ(text, "");

  HRESULT hr = S_OK;
  EXPECT_FALSE(CAWmiServices::Connect("", &hr));
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_FALSE(CAWmiServices::Connect("ROOT\\NO_SUCH_NAMESPACE", &hr));
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

// A thread that entered the multithreaded apartment first cannot use the client; once it has left
// the apartment, its next call initialises COM and works.
TEST(WmiWine, ThreadInTheMultithreadedApartmentFailsAndRetries) {
  ASSERT_TRUE(CAWmiServices::Connect(kCimv2)) << "COM set up by the main thread";
  std::thread([] {
    // S_OK, rather than S_FALSE, shows that this new thread was not yet in an apartment.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    HRESULT hr = S_OK;
    EXPECT_FALSE(CAWmiServices::Connect(kCimv2, &hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_FALSE(CAWmiServices::Connect(kCimv2, &hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    // Balances the CoInitializeEx above. While the thread stays in the multithreaded apartment,
    // CoInitialize answers RPC_E_CHANGED_MODE.
    CoUninitialize();
    smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr);
    EXPECT_TRUE(wmi);
    EXPECT_EQ(hr, S_OK);
    char text[64];
    if (wmi) {
      EXPECT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", text, sizeof(text)));
    }
  }).join();
}

// The system's calls, counted: CoInitialize once per thread, CoInitializeSecurity once, and security
// already set in the process (RPC_E_TOO_LATE, or S_OK where Wine allows it again) accepted.
int g_inits, g_securityCalls;
HRESULT g_securityResult;
HRESULT WINAPI CountedCoInitialize(LPVOID reserved) {
  ++g_inits;
  return CoInitialize(reserved);
}
// Stores the system's answer for the test and returns it unchanged, so the client reacts to the
// real result.
HRESULT WINAPI CountedCoInitializeSecurity(PSECURITY_DESCRIPTOR d, LONG n, SOLE_AUTHENTICATION_SERVICE* s, void* r1,
                                           DWORD level, DWORD impersonation, void* list, DWORD caps, void* r3) {
  ++g_securityCalls;
  g_securityResult = CoInitializeSecurity(d, n, s, r1, level, impersonation, list, caps, r3);
  return g_securityResult;
}

TEST(WmiWine, TwoThreadsInitialiseComOnceEach) {
  ASSERT_TRUE(CAWmiServices::Connect(kCimv2)) << "security set by the process-wide record first";
  CWComApi counted = Win32ComApi();
  counted.CoInitialize = CountedCoInitialize;
  counted.CoInitializeSecurity = CountedCoInitializeSecurity;
  // A new site has its own record of what is initialised, so even the main thread, which has
  // already connected through the default site, is counted again.
  CAComSite site(counted);
  auto work = [&site] {
    for (int i = 0; i < 2; ++i) {
      HRESULT hr = E_FAIL;
      smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr, site);
      ASSERT_TRUE(wmi) << std::hex << hr;
      char text[64];
      EXPECT_TRUE(wmi->QueryFirstText("Win32_BaseBoard", "SerialNumber", text, sizeof(text)));
    }
  };
  work();
  // Both threads copy the lambda but share the one site by reference, so they must be joined
  // before it is destroyed and before the totals are read.
  std::thread first(work), second(work);
  first.join();
  second.join();
  // Three runs of two passes make six Connect calls: each thread's second pass adds no
  // CoInitialize, and the five calls after the first add no CoInitializeSecurity.
  EXPECT_EQ(g_inits, 3) << "the main thread and two others, once each";
  EXPECT_EQ(g_securityCalls, 1);
  EXPECT_TRUE(g_securityResult == RPC_E_TOO_LATE || g_securityResult == S_OK) << std::hex << g_securityResult;
}
}  // namespace
