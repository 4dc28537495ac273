// The WMI client: COM made usable on the calling thread, connections to a namespace, WQL queries
// and single property reads, all through reference-counted wrappers of the COM interfaces.
#pragma once
#include <stdint.h>
#include <windows.h>
#include <wbemcli.h>

#include "base/dynarray.h"
#include "base/spinlock.h"
#include "wmi/smart_ptr.h"

// The COM and BSTR calls of the client, so tests can stand in for COM security, a locator, a
// connection or an exhausted BSTR heap. Win32ComApi() gives the system's own.
struct CWComApi {
  HRESULT(WINAPI* CoInitialize)(LPVOID reserved);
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

// How the client secures its calls. kComSecurityProcess: the process-wide CoInitializeSecurity
// once (authentication level packet privacy, impersonation identify), for a program that owns its
// process. kComSecurityPerProxy: no process-wide call, which would fix security for the whole host
// process and every other component in it (a later caller gets RPC_E_TOO_LATE); each proxy the
// client obtains gets its blanket instead, the one the connection gets in both kinds (WinNT
// authentication, level call, impersonation impersonate). For code that is a guest in another
// program's process, such as a plug-in.
enum CAComSecurity : uint8_t { kComSecurityProcess = 0, kComSecurityPerProxy = 1 };

// What this library did to COM in the process: the threads on which its CoInitialize succeeded
// (each is initialised once, in a single-threaded apartment), whether COM security is usable (set
// here, already set by the host: RPC_E_TOO_LATE, or left to each proxy), and the thread that built
// the record, on which COM was started. Destroying the record calls CoUninitialize once when that
// runs on the building thread, and not at all on any other: COM is uninitialised only by the thread
// that initialised it. Every member runs under the lock of the CAComSite that holds the record.
class CAComInit {
 public:
  CADynArray<uint32_t> threads;
  uint8_t securityReady = 0;
  uint8_t startedHere = 0;
  CAComSecurity security;
  uint32_t startThread = 0;

  explicit CAComInit(const CWComApi& api, CAComSecurity security = kComSecurityProcess)
      : security(security), api_(api) {}
  ~CAComInit();
  CAComInit(const CAComInit&) = delete;
  CAComInit& operator=(const CAComInit&) = delete;

  // COM on the building thread, then the process-wide security (kComSecurityProcess);
  // securityReady tells the outcome.
  void Start();
  // COM on the calling thread. A failed CoInitialize (a thread already in the multithreaded
  // apartment) is not recorded, so the next call on that thread tries again.
  bool EnterThread();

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

// Whether COM is usable on the calling thread: the site's record built (once), its security ready
// and COM initialised on this thread.
bool EnsureCom(CAComSite& site);
inline bool EnsureCom() { return EnsureCom(ProcessComSite()); }

class CAWmiEnumerator;
class CAWmiObject;

// The namespace of the Win32 classes, which the library's callers connect to.
inline constexpr char kWmiCimv2Namespace[] = "ROOT\\CIMV2";

// Results and errors of the whole client: operations give an empty smart_ptr, false, or an HRESULT
// into an optional result pointer; none throws. E_NOINTERFACE stands for an unusable request or
// environment (missing namespace or query, COM not usable, a call that succeeded with a null
// interface); E_OUTOFMEMORY for a BSTR, a text or a wrapper that could not be allocated; other
// failing HRESULTs of COM and WMI are passed through. Names, queries and namespaces are narrow
// text in the ANSI code page. A wrapper is used by one thread at a time; its references may be
// dropped on any thread. Enumerators and objects keep their connection alive.

// A connection to one namespace of the local machine. Releases services, then locator.
class CAWmiServices : public smart_ptr_data<CAWmiServices, 1, objects_counter::CAutoKiller<CAWmiServices>> {
 public:
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  const CWComApi* api;  // the calls its BSTRs come from
  CAComSecurity security = kComSecurityProcess;  // kComSecurityPerProxy: each query's enumerator gets the blanket

  explicit CAWmiServices(const CWComApi& api, CAComSecurity security = kComSecurityProcess)
      : api(&api), security(security) {}
  ~CAWmiServices() override;
  CAWmiServices(const CAWmiServices&) = delete;
  CAWmiServices& operator=(const CAWmiServices&) = delete;

  // Connects to nameSpace (such as kWmiCimv2Namespace); result receives S_OK or the failure.
  static smart_ptr<CAWmiServices> Connect(const char* nameSpace, HRESULT* result = nullptr);
  static smart_ptr<CAWmiServices> Connect(const char* nameSpace, HRESULT* result, CAComSite& site);
  // Runs a WQL query, forward-only and returning at once.
  smart_ptr<CAWmiEnumerator> ExecQuery(const char* query, HRESULT* result = nullptr);
  // The property as text on the first instance of the class that has it as text (a null value
  // counts: empty text). The buffer always ends up terminated; it is empty on false.
  bool QueryFirstText(const char* className, const char* property, char* buffer, uint32_t size);
};

// The result stream of one query. Holds one reference to the COM enumerator.
class CAWmiEnumerator
    : public smart_ptr_data<CAWmiEnumerator, 1, objects_counter::CAutoKiller<CAWmiEnumerator>> {
 public:
  smart_ptr<CAWmiServices> owner;
  IEnumWbemClassObject* enumerator = nullptr;

  // References both the connection and the COM enumerator.
  CAWmiEnumerator(CAWmiServices* owner, IEnumWbemClassObject* enumerator);
  ~CAWmiEnumerator() override;
  CAWmiEnumerator(const CAWmiEnumerator&) = delete;
  CAWmiEnumerator& operator=(const CAWmiEnumerator&) = delete;

  // The next object; empty at the end of the stream or on any error.
  smart_ptr<CAWmiObject> Next();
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

  // A text property (a null value gives empty text) into the buffer, in the ANSI code page with a
  // space for characters it lacks; a text longer than the buffer is cut to fit, always terminated.
  // False, buffer untouched, for a property that is missing, not text, or a null string.
  bool GetText(const char* property, char* buffer, uint32_t size);
  // An integer or boolean property (true gives 1): signed 8- and 16-bit values extended by their
  // sign, unsigned ones by zeros, 64-bit ones cut to their low 32 bits. False, output untouched, for any other type.
  bool GetUInt(const char* property, uint32_t* value);
};
