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
#include "storage/usb_drive_scan.h"
#include "storage/usb_drives.h"
#include "volumes/volumes.h"
#include "info/info_program.h"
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
  // Pushes the fact in the installer's width; false when it could not be pushed.
  static bool PushFact(const CAFact& fact);
  // The failure of an operation: the error flag and an empty text.
  static void Fail();
};
extern template struct CTStackOps<char>;
extern template struct CTStackOps<char16_t>;

// ---- Windows FIELD ----

// The Windows facts of a version record, by field name. The service-pack text is what the
// record's name ends with, given apart (null or empty: none).
struct CAWindowsFacts {
  const CAWinVersionInfo* info;
  const char* servicePackText;  // code-page text
};
// The fact of a field, false for an unknown name.
bool WindowsFact(const CAWindowsFacts& facts, const char* field, CAFact* fact);
// The facts of the running system (the version record is built on the first call).
const CAWindowsFacts& RunningWindowsFacts();

template <typename Char>
void OpWindows(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, const CAWindowsFacts& facts);
extern template void OpWindows<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                     const CAWindowsFacts&);
extern template void OpWindows<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                         const CAWindowsFacts&);

// ---- Machine FIELD ----

// Room for the texts a machine fact is made into (the ROM stamp's date and hexadecimal digits).
struct CAMachineFactText {
  char text[2 * 11 + 1];
};
// The fact of a field of the machine description, false for an unknown name. Asking an identity
// text or the ROM stamp makes the description load them (once).
bool MachineFact(CVSystemInfo& machine, const char* field, CAFact* fact, CAMachineFactText* scratch);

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
};

// Pops INDEX and FIELD (both, whatever the first one is, so that no argument stays behind) and
// gives whether the index is valid and the field was there.
template <typename Char>
bool PopIndexAndField(uint32_t* index, char* field, int32_t capacity) {
  bool valid = false;
  if (!CTStackOps<Char>::PopIndex(index, &valid)) return false;
  return CTStackOps<Char>::PopName(field, capacity) && valid;
}

// ---- UsbDrives, UsbDrive INDEX FIELD ----

struct CAUsbFactText {
  char text[8];
};
// The fact of a field of a drive, false for an unknown name. Ids are upper-case hexadecimal digits
// (four, two for the PCI revision).
bool UsbDriveFact(const CADriveIdentity& drive, const char* field, CAFact* fact, CAUsbFactText* scratch);
// The latest list, or null; ReleaseUsbSnapshot frees it (at unload, and for tests).
const CADriveList* UsbSnapshot();
void ReleaseUsbSnapshot();
// The USB drives of the running system.
bool EnumUsbDrivesOfSystem(CADriveList& list);

// UsbDrives: a fresh list through enumerate, its count pushed (the error flag when enumerate
// fails, and no list). UsbDrive INDEX FIELD: a field of the latest list.
template <typename Char>
void OpUsbDrives(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                 NsisExtraParameters* extra, bool (*enumerate)(CADriveList& list));
template <typename Char>
void OpUsbDrive(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
                NsisExtraParameters* extra);
extern template void OpUsbDrives<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                       bool (*)(CADriveList&));
extern template void OpUsbDrives<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                           bool (*)(CADriveList&));
extern template void OpUsbDrive<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
extern template void OpUsbDrive<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);

// ---- Volumes, Volume INDEX FIELD ----

// The volume list an installer sees: the folder mount-point scan, the native volumes of \Device
// and the page files; substituted drives are kept and marked.
enum : uint32_t { kVolumeSnapshotFlags = kInfoVolumeFlags };
// A fresh list of the running system (null when the heap refuses).
CAWNTVolumes* TakeVolumes();
// The fact of a field of a volume, false for an unknown name or a heap failure; a list field is
// joined by '|' into a MemAlloc block given in *joined, which the caller frees.
bool VolumeFact(const CAWNTVolume& volume, const char* field, CAFact* fact, char16_t** joined);
// The latest list, or null; ReleaseVolumeSnapshot frees it (at unload, and for tests).
const CAWNTVolumes* VolumeSnapshot();
void ReleaseVolumeSnapshot();

// Volumes: a fresh list through take, its count pushed. Volume INDEX FIELD: a field of the latest.
template <typename Char>
void OpVolumes(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
               NsisExtraParameters* extra, CAWNTVolumes* (*take)());
template <typename Char>
void OpVolume(HWND hwndParent, int32_t stringSize, Char* variables, NsisStackEntry** stackTop,
              NsisExtraParameters* extra);
extern template void OpVolumes<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*,
                                     CAWNTVolumes* (*)());
extern template void OpVolumes<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*,
                                         CAWNTVolumes* (*)());
extern template void OpVolume<char>(HWND, int32_t, char*, NsisStackEntry**, NsisExtraParameters*);
extern template void OpVolume<char16_t>(HWND, int32_t, char16_t*, NsisStackEntry**, NsisExtraParameters*);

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
