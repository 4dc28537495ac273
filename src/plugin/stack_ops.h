// The operations that take their arguments from the installer's stack and push their results:
// facts of the machine under the field names setupkit-info prints them by.
//
// Every operation pops its arguments, pushes exactly one text and touches no variable. Numbers are
// pushed as decimal text, booleans as 1 and 0, an absent value as an empty text without error. A
// missing argument (empty stack), an unknown field, an index outside the snapshot or a use before
// the snapshot sets the installer's error flag and pushes an empty text. Texts reach a Unicode
// installer in UTF-16 as they are; an ANSI installer gets them in its code page, '?' for what the
// code page lacks.
#pragma once
#include <stdint.h>

#include "base/mem.h"
#include "machine/system_info.h"
#include "os/win_version.h"
#include "volumes/volume_facts.h"
#include "volumes/volumes.h"
#include "info/info_program.h"
#include "info/info_sheet.h"
#include "plugin/stack.h"

// A fact as an operation pushes it.
enum CAFactKind : uint8_t { kFactAbsent = 0, kFactNumber, kFactBool, kFactTextUtf8, kFactTextW, kFactTextAnsi };
struct CAFact {
  CAFactKind kind;
  uint64_t number;       // kFactNumber; kFactBool: 0 or 1
  const char* utf8;      // kFactTextUtf8: length bytes of UTF-8; kFactTextAnsi: of the ANSI code page
  const char16_t* wide;  // kFactTextW: length units of UTF-16
  int32_t length;        // -1: up to the terminator
};
inline CAFact FactAbsent() { return CAFact{kFactAbsent, 0, nullptr, nullptr, 0}; }
inline CAFact FactNumber(uint64_t value) { return CAFact{kFactNumber, value, nullptr, nullptr, 0}; }
inline CAFact FactBool(bool value) { return CAFact{kFactBool, value ? 1u : 0u, nullptr, nullptr, 0}; }
inline CAFact FactUtf8(const char* text, int32_t length) { return CAFact{kFactTextUtf8, 0, text, nullptr, length}; }
inline CAFact FactAnsi(const char* text, int32_t length) { return CAFact{kFactTextAnsi, 0, text, nullptr, length}; }
inline CAFact FactWide(const char16_t* text, int32_t length) { return CAFact{kFactTextW, 0, nullptr, text, length}; }

// Argument and result helpers of one width.
template <typename Char>
struct CTStackOps {
  // Pops an argument that names something (a field): ASCII text of at most capacity - 1 characters
  // into name. False for an empty stack; a name with a character outside ASCII, or longer than the
  // buffer, comes back as the empty text, which names nothing.
  static bool PopName(char* name, int32_t capacity);
  // Pops a 0-based index in decimal digits (at most 4294967295). False for an empty stack; *valid
  // tells whether the text popped was such an index.
  static bool PopIndex(uint32_t* index, bool* valid);
  // Pops an argument of up to one variable's size (stringSize units) that names a path: its UTF-16
  // form in a MemAlloc block the caller frees, or null for an empty stack, an empty text or a heap
  // failure (the argument is popped whatever happens).
  static char16_t* PopPath(int32_t stringSize);
  // Pushes the fact in the installer's width; false when it could not be pushed.
  static bool PushFact(const CAFact& fact);
  // The failure of an operation: the error flag and an empty text.
  static void Fail();
};
extern template struct CTStackOps<char>;
extern template struct CTStackOps<char16_t>;

// ---- Facts asked of setupkit-info's fact sheet ----

// Pushes the value of the field named field of a record of the sheet, as every operation gives
// it: numbers in decimal, booleans 1 and 0, texts as they are, lists joined by '|', an absent value
// as the empty text. False for a name the section does not have, or when the value could not be
// pushed.
template <typename Char>
bool PushSheetField(const CAInfoSheet& sheet, uint32_t section, uint32_t record, const char* field);
extern template bool PushSheetField<char>(const CAInfoSheet&, uint32_t, uint32_t, const char*);
extern template bool PushSheetField<char16_t>(const CAInfoSheet&, uint32_t, uint32_t, const char*);

// The sheet that Windows and Machine fill for each call, fresh but keeping its blocks; null when
// the heap refuses. Freed at unload, or after the call when the installer cannot keep the plug-in.
CAInfoSheet* ScratchSheet();
void ReleaseScratchSheet();
// The end of an operation that used the scratch sheet.
void DoneWithScratchSheet();
// The sheet of the Windows section that Windows keeps between calls; freed by the teardown.
void ReleaseWindowsSheet();

// ---- Windows FIELD ----

// What the Windows section is filled from: a version record, its service-pack text included.
struct CAWindowsFacts {
  const CAWinVersionInfo* info;
  bool constant;  // the facts never change (the running system's): the section is filled once
};
// The facts of the running system: its process-wide version record (built on the first call).
const CAWindowsFacts& RunningWindowsFacts();

template <typename Char>
void OpWindows(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CAWindowsFacts& facts);
extern template void OpWindows<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                     const CAWindowsFacts&);
extern template void OpWindows<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                         const CAWindowsFacts&);

// ---- Machine FIELD ----

// Asking an identity text or the ROM stamp makes the description load them (once); the other
// fields do not.
template <typename Char>
void OpMachine(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, CVSystemInfo& machine);
extern template void OpMachine<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*, CVSystemInfo&);
extern template void OpMachine<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                         CVSystemInfo&);

// ---- Lists taken by one operation and read by later ones ----

// The latest list of a kind: replaced by the next one taken, freed at unload (the plug-in asks the
// installer to keep it loaded until then).
template <typename List>
struct CTSnapshot {
  List* list;
  void Replace(List* fresh) {
    if (list) MemDelete(list);
    list = fresh;
  }
  // A fresh list in place of the held one, which goes first so that two are never held at once:
  // fill(list) makes it, and on false (or when the heap refuses) none is held.
  template <typename Fill>
  bool Retake(Fill fill) {
    Replace(nullptr);
    List* fresh = MemNew<List>();
    if (!fresh) return false;
    if (!fill(*fresh)) {
      MemDelete(fresh);
      return false;
    }
    list = fresh;
    return true;
  }
};

// Pops INDEX and FIELD (both, whatever the first one is, so that no argument stays behind) and
// gives whether the index is valid and the field was there.
template <typename Char>
bool PopIndexAndField(uint32_t* index, char* field, int32_t capacity) {
  bool valid = false;
  if (!CTStackOps<Char>::PopIndex(index, &valid)) return false;
  return CTStackOps<Char>::PopName(field, capacity) && valid;
}

// The INDEX FIELD operations of a list (after their prologue): pops both and pushes that field of
// record INDEX of the sheet's section; the error flag when no sheet is held, for an index past its
// records or a field the section does not have.
template <typename Char>
void PushIndexedSheetField(const CAInfoSheet* sheet, uint32_t section) {
  uint32_t index = 0;
  char field[32];
  if (!PopIndexAndField<Char>(&index, field, sizeof field) || !sheet || index >= sheet->RecordCount(section) ||
      !PushSheetField<Char>(*sheet, section, index, field)) {
    CTStackOps<Char>::Fail();
  }
}

// ---- UsbDrives, UsbDrive INDEX FIELD ----

// The latest list as the USB drives section of a sheet, or null; ReleaseUsbSnapshot frees it (at
// unload, and for tests).
const CAInfoSheet* UsbSnapshot();
void ReleaseUsbSnapshot();

// UsbDrives: a fresh list from the sources (the drives' volumes from a volume list of their own),
// its count pushed (the error flag when no list could be had, and no list). UsbDrive INDEX FIELD:
// a field of the latest list.
template <typename Char>
void OpUsbDrives(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                 NsisExtraParameters* extra, const CWInfoSourceApi& sources);
template <typename Char>
void OpUsbDrive(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra);
extern template void OpUsbDrives<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                       const CWInfoSourceApi&);
extern template void OpUsbDrives<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                           const CWInfoSourceApi&);
extern template void OpUsbDrive<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
extern template void OpUsbDrive<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);

// ---- Volumes, Volume INDEX FIELD, VolumeOf PATH ----

// The volume list an installer sees is setupkit-info's: network drives, folder mount points, the
// native volumes of \Device and the page files; substituted drives are kept and marked.
enum : uint32_t { kVolumeSnapshotFlags = kInfoVolumeFlags };
// The latest list: the volumes with their facts, and the Volumes section made of them.
struct CAVolumeSnapshot {
  CAInfoVolumes volumes;
  CAInfoSheet sheet;
};
// The latest list, or null; ReleaseVolumeSnapshot frees it (at unload, and for tests).
const CAVolumeSnapshot* VolumeSnapshot();
void ReleaseVolumeSnapshot();

// Volumes: a fresh list with its facts from the sources, its count pushed. Volume INDEX FIELD: a
// field of the latest. VolumeOf PATH: the index of the volume of the latest list that holds PATH
// (a fresh list is taken when none is held), asking the system through facts for PATH's mount
// point; the error flag for an empty PATH or one on no listed volume.
template <typename Char>
void OpVolumes(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CWInfoSourceApi& sources);
template <typename Char>
void OpVolume(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
              NsisExtraParameters* extra);
template <typename Char>
void OpVolumeOf(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra, const CWInfoSourceApi& sources, const CWVolumeFactsApi& facts);
extern template void OpVolumes<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                     const CWInfoSourceApi&);
extern template void OpVolumes<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                         const CWInfoSourceApi&);
extern template void OpVolume<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
extern template void OpVolume<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);
extern template void OpVolumeOf<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                      const CWInfoSourceApi&, const CWVolumeFactsApi&);
extern template void OpVolumeOf<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                          const CWInfoSourceApi&, const CWVolumeFactsApi&);

// ---- InfoJson PATH ----

// Where InfoJson's facts come from and how its file is written, so that tests can stand in.
struct CWInfoJsonApi {
  const CWInfoSourceApi* sources;
  // Makes the bytes the file's whole content in one step; false leaves the old file as it was.
  bool (*replaceFile)(const char16_t* path, const uint8_t* data, uint32_t size);
};
const CWInfoJsonApi& Win32InfoJsonApi();

// Writes setupkit-info's JSON document (every section, UTF-8) to PATH, replacing the file in one
// step as settings files are, and pushes the bytes written. An empty or missing PATH, a sheet that
// lost a value for lack of memory, or a file that cannot be written: the error flag.
template <typename Char>
void OpInfoJson(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra, const CWInfoJsonApi& api);
extern template void OpInfoJson<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                      const CWInfoJsonApi&);
extern template void OpInfoJson<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                          const CWInfoJsonApi&);

// ---- Version ----

// The project's version, "MAJOR.MINOR.PATCH".
extern const char kSetupKitVersion[];
// Pushes kSetupKitVersion; pops nothing.
template <typename Char>
void OpVersion(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra);
extern template void OpVersion<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
extern template void OpVersion<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);
