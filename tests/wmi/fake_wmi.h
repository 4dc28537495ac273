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
