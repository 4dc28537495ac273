// The WMI client against a scripted stand-in of COM and WMI: the HRESULTs of every failure, COM
// set-up per thread and once per process, property conversions, reference counts and heap failure.
#include "wmi/wmi_client.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/teardown.h"
#include "heap_faults.h"
#include "leak_check.h"
#include "wmi/fake_wmi.h"

namespace {
// Written out as values and compared with what the client passes to CoCreateInstance, so a wrong
// constant in the client is noticed.
const CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// What the stand-in COM answers and what it was asked.
struct FakeCom {
  HRESULT initResult = S_OK;         // CoInitializeEx on every thread...
  DWORD failingThread = 0;           // ...except this one, which gets RPC_E_CHANGED_MODE
  HRESULT securityResult = S_OK;
  HRESULT createResult = S_OK;
  bool createGivesNull = false;
  HRESULT blanketResult = S_OK;
  // Counts down to a single failure and then stays at zero, so it has to be set again for another
  // one.
  int bstrFailAt = 0;  // the n-th SysAllocString from now fails (0: none)

  std::vector<DWORD> initThreads;
  std::vector<DWORD> apartments;  // what each CoInitializeEx asked
  int uninits = 0, securityCalls = 0, creates = 0, blankets = 0, bstrs = 0, liveBstrs = 0;
  std::vector<IUnknown*> blanketed;  // every proxy given a blanket, in order
  DWORD securityAuthLevel = 0, securityImpersonation = 0;
  LONG securityServices = 0;
  bool createArgumentsRight = false;
  DWORD blanketAuthService = 0, blanketAuthz = 0, blanketAuthLevel = 0, blanketImpersonation = 0;
  FakeWmi wmi;
};
FakeCom* g_com;

HRESULT WINAPI FakeCoInitialize(LPVOID, DWORD apartment) {
  g_com->initThreads.push_back(GetCurrentThreadId());
  g_com->apartments.push_back(apartment);
  return GetCurrentThreadId() == g_com->failingThread ? RPC_E_CHANGED_MODE : g_com->initResult;
}
void WINAPI FakeCoUninitialize() { ++g_com->uninits; }
HRESULT WINAPI FakeCoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG services, SOLE_AUTHENTICATION_SERVICE*, void*,
                                        DWORD authLevel, DWORD impersonation, void*, DWORD, void*) {
  ++g_com->securityCalls;
  g_com->securityServices = services;
  g_com->securityAuthLevel = authLevel;
  g_com->securityImpersonation = impersonation;
  return g_com->securityResult;
}
HRESULT WINAPI FakeCoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* out) {
  ++g_com->creates;
  g_com->createArgumentsRight = IsEqualCLSID(classId, kWbemLocatorClass) && !outer && context == CLSCTX_INPROC_SERVER &&
                                IsEqualIID(interfaceId, kWbemLocatorInterface);
  *out = nullptr;
  if (FAILED(g_com->createResult)) return g_com->createResult;
  if (!g_com->createGivesNull) *out = NewFakeLocator(g_com->wmi);
  return g_com->createResult;
}
HRESULT WINAPI FakeCoSetProxyBlanket(IUnknown* proxy, DWORD authService, DWORD authz, OLECHAR*, DWORD authLevel,
                                     DWORD impersonation, RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  ++g_com->blankets;
  g_com->blanketed.push_back(proxy);
  g_com->blanketAuthService = authService;
  g_com->blanketAuthz = authz;
  g_com->blanketAuthLevel = authLevel;
  g_com->blanketImpersonation = impersonation;
  return g_com->blanketResult;
}
BSTR WINAPI FakeSysAllocString(const OLECHAR* text) {
  ++g_com->bstrs;
  if (g_com->bstrFailAt > 0 && --g_com->bstrFailAt == 0) return nullptr;
  ++g_com->liveBstrs;
  return SysAllocString(text);
}
void WINAPI FakeSysFreeString(BSTR text) {
  --g_com->liveBstrs;
  SysFreeString(text);
}
const CWComApi kFakeComApi = {FakeCoInitialize,      FakeCoUninitialize, FakeCoInitializeSecurity, FakeCoCreateInstance,
                              FakeCoSetProxyBlanket, FakeSysAllocString, FakeSysFreeString};

// A buffer's capacity in units, and its text.
template <size_t n>
uint32_t Units(const char16_t (&)[n]) {
  return n;
}
std::u16string Str(const char16_t* text) { return text; }

FakeProperty Text(const char16_t* name, const char16_t* text) { return {name, VT_BSTR, 0, text}; }
FakeProperty Number(const char16_t* name, VARTYPE type, int64_t number) { return {name, type, number, nullptr}; }

class WmiClientTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_com = &com;
    site.reset(new CAComSite(kFakeComApi));
  }
  void TearDown() override {
    // The site goes first, while com is still there to take its CoUninitialize call. A test's own
    // smart pointers ended with its body, so nothing may be live by now.
    site.reset();
    EXPECT_EQ(com.wmi.live, 0) << "COM objects left referenced";
    EXPECT_EQ(com.liveBstrs, 0) << "BSTRs left allocated";
    LeakCheckTest::TearDown();
  }
  smart_ptr<CAWmiServices> Connect(HRESULT* hr = nullptr) { return CAWmiServices::Connect("ROOT\\CIMV2", hr, *site); }

  // Declared before site, so it is destroyed after it.
  FakeCom com;
  std::unique_ptr<CAComSite> site;
};

TEST_F(WmiClientTest, ConnectsQueriesAndReadsWithTheDocumentedArguments) {
  com.wmi.rows = {{Text(u"ReleaseDate", u"20190523000000.000000+000")}};
  HRESULT hr = E_FAIL;
  smart_ptr<CAWmiServices> wmi = Connect(&hr);
  ASSERT_TRUE(wmi);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(wmi->RefCount(), 1) << "the caller is the only owner";
  EXPECT_TRUE(com.createArgumentsRight);
  EXPECT_EQ(com.wmi.nameSpace, u"ROOT\\CIMV2");
  EXPECT_EQ(com.securityServices, -1);
  EXPECT_EQ(com.securityAuthLevel, 6u);
  EXPECT_EQ(com.securityImpersonation, 2u);
  EXPECT_EQ(com.blanketAuthService, 10u);
  EXPECT_EQ(com.blanketAuthz, 0u);
  EXPECT_EQ(com.blanketAuthLevel, 3u);
  EXPECT_EQ(com.blanketImpersonation, 3u);

  char16_t text[64];
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BIOS", "ReleaseDate", text, Units(text)));
  EXPECT_EQ(Str(text), u"20190523000000.000000+000");
  EXPECT_EQ(com.wmi.language, u"WQL");
  EXPECT_EQ(com.wmi.query, u"SELECT * FROM Win32_BIOS");
  EXPECT_EQ(com.wmi.queryFlags, 0x30);
  EXPECT_EQ(com.wmi.connectFlags, WBEM_FLAG_CONNECT_USE_MAX_WAIT);
  EXPECT_EQ(com.wmi.nextTimeout, LONG(kWmiNextSlice)) << "a finite wait, never WBEM_INFINITE";
  EXPECT_EQ(com.wmi.nextCount, 1u);
  EXPECT_EQ(com.wmi.enumeratorRefs, 1u) << "the wrapper holds exactly one reference to the enumerator";
}

// Each row breaks one step of Connect. Failing calls pass their own HRESULT through, while a null
// result that came with success, or a missing namespace, gives E_NOINTERFACE. The two namespace
// rows must be refused before COM is initialised, which comTouched records.
TEST_F(WmiClientTest, ConnectFailuresGiveTheirHresultAndReleaseWhatWasObtained) {
  struct Case {
    const char* what;
    const char* nameSpace;
    std::function<void(FakeCom&)> setUp;
    HRESULT expected;
    bool comTouched;
  };
  const Case cases[] = {
      {"null namespace", nullptr, [](FakeCom&) {}, E_NOINTERFACE, false},
      {"empty namespace", "", [](FakeCom&) {}, E_NOINTERFACE, false},
      {"no locator class", "ROOT\\CIMV2", [](FakeCom& c) { c.createResult = REGDB_E_CLASSNOTREG; }, REGDB_E_CLASSNOTREG,
       true},
      {"null locator", "ROOT\\CIMV2", [](FakeCom& c) { c.createGivesNull = true; }, E_NOINTERFACE, true},
      {"no namespace", "ROOT\\NOPE", [](FakeCom& c) { c.wmi.connectResult = WBEM_E_INVALID_NAMESPACE; },
       HRESULT(WBEM_E_INVALID_NAMESPACE), true},
      {"null connection", "ROOT\\CIMV2", [](FakeCom& c) { c.wmi.connectGivesNull = true; }, E_NOINTERFACE, true},
      {"proxy blanket refused", "ROOT\\CIMV2", [](FakeCom& c) { c.blanketResult = E_ACCESSDENIED; }, E_ACCESSDENIED,
       true},
      {"no BSTR", "ROOT\\CIMV2", [](FakeCom& c) { c.bstrFailAt = 1; }, E_OUTOFMEMORY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCom fresh;
    com = fresh;
    // A new site for each row, because a site keeps the outcome of its COM set-up and would carry
    // it into the next row.
    site.reset(new CAComSite(kFakeComApi));
    c.setUp(com);
    // Starts as success, so the expected failure must have been written by Connect.
    HRESULT hr = S_OK;
    EXPECT_FALSE(CAWmiServices::Connect(c.nameSpace, &hr, *site));
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(com.initThreads.empty(), !c.comTouched);
    EXPECT_EQ(com.wmi.live, 0) << "interfaces obtained before the failure are released";
    EXPECT_EQ(com.liveBstrs, 0);
    // Applied again because the BSTR failure clears itself once it has struck; without this the
    // second Connect of that row would succeed.
    c.setUp(com);
    EXPECT_FALSE(CAWmiServices::Connect(c.nameSpace, nullptr, *site)) << "no result pointer is needed";
  }
}

// RPC_E_TOO_LATE means that security was already fixed for this process, so the client can go on
// with what is there.
TEST_F(WmiClientTest, SecurityAlreadySetByTheHostIsAccepted) {
  com.securityResult = RPC_E_TOO_LATE;
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(Connect(&hr));
  EXPECT_EQ(hr, S_OK);
}

TEST_F(WmiClientTest, RefusedSecurityFailsEveryConnectAndAThreadInEitherApartmentSetsItUp) {
  struct Case {
    const char* what;
    HRESULT initResult, securityResult;
    bool connects;
    int uninitsAtTeardown;
  };
  const Case cases[] = {
      {"security refused", S_OK, E_ACCESSDENIED, false, 1},
      // COM is usable there as it is; the record keeps no initialisation of its own to undo.
      {"building thread in the multithreaded apartment", RPC_E_CHANGED_MODE, S_OK, true, 0},
      {"COM already initialised on the building thread", S_FALSE, S_OK, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCom fresh;
    com = fresh;
    site.reset(new CAComSite(kFakeComApi));
    com.initResult = c.initResult;
    com.securityResult = c.securityResult;
    for (int attempt = 0; attempt < 3; ++attempt) {
      HRESULT hr = S_OK;
      EXPECT_EQ(bool(Connect(&hr)), c.connects);
      EXPECT_EQ(hr, c.connects ? S_OK : E_NOINTERFACE);
    }
    EXPECT_EQ(com.securityCalls, 1) << "the record is never rebuilt";
    EXPECT_EQ(com.initThreads.size(), 1u) << "the record initialises COM once, when it is built";
    EXPECT_EQ(com.creates, c.connects ? 3 : 0);
    com.initResult = S_OK;
    com.securityResult = S_OK;
    EXPECT_EQ(bool(Connect()), c.connects) << "the outcome stays for the life of the record";
    site.reset();
    EXPECT_EQ(com.uninits, c.uninitsAtTeardown);
  }
}

TEST_F(WmiClientTest, ComThreadIsUsableInEitherApartmentAndUndoesOnlyItsOwn) {
  struct Case {
    const char* what;
    HRESULT answer;
    bool usable, initialised;
  };
  const Case cases[] = {
      {"first initialisation", S_OK, true, true},
      {"already initialised in that apartment", S_FALSE, true, true},
      {"thread in the other apartment", RPC_E_CHANGED_MODE, true, false},
      {"COM refuses", E_OUTOFMEMORY, false, false},
  };
  for (const Case& c : cases) {
    for (DWORD apartment : {DWORD(COINIT_APARTMENTTHREADED), DWORD(COINIT_MULTITHREADED)}) {
      SCOPED_TRACE(c.what);
      FakeCom fresh;
      com = fresh;
      com.initResult = c.answer;
      {
        CAComThread thread(kFakeComApi, apartment);
        EXPECT_EQ(thread.usable, c.usable);
        EXPECT_EQ(thread.initialised, c.initialised);
        ASSERT_EQ(com.apartments.size(), 1u);
        EXPECT_EQ(com.apartments[0], apartment);
        EXPECT_EQ(com.uninits, 0);
      }
      EXPECT_EQ(com.uninits, c.initialised ? 1 : 0) << "balanced: undone exactly when it initialised";
    }
  }
  // The per-proxy kind touches no thread's COM to make its record.
  FakeCom fresh;
  com = fresh;
  site.reset(new CAComSite(kFakeComApi, kComSecurityPerProxy));
  EXPECT_TRUE(EnsureCom(*site));
  EXPECT_TRUE(com.initThreads.empty());
  site.reset();
  EXPECT_EQ(com.uninits, 0);
}

// "Built" means the first Connect, not the construction of the site: the site is always
// constructed on the test's thread, yet the second row expects one CoUninitialize from the worker.
// When another thread destroys the site the call is left out, since CoUninitialize acts on the
// calling thread.
TEST_F(WmiClientTest, ComEndsOnlyOnTheThreadThatStartedIt) {
  struct Case {
    const char* what;
    bool builtOnWorker, destroyedOnWorker;
    int uninits;
  } cases[] = {
      {"built and destroyed on one thread", false, false, 1},
      {"built and destroyed on a worker", true, true, 1},
      {"built on a worker, destroyed on another thread", true, false, 0},
      {"built here, destroyed on a worker", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCom fresh;
    com = fresh;
    site.reset(new CAComSite(kFakeComApi));
    std::thread worker([&] {
      if (c.builtOnWorker) {
        EXPECT_TRUE(Connect());
        if (c.destroyedOnWorker) site.reset();
      }
    });
    // Joined before the test's thread touches the site, so the two never use it together.
    worker.join();
    if (!c.builtOnWorker) {
      EXPECT_TRUE(Connect());
      // The test's thread is still alive here, so the worker cannot have the same thread id.
      if (c.destroyedOnWorker) std::thread([&] { site.reset(); }).join();
    }
    // Destroys the site in the rows that have not done so yet and does nothing in the others.
    // Leaving it empty also keeps a late CoUninitialize out of the next row's counters.
    site.reset();
    EXPECT_EQ(com.uninits, c.uninits);
  }
}

TEST_F(WmiClientTest, PerProxySecurityLeavesTheProcessAloneAndBlanketsEveryProxy) {
  site.reset(new CAComSite(kFakeComApi, kComSecurityPerProxy));
  com.wmi.rows = {{Text(u"SerialNumber", u"A1")}};
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  EXPECT_EQ(com.securityCalls, 0) << "CoInitializeSecurity fixes the host's security for good";
  ASSERT_EQ(com.blanketed.size(), 1u);
  EXPECT_EQ(com.blanketed[0], static_cast<IUnknown*>(wmi->services));
  char16_t text[16];
  ASSERT_TRUE(wmi->QueryFirstText("Win32_BaseBoard", "SerialNumber", text, Units(text)));
  EXPECT_EQ(Str(text), u"A1");
  ASSERT_EQ(com.blanketed.size(), 2u) << "the query's enumerator has no blanket";
  EXPECT_NE(com.blanketed[1], com.blanketed[0]);
  EXPECT_EQ(com.blanketAuthService, 10u);
  EXPECT_EQ(com.blanketAuthz, 0u);
  EXPECT_EQ(com.blanketAuthLevel, 3u);
  EXPECT_EQ(com.blanketImpersonation, 3u);

  // An enumerator that is no proxy refuses the blanket; the query goes on.
  com.blanketResult = E_NOINTERFACE;
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(wmi->ExecQuery("SELECT * FROM Win32_BaseBoard", &hr));
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(com.blanketed.size(), 3u);

  // The process-wide kind blankets the connection only: the enumerators take the process's security.
  wmi.reset();
  site.reset();
  FakeCom fresh;
  com = fresh;
  site.reset(new CAComSite(kFakeComApi, kComSecurityProcess));
  wmi = Connect();
  ASSERT_TRUE(wmi);
  EXPECT_TRUE(wmi->ExecQuery("SELECT * FROM Win32_BaseBoard"));
  EXPECT_EQ(com.securityCalls, 1);
  EXPECT_EQ(com.blanketed.size(), 1u);
}

// The language string is allocated before the query string, so failing the first or the second
// BSTR covers each in turn. Neither case reaches the server, hence the expected query count of 0.
TEST_F(WmiClientTest, ExecQueryFailuresGiveTheirHresult) {
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  struct Case {
    const char* what;
    const char* query;
    std::function<void(FakeCom&)> setUp;
    HRESULT expected;
    int queries;
  };
  const Case cases[] = {
      {"null query", nullptr, [](FakeCom&) {}, E_NOINTERFACE, 0},
      {"empty query", "", [](FakeCom&) {}, E_NOINTERFACE, 0},
      {"invalid class", "SELECT * FROM Nope", [](FakeCom& c) { c.wmi.execResult = WBEM_E_INVALID_CLASS; },
       HRESULT(WBEM_E_INVALID_CLASS), 1},
      {"null enumerator", "SELECT * FROM X", [](FakeCom& c) { c.wmi.execGivesNull = true; }, E_NOINTERFACE, 1},
      {"no BSTR for the language", "SELECT * FROM X", [](FakeCom& c) { c.bstrFailAt = 1; }, E_OUTOFMEMORY, 0},
      {"no BSTR for the query", "SELECT * FROM X", [](FakeCom& c) { c.bstrFailAt = 2; }, E_OUTOFMEMORY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one connection, so only the scripted answers are reset. Replacing com as a
    // whole would lose the count of live objects.
    com.wmi.execResult = S_OK;
    com.wmi.execGivesNull = false;
    com.bstrFailAt = 0;
    com.wmi.queries = 0;
    c.setUp(com);
    HRESULT hr = S_OK;
    EXPECT_FALSE(wmi->ExecQuery(c.query, &hr));
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(com.wmi.queries, c.queries);
    // When the query string cannot be allocated, the language string must still be freed.
    EXPECT_EQ(com.liveBstrs, 0);
    EXPECT_EQ(com.wmi.live, 2) << "only the locator and the connection";
  }
  // Built without Connect, so it has no connection, and ExecQuery must refuse instead of calling
  // through it.
  CAWmiServices unconnected(kFakeComApi);
  HRESULT hr = S_OK;
  EXPECT_FALSE(unconnected.ExecQuery("SELECT * FROM X", &hr));
  EXPECT_EQ(hr, E_NOINTERFACE);
}

TEST_F(WmiClientTest, GetTextTakesTextAndNullOnly) {
  const char16_t kLong[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  com.wmi.rows = {{Text(u"Name", u"Disk 0"), Text(u"Long", kLong), {u"Empty", VT_NULL, 0, nullptr},
                   Text(u"NullString", nullptr), Number(u"Index", VT_I4, 3), {u"Unset", VT_EMPTY, 0, nullptr},
                   Text(u"Chinese", u"A\u4E00B"), Text(u"Pair", u"AB\U0001F600C"), Text(u"Lone", u"A\xDC00\xD800")}};
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  smart_ptr<CAWmiEnumerator> stream = wmi->ExecQuery("SELECT * FROM X");
  ASSERT_TRUE(stream);
  smart_ptr<CAWmiObject> object = stream->Next();
  ASSERT_TRUE(object);
  EXPECT_FALSE(stream->Next()) << "one row only";

  struct Case {
    const char* property;
    uint32_t size;
    bool result;
    std::u16string text;  // what the buffer holds afterwards; "~~~" is its content before
  };
  const Case cases[] = {
      {"Name", 64, true, u"Disk 0"},
      {"Empty", 64, true, u""},
      {"NullString", 64, false, u"~~~"},
      {"Index", 64, false, u"~~~"},
      {"Unset", 64, false, u"~~~"},
      {"Missing", 64, false, u"~~~"},
      {"", 64, false, u"~~~"},
      {nullptr, 64, false, u"~~~"},
      {"Name", 0, false, u"~~~"},
      {"Long", 27, true, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"Long", 26, true, u"ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"Long", 5, true, u"ABCD"},
      {"Long", 1, true, u""},
      // Characters outside every narrow code page come as WMI gives them; a cut keeps pairs whole.
      {"Chinese", 64, true, u"A\u4E00B"},
      {"Pair", 64, true, u"AB\U0001F600C"},
      {"Pair", 5, true, u"AB\U0001F600"},
      {"Pair", 4, true, u"AB"},
      {"Lone", 64, true, u"A\xDC00\xD800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property ? c.property : "(null)") + " into " + std::to_string(c.size));
    char16_t buffer[64];
    std::fill(buffer, buffer + 64, u'#');
    buffer[0] = buffer[1] = buffer[2] = u'~';
    buffer[3] = 0;
    EXPECT_EQ(object->GetText(c.property, buffer, c.size), c.result);
    EXPECT_EQ(Str(buffer), c.text);
    EXPECT_LT(c.text.size(), c.size ? c.size : 64u) << "terminated inside the buffer";
  }
  EXPECT_FALSE(object->GetText("Name", nullptr, 64));
}

TEST_F(WmiClientTest, GetUIntConvertsByVariantTypeAndNeverCuts) {
  com.wmi.rows = {{Number(u"I1", VT_I1, -2), Number(u"UI1", VT_UI1, 0xFE), Number(u"I2", VT_I2, -2),
                   Number(u"UI2", VT_UI2, 0xFFFE), Number(u"I4", VT_I4, -2), Number(u"UI4", VT_UI4, 0xFFFFFFFE),
                   Number(u"I8", VT_I8, 0x123456789LL), Number(u"UI8", VT_UI8, -1), Number(u"True", VT_BOOL, -1),
                   Number(u"False", VT_BOOL, 0), Number(u"OddBool", VT_BOOL, 1), Number(u"Real", VT_R8, 2),
                   Text(u"Text", u"12"), {u"Null", VT_NULL, 0, nullptr}, Number(u"SmallI8", VT_I8, -2),
                   Number(u"SmallUI8", VT_UI8, 0xFFFFFFFF), Number(u"LowI8", VT_I8, -0x80000001LL)}};
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  smart_ptr<CAWmiObject> object = wmi->ExecQuery("SELECT * FROM X")->Next();
  ASSERT_TRUE(object);
  struct Case {
    const char* property;
    bool result;
    uint32_t value;  // 0xDEADBEEF: untouched
  };
  const Case cases[] = {
      {"I1", true, 0xFFFFFFFE},  {"UI1", true, 0xFE},       {"I2", true, 0xFFFFFFFE},      {"UI2", true, 0xFFFE},
      {"I4", true, 0xFFFFFFFE},  {"UI4", true, 0xFFFFFFFE}, {"True", true, 1},             {"False", true, 0},
      {"OddBool", true, 0},      {"Real", false, 0xDEADBEEF}, {"Text", false, 0xDEADBEEF}, {"Null", false, 0xDEADBEEF},
      {"Missing", false, 0xDEADBEEF}, {"", false, 0xDEADBEEF},
      // 64-bit values are GetUInt64's, even small ones: never the low half of a value.
      {"SmallI8", false, 0xDEADBEEF}, {"SmallUI8", false, 0xDEADBEEF}, {"I8", false, 0xDEADBEEF},
      {"UI8", false, 0xDEADBEEF},     {"LowI8", false, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(object->GetUInt(c.property, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_FALSE(object->GetUInt("I4", nullptr));
}

// Sizes and capacities beyond 4 GiB: WMI gives its uint64 and sint64 properties as decimal text,
// and an integer VARIANT may hold 64 bits too.
TEST_F(WmiClientTest, GetUInt64KeepsAllSixtyFourBits) {
  const uint64_t kUntouched = 0xDEADBEEFDEADBEEFull;
  com.wmi.rows = {{Text(u"Size", u"16008609792"), Text(u"Max", u"18446744073709551615"),
                   Text(u"Over", u"18446744073709551616"), Text(u"Negative", u"-2"),
                   Text(u"Lowest", u"-9223372036854775808"), Text(u"BelowLowest", u"-9223372036854775809"),
                   Text(u"Blank", u" 12"), Text(u"Trailing", u"12 "), Text(u"Empty", u""), Text(u"Sign", u"-"),
                   Text(u"Plus", u"+12"), Text(u"Wide", u"\xFF11\xFF12"), Text(u"NullString", nullptr),
                   Number(u"UI8", VT_UI8, 0x3B9ACA000LL), Number(u"I8", VT_I8, -2), Number(u"I4", VT_I4, -2),
                   Number(u"UI4", VT_UI4, 0xFFFFFFFE), Number(u"True", VT_BOOL, -1), Number(u"Real", VT_R8, 2),
                   {u"Null", VT_NULL, 0, nullptr}}};
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  smart_ptr<CAWmiObject> object = wmi->ExecQuery("SELECT * FROM X")->Next();
  ASSERT_TRUE(object);
  struct Case {
    const char* property;
    bool result;
    uint64_t value;
  };
  const Case cases[] = {
      {"Size", true, 16008609792ull},
      {"Max", true, ~0ull},
      {"Over", false, kUntouched},
      {"Negative", true, ~0ull - 1},
      {"Lowest", true, 1ull << 63},
      {"BelowLowest", false, kUntouched},
      {"Blank", false, kUntouched},
      {"Trailing", false, kUntouched},
      {"Empty", false, kUntouched},
      {"Sign", false, kUntouched},
      {"Plus", false, kUntouched},
      {"Wide", false, kUntouched},
      {"NullString", false, kUntouched},
      {"UI8", true, 0x3B9ACA000ull},
      {"I8", true, ~0ull - 1},
      {"I4", true, ~0ull - 1},
      {"UI4", true, 0xFFFFFFFEull},
      {"True", true, 1},
      {"Real", false, kUntouched},
      {"Null", false, kUntouched},
      {"Missing", false, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    uint64_t value = kUntouched;
    EXPECT_EQ(object->GetUInt64(c.property, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_FALSE(object->GetUInt64("Size", nullptr));
  uint32_t low = 0xDEADBEEF;
  EXPECT_FALSE(object->GetUInt("Size", &low)) << "GetUInt reads no text";
}

TEST_F(WmiClientTest, QueryFirstTextTakesTheFirstInstanceThatHasTheText) {
  struct Case {
    const char* what;
    std::vector<FakeRow> rows;
    HRESULT nextFailure;
    bool result;
    const char16_t* text;
  };
  const Case cases[] = {
      {"third row", {{Number(u"Serial", VT_I4, 1)}, {}, {Text(u"Serial", u"S3")}, {Text(u"Serial", u"S4")}}, S_OK,
       true, u"S3"},
      {"a null value stops the search", {{{u"Serial", VT_NULL, 0, nullptr}}, {Text(u"Serial", u"S2")}}, S_OK, true,
       u""},
      {"no instances", {}, S_OK, false, u""},
      {"no instance has it", {{Number(u"Serial", VT_I4, 1)}, {}}, S_OK, false, u""},
      {"the stream fails", {{Text(u"Serial", u"S1")}}, HRESULT(WBEM_E_FAILED), false, u""},
  };
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com.wmi.rows = c.rows;
    com.wmi.nextFailure = c.nextFailure;
    char16_t buffer[16] = u"before";
    EXPECT_EQ(wmi->QueryFirstText("Win32_BaseBoard", "Serial", buffer, Units(buffer)), c.result);
    EXPECT_EQ(Str(buffer), c.text);
    EXPECT_EQ(com.wmi.live, 2) << "every object and the enumerator were released";
  }
}

TEST_F(WmiClientTest, QueryFirstTextRefusesBadArgumentsWithoutQuerying) {
  com.wmi.rows = {{Text(u"P", u"x")}};
  smart_ptr<CAWmiServices> wmi = Connect();
  ASSERT_TRUE(wmi);
  const std::string tooLong(250, 'C');
  struct Case {
    const char* className;
    const char* property;
    uint32_t size;
    const char16_t* text;
  };
  const Case cases[] = {
      {nullptr, "P", 8, u"before"}, {"", "P", 8, u"before"},  {"C", nullptr, 8, u"before"},
      {"C", "", 8, u"before"},      {"C", "P", 0, u"before"}, {tooLong.c_str(), "P", 8, u""},
  };
  for (const Case& c : cases) {
    char16_t buffer[8] = u"before";
    EXPECT_FALSE(wmi->QueryFirstText(c.className, c.property, buffer, c.size));
    EXPECT_EQ(Str(buffer), c.text);
  }
  EXPECT_FALSE(wmi->QueryFirstText("C", "P", nullptr, 8));
  EXPECT_EQ(com.wmi.queries, 0) << "a cut class name would query another class";
}

TEST_F(WmiClientTest, ResultsKeepTheirConnectionAlive) {
  com.wmi.rows = {{Text(u"P", u"one")}, {Text(u"P", u"two")}};
  smart_ptr<CAWmiEnumerator> stream;
  {
    smart_ptr<CAWmiServices> wmi = Connect();
    ASSERT_TRUE(wmi);
    stream = wmi->ExecQuery("SELECT * FROM X");
    ASSERT_TRUE(stream);
    EXPECT_EQ(wmi->RefCount(), 2);
  }
  smart_ptr<CAWmiObject> first = stream->Next();
  stream.reset();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->owner->RefCount(), 1) << "the object alone holds the connection now";
  EXPECT_EQ(com.wmi.live, 3) << "locator, connection and the object";
  char16_t text[8];
  EXPECT_TRUE(first->GetText("P", text, Units(text)));
  EXPECT_EQ(Str(text), u"one");
  first.reset();
  EXPECT_EQ(com.wmi.live, 0);
}

// Every heap and every BSTR allocation of a connection and a query failing in turn: each gives an
// empty result or an empty text with E_OUTOFMEMORY (no exception), and nothing is left behind.
TEST_F(WmiClientTest, AllocationFailuresAreResultsAndLoseNothing) {
  com.wmi.rows = {{Text(u"UUID", u"4C4C4544-0000")}};
  ASSERT_TRUE(Connect()) << "COM set up before the faults";
  for (int bstr = 1; bstr <= 3; ++bstr) {
    SCOPED_TRACE("BSTR " + std::to_string(bstr));
    com.bstrFailAt = bstr;
    HRESULT hr = S_OK;
    smart_ptr<CAWmiServices> wmi = Connect(&hr);
    char16_t text[32] = u"before";
    if (bstr == 1) {
      EXPECT_FALSE(wmi);
      EXPECT_EQ(hr, E_OUTOFMEMORY);
    } else {
      ASSERT_TRUE(wmi);
      EXPECT_FALSE(wmi->QueryFirstText("Win32_ComputerSystemProduct", "UUID", text, Units(text)));
      EXPECT_EQ(Str(text), u"");
    }
    EXPECT_EQ(com.liveBstrs, 0);
  }
  com.bstrFailAt = 0;
  ForEachHeapFault([&](HeapFault& fault) {
    const int32_t before = MemLiveBlocks();
    fault.Arm();
    HRESULT hr = S_OK;
    char16_t text[32] = u"before";
    bool found = false;
    {
      smart_ptr<CAWmiServices> wmi = Connect(&hr);
      if (wmi) found = wmi->QueryFirstText("Win32_ComputerSystemProduct", "UUID", text, Units(text));
      else EXPECT_EQ(hr, E_OUTOFMEMORY);
    }
    const bool hit = fault.Disarm();
    EXPECT_EQ(MemLiveBlocks(), before);
    EXPECT_EQ(com.wmi.live, 0);
    if (!hit) {
      EXPECT_TRUE(found);
      EXPECT_EQ(Str(text), u"4C4C4544-0000");
      return;
    }
    if (found) EXPECT_EQ(Str(text), u"4C4C4544-0000");
    else EXPECT_TRUE(Str(text) == u"before" || text[0] == 0);
  });
}

TEST_F(WmiClientTest, NextWaitsInSlicesAndAStreamThatEndsShortIsAFailure) {
  struct Case {
    const char* what;
    int timeoutsBeforeEachRow;
    HRESULT nextFailure;
    std::vector<FakeRow> rows;
    bool found;
    HRESULT result;
  };
  const FakeRow serial = {Text(u"SerialNumber", u"A1")};
  const Case cases[] = {
      {"answers at once", 0, S_OK, {serial}, true, S_OK},
      {"a slow provider: three waits run out before each answer", 3, S_OK, {{}, serial}, true, S_OK},
      {"the whole answer has no such text", 2, S_OK, {{}}, false, S_FALSE},
      {"no instance at all", 0, S_OK, {}, false, S_FALSE},
      {"the stream breaks", 0, HRESULT(WBEM_E_TRANSPORT_FAILURE), {serial}, false, HRESULT(WBEM_E_TRANSPORT_FAILURE)},
      {"a provider that never answers: the deadline ends the stream", -1, S_OK, {serial}, false,
       HRESULT(WBEM_E_TIMED_OUT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com.wmi.rows = c.rows;
    com.wmi.timeoutsBeforeEachRow = c.timeoutsBeforeEachRow;
    com.wmi.nextFailure = c.nextFailure;
    com.wmi.nexts = 0;
    smart_ptr<CAWmiServices> wmi = Connect();
    ASSERT_TRUE(wmi);
    wmi->deadline = CAWmiDeadline::After(100);
    char16_t text[16] = u"before";
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(wmi->QueryFirstText("Win32_BaseBoard", "SerialNumber", text, Units(text), &hr), c.found);
    EXPECT_EQ(hr, c.result);
    EXPECT_EQ(Str(text), c.found ? u"A1" : u"");
    if (c.timeoutsBeforeEachRow > 0) {
      EXPECT_EQ(com.wmi.nexts, (c.timeoutsBeforeEachRow + 1) * int(c.rows.size() + (c.found ? 0 : 1)));
    }
    EXPECT_EQ(com.wmi.nextTimeout > 0 && com.wmi.nextTimeout <= LONG(kWmiNextSlice), true) << com.wmi.nextTimeout;
  }
}

// A job that does what the test asks on its worker thread, and says when it is gone.
struct TestJob : CAWmiJob {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // set: the work ends
  DWORD sleep = 0;
  HRESULT answer = S_OK;
  DWORD thread = 0;
  volatile LONG* gone = nullptr;
  bool gotDeadline = false;

  ~TestJob() override {
    CloseHandle(release);
    if (gone) InterlockedExchange(gone, 1);
  }
  HRESULT Run(const CWComApi&, CAComSecurity, const CAWmiDeadline& deadline) override {
    thread = GetCurrentThreadId();
    gotDeadline = deadline.Remaining() > 0 && deadline.Remaining() != 0xFFFFFFFFu;
    if (sleep) Sleep(sleep);
    else WaitForSingleObject(release, INFINITE);
    return answer;
  }
};

bool WaitGone(volatile LONG& gone) {
  for (int i = 0; i < 500 && !gone; ++i) Sleep(10);
  return gone != 0;
}

TEST_F(WmiClientTest, JobsRunOnAThreadOfTheirOwnAndAreAbandonedAtTheirBound) {
  struct Case {
    const char* what;
    DWORD sleep;  // 0: until released
    uint32_t bound, budget;
    HRESULT result;
  };
  const Case cases[] = {
      // A slow but working WMI is answered, never cut short.
      {"answers after two seconds", 2000, kWmiJobBound, 0, S_OK},
      {"never answers: abandoned at its bound", 0, 150, 0, HRESULT(WBEM_E_TIMED_OUT)},
      {"never answers: abandoned when the call's budget runs out", 0, kWmiJobBound, 150, HRESULT(WBEM_E_TIMED_OUT)},
      {"the budget already spent: no thread is started", 0, kWmiJobBound, 1, HRESULT(WBEM_E_TIMED_OUT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCom fresh;
    com = fresh;
    site.reset(new CAComSite(kFakeComApi, kComSecurityPerProxy));
    volatile LONG gone = 0;
    TestJob* job = new TestJob();
    ASSERT_NE(job, nullptr);
    job->sleep = c.sleep;
    job->answer = S_OK;
    job->gone = &gone;
    if (c.budget) BeginWmiCallBudget(c.budget);
    if (c.budget == 1) Sleep(20);
    const DWORD start = GetTickCount();
    EXPECT_EQ(RunWmiJob(job, *site, c.bound), c.result);
    const DWORD waited = GetTickCount() - start;
    EndWmiCallBudget();
    if (c.result == S_OK) {
      EXPECT_NE(job->thread, 0u);
      EXPECT_NE(job->thread, GetCurrentThreadId());
      EXPECT_TRUE(job->gotDeadline);
      ASSERT_EQ(com.apartments.size(), 1u);
      EXPECT_EQ(com.apartments[0], DWORD(COINIT_MULTITHREADED)) << "the worker's own apartment";
      EXPECT_NE(com.initThreads[0], GetCurrentThreadId()) << "the caller's thread keeps its COM as it was";
      EXPECT_EQ(com.uninits, 1) << "the worker undid its COM";
    } else {
      EXPECT_LT(waited, 5000u) << "the caller was held";
    }
    HANDLE release = job->release;
    SetEvent(release);  // the abandoned worker ends, and with it the job
    job->Release();
    EXPECT_TRUE(WaitGone(gone)) << "the job outlived its worker";
  }
  // A WMI that stays hung gets one worker, not one per call: while the abandoned job is still
  // running, a call fails at once without a thread of its own, and once that job has ended the
  // next call asks WMI again.
  {
    FakeCom fresh;
    com = fresh;
    site.reset(new CAComSite(kFakeComApi, kComSecurityPerProxy));
    volatile LONG hungGone = 0;
    TestJob* hung = new TestJob();
    hung->gone = &hungGone;
    EXPECT_EQ(RunWmiJob(hung, *site, 150), HRESULT(WBEM_E_TIMED_OUT));
    const HANDLE release = hung->release;
    hung->Release();
    const struct After {
      const char* what;
      bool hungEnded;
      HRESULT result;
    } afters[] = {
        {"while the job is hung: at once, no worker", false, HRESULT(WBEM_E_TIMED_OUT)},
        {"again, while it is still hung", false, HRESULT(WBEM_E_TIMED_OUT)},
        {"once it has ended: asked again", true, S_OK},
    };
    for (const After& a : afters) {
      SCOPED_TRACE(a.what);
      if (a.hungEnded) {
        SetEvent(release);
        ASSERT_TRUE(WaitGone(hungGone));
      }
      volatile LONG gone = 0;
      TestJob* job = new TestJob();
      job->sleep = 1;
      job->gone = &gone;
      const DWORD start = GetTickCount();
      EXPECT_EQ(RunWmiJob(job, *site, 2000), a.result);
      EXPECT_LT(GetTickCount() - start, 1000u) << "the caller waited for a worker";
      EXPECT_EQ(job->thread != 0, a.result == S_OK) << "a worker was started";
      job->Release();
      EXPECT_TRUE(WaitGone(gone));
    }
  }
  // Security that is not ready starts nothing.
  FakeCom fresh;
  com = fresh;
  com.securityResult = E_ACCESSDENIED;
  site.reset(new CAComSite(kFakeComApi, kComSecurityProcess));
  volatile LONG gone = 0;
  TestJob* job = new TestJob();
  job->gone = &gone;
  EXPECT_EQ(RunWmiJob(job, *site), E_NOINTERFACE);
  EXPECT_EQ(job->thread, 0u);
  job->Release();
  EXPECT_TRUE(gone);
}
}  // namespace

// The process's COM site and the security set for it, across the teardown: setting the security
// never builds the site (nothing registers for the teardown), a site built takes the latest
// setting, a built site whose record is not made yet takes a later one, and after the teardown
// the next build takes what was set meanwhile.
TEST(ProcessComSiteSecurity, SettingItNeverBuildsTheSiteAndTheNextBuildTakesTheLatest) {
  enum Step { kSetPerProxy, kSetProcess, kBuild, kTearDown };
  const struct {
    Step step;
    bool built;                // the site exists after the step
    CAComSecurity security;    // kBuild: the site's security
  } script[] = {
      {kTearDown, false, kComSecurityProcess},   {kSetPerProxy, false, kComSecurityProcess},
      {kSetProcess, false, kComSecurityProcess}, {kSetPerProxy, false, kComSecurityProcess},
      {kBuild, true, kComSecurityPerProxy},      {kSetProcess, true, kComSecurityProcess},
      {kBuild, true, kComSecurityProcess},       {kTearDown, false, kComSecurityProcess},
      {kSetPerProxy, false, kComSecurityProcess}, {kTearDown, false, kComSecurityProcess},
      {kSetPerProxy, false, kComSecurityProcess}, {kBuild, true, kComSecurityPerProxy},
      {kTearDown, false, kComSecurityProcess},   {kSetProcess, false, kComSecurityProcess},
      {kBuild, true, kComSecurityProcess},       {kTearDown, false, kComSecurityProcess},
  };
  for (size_t i = 0; i < sizeof(script) / sizeof(script[0]); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const auto& s = script[i];
    switch (s.step) {
      case kSetPerProxy: SetProcessComSecurity(kComSecurityPerProxy); break;
      case kSetProcess: SetProcessComSecurity(kComSecurityProcess); break;
      case kBuild: EXPECT_EQ(ProcessComSite().security, s.security); break;
      case kTearDown: TearDownProcessObjects(); break;
    }
    EXPECT_EQ(ProcessTeardownCount() != 0, s.built);
    if (s.step == kSetProcess || s.step == kSetPerProxy) {
      EXPECT_EQ(ProcessComSecurity(), s.step == kSetProcess ? kComSecurityProcess : kComSecurityPerProxy);
      if (s.built) {
        EXPECT_EQ(ProcessComSite().security, ProcessComSecurity());
      }
    }
  }
  SetProcessComSecurity(kComSecurityProcess);
}
