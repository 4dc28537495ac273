// The WMI stand-in, written against the C form of the interfaces so that only the methods the
// client calls need an implementation.
#define CINTERFACE
#include "wmi/fake_wmi.h"

#include <wbemcli.h>

namespace {
// Every fake object: the vtable pointer first, as COM lays it out, then its count and its script.
template <class Vtbl>
struct FakeObject {
  const Vtbl* lpVtbl;
  ULONG refs;
  FakeWmi* wmi;
  size_t row;  // result objects: the row they show; enumerators: the next row to give
  const std::vector<FakeRow>* table;  // the rows of the query, for enumerators and result objects
  int timeouts;  // enumerators: WBEM_S_TIMEDOUT answers given since the last row
};
typedef FakeObject<IWbemLocatorVtbl> FakeLocator;
typedef FakeObject<IWbemServicesVtbl> FakeServices;
typedef FakeObject<IEnumWbemClassObjectVtbl> FakeEnum;
typedef FakeObject<IWbemClassObjectVtbl> FakeClassObject;

template <class T>
T* Make(const decltype(T::lpVtbl) vtbl, FakeWmi& wmi, size_t row = 0, const std::vector<FakeRow>* table = nullptr) {
  ++wmi.live;
  return new T{vtbl, 1, &wmi, row, table ? table : &wmi.rows, 0};
}
template <class F, class I>
ULONG STDMETHODCALLTYPE AddRefOf(I* self) {
  return ++reinterpret_cast<F*>(self)->refs;
}
template <class F, class I>
ULONG STDMETHODCALLTYPE ReleaseOf(I* self) {
  F* fake = reinterpret_cast<F*>(self);
  const ULONG left = --fake->refs;
  if (left == 0) {
    --fake->wmi->live;
    delete fake;
  }
  return left;
}
template <class I>
HRESULT STDMETHODCALLTYPE NoInterface(I*, REFIID, void** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

// A null string is recorded as a visible marker, so a test comparing the recorded text fails with
// a readable message. The cast relies on wchar_t being 16 bits wide, as it is on Windows.
std::u16string Text(const wchar_t* text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"(null)";
}

// Result objects.
HRESULT STDMETHODCALLTYPE ObjectGet(IWbemClassObject* self, LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) {
  FakeClassObject* fake = reinterpret_cast<FakeClassObject*>(self);
  // Counts each request, including those for a property that the row does not have.
  ++fake->wmi->gets;
  for (const FakeProperty& p : (*fake->table)[fake->row]) {
    if (p.name != Text(name)) continue;
    // The type decides which union member is filled below, so a test chooses both the type the
    // client sees and the width its number is cut to.
    value->vt = p.type;
    switch (p.type) {
      // The string belongs to the client through the VARIANT. It comes from the real
      // SysAllocString, so a test's own count of BSTRs does not include it.
      case VT_BSTR: value->bstrVal = p.text ? SysAllocString(reinterpret_cast<const OLECHAR*>(p.text)) : nullptr; break;
      case VT_I1: value->cVal = static_cast<CHAR>(p.number); break;
      case VT_UI1: value->bVal = static_cast<BYTE>(p.number); break;
      case VT_I2: value->iVal = static_cast<SHORT>(p.number); break;
      case VT_UI2: value->uiVal = static_cast<USHORT>(p.number); break;
      case VT_BOOL: value->boolVal = static_cast<VARIANT_BOOL>(p.number); break;
      case VT_I4: value->lVal = static_cast<LONG>(p.number); break;
      case VT_UI4: value->ulVal = static_cast<ULONG>(p.number); break;
      case VT_R8: value->dblVal = static_cast<double>(p.number); break;
      // Takes the 64-bit integers and also VT_NULL and VT_EMPTY, where the type alone carries the
      // meaning.
      default: value->llVal = p.number; break;
    }
    return S_OK;
  }
  return WBEM_E_NOT_FOUND;
}
// Slots not set here stay null, so a client that starts calling another method crashes the test at
// once instead of getting an invented answer.
IWbemClassObjectVtbl MakeObjectVtbl() {
  IWbemClassObjectVtbl v = {};
  v.QueryInterface = NoInterface<IWbemClassObject>;
  v.AddRef = AddRefOf<FakeClassObject, IWbemClassObject>;
  v.Release = ReleaseOf<FakeClassObject, IWbemClassObject>;
  v.Get = ObjectGet;
  return v;
}
const IWbemClassObjectVtbl kObjectVtbl = MakeObjectVtbl();

// Enumerators.
HRESULT STDMETHODCALLTYPE EnumNext(IEnumWbemClassObject* self, LONG timeout, ULONG count, IWbemClassObject** objects,
                                   ULONG* returned) {
  FakeEnum* fake = reinterpret_cast<FakeEnum*>(self);
  FakeWmi& wmi = *fake->wmi;
  wmi.nextTimeout = timeout;
  wmi.nextCount = count;
  if (fake->refs > wmi.enumeratorRefs) wmi.enumeratorRefs = fake->refs;
  *returned = 0;
  ++wmi.nexts;
  if (FAILED(wmi.nextFailure)) return wmi.nextFailure;
  // A slow provider: the wait runs out first (the fake does not sleep; it says the time passed).
  if (wmi.timeoutsBeforeEachRow < 0 || fake->timeouts < wmi.timeoutsBeforeEachRow) {
    ++fake->timeouts;
    return WBEM_S_TIMEDOUT;
  }
  fake->timeouts = 0;
  if (fake->row >= fake->table->size()) return WBEM_S_FALSE;
  objects[0] = reinterpret_cast<IWbemClassObject*>(Make<FakeClassObject>(&kObjectVtbl, wmi, fake->row++, fake->table));
  *returned = 1;
  return WBEM_S_NO_ERROR;
}
IEnumWbemClassObjectVtbl MakeEnumVtbl() {
  IEnumWbemClassObjectVtbl v = {};
  v.QueryInterface = NoInterface<IEnumWbemClassObject>;
  v.AddRef = AddRefOf<FakeEnum, IEnumWbemClassObject>;
  v.Release = ReleaseOf<FakeEnum, IEnumWbemClassObject>;
  v.Next = EnumNext;
  return v;
}
const IEnumWbemClassObjectVtbl kEnumVtbl = MakeEnumVtbl();

// Connections.
HRESULT STDMETHODCALLTYPE ServicesExecQuery(IWbemServices* self, const BSTR language, const BSTR query, LONG flags,
                                            IWbemContext*, IEnumWbemClassObject** result) {
  FakeWmi& wmi = *reinterpret_cast<FakeServices*>(self)->wmi;
  // The request is recorded before any scripted failure, so tests can check what was asked even
  // when the query fails.
  ++wmi.queries;
  wmi.language = Text(language);
  wmi.query = Text(query);
  wmi.queriesAsked.push_back(wmi.query);
  wmi.queryFlags = flags;
  *result = nullptr;
  if (FAILED(wmi.execResult)) return wmi.execResult;
  const std::vector<FakeRow>* table = &wmi.rows;
  if (!wmi.answers.empty()) {
    table = nullptr;
    // The loop runs to the end, so of two answers with the same query text the later one wins.
    for (const auto& answer : wmi.answers)
      if (answer.first == wmi.query) table = &answer.second;
    if (!table) return WBEM_E_INVALID_QUERY;
  }
  if (!wmi.execGivesNull) *result = reinterpret_cast<IEnumWbemClassObject*>(Make<FakeEnum>(&kEnumVtbl, wmi, 0, table));
  return wmi.execResult;
}
IWbemServicesVtbl MakeServicesVtbl() {
  IWbemServicesVtbl v = {};
  v.QueryInterface = NoInterface<IWbemServices>;
  v.AddRef = AddRefOf<FakeServices, IWbemServices>;
  v.Release = ReleaseOf<FakeServices, IWbemServices>;
  v.ExecQuery = ServicesExecQuery;
  return v;
}
const IWbemServicesVtbl kServicesVtbl = MakeServicesVtbl();

// Locators.
HRESULT STDMETHODCALLTYPE LocatorConnectServer(IWbemLocator* self, const BSTR nameSpace, const BSTR, const BSTR,
                                               const BSTR, LONG flags, const BSTR, IWbemContext*, IWbemServices** result) {
  FakeWmi& wmi = *reinterpret_cast<FakeLocator*>(self)->wmi;
  ++wmi.connects;
  wmi.connectFlags = flags;
  wmi.nameSpace = Text(nameSpace);
  *result = nullptr;
  if (FAILED(wmi.connectResult)) return wmi.connectResult;
  if (!wmi.connectGivesNull) *result = reinterpret_cast<IWbemServices*>(Make<FakeServices>(&kServicesVtbl, wmi));
  return wmi.connectResult;
}
IWbemLocatorVtbl MakeLocatorVtbl() {
  IWbemLocatorVtbl v = {};
  v.QueryInterface = NoInterface<IWbemLocator>;
  v.AddRef = AddRefOf<FakeLocator, IWbemLocator>;
  v.Release = ReleaseOf<FakeLocator, IWbemLocator>;
  v.ConnectServer = LocatorConnectServer;
  return v;
}
const IWbemLocatorVtbl kLocatorVtbl = MakeLocatorVtbl();
}  // namespace

void* NewFakeLocator(FakeWmi& wmi) { return Make<FakeLocator>(&kLocatorVtbl, wmi); }
