// The WMI client on the system's COM.
#include "wmi/wmi_client.h"

#include <string.h>

#include <new>

#include "base/dll.h"
#include "base/first_use.h"
#include "base/fmt.h"
#include "base/platform.h"
#include "base/str.h"
#include "base/teardown.h"

namespace {
// WbemLocator and IWbemLocator.
const CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

const char16_t kQueryLanguage[] = u"WQL";
const char kSelectAllFormat[] = "SELECT * FROM %s";
const int32_t kQuerySize = 256;
const LONG kWbemFlagsForwardOnlyImmediate = WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY;

// ole32 and oleaut32 are bound at the first use of COM rather than when the plug-in loads: no other
// operation needs them. Once bound they stay loaded, as imports would: a WMI worker abandoned past
// its bound may still be inside them when the library is torn down. Where a DLL or one of its calls
// is missing, the calls answer as failed ones.
class CWOle32Api : public CADllApi {
 public:
  decltype(CWComApi::CoInitializeEx) CoInitializeEx = nullptr;
  decltype(CWComApi::CoUninitialize) CoUninitialize = nullptr;
  decltype(CWComApi::CoInitializeSecurity) CoInitializeSecurity = nullptr;
  decltype(CWComApi::CoCreateInstance) CoCreateInstance = nullptr;
  decltype(CWComApi::CoSetProxyBlanket) CoSetProxyBlanket = nullptr;

  CWOle32Api() : CADllApi("ole32.dll") {
    if (!Bind(CoInitializeEx, "CoInitializeEx") || !Bind(CoUninitialize, "CoUninitialize") ||
        !Bind(CoInitializeSecurity, "CoInitializeSecurity") || !Bind(CoCreateInstance, "CoCreateInstance") ||
        !Bind(CoSetProxyBlanket, "CoSetProxyBlanket"))
      return;
    available = 1;
  }
};

class CWOleAutomationApi : public CADllApi {
 public:
  decltype(CWComApi::SysAllocString) SysAllocString = nullptr;
  decltype(CWComApi::SysFreeString) SysFreeString = nullptr;
  HRESULT(WINAPI* VariantClear)(VARIANTARG* value) = nullptr;

  CWOleAutomationApi() : CADllApi("oleaut32.dll") {
    if (!Bind(SysAllocString, "SysAllocString") || !Bind(SysFreeString, "SysFreeString") ||
        !Bind(VariantClear, "VariantClear"))
      return;
    available = 1;
  }
};

HRESULT WINAPI NoCoInitializeEx(LPVOID, DWORD) { return E_NOTIMPL; }
void WINAPI NoCoUninitialize() {}
HRESULT WINAPI NoCoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD, DWORD,
                                      void*, DWORD, void*) {
  return E_NOTIMPL;
}
HRESULT WINAPI NoCoCreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT WINAPI NoCoSetProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE, DWORD) {
  return E_NOTIMPL;
}
BSTR WINAPI NoSysAllocString(const OLECHAR*) { return nullptr; }
void WINAPI NoSysFreeString(BSTR) {}

// VT_EMPTY, as VariantInit makes it, without a call into oleaut32.
void InitVariant(VARIANT* value) { memset(value, 0, sizeof(*value)); }

// The one table T, built by the first call (on the caller's thread, before any worker starts:
// base/first_use.h) and never torn down.
template <typename T>
const T& LastingTable() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* table = nullptr;
  SETUPKIT_FIRST_USE(__PRETTY_FUNCTION__);
  if (!table) {
    SETUPKIT_FIRST_USE_BUILD();
    table = new (storage) T();
  }
  return *table;
}

// A property's value freed: nothing was allocated into it when oleaut32 is missing.
void ClearVariant(VARIANT* value) {
  const CWOleAutomationApi& automation = LastingTable<CWOleAutomationApi>();
  if (automation.available) automation.VariantClear(value);
}

// A BSTR copy of a narrow text, freed on destruction; null when the conversion or the BSTR could
// not be allocated.
class CABstr {
 public:
  CABstr(const char* text, const CWComApi& api) : api_(api) {
    CATmpStrW wide(text, -1, kCodecAnsi);
    if (wide.text) bstr = api_.SysAllocString(reinterpret_cast<const OLECHAR*>(wide.text));
  }
  CABstr(const char16_t* text, const CWComApi& api) : api_(api) {
    bstr = api_.SysAllocString(reinterpret_cast<const OLECHAR*>(text));
  }
  ~CABstr() {
    if (bstr) api_.SysFreeString(bstr);
  }
  CABstr(const CABstr&) = delete;
  CABstr& operator=(const CABstr&) = delete;

  BSTR bstr = nullptr;

 private:
  const CWComApi& api_;
};

// The blanket of every proxy the client sets one on.
HRESULT SetBlanket(const CWComApi& api, IUnknown* proxy) {
  return api.CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}

// Stores a new object (count 1) into an owning pointer and drops the creator's reference.
template <class T>
smart_ptr<T> Adopt(T* made) {
  smart_ptr<T> held(made);
  if (made) made->Release();
  return held;
}
}  // namespace

const CWComApi& Win32ComApi() {
  static CWComApi api;
  static bool bound = false;
  SETUPKIT_FIRST_USE("the COM table");
  if (bound) return api;
  SETUPKIT_FIRST_USE_BUILD();
  const CWOle32Api& ole = LastingTable<CWOle32Api>();
  const CWOleAutomationApi& automation = LastingTable<CWOleAutomationApi>();
  if (ole.available) {
    api.CoInitializeEx = ole.CoInitializeEx;
    api.CoUninitialize = ole.CoUninitialize;
    api.CoInitializeSecurity = ole.CoInitializeSecurity;
    api.CoCreateInstance = ole.CoCreateInstance;
    api.CoSetProxyBlanket = ole.CoSetProxyBlanket;
  } else {
    api.CoInitializeEx = NoCoInitializeEx;
    api.CoUninitialize = NoCoUninitialize;
    api.CoInitializeSecurity = NoCoInitializeSecurity;
    api.CoCreateInstance = NoCoCreateInstance;
    api.CoSetProxyBlanket = NoCoSetProxyBlanket;
  }
  api.SysAllocString = automation.available ? automation.SysAllocString : NoSysAllocString;
  api.SysFreeString = automation.available ? automation.SysFreeString : NoSysFreeString;
  bound = true;
  return api;
}

// ---- COM readiness ----

CAComThread::CAComThread(const CWComApi& api, DWORD apartment) : api_(api) {
  const HRESULT hr = api_.CoInitializeEx(nullptr, apartment);
  initialised = hr == S_OK || hr == S_FALSE;
  usable = initialised || hr == RPC_E_CHANGED_MODE;
}

CAComThread::~CAComThread() {
  if (initialised) api_.CoUninitialize();
}

CAComInit::~CAComInit() {
  // Another thread's COM is not ours to end; it ends with that thread or the process.
  if (startedHere && GetCurrentThreadId() == startThread) api_.CoUninitialize();
}

void CAComInit::Start() {
  if (security == kComSecurityPerProxy) {
    securityReady = 1;
    return;
  }
  // CoInitializeSecurity needs COM on the thread, and its setting lasts only while COM stays
  // initialised somewhere in the process: the record keeps its initialisation until teardown.
  const HRESULT init = api_.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (init == S_OK || init == S_FALSE) {
    startedHere = 1;
    startThread = GetCurrentThreadId();
  } else if (init != RPC_E_CHANGED_MODE) {
    return;
  }
  const HRESULT result = api_.CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
  securityReady = result == S_OK || result == RPC_E_TOO_LATE;
}

CAComSite::~CAComSite() {
  if (record) record->~CAComInit();
}

namespace {
CAComSecurity g_processSecurity = kComSecurityProcess;
bool g_processSiteBuilt = false;
struct CAProcessComSite : CAComSite {
  CAProcessComSite() : CAComSite(Win32ComApi(), g_processSecurity) { g_processSiteBuilt = true; }
  ~CAProcessComSite() { g_processSiteBuilt = false; }
};
}  // namespace

CAComSite& ProcessComSite() { return ProcessObject<CAProcessComSite>(); }

void SetProcessComSecurity(CAComSecurity security) {
  g_processSecurity = security;
  // A site not built yet takes it when it is: setting it must not build the site, which binds ole32
  // and oleaut32 (the plug-in sets it on every load, most of which never use COM).
  if (!g_processSiteBuilt) return;
  CAComSite& site = ProcessComSite();
  CASpinLockGuard guard(site.lock);
  // A record already built keeps what it set up.
  if (!site.record) site.security = security;
}

CAComSecurity ProcessComSecurity() { return g_processSecurity; }

bool EnsureCom(CAComSite& site) {
  CASpinLockGuard guard(site.lock);
  if (!site.record) {
    site.record = new (site.storage_) CAComInit(*site.api, site.security);
    site.record->Start();
  }
  return site.record->securityReady;
}

// ---- Bounds and jobs ----

CAWmiDeadline CAWmiDeadline::After(uint32_t milliseconds) {
  CAWmiDeadline deadline;
  deadline.start = GetTickCount();
  deadline.span = milliseconds;
  return deadline;
}

uint32_t CAWmiDeadline::Remaining() const {
  if (span == 0xFFFFFFFFu) return span;
  const uint32_t elapsed = GetTickCount() - start;
  return elapsed < span ? span - elapsed : 0;
}

CAWmiDeadline CAWmiDeadline::Earlier(const CAWmiDeadline& other) const {
  return other.Remaining() < Remaining() ? other : *this;
}

namespace {
CAWmiDeadline g_callBudget;  // never ends while no operation set one
volatile uint32_t g_abandonedJobs = 0;  // jobs abandoned by their callers whose workers still run
}  // namespace

void BeginWmiCallBudget(uint32_t milliseconds) { g_callBudget = CAWmiDeadline::After(milliseconds); }
void EndWmiCallBudget() { g_callBudget = CAWmiDeadline(); }

CAWmiOutcome WmiOutcomeOf(HRESULT result) {
  if (SUCCEEDED(result)) return kWmiAnswered;
  return result == HRESULT(WBEM_E_TIMED_OUT) ? kWmiTimedOut : kWmiUnavailable;
}

void CAWmiJob::Release() {
  uint32_t old;
  do {
    old = refs_;
  } while (PlatformInterlockedCompareExchange(&refs_, old - 1, old) != old);
  if (old == 1) delete this;
}

DWORD WINAPI CAWmiJob::ThreadMain(void* parameter) {
  CAWmiJob* job = static_cast<CAWmiJob*>(parameter);
  HMODULE module = static_cast<HMODULE>(job->module_);
  {
    // The thread is the library's own: the multithreaded apartment, which needs no message loop.
    CAComThread com(*job->api_, COINIT_MULTITHREADED);
    job->outcome_ = com.usable ? job->Run(*job->api_, job->security_, job->deadline_) : E_NOINTERFACE;
  }
  // A job its caller gave up on no longer holds the others back.
  if (PlatformInterlockedCompareExchange(&job->state_, 1, 0) == 2)
    __atomic_sub_fetch(&g_abandonedJobs, 1, __ATOMIC_SEQ_CST);
  job->Release();
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

HRESULT RunWmiJob(CAWmiJob* job, CAComSite& site, uint32_t bound) {
  if (!job) return E_INVALIDARG;
  if (!EnsureCom(site)) return E_NOINTERFACE;
  const CAWmiDeadline deadline = CAWmiDeadline::After(bound).Earlier(g_callBudget);
  const uint32_t wait = deadline.Remaining();
  if (wait == 0 || __atomic_load_n(&g_abandonedJobs, __ATOMIC_SEQ_CST) != 0) return HRESULT(WBEM_E_TIMED_OUT);
  job->api_ = site.api;
  job->security_ = site.security;
  job->deadline_ = deadline;
  // Inside a DLL, the worker holds the DLL loaded: an abandoned worker may outlive the host's
  // FreeLibrary of it, and must come back to code that is still there.
  HMODULE module = nullptr;
  if (!PlatformLibraryInProgramImage() &&
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunWmiJob), &module))
    return E_OUTOFMEMORY;
  job->module_ = module;
  PlatformInterlockedCompareExchange(&job->refs_, 2, 1);  // the worker's reference
  HANDLE thread = CreateThread(nullptr, 0, CAWmiJob::ThreadMain, job, 0, nullptr);
  if (!thread) {
    job->refs_ = 1;
    if (module) FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  // The thread's end, not only its result: a worker that gave its answer has also let go of the
  // module when the caller returns, so the host's FreeLibrary after the call unloads it.
  const DWORD waited = WaitForSingleObject(thread, wait);
  CloseHandle(thread);
  if (waited == WAIT_OBJECT_0) return job->outcome_;
  // Counted before the job is marked, so that its worker, should it end now, counts it off after.
  __atomic_add_fetch(&g_abandonedJobs, 1, __ATOMIC_SEQ_CST);
  if (PlatformInterlockedCompareExchange(&job->state_, 2, 0) == 1) {
    // The work finished just as the wait ran out: its answer stands.
    __atomic_sub_fetch(&g_abandonedJobs, 1, __ATOMIC_SEQ_CST);
    return job->outcome_;
  }
  return HRESULT(WBEM_E_TIMED_OUT);
}

// ---- Connection ----

CAWmiServices::~CAWmiServices() {
  if (services) services->Release();
  if (locator) locator->Release();
}

smart_ptr<CAWmiServices> CAWmiServices::Connect(const char* nameSpace, HRESULT* result) {
  return Connect(nameSpace, result, ProcessComSite());
}

smart_ptr<CAWmiServices> CAWmiServices::Connect(const char* nameSpace, HRESULT* result, CAComSite& site) {
  if (nameSpace && *nameSpace && EnsureCom(site)) return Connect(nameSpace, result, *site.api, site.security);
  if (result) *result = E_NOINTERFACE;
  return smart_ptr<CAWmiServices>();
}

smart_ptr<CAWmiServices> CAWmiServices::Connect(const char* nameSpace, HRESULT* result, const CWComApi& api,
                                                CAComSecurity security, const CAWmiDeadline& deadline) {
  smart_ptr<CAWmiServices> connection;
  HRESULT hr = S_OK;
  if (!nameSpace || !*nameSpace) {
    hr = E_NOINTERFACE;
  } else {
    connection = Adopt(new CAWmiServices(api, security));
    if (!connection) hr = E_OUTOFMEMORY;
  }
  CAWmiServices* made = connection.get();
  if (made) made->deadline = deadline;
  if (made) {
    hr = api.CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                              reinterpret_cast<LPVOID*>(&made->locator));
    if (SUCCEEDED(hr) && !made->locator) hr = E_NOINTERFACE;
  }
  if (made && SUCCEEDED(hr)) {
    CABstr name(nameSpace, api);
    hr = name.bstr ? made->locator->ConnectServer(name.bstr, nullptr, nullptr, nullptr,
                                                  WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr, &made->services)
                   : E_OUTOFMEMORY;
  }
  if (made && SUCCEEDED(hr)) {
    hr = made->services ? SetBlanket(api, made->services) : E_NOINTERFACE;
  }
  if (FAILED(hr)) connection.reset();
  if (result) *result = hr;
  return connection;
}

smart_ptr<CAWmiEnumerator> CAWmiServices::ExecQuery(const char* query, HRESULT* result) {
  smart_ptr<CAWmiEnumerator> stream;
  HRESULT hr = E_NOINTERFACE;
  if (services && query && *query) {
    CABstr language(kQueryLanguage, *api);
    CABstr text(query, *api);
    IEnumWbemClassObject* enumerator = nullptr;
    hr = language.bstr && text.bstr
             ? services->ExecQuery(language.bstr, text.bstr, kWbemFlagsForwardOnlyImmediate, nullptr, &enumerator)
             : E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && !enumerator) hr = E_NOINTERFACE;
    // Without process-wide security the enumerator's proxy gets the connection's blanket. Its
    // refusal is no failure: an enumerator that is no proxy (an in-process provider) has none to set.
    if (SUCCEEDED(hr) && security == kComSecurityPerProxy) SetBlanket(*api, enumerator);
    if (SUCCEEDED(hr)) {
      stream = Adopt(new CAWmiEnumerator(this, enumerator));
      if (!stream) hr = E_OUTOFMEMORY;
    }
    if (stream) stream->deadline = CAWmiDeadline::After(kWmiQueryBound).Earlier(deadline);
    if (enumerator) enumerator->Release();  // the wrapper holds its own reference
  }
  if (result) *result = hr;
  return stream;
}

bool CAWmiServices::QueryFirstText(const char* className, const char* property, char16_t* buffer, uint32_t size,
                                   HRESULT* result) {
  HRESULT hr = E_INVALIDARG;
  if (result) *result = hr;
  if (!className || !*className || !property || !*property || !buffer || size == 0) return false;
  buffer[0] = 0;
  char query[kQuerySize];
  // A class name that does not fit would query another class.
  const int32_t length = FormatPrintfA(query, kQuerySize, kSelectAllFormat, className);
  if (length < 0 || length >= kQuerySize) return false;
  smart_ptr<CAWmiEnumerator> stream = ExecQuery(query, &hr);
  if (stream) {
    for (smart_ptr<CAWmiObject> object = stream->Next(&hr); object; object = stream->Next(&hr)) {
      if (object->GetText(property, buffer, size)) {
        if (result) *result = S_OK;
        return true;
      }
    }
  }
  if (result) *result = hr;
  buffer[0] = 0;
  return false;
}

// ---- Results ----

CAWmiEnumerator::CAWmiEnumerator(CAWmiServices* owner, IEnumWbemClassObject* enumerator) : enumerator(enumerator) {
  this->owner = owner;
  if (enumerator) enumerator->AddRef();
}

CAWmiEnumerator::~CAWmiEnumerator() {
  if (enumerator) enumerator->Release();
  owner.reset();
}

smart_ptr<CAWmiObject> CAWmiEnumerator::Next(HRESULT* result) {
  HRESULT hr = E_NOINTERFACE;
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  for (; enumerator;) {
    // A slice at a time, so that the deadline holds whatever timeout the provider honours.
    const uint32_t left = deadline.Remaining();
    if (left == 0) {
      hr = HRESULT(WBEM_E_TIMED_OUT);
      break;
    }
    returned = 0;
    hr = enumerator->Next(static_cast<LONG>(left < kWmiNextSlice ? left : kWmiNextSlice), 1, &object, &returned);
    if (hr != WBEM_S_TIMEDOUT || returned != 0 || object) break;
  }
  smart_ptr<CAWmiObject> next;
  if (SUCCEEDED(hr) && hr != WBEM_S_TIMEDOUT && returned == 1 && object) {
    next = Adopt(new CAWmiObject(owner, object));
    if (!next) object->Release();
    hr = next ? S_OK : E_OUTOFMEMORY;
  } else {
    if (object) object->Release();
    // The end of the stream (WBEM_S_FALSE with nothing returned) is no failure.
    if (SUCCEEDED(hr) && hr != WBEM_S_TIMEDOUT) hr = S_FALSE;
    if (hr == WBEM_S_TIMEDOUT) hr = HRESULT(WBEM_E_TIMED_OUT);
  }
  if (result) *result = hr;
  return next;
}

CAWmiObject::CAWmiObject(const smart_ptr<CAWmiServices>& owner, IWbemClassObject* object)
    : owner(owner), object(object) {}

CAWmiObject::~CAWmiObject() {
  if (object) object->Release();
  owner.reset();
}

namespace {
// The property into value, which the caller has initialised empty; false when the name cannot be converted or Get fails.
bool GetProperty(IWbemClassObject* object, const char* property, VARIANT* value) {
  if (!object || !property || !*property) return false;
  CATmpStrW name(property, -1, kCodecAnsi);
  if (!name.text) return false;
  return SUCCEEDED(object->Get(reinterpret_cast<LPCWSTR>(name.text), 0, value, nullptr, nullptr));
}
}  // namespace

bool CAWmiObject::GetText(const char* property, char16_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return false;
  VARIANT value;
  InitVariant(&value);
  bool done = false;
  if (GetProperty(object, property, &value)) {
    if (value.vt == VT_NULL) {
      buffer[0] = 0;
      done = true;
    } else if (value.vt == VT_BSTR && value.bstrVal) {
      StrCopyWholeW(buffer, reinterpret_cast<const char16_t*>(value.bstrVal),
                    size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size));
      done = true;
    }
  }
  ClearVariant(&value);
  return done;
}

namespace {
// A decimal text with an optional '-' (WMI's form of a 64-bit property) into value; false for
// anything else and for a number beyond 64 bits.
bool DecimalOf(const char16_t* text, uint64_t* value) {
  const bool negative = *text == '-';
  if (negative) ++text;
  uint64_t number = 0;
  const char16_t* digit = text;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    const uint64_t next = number * 10 + static_cast<uint64_t>(*digit - '0');
    if (number > UINT64_MAX / 10 || next < number * 10) return false;
    number = next;
  }
  if (digit == text || *digit || (negative && number > (uint64_t(1) << 63))) return false;
  *value = negative ? 0 - number : number;
  return true;
}

// An integer or boolean property into *output: signed values extended by their sign to the
// output's width, unsigned ones by zeros. A 64-bit output also takes the 64-bit types and WMI's
// decimal text of them; a 32-bit one takes neither, so that nothing is ever cut. False, output
// untouched, for any other type.
template <typename Value>
bool IntegerProperty(IWbemClassObject* object, const char* property, Value* output) {
  constexpr bool kWide = sizeof(Value) == sizeof(uint64_t);
  VARIANT value;
  InitVariant(&value);
  bool done = false;
  if (GetProperty(object, property, &value)) {
    done = true;
    switch (value.vt) {
      case VT_I1: *output = static_cast<Value>(static_cast<signed char>(value.cVal)); break;
      case VT_I2: *output = static_cast<Value>(value.iVal); break;
      case VT_I4: *output = static_cast<Value>(value.lVal); break;
      case VT_BOOL: *output = static_cast<uint16_t>(value.boolVal) == 0xFFFF ? 1 : 0; break;
      case VT_UI1: *output = value.bVal; break;
      case VT_UI2: *output = value.uiVal; break;
      case VT_UI4: *output = value.ulVal; break;
      case VT_I8:
      case VT_UI8:
        if (kWide) *output = static_cast<Value>(value.ullVal);
        done = kWide;
        break;
      case VT_BSTR: {
        uint64_t number = 0;
        done = kWide && value.bstrVal && DecimalOf(reinterpret_cast<const char16_t*>(value.bstrVal), &number);
        if (done) *output = static_cast<Value>(number);
        break;
      }
      default: done = false; break;
    }
  }
  ClearVariant(&value);
  return done;
}
}  // namespace

bool CAWmiObject::GetUInt(const char* property, uint32_t* output) {
  return output && IntegerProperty(object, property, output);
}

bool CAWmiObject::GetUInt64(const char* property, uint64_t* output) {
  return output && IntegerProperty(object, property, output);
}
