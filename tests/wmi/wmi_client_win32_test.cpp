// The WMI client against Wine's own WMI service: the classes the machine description and the USB
// scan read, classes without instances or without existence, apartments and threads, cut texts.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

#include "base/str.h"
#include "wmi/wmi_client.h"

namespace {
// Runs the WMI client against a live service and compares the answers with the values Wine
// reports. A test connects to a namespace, then either asks for the first text of a class or walks
// an enumerator's rows until it yields an empty pointer. COM is initialised per thread but its
// security per process, so the last two tests start threads of their own. The final one also
// passes counting functions to the client through a CAComSite and reads the totals from globals.
const char kCimv2[] = "ROOT\\CIMV2";

// A UTF-16 text as narrow text, ASCII kept and any other unit '?'.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

TEST(WmiWine, ReadsTheIdentityClasses) {
  CAComThread com(Win32ComApi());
  HRESULT hr = E_FAIL;
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr);
  ASSERT_TRUE(wmi) << "Connect: 0x" << std::hex << hr;
  EXPECT_EQ(hr, S_OK);
  char16_t text[128];
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", text, sizeof(text) / sizeof(text[0])));
  EXPECT_EQ(Narrow(text), "20120608000000.000000+000");
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BaseBoard", "SerialNumber", text, sizeof(text) / sizeof(text[0])));
  EXPECT_EQ(Narrow(text), "None");
  ASSERT_TRUE(wmi->QueryFirstText("Win32_ComputerSystemProduct", "UUID", text, sizeof(text) / sizeof(text[0])));
  EXPECT_EQ(StrLenW(text), 36) << Narrow(text);
  // Cut to the buffer, terminated.
  char16_t small[5] = u"xxxx";
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", small, sizeof(small) / sizeof(small[0])));
  EXPECT_EQ(Narrow(small), "2012");
}

TEST(WmiWine, WalksDiskDrivesAndReadsNumbersAndTexts) {
  CAComThread com(Win32ComApi());
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2);
  ASSERT_TRUE(wmi);
  HRESULT hr = E_FAIL;
  smart_ptr<CAWmiEnumerator> disks = wmi->ExecQuery("SELECT * FROM Win32_DiskDrive", &hr);
  ASSERT_TRUE(disks) << "ExecQuery: 0x" << std::hex << hr;
  wmi.reset();  // the enumerator keeps the connection
  int count = 0;
  for (smart_ptr<CAWmiObject> disk = disks->Next(); disk; disk = disks->Next(), ++count) {
    uint32_t index = 0xDEADBEEF;
    EXPECT_TRUE(disk->GetUInt("Index", &index));
    EXPECT_LT(index, 64u);
    char16_t text[128] = u"before";
    EXPECT_FALSE(disk->GetText("Index", text, sizeof(text) / sizeof(text[0]))) << "a number is not text";
    EXPECT_EQ(Narrow(text), "before");
    EXPECT_TRUE(disk->GetText("PNPDeviceID", text, sizeof(text) / sizeof(text[0])));
    EXPECT_NE(Narrow(text).find("VEN_WINE"), std::string::npos) << Narrow(text);
    EXPECT_TRUE(disk->GetText("MediaType", text, sizeof(text) / sizeof(text[0])));
    uint32_t number = 0xDEADBEEF;
    EXPECT_FALSE(disk->GetUInt("MediaType", &number)) << "a text is not a number";
    EXPECT_EQ(number, 0xDEADBEEFu);
    EXPECT_FALSE(disk->GetText("NoSuchProperty", text, sizeof(text) / sizeof(text[0])));
  }
  EXPECT_GT(count, 0);
}

// WMI gives its 64-bit properties (uint64) as decimal text: the memory of this machine whole, also
// beyond 4 GiB, where GetUInt, which never cuts a value, refuses it.
TEST(WmiWine, SixtyFourBitPropertiesKeepTheirHighBits) {
  CAComThread com(Win32ComApi());
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2);
  ASSERT_TRUE(wmi);
  smart_ptr<CAWmiEnumerator> systems = wmi->ExecQuery("SELECT * FROM Win32_ComputerSystem");
  ASSERT_TRUE(systems);
  smart_ptr<CAWmiObject> system = systems->Next();
  ASSERT_TRUE(system);
  MEMORYSTATUSEX memory;
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  uint64_t bytes = 0;
  ASSERT_TRUE(system->GetUInt64("TotalPhysicalMemory", &bytes));
  EXPECT_EQ(bytes, memory.ullTotalPhys);
  uint32_t low = 0xDEADBEEF;
  EXPECT_FALSE(system->GetUInt("TotalPhysicalMemory", &low)) << "a 64-bit value is no 32-bit one";
  EXPECT_EQ(low, 0xDEADBEEFu);
  uint64_t processors = 0;
  ASSERT_TRUE(system->GetUInt64("NumberOfLogicalProcessors", &processors)) << "a 32-bit property too";
  EXPECT_GT(processors, 0u);
}

TEST(WmiWine, ClassesWithoutInstancesAndMissingClasses) {
  CAComThread com(Win32ComApi());
  smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2);
  ASSERT_TRUE(wmi);
  for (const char* query : {"SELECT * FROM Win32_USBHub", "SELECT * FROM Win32_USBControllerDevice"}) {
    SCOPED_TRACE(query);
    HRESULT hr = E_FAIL;
    smart_ptr<CAWmiEnumerator> rows = wmi->ExecQuery(query, &hr);
    ASSERT_TRUE(rows) << std::hex << hr;
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->Next()) << "the end stays the end";
  }
  char16_t text[16] = u"before";
  EXPECT_FALSE(wmi->QueryFirstText("Win32_USBHub", "DeviceID", text, sizeof(text) / sizeof(text[0])));
  EXPECT_EQ(Narrow(text), "");
  StrCopyW(text, u"before", 16);
  EXPECT_FALSE(wmi->QueryFirstText("Win32_NoSuchClass", "Name", text, sizeof(text) / sizeof(text[0])));
  EXPECT_EQ(Narrow(text), "");

  HRESULT hr = S_OK;
  EXPECT_FALSE(CAWmiServices::Connect("", &hr));
  EXPECT_EQ(hr, E_NOINTERFACE);
  EXPECT_FALSE(CAWmiServices::Connect("ROOT\\NO_SUCH_NAMESPACE", &hr));
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
}

// COM in either apartment: a thread already in the multithreaded one uses the client as it is,
// and each thread's initialisation is its own, undone when its scope ends.
TEST(WmiWine, EitherApartmentWorksAndEachScopeUndoesItsOwn) {
  // A guest's site, which keeps no COM of its own on any thread.
  CAComSite site(Win32ComApi(), kComSecurityPerProxy);
  for (DWORD first : {DWORD(COINIT_MULTITHREADED), DWORD(COINIT_APARTMENTTHREADED)}) {
    SCOPED_TRACE(first == COINIT_MULTITHREADED ? "multithreaded" : "single-threaded");
    std::thread([first, &site] {
      ASSERT_EQ(CoInitializeEx(nullptr, first), S_OK);
      {
        CAComThread com(Win32ComApi());
        EXPECT_TRUE(com.usable);
        EXPECT_EQ(com.initialised, first == COINIT_APARTMENTTHREADED) << "S_FALSE in the same apartment";
        HRESULT hr = S_OK;
        smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr, site);
        ASSERT_TRUE(wmi) << std::hex << hr;
        char16_t text[64];
        EXPECT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", text, sizeof(text) / sizeof(text[0])));
      }
      CoUninitialize();
      // Nothing of the client's COM is left on the thread: it may enter the other apartment.
      const DWORD other = first == COINIT_MULTITHREADED ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
      EXPECT_EQ(CoInitializeEx(nullptr, other), S_OK);
      CoUninitialize();
    }).join();
  }
  // Without COM of its own the thread cannot use the objects, and says so.
  std::thread([&site] {
    HRESULT hr = S_OK;
    EXPECT_FALSE(CAWmiServices::Connect(kCimv2, &hr, site));
    EXPECT_EQ(hr, CO_E_NOTINITIALIZED);
  }).join();
}

// The system's calls, counted: each scope initialises once and undoes once, CoInitializeSecurity
// runs once, and security already set in the process (RPC_E_TOO_LATE, or S_OK where Wine allows it
// again) is accepted.
int g_inits, g_uninits, g_securityCalls;
HRESULT g_securityResult;
HRESULT WINAPI CountedCoInitializeEx(LPVOID reserved, DWORD apartment) {
  ++g_inits;
  return CoInitializeEx(reserved, apartment);
}
void WINAPI CountedCoUninitialize() {
  ++g_uninits;
  CoUninitialize();
}
HRESULT WINAPI CountedCoInitializeSecurity(PSECURITY_DESCRIPTOR d, LONG n, SOLE_AUTHENTICATION_SERVICE* s, void* r1,
                                           DWORD level, DWORD impersonation, void* list, DWORD caps, void* r3) {
  ++g_securityCalls;
  g_securityResult = CoInitializeSecurity(d, n, s, r1, level, impersonation, list, caps, r3);
  return g_securityResult;
}

TEST(WmiWine, EveryScopeIsBalancedOnEveryThread) {
  {
    CAComThread com(Win32ComApi());
    ASSERT_TRUE(CAWmiServices::Connect(kCimv2)) << "security set by the process-wide record first";
  }
  CWComApi counted = Win32ComApi();
  counted.CoInitializeEx = CountedCoInitializeEx;
  counted.CoUninitialize = CountedCoUninitialize;
  counted.CoInitializeSecurity = CountedCoInitializeSecurity;
  {
    CAComSite site(counted, kComSecurityPerProxy);
    auto work = [&site, &counted] {
      for (int i = 0; i < 2; ++i) {
        CAComThread com(counted);
        HRESULT hr = E_FAIL;
        smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr, site);
        ASSERT_TRUE(wmi) << std::hex << hr;
        char16_t text[64];
        EXPECT_TRUE(wmi->QueryFirstText("Win32_BaseBoard", "SerialNumber", text, sizeof(text) / sizeof(text[0])));
      }
    };
    work();
    std::thread first(work), second(work);
    first.join();
    second.join();
  }
  EXPECT_EQ(g_inits, 6) << "three threads, two calls each";
  EXPECT_EQ(g_uninits, 6) << "every initialisation undone by its own scope";
  EXPECT_EQ(g_securityCalls, 0) << "per-proxy security sets nothing for the process";
  g_inits = g_uninits = 0;
  {
    CAComSite site(counted, kComSecurityProcess);
    CAComThread com(counted);
    EXPECT_TRUE(CAWmiServices::Connect(kCimv2, nullptr, site));
    EXPECT_TRUE(CAWmiServices::Connect(kCimv2, nullptr, site));
  }
  EXPECT_EQ(g_securityCalls, 1);
  EXPECT_EQ(g_inits, 2) << "the scope's and the record's, kept for the process's security";
  EXPECT_EQ(g_uninits, 2) << "both undone on the thread that made them";
  EXPECT_TRUE(g_securityResult == RPC_E_TOO_LATE || g_securityResult == S_OK) << std::hex << g_securityResult;
}

// A job on Wine's own WMI: the texts come back from a thread of the job's own.
TEST(WmiWine, AJobConnectsAndQueriesOnItsOwnThread) {
  struct BiosJob : CAWmiJob {
    char16_t text[64] = {};
    HRESULT Run(const CWComApi& api, CAComSecurity security, const CAWmiDeadline& deadline) override {
      HRESULT hr = S_OK;
      smart_ptr<CAWmiServices> wmi = CAWmiServices::Connect(kCimv2, &hr, api, security, deadline);
      if (!wmi) return hr;
      wmi->QueryFirstText("Win32_BIOS", "Manufacturer", text, sizeof(text) / sizeof(text[0]), &hr);
      return hr;
    }
  };
  BiosJob* job = new BiosJob();
  CAComSite site(Win32ComApi(), kComSecurityPerProxy);
  EXPECT_EQ(RunWmiJob(job, site), S_OK);
  EXPECT_EQ(Narrow(job->text), "The Wine Project");
  job->Release();
  // The caller's apartment does not matter: a thread in the single-threaded apartment of
  // OleInitialize (an installer's own), in the multithreaded one, or without COM gets the same
  // text, and its COM is as it was afterwards.
  enum Caller { kOle, kMultithreaded, kNone };
  for (Caller caller : {kOle, kMultithreaded, kNone}) {
    SCOPED_TRACE(caller == kOle ? "OleInitialize" : caller == kMultithreaded ? "multithreaded" : "no COM");
    std::thread([caller, &site] {
      const HRESULT entered = caller == kOle             ? OleInitialize(nullptr)
                              : caller == kMultithreaded ? CoInitializeEx(nullptr, COINIT_MULTITHREADED)
                                                         : S_OK;
      ASSERT_EQ(entered, S_OK);
      BiosJob* job = new BiosJob();
      EXPECT_EQ(RunWmiJob(job, site), S_OK);
      EXPECT_EQ(Narrow(job->text), "The Wine Project");
      job->Release();
      // The same apartment again gives S_FALSE (the caller's COM is still there), and a thread
      // that had none may enter either.
      const DWORD again = caller == kMultithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
      EXPECT_EQ(CoInitializeEx(nullptr, again), caller == kNone ? S_OK : S_FALSE);
      CoUninitialize();
      if (caller == kOle) OleUninitialize();
      if (caller == kMultithreaded) CoUninitialize();
    }).join();
  }
}
}  // namespace
