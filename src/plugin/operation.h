// The one call path of the exported operations: the frame's prologue, the operation, its failure
// (the error flag and an empty text) and the call's epilogue; and what an operation works with:
// the installer's stack in its width, where the facts come from and the plug-in's state.
//
// An operation is a function bool (CAOperationCall&), written once for both widths: it pops its
// arguments and pushes exactly one text through the call, or returns false having pushed nothing,
// and RunOperation then fails the call. It touches no variable (REUC, which works on variables, is
// written per width). operations.h lists every operation with its exported name.
#pragma once
#include <stdint.h>

#include "plugin/stack.h"
#include "plugin/stack_ops.h"
#include "plugin/user_name.h"

class CAInfoSheet;
class CVSystemInfo;
struct CAWindowsFacts;
struct CWInfoSourceApi;
struct CWVolumeFactsApi;
struct CAPluginState;

// Where the operations' facts come from, so that tests can stand in for a machine. A null member
// stands for the running system's: the exports pass a table of nulls (RunningSystemSources).
struct CWPluginSources {
  const CAWindowsFacts* windows;        // Windows (RunningWindowsFacts)
  CVSystemInfo* machine;                // Machine (the machine description)
  const CWInfoSourceApi* info;          // UsbDrives, Volumes, VolumeOf, InfoJson (Win32InfoSourceApi)
  const CWVolumeFactsApi* volumeFacts;  // VolumeOf's mount points and space (Win32VolumeFactsApi)
  // InfoJson's file: makes the bytes its whole content in one step; false leaves the old file as
  // it was (ReplaceFileContent).
  bool (*replaceFile)(const char16_t* path, const uint8_t* data, uint32_t size);
  const CWUserAccountApi* userAccount;    // REUC in an ANSI installer
  const CWUserAccountApiW* userAccountW;  // in a Unicode one
};
const CWPluginSources& RunningSystemSources();

// The stack of the call's width, as the operations of both widths use it (CTStackOps).
struct CWStackWidth {
  bool (*popName)(char* name, int32_t capacity);
  bool (*popIndex)(uint32_t* index, bool* valid);
  char16_t* (*popPath)(int32_t stringSize);
  bool (*pushFact)(const CAFact& fact);
};

template <typename Char>
const CWStackWidth& StackWidthOf();
extern template const CWStackWidth& StackWidthOf<char>();
extern template const CWStackWidth& StackWidthOf<char16_t>();

// One call of an operation.
struct CAOperationCall {
  const CWPluginSources& sources;
  const CWStackWidth& stack;
  int32_t stringSize;

  // CTStackOps' argument and result helpers in the installer's width.
  bool PopName(char* name, int32_t capacity) const { return stack.popName(name, capacity); }
  bool PopIndex(uint32_t* index, bool* valid) const { return stack.popIndex(index, valid); }
  char16_t* PopPath() const { return stack.popPath(stringSize); }
  bool Push(const CAFact& fact) const { return stack.pushFact(fact); }
  // Pops INDEX and FIELD (both, whatever the first one is, so that no argument stays behind) and
  // gives whether the index is valid and the field was there.
  bool PopIndexAndField(uint32_t* index, char* field, int32_t capacity) const;

  // The sources, the running system's for a null member.
  const CAWindowsFacts& WindowsFacts() const;
  CVSystemInfo& Machine() const;
  const CWInfoSourceApi& InfoSources() const;
  const CWVolumeFactsApi& VolumeFacts() const;
  bool ReplaceFile(const char16_t* path, const uint8_t* data, uint32_t size) const;
  template <typename Char>
  const CTUserAccountApi<Char>& UserAccount() const;
};
template <>
const CWUserAccountApi& CAOperationCall::UserAccount<char>() const;
template <>
const CWUserAccountApiW& CAOperationCall::UserAccount<char16_t>() const;

// Runs operation as the export of one width does: prologue (OperationPrologue), the operation, the
// failure when it returns false, the epilogue (OperationEpilogue).
template <typename Char>
void RunOperation(bool (*operation)(CAOperationCall&), HWND hwndParent, int32_t stringSize, Char* variables,
                  NsisStackEntry** stackTop, NsisExtraParameters* extra, const CWPluginSources& sources);
extern template void RunOperation<char>(bool (*)(CAOperationCall&), HWND, int32_t, char*, NsisStackEntry**,
                                        NsisExtraParameters*, const CWPluginSources&);
extern template void RunOperation<char16_t>(bool (*)(CAOperationCall&), HWND, int32_t, char16_t*, NsisStackEntry**,
                                            NsisExtraParameters*, const CWPluginSources&);

// ---- Fields of setupkit-info's fact sheet ----

// Pushes the value of a field of a record of the sheet, as every operation gives it: numbers in
// decimal, booleans 1 and 0, texts as they are, lists joined by '|', an absent value as the empty
// text. False for a field the section does not have, or when the value could not be pushed. The
// field by its index in the section (as InfoFieldByName gives it) or by its name.
bool PushSheetField(const CAOperationCall& call, const CAInfoSheet& sheet, uint32_t section, uint32_t record,
                    uint32_t field);
bool PushSheetField(const CAOperationCall& call, const CAInfoSheet& sheet, uint32_t section, uint32_t record,
                    const char* field);
// The INDEX FIELD operations of a list: pops both and pushes that field of record INDEX of the
// sheet's section; false when no sheet is held, for an index past its records or a field the
// section does not have.
bool PushIndexedSheetField(const CAOperationCall& call, const CAInfoSheet* sheet, uint32_t section);
