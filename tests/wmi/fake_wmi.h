// A scripted stand-in for WMI's COM objects: a locator, its connection, query results and result
// objects whose answers a test sets, and which record what the client asked and how many are alive.
#pragma once
#include <stdint.h>
#include <windows.h>

#include <string>
#include <vector>

// One property of a result object: its name, VARIANT type and value (text for VT_BSTR, a null
// text giving a VT_BSTR with a null string).
struct FakeProperty {
  std::u16string name;
  VARTYPE type;
  int64_t number;
  const char16_t* text;
};
typedef std::vector<FakeProperty> FakeRow;

struct FakeWmi {
  // Answers.
  HRESULT connectResult = S_OK;
  bool connectGivesNull = false;  // success with a null connection
  HRESULT execResult = S_OK;
  bool execGivesNull = false;  // success with a null enumerator
  HRESULT nextFailure = S_OK;  // a failing HRESULT here ends every Next
  // Next answers WBEM_S_TIMEDOUT (nothing returned) this many times before each row and the end;
  // -1: always, a provider that never answers.
  int timeoutsBeforeEachRow = 0;
  std::vector<FakeRow> rows;
  // When not empty, each query finds its own rows here by its text (instead of rows), and a query
  // that is not here fails with WBEM_E_INVALID_QUERY.
  std::vector<std::pair<std::u16string, std::vector<FakeRow>>> answers;

  // What was asked.
  std::u16string nameSpace, language, query;
  std::vector<std::u16string> queriesAsked;
  LONG queryFlags = 0;
  LONG nextTimeout = 0;
  ULONG nextCount = 0;
  int connects = 0, queries = 0, gets = 0, nexts = 0;
  LONG connectFlags = 0;
  // COM objects of this fake still referenced, and the highest count seen on an enumerator.
  int live = 0;
  ULONG enumeratorRefs = 0;
};

// A new locator (one reference) answering from wmi, returned as the IWbemLocator it stands for.
void* NewFakeLocator(FakeWmi& wmi);

#ifndef CINTERFACE  // the client's side (fake_wmi.cpp is written against the C form of COM)
#include "wmi/wmi_client.h"

// The FakeWmi that kFakeWmiComApi's locators answer from (its calls are plain functions).
inline FakeWmi*& FakeWmiForCom() {
  static FakeWmi* wmi = nullptr;
  return wmi;
}
// COM for the WMI client whose every call succeeds, CoCreateInstance giving a new locator of
// FakeWmiForCom(), and the system's BSTR calls.
namespace fake_com {
inline HRESULT WINAPI Initialize(LPVOID, DWORD) { return S_OK; }
inline void WINAPI Uninitialize() {}
inline HRESULT WINAPI InitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*, DWORD,
                                         DWORD, void*, DWORD, void*) {
  return S_OK;
}
inline HRESULT WINAPI CreateInstance(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) {
  *out = NewFakeLocator(*FakeWmiForCom());
  return S_OK;
}
inline HRESULT WINAPI SetProxyBlanket(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE,
                                      DWORD) {
  return S_OK;
}
inline BSTR WINAPI AllocString(const OLECHAR* text) { return SysAllocString(text); }
inline void WINAPI FreeString(BSTR text) { SysFreeString(text); }
}  // namespace fake_com
inline const CWComApi kFakeWmiComApi = {fake_com::Initialize,      fake_com::Uninitialize,
                                        fake_com::InitializeSecurity, fake_com::CreateInstance,
                                        fake_com::SetProxyBlanket, fake_com::AllocString,
                                        fake_com::FreeString};
#endif
