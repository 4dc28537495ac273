// The WMI client: COM made usable on the calling thread, connections to a namespace, WQL queries
// and single property reads, all through reference-counted wrappers of the COM interfaces.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <wbemcli.h>

#include "base/dynarray.h"
#include "base/spinlock.h"
#include "wmi/wmi_outcome.h"
#include "wmi/smart_ptr.h"

// The COM and BSTR calls of the client, so tests can stand in for COM security, a locator, a
// connection or an exhausted BSTR heap. Win32ComApi() gives the system's own.
struct CWComApi {
  HRESULT(WINAPI* CoInitializeEx)(LPVOID reserved, DWORD apartment);
  void(WINAPI* CoUninitialize)();
  HRESULT(WINAPI* CoInitializeSecurity)
  (PSECURITY_DESCRIPTOR descriptor, LONG authServiceCount, SOLE_AUTHENTICATION_SERVICE* authServices,
   void* reserved1, DWORD authLevel, DWORD impersonationLevel, void* authList, DWORD capabilities, void* reserved3);
  HRESULT(WINAPI* CoCreateInstance)(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* out);
  HRESULT(WINAPI* CoSetProxyBlanket)
  (IUnknown* proxy, DWORD authService, DWORD authzService, OLECHAR* principal, DWORD authLevel,
   DWORD impersonationLevel, RPC_AUTH_IDENTITY_HANDLE identity, DWORD capabilities);
  BSTR(WINAPI* SysAllocString)(const OLECHAR* text);
  void(WINAPI* SysFreeString)(BSTR text);
};
const CWComApi& Win32ComApi();

// COM on the calling thread for the life of the object, in whatever apartment the thread is in:
// CoInitializeEx in the apartment asked, undone by the destructor when it succeeded (S_OK or
// S_FALSE); a thread already in the other apartment (RPC_E_CHANGED_MODE) is usable as it is and
// nothing is undone. Every use of the client's objects on a thread happens inside one, so that
// nothing of COM outlives the work on a thread the library does not own. Not copyable.
class CAComThread {
 public:
  CAComThread(const CWComApi& api, DWORD apartment = COINIT_APARTMENTTHREADED);
  ~CAComThread();
  CAComThread(const CAComThread&) = delete;
  CAComThread& operator=(const CAComThread&) = delete;

  bool usable = false;
  bool initialised = false;  // this object's CoInitializeEx succeeded and is undone by it

 private:
  const CWComApi& api_;
};

// How the client secures its calls. kComSecurityProcess: the process-wide CoInitializeSecurity
// once (authentication level packet privacy, impersonation identify), for a program that owns its
// process. kComSecurityPerProxy: no process-wide call, which would fix security for the whole host
// process and every other component in it (a later caller gets RPC_E_TOO_LATE); each proxy the
// client obtains gets its blanket instead, the one the connection gets in both kinds (WinNT
// authentication, level call, impersonation impersonate). For code that is a guest in another
// program's process, such as a plug-in.
enum CAComSecurity : uint8_t { kComSecurityProcess = 0, kComSecurityPerProxy = 1 };

// What this library did to COM in the process. kComSecurityProcess: COM initialised on the thread
// that built the record (single-threaded apartment, or the thread's own multithreaded one), kept
// so that the process's security stays set, then CoInitializeSecurity; securityReady tells the
// outcome (set here, or already set by the host: RPC_E_TOO_LATE). kComSecurityPerProxy: nothing
// at all, security is ready. Destroying the record calls CoUninitialize once when its
// initialisation succeeded and it runs on the building thread, and not at all on any other: COM is
// uninitialised only by the thread that initialised it. Every member runs under the lock of the
// CAComSite that holds the record.
class CAComInit {
 public:
  uint8_t securityReady = 0;
  uint8_t startedHere = 0;
  CAComSecurity security;
  uint32_t startThread = 0;

  explicit CAComInit(const CWComApi& api, CAComSecurity security = kComSecurityProcess)
      : security(security), api_(api) {}
  ~CAComInit();
  CAComInit(const CAComInit&) = delete;
  CAComInit& operator=(const CAComInit&) = delete;

  // The set-up above, on the calling thread; securityReady tells the outcome.
  void Start();

 private:
  const CWComApi& api_;
};

// A COM record, the spin lock that guards it, the calls it makes and the kind of security it sets
// up. The record is built at the first EnsureCom and never rebuilt; destroying the site destroys
// it. The process has one site, ProcessComSite(), destroyed by the library's teardown
// (base/teardown.h); tests make their own.
class CAComSite {
 public:
  CASpinLock lock;
  CAComInit* record = nullptr;
  const CWComApi* api;
  CAComSecurity security;

  explicit CAComSite(const CWComApi& api, CAComSecurity security = kComSecurityProcess)
      : api(&api), security(security) {}
  ~CAComSite();
  CAComSite(const CAComSite&) = delete;
  CAComSite& operator=(const CAComSite&) = delete;

 private:
  alignas(CAComInit) unsigned char storage_[sizeof(CAComInit)];
  friend bool EnsureCom(CAComSite& site);
};
CAComSite& ProcessComSite();
// The security the process site sets up when its record is built (kComSecurityProcess until set);
// a guest in another program's process sets kComSecurityPerProxy before its first WMI use.
void SetProcessComSecurity(CAComSecurity security);
CAComSecurity ProcessComSecurity();

// Whether the site's COM security is ready: its record built (once, on the calling thread) and its
// outcome. COM on the calling thread is the caller's business (a CAComThread).
bool EnsureCom(CAComSite& site);
inline bool EnsureCom() { return EnsureCom(ProcessComSite()); }

// ---- Bounds ----
//
// A WMI that does not answer (a damaged repository, a stopped or hung service) must not hold its
// caller. The bounds, in milliseconds of GetTickCount:
// - kWmiJobBound: one piece of WMI work (RunWmiJob: a connection and its queries) on a thread of its
//   own; a piece that has not finished is abandoned to its thread and the caller gets WBEM_E_TIMED_OUT.
//   A working WMI, even a busy one that takes seconds to start its service, answers well within it.
// - kWmiQueryBound: one query's stream, from ExecQuery on; Next asks in slices of kWmiNextSlice
//   and gives WBEM_E_TIMED_OUT once the query's time (or the job's) is out, so a query never ends
//   short as if it were complete.
// - kWmiCallBudget: all WMI work of one call of a caller that sets a budget (BeginWmiCallBudget,
//   the plug-in at each operation): a job waits no longer than what is left of it.
// The connection asks WMI for its own maximum wait (WBEM_FLAG_CONNECT_USE_MAX_WAIT) too.
enum : uint32_t {
  kWmiJobBound = 25000,
  kWmiQueryBound = 25000,
  kWmiNextSlice = 1000,
  kWmiCallBudget = 30000,
};

// A point in time: start plus span milliseconds (wrap-safe below 49 days); span ~0u never ends.
struct CAWmiDeadline {
  uint32_t start = 0;
  uint32_t span = 0xFFFFFFFFu;
  static CAWmiDeadline After(uint32_t milliseconds);
  // Milliseconds left, 0 once passed; ~0u for a deadline that never ends.
  uint32_t Remaining() const;
  // The earlier of the two.
  CAWmiDeadline Earlier(const CAWmiDeadline& other) const;
};

// The budget of the calling operation (process-wide; one operation at a time, as an installer
// calls its plug-in): every RunWmiJob until EndWmiCallBudget waits at most what is left of it.
void BeginWmiCallBudget(uint32_t milliseconds = kWmiCallBudget);
void EndWmiCallBudget();

// The outcome (wmi/wmi_outcome.h) of a job's result: WBEM_E_TIMED_OUT kWmiTimedOut, another failure
// kWmiUnavailable.
CAWmiOutcome WmiOutcomeOf(HRESULT result);

// A piece of WMI work run on a thread of its own. A derived job holds its inputs and its results;
// Run does the work there, with COM initialised on that thread in the multithreaded apartment, and
// returns S_OK or the failure. The job is counted: the caller and the worker hold a reference each,
// and the last Release deletes it, so a job abandoned by its caller lives until its worker ends.
class CAWmiJob : public CAHeapObject {
 public:
  virtual ~CAWmiJob() {}
  virtual HRESULT Run(const CWComApi& api, CAComSecurity security, const CAWmiDeadline& deadline) = 0;
  void Release();

 private:
  volatile uint32_t refs_ = 1;
  volatile uint32_t state_ = 0;  // 0 running, 1 finished, 2 abandoned by its caller
  HRESULT outcome_ = E_FAIL;
  void* module_ = nullptr;
  const CWComApi* api_ = nullptr;
  CAComSecurity security_ = kComSecurityProcess;
  CAWmiDeadline deadline_;
  static DWORD WINAPI ThreadMain(void* job);
  friend HRESULT RunWmiJob(CAWmiJob* job, CAComSite& site, uint32_t bound);
};

// Runs job->Run on a new thread and waits for it at most bound milliseconds (and what is left of
// the call's budget): Run's result when it finished in time; WBEM_E_TIMED_OUT when it did not (the
// job is then its worker's: the caller must not read its results); E_NOINTERFACE when the site's
// security is not ready; E_OUTOFMEMORY when no thread could be started. The worker keeps the
// module that holds this code loaded while it runs. Either way the caller then calls
// job->Release() once. The job's work and the site's COM record never touch the calling thread's
// COM, so the caller may be in any apartment or none. While a job that was abandoned still runs (a
// WMI that stays hung), no other is started: RunWmiJob gives WBEM_E_TIMED_OUT at once, so that a
// caller that asks often (a page callback at each keystroke) never piles up workers; once that
// job has ended, the next call asks WMI again.
HRESULT RunWmiJob(CAWmiJob* job, CAComSite& site, uint32_t bound = kWmiJobBound);

class CAWmiEnumerator;
class CAWmiObject;

// The namespace of the Win32 classes, which the library's callers connect to.
inline constexpr char kWmiCimv2Namespace[] = "ROOT\\CIMV2";

// Results and errors of the whole client: operations give an empty smart_ptr, false, or an HRESULT
// into an optional result pointer; none throws. The objects are used on a thread that holds COM
// (CAComThread, or a job's thread) for as long as they live. E_NOINTERFACE stands for an unusable request or
// environment (missing namespace or query, COM not usable, a call that succeeded with a null
// interface); E_OUTOFMEMORY for a BSTR, a text or a wrapper that could not be allocated; other
// failing HRESULTs of COM and WMI are passed through. Names, queries and namespaces are narrow
// text in the ANSI code page; the texts WMI answers come as it gives them, UTF-16. A wrapper is
// used by one thread at a time; its references may be dropped on any thread. Enumerators and
// objects keep their connection alive.

// A connection to one namespace of the local machine. Releases services, then locator.
class CAWmiServices : public smart_ptr_data<CAWmiServices, 1, objects_counter::CAutoKiller<CAWmiServices>> {
 public:
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  const CWComApi* api;  // the calls its BSTRs come from
  CAComSecurity security = kComSecurityProcess;  // kComSecurityPerProxy: each query's enumerator gets the blanket
  CAWmiDeadline deadline;  // of the job the connection serves: no query's stream waits past it

  explicit CAWmiServices(const CWComApi& api, CAComSecurity security = kComSecurityProcess)
      : api(&api), security(security) {}
  ~CAWmiServices() override;
  CAWmiServices(const CAWmiServices&) = delete;
  CAWmiServices& operator=(const CAWmiServices&) = delete;

  // Connects to nameSpace (such as kWmiCimv2Namespace) with WMI's own maximum wait; result receives
  // S_OK or the failure (CO_E_NOTINITIALIZED on a thread without COM).
  static smart_ptr<CAWmiServices> Connect(const char* nameSpace, HRESULT* result = nullptr);
  static smart_ptr<CAWmiServices> Connect(const char* nameSpace, HRESULT* result, CAComSite& site);
  // The same inside a job (CAWmiJob::Run): its calls, security and deadline, no site.
  static smart_ptr<CAWmiServices> Connect(const char* nameSpace, HRESULT* result, const CWComApi& api,
                                          CAComSecurity security, const CAWmiDeadline& deadline = CAWmiDeadline());
  // Runs a WQL query, forward-only and returning at once.
  smart_ptr<CAWmiEnumerator> ExecQuery(const char* query, HRESULT* result = nullptr);
  // The property as text on the first instance of the class that has it as text (a null value
  // counts: empty text), as GetText gives it (size in UTF-16 units). The buffer always ends up
  // terminated; it is empty on false. result tells why: S_OK found, S_FALSE the whole answer has no
  // such text, a failure when the query or its stream failed or timed out (then nothing is known of
  // the text).
  bool QueryFirstText(const char* className, const char* property, char16_t* buffer, uint32_t size,
                      HRESULT* result = nullptr);
};

// The result stream of one query. Holds one reference to the COM enumerator.
class CAWmiEnumerator
    : public smart_ptr_data<CAWmiEnumerator, 1, objects_counter::CAutoKiller<CAWmiEnumerator>> {
 public:
  smart_ptr<CAWmiServices> owner;
  IEnumWbemClassObject* enumerator = nullptr;

  // References both the connection and the COM enumerator.
  CAWmiDeadline deadline;  // of this stream: the query's bound or the connection's, the earlier

  CAWmiEnumerator(CAWmiServices* owner, IEnumWbemClassObject* enumerator);
  ~CAWmiEnumerator() override;
  CAWmiEnumerator(const CAWmiEnumerator&) = delete;
  CAWmiEnumerator& operator=(const CAWmiEnumerator&) = delete;

  // The next object; empty at the end of the stream or on any error. result receives S_OK with an
  // object, S_FALSE at the end, WBEM_E_TIMED_OUT when the deadline passed first, or the failure.
  // Each wait is a slice of kWmiNextSlice at most, never WBEM_INFINITE.
  smart_ptr<CAWmiObject> Next(HRESULT* result = nullptr);
};

// One result object. Takes over the COM reference it is given.
class CAWmiObject : public smart_ptr_data<CAWmiObject, 1, objects_counter::CAutoKiller<CAWmiObject>> {
 public:
  smart_ptr<CAWmiServices> owner;
  IWbemClassObject* object = nullptr;

  CAWmiObject(const smart_ptr<CAWmiServices>& owner, IWbemClassObject* object);
  ~CAWmiObject() override;
  CAWmiObject(const CAWmiObject&) = delete;
  CAWmiObject& operator=(const CAWmiObject&) = delete;

  // A text property (a null value gives empty text) into the buffer as WMI gives it, UTF-16, size
  // in units: a text longer than the buffer is cut to size - 1 units, never inside a surrogate
  // pair, and always terminated. Nothing is converted here: a caller that needs narrow text
  // converts it once, where it needs it. False, buffer untouched, for a property that is missing,
  // not text, or a null string.
  bool GetText(const char* property, char16_t* buffer, uint32_t size);
  // An integer or boolean property of 32 bits or fewer (true gives 1): signed values extended by
  // their sign (-2 gives 0xFFFFFFFE), unsigned ones by zeros. False, output untouched, for any other
  // type, the 64-bit ones included: those are read whole by GetUInt64, never cut.
  bool GetUInt(const char* property, uint32_t* value);
  // The same for a fact that can exceed 32 bits (a size, a capacity): every integer type, and a
  // text of decimal digits with an optional '-', the form in which WMI gives its 64-bit (uint64,
  // sint64) properties; a negative value gives its two's complement. False, output untouched, for
  // a text that is no such number or does not fit 64 bits, and for any other type.
  bool GetUInt64(const char* property, uint64_t* value);
};
