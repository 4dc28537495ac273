/* A stand-in for WMI's locator, registered in a test prefix as the in-process server of
 * CLSID_WbemLocator, so that installers meet a WMI that is not healthy. The environment variable
 * SK_WMI_MODE, read at each connection (an installer changes it between calls), says how it behaves:
 *   hang   ConnectServer does not return until SK_WMI_RELEASE is set (in the process's
 *          environment), then fails with WBEM_E_CRITICAL_ERROR: never, unless the test ends it
 *   fail   ConnectServer fails with WBEM_E_CRITICAL_ERROR, as a damaged repository does
 *   slow   ConnectServer waits 2 s, then connects through Wine's own WMI (wbemprox)
 *   other  connects through Wine's own WMI at once
 * SK_WMI_LOG, when set, names a file that gets a line per connection ("connect MODE", and the
 * HRESULT of a real connection that failed). */
#define COBJMACROS
#include <windows.h>
#include <objbase.h>
#include <wbemcli.h>

static const CLSID kLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
static const IID kLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

typedef HRESULT(WINAPI* GetClassObjectFn)(REFCLSID, REFIID, LPVOID*);

static void Log(const char* mode, HRESULT result) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("SK_WMI_LOG", path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return;
  char line[64];
  int length = result == S_OK ? wsprintfA(line, "connect %s\r\n", mode)
                               : wsprintfA(line, "connect %s 0x%08lX\r\n", mode, (unsigned long)result);
  DWORD written = 0;
  WriteFile(file, line, (DWORD)length, &written, NULL);
  CloseHandle(file);
}

/* Wine's own locator, from its wbemprox in the system folder's wbem folder. */
static HRESULT RealLocator(IWbemLocator** locator) {
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH - 16);
  if (n == 0 || n >= MAX_PATH - 16) return E_FAIL;
  lstrcatA(path, "\\wbem\\wbemprox.dll");
  HMODULE module = LoadLibraryA(path);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  GetClassObjectFn get = (GetClassObjectFn)(void (*)(void))GetProcAddress(module, "DllGetClassObject");
  if (!get) return E_POINTER;
  IClassFactory* factory = NULL;
  HRESULT hr = get(&kLocatorClass, &IID_IClassFactory, (void**)&factory);
  if (FAILED(hr)) return hr;
  hr = IClassFactory_CreateInstance(factory, NULL, &kLocatorInterface, (void**)locator);
  IClassFactory_Release(factory);
  return hr;
}

typedef struct {
  IWbemLocator iface;
  LONG refs;
} StandIn;

static HRESULT STDMETHODCALLTYPE LocatorQueryInterface(IWbemLocator* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &kLocatorInterface)) {
    *out = self;
    IWbemLocator_AddRef(self);
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE LocatorAddRef(IWbemLocator* self) {
  return (ULONG)InterlockedIncrement(&((StandIn*)self)->refs);
}
static ULONG STDMETHODCALLTYPE LocatorRelease(IWbemLocator* self) {
  LONG left = InterlockedDecrement(&((StandIn*)self)->refs);
  if (left == 0) HeapFree(GetProcessHeap(), 0, self);
  return (ULONG)left;
}
static HRESULT STDMETHODCALLTYPE LocatorConnectServer(IWbemLocator* self, const BSTR nameSpace, const BSTR user,
                                                      const BSTR password, const BSTR locale, LONG flags,
                                                      const BSTR authority, IWbemContext* context,
                                                      IWbemServices** services) {
  (void)self;
  char mode[16] = "";
  GetEnvironmentVariableA("SK_WMI_MODE", mode, sizeof mode);
  *services = NULL;
  if (lstrcmpA(mode, "hang") == 0) {
    char release[4];
    Log(mode, S_OK);
    while (!GetEnvironmentVariableA("SK_WMI_RELEASE", release, sizeof release)) Sleep(20);
    return WBEM_E_CRITICAL_ERROR;
  }
  if (lstrcmpA(mode, "fail") == 0) {
    Log(mode, S_OK);
    return WBEM_E_CRITICAL_ERROR;
  }
  if (lstrcmpA(mode, "slow") == 0) Sleep(2000);
  IWbemLocator* real = NULL;
  HRESULT hr = RealLocator(&real);
  if (SUCCEEDED(hr)) {
    hr = IWbemLocator_ConnectServer(real, nameSpace, user, password, locale, flags, authority, context, services);
    IWbemLocator_Release(real);
  }
  /* A connection that fails is logged with its HRESULT. */
  Log(mode[0] ? mode : "real", hr);
  return hr;
}
static IWbemLocatorVtbl kLocatorVtbl = {LocatorQueryInterface, LocatorAddRef, LocatorRelease, LocatorConnectServer};

static HRESULT STDMETHODCALLTYPE FactoryQueryInterface(IClassFactory* self, REFIID iid, void** out) {
  if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IClassFactory)) {
    *out = self;
    return S_OK;
  }
  *out = NULL;
  return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory* self) {
  (void)self;
  return 2;
}
static ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory* self) {
  (void)self;
  return 1;
}
static HRESULT STDMETHODCALLTYPE FactoryCreateInstance(IClassFactory* self, IUnknown* outer, REFIID iid, void** out) {
  (void)self;
  *out = NULL;
  if (outer) return CLASS_E_NOAGGREGATION;
  StandIn* made = (StandIn*)HeapAlloc(GetProcessHeap(), 0, sizeof(StandIn));
  if (!made) return E_OUTOFMEMORY;
  made->iface.lpVtbl = &kLocatorVtbl;
  made->refs = 1;
  HRESULT hr = LocatorQueryInterface(&made->iface, iid, out);
  LocatorRelease(&made->iface);
  return hr;
}
static HRESULT STDMETHODCALLTYPE FactoryLockServer(IClassFactory* self, BOOL lock) {
  (void)self;
  (void)lock;
  return S_OK;
}
static IClassFactoryVtbl kFactoryVtbl = {FactoryQueryInterface, FactoryAddRef, FactoryRelease, FactoryCreateInstance,
                                         FactoryLockServer};
static IClassFactory kFactory = {&kFactoryVtbl};

HRESULT WINAPI DllGetClassObject(REFCLSID classId, REFIID iid, void** out) {
  *out = NULL;
  if (!IsEqualCLSID(classId, &kLocatorClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return FactoryQueryInterface(&kFactory, iid, out);
}

HRESULT WINAPI DllCanUnloadNow(void) { return S_FALSE; }
