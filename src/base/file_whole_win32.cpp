// Whole files: their stamps, reading them in one block, replacing them in one step, and lock files.
#include <string.h>

#include "base/dynarray.h"
#include "base/dll.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/win_wide.h"

namespace {
const uint32_t kMaxWholeFile = 0x7FFFFFFF;
// Attributes a replaced file keeps.
const DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
const DWORD kReplaceFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
// A plain path must stay below this many characters, terminator included.
const uint32_t kPlainPathLimit = MAX_PATH;
// Names tried for the temporary file before giving up: a clash means someone else's file is there.
const int kTemporaryNameTries = 16;
// A move that meets a file someone holds open is tried again for at most this long, by the clock.
const DWORD kMoveWait = 1000;  // milliseconds
const DWORD kMoveRetryPause = 50;
// The longest suffix a path gets for the files beside it: ".<12 hex digits>.tmp".
const uint32_t kLongestSuffix = 17;
const DWORD kReplaceIgnoreMergeErrors = 0x2;  // REPLACEFILE_IGNORE_MERGE_ERRORS
const DWORD kFileNameNormalized = 0x0;        // FILE_NAME_NORMALIZED | VOLUME_NAME_DOS
const DWORD kShortRead = 30;  // ERROR_READ_FAULT

// A UTF-16 text being built, terminated after every step; false when memory runs out.
class CAWideText {
 public:
  bool Append(const char16_t* part, int32_t units) {
    if (units < 0) units = StrLenW(part);
    if (text_.count > 0) text_.Remove(text_.count - 1, 1);  // the terminator
    const char16_t zero = 0;
    return text_.AppendCopy(part, static_cast<uint32_t>(units)) && text_.Append(&zero);
  }
  bool AppendAscii(const char* part) {
    for (; *part; ++part) {
      char16_t unit = static_cast<char16_t>(*part);
      if (!Append(&unit, 1)) return false;
    }
    return true;
  }
  const char16_t* Text() const { return text_.count ? text_.data : u""; }
  uint32_t Length() const { return text_.count ? text_.count - 1 : 0; }

 private:
  CADynArray<char16_t> text_;
};

// The path functions the replacement needs, wide or narrow as the system allows.
DWORD GetAttributes(const CWFileApi& api, const char16_t* path) {
  if (api.hasWideApi()) return api.getFileAttributesW(AsWide(path));
  CATmpStrA narrow(path, -1, kCodecAnsi);
  return narrow.text ? api.getFileAttributesA(narrow.text) : INVALID_FILE_ATTRIBUTES;
}
bool SetAttributes(const CWFileApi& api, const char16_t* path, DWORD attributes) {
  if (api.hasWideApi()) return api.setFileAttributesW(AsWide(path), attributes) != 0;
  CATmpStrA narrow(path, -1, kCodecAnsi);
  return narrow.text && api.setFileAttributesA(narrow.text, attributes) != 0;
}
void Delete(const CWFileApi& api, const char16_t* path) {
  if (api.hasWideApi()) {
    api.deleteFileW(AsWide(path));
    return;
  }
  CATmpStrA narrow(path, -1, kCodecAnsi);
  if (narrow.text) api.deleteFileA(narrow.text);
}
bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Whether the time since start (a tick count) has reached limit milliseconds.
bool Elapsed(const CWFileApi& api, DWORD start, DWORD limit) { return api.getTickCount() - start >= limit; }

// Whether a replacement of the file that was denied may succeed when tried again: the file opens
// for deletion now (the denial came from another writer's replacement in progress), or it is held
// by another process (it will not open for deletion even with every kind of sharing allowed). A
// file whose deletion this user is refused for good (its ACL) fails at once.
bool DenialMayPass(const CWFileApi& api, const char16_t* path) {
  if (!api.hasWideApi()) return false;
  HANDLE handle = api.createFileW(AsWide(path), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle && handle != INVALID_HANDLE_VALUE) {
    api.closeHandle(handle);
    return true;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether a replacement that failed with error is worth trying again: only while someone holds
// the file (a reader without delete sharing, another writer's move in progress) does waiting help.
bool MayWaitFor(const CWFileApi& api, DWORD error, const char16_t* target) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED) return DenialMayPass(api, target);
  return false;
}

bool Move(const CWFileApi& api, const char16_t* from, const char16_t* to) {
  const DWORD start = api.getTickCount();
  for (;;) {
    SetLastError(0);
    bool moved;
    if (api.hasWideApi()) {
      moved = api.moveFileExW(AsWide(from), AsWide(to), kReplaceFlags) != 0;
    } else {
      CATmpStrA narrowFrom(from, -1, kCodecAnsi), narrowTo(to, -1, kCodecAnsi);
      moved = narrowFrom.text && narrowTo.text && api.moveFileExA(narrowFrom.text, narrowTo.text, kReplaceFlags) != 0;
    }
    if (moved) return true;
    DWORD error = GetLastError();
    if (!MayWaitFor(api, error, to) || Elapsed(api, start, kMoveWait)) return false;
    api.sleep(kMoveRetryPause);
  }
}

// Moves the open temporary file over target through its own handle (FileRenameInfo), so that the
// file renamed is the one written, whatever was done to its name meanwhile. False where the system
// has no such call or refuses it: the caller then moves it by name.
bool RenameByHandle(const CWFileApi& api, HANDLE handle, const char16_t* target) {
  const uint32_t units = static_cast<uint32_t>(StrLenW(target));
  const uint32_t bytes = static_cast<uint32_t>(sizeof(FILE_RENAME_INFO)) + units * sizeof(char16_t);
  // The usual path on the stack, a long one in a block of its own.
  alignas(8) uint8_t local[sizeof(FILE_RENAME_INFO) + 600 * sizeof(char16_t)];
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(
      bytes <= sizeof local ? local : static_cast<uint8_t*>(MemAlloc(bytes)));
  if (!rename) return false;
  memset(rename, 0, bytes);
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = units * sizeof(char16_t);
  memcpy(rename->FileName, target, units * sizeof(char16_t));
  const bool renamed = api.setFileInformationByHandle(handle, FileRenameInfo, rename, bytes) != 0;
  if (reinterpret_cast<uint8_t*>(rename) != local) MemFree(rename);
  return renamed;
}

// The attributes of the old file that the new one keeps, set on it before a move.
bool KeepAttributes(const CWFileApi& api, const char16_t* temporary, DWORD old) {
  DWORD kept = old & kKeptAttributes;
  return SetAttributes(api, temporary, kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

// Replaces target by temporary with ReplaceFileW, which keeps what makes the file the same file
// (its ACL, owner, attributes, short name, streams). Where the system or the file system has no
// such call, the move over it.
bool Replace(const CWFileApi& api, const char16_t* target, const char16_t* temporary) {
  const DWORD start = api.getTickCount();
  for (;;) {
    SetLastError(0);
    if (api.replaceFileW(AsWide(target), AsWide(temporary), nullptr, kReplaceIgnoreMergeErrors, nullptr, nullptr)) {
      return true;
    }
    DWORD error = GetLastError();
    if (error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
      return Move(api, temporary, target);
    }
    if (!MayWaitFor(api, error, target) || Elapsed(api, start, kMoveWait)) return false;
    api.sleep(kMoveRetryPause);
  }
}

// The full path of path (GetFullPathNameW: the current folder, "..", trailing dots and spaces),
// in the extended form (\\?\ or \\?\UNC\) when it or a file beside it (reserve more characters)
// would be too long for the plain form. Without the wide functions, the path as it is.
bool PathForCalls(const CWFileApi& api, const char16_t* path, uint32_t reserve, CAWideText& out) {
  bool extended = path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
  if (extended || !api.hasWideApi()) return out.Append(path, -1);
  DWORD needed = api.getFullPathNameW(AsWide(path), 0, nullptr, nullptr);
  if (needed == 0) return false;
  CADynArray<char16_t> full;
  if (!full.InsertGap(0, needed, false)) return false;
  DWORD got = api.getFullPathNameW(AsWide(path), needed, AsWide(full.data), nullptr);
  if (got == 0 || got >= needed) return false;
  if (got + reserve + 1 < kPlainPathLimit) return out.Append(full.data, static_cast<int32_t>(got));
  const char16_t* rest = full.data;
  bool unc = IsSeparator(rest[0]) && IsSeparator(rest[1]);
  if (unc) {
    rest += 2;
    if (!out.AppendAscii("\\\\?\\UNC\\")) return false;
  } else if (!out.AppendAscii("\\\\?\\")) {
    return false;
  }
  return out.Append(rest, -1);
}

// path followed by suffix; path is one PathForCalls gave.
bool PathWithSuffix(const char16_t* path, const char* suffix, CAWideText& out) {
  return out.Append(path, -1) && out.AppendAscii(suffix);
}

// Sixty-four bits nobody can predict: the system's random source (api.genRandom). Where it is
// missing or fails, bits that differ between calls, threads, processes and runs: a counter shared
// by all threads, the clocks and the ids, mixed so that every bit depends on all of them.
uint64_t NameBits(const CWFileApi& api) {
  uint64_t x = 0;
  if (api.genRandom && api.genRandom(&x, sizeof x)) return x;
  static volatile LONG counter = 0;
  LONG n = InterlockedIncrement(&counter);
  LARGE_INTEGER clock;
  if (!QueryPerformanceCounter(&clock)) clock.QuadPart = 0;
  x = static_cast<uint64_t>(clock.QuadPart);
  x ^= static_cast<uint64_t>(GetCurrentProcessId()) << 32 ^ GetCurrentThreadId();
  x ^= static_cast<uint64_t>(GetTickCount()) << 20;
  x ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&clock)) << 7;
  x += static_cast<uint64_t>(static_cast<uint32_t>(n)) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

// The temporary file beside path, created new under a name nobody can predict; a name that is
// taken (a planted file or link among them) is never opened, another one is tried instead.
bool CreateTemporary(const CWFileApi& api, const char16_t* path, CWFile& file, CAWideText& name, uint32_t& error) {
  error = ERROR_NOT_ENOUGH_MEMORY;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char suffix[40];
    char digits[24];
    U64ToText(NameBits(api) & 0xFFFFFFFFFFFFull, digits, 16, false);
    suffix[0] = '.';
    StrCopyA(suffix + 1, digits, 24);
    StrCatA(suffix, ".tmp", sizeof suffix);
    CAWideText candidate;
    if (!PathWithSuffix(path, suffix, candidate)) return false;
    if (file.Open(candidate.Text(), kFileWrite | kFileCreateNew | kFileDeleteAccess)) {
      return name.Append(candidate.Text(), static_cast<int32_t>(candidate.Length()));
    }
    error = file.error;
    if (file.error != ERROR_FILE_EXISTS && file.error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Writes data over the file's content where it is, for a folder that refuses new files: not in
// one step, so a failure (or the end of the process) midway leaves the file partly rewritten.
bool RewriteInPlace(const CWFileApi& api, const char16_t* path, const uint8_t* data, uint32_t size) {
  CWFile file(path, kFileWrite, nullptr, kCodecAnsi, api);
  if (!file.IsOpen()) return false;
  if (size > 0 && file.Write(data, size) != size) return false;
  return api.setEndOfFile(file.handle) && file.Flush();
}

// Whether a and b begin with the same count units, letter case aside (as file names compare).
bool SameNameStart(const char16_t* a, const char16_t* b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (CharToLowerW(a[i]) != CharToLowerW(b[i])) return false;
  }
  return true;
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

uint64_t Join(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

// The stamp of an open file.
void StampOf(const CWFileApi& api, HANDLE handle, CWFileStamp& stamp) {
  memset(&stamp, 0, sizeof stamp);
  BY_HANDLE_FILE_INFORMATION information;
  if (!api.getFileInformationByHandle(handle, &information)) return;
  stamp.known = true;
  stamp.exists = true;
  stamp.volume = information.dwVolumeSerialNumber;
  stamp.index = Join(information.nFileIndexHigh, information.nFileIndexLow);
  stamp.size = Join(information.nFileSizeHigh, information.nFileSizeLow);
  stamp.creationTime = Join(information.ftCreationTime.dwHighDateTime, information.ftCreationTime.dwLowDateTime);
  stamp.lastWriteTime = Join(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime);
}

bool IsMissing(uint32_t error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
}  // namespace

uint32_t CreateParentDirectory(const char16_t* path, const CWFileApi& api) {
  if (!path) return ERROR_INVALID_PARAMETER;
  int32_t last = -1;
  for (int32_t i = 1; path[i]; ++i) {
    if (IsSeparator(path[i])) last = i;
  }
  if (last < 1) return ERROR_INVALID_PARAMETER;
  CAWideText folder;
  if (!folder.Append(path, last)) return ERROR_NOT_ENOUGH_MEMORY;
  return CreateDirectoryWithInfo(folder.Text(), nullptr, kCodecAnsi, api);
}

bool SameFileStamp(const CWFileStamp& a, const CWFileStamp& b) {
  if (!a.known || !b.known || a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.volume == b.volume && a.index == b.index && a.size == b.size && a.creationTime == b.creationTime &&
         a.lastWriteTime == b.lastWriteTime;
}

bool GetFileStamp(const char16_t* path, CWFileStamp& stamp, const CWFileApi& api) {
  memset(&stamp, 0, sizeof stamp);
  if (!path || !path[0]) return false;
  CWFile file(path, kFileShareDelete, nullptr, kCodecAnsi, api);  // attributes only
  if (!file.IsOpen()) {
    if (!IsMissing(file.error)) return false;
    stamp.known = true;
    return true;
  }
  StampOf(api, file.handle, stamp);
  return stamp.known;
}

uint32_t ReadWholeFile(const char16_t* path, CABuffer& content, CWFileStamp* stamp, const CWFileApi& api) {
  content.Free();
  if (stamp) memset(stamp, 0, sizeof *stamp);
  if (!path || !path[0]) return ERROR_INVALID_PARAMETER;
  CAWideText target;
  if (!PathForCalls(api, path, 0, target)) return ERROR_NOT_ENOUGH_MEMORY;
  CWFile file(target.Text(), kFileRead | kFileShareDelete, nullptr, kCodecAnsi, api);
  if (!file.IsOpen()) {
    if (stamp && IsMissing(file.error)) stamp->known = true;
    return file.error ? file.error : ERROR_FILE_NOT_FOUND;
  }
  if (stamp) StampOf(api, file.handle, *stamp);
  uint64_t size = file.GetSize();
  if (file.error != 0) return file.error;
  if (size > kMaxWholeFile) return ERROR_NOT_ENOUGH_MEMORY;
  if (size == 0) return 0;
  if (!content.Reset(static_cast<uint32_t>(size))) return ERROR_NOT_ENOUGH_MEMORY;
  if (file.Read(content.data, content.size) != content.size) {
    uint32_t error = file.error ? file.error : kShortRead;
    content.Free();
    return error;
  }
  return 0;
}

bool ReplaceFileContent(const char16_t* path, const uint8_t* data, uint32_t size, uint32_t options,
                        CWFileStamp* written, const CWFileApi& api) {
  if (written) memset(written, 0, sizeof *written);
  if (!path || !path[0] || (size > 0 && !data)) return false;
  CAErrorModeScope scope(api.setErrorMode, kErrorModeQuiet);
  // One form of the path for every call: the temporary file, the replacement and the stamp.
  CAWideText target;
  if (!PathForCalls(api, path, kLongestSuffix, target)) return false;
  if (options & kReplaceMakeDir) CreateParentDirectory(target.Text(), api);
  DWORD old = GetAttributes(api, target.Text());
  bool replacing = old != INVALID_FILE_ATTRIBUTES;
  if (replacing && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) return false;

  CAWideText temporary;
  {
    CWFile file(api);
    uint32_t error = 0;
    if (!CreateTemporary(api, target.Text(), file, temporary, error)) {
      // A folder that refuses new files (Program Files for a standard user) may still hold a file
      // its user may write: that file is rewritten where it is.
      if (!(options & kReplaceRewriteWhereRefused) || !replacing || error != ERROR_ACCESS_DENIED ||
          !RewriteInPlace(api, target.Text(), data, size)) {
        return false;
      }
      if (written) GetFileStamp(target.Text(), *written, api);
      return true;
    }
    bool done = size == 0 || file.Write(data, size) == size;
    done = done && file.Flush();
    if (!done) {
      file.Close();
      Delete(api, temporary.Text());
      return false;
    }
    // The attributes kept are set on the new file also for ReplaceFileW, which takes the old file's
    // own on Windows, so that a system whose ReplaceFileW does not keeps them all the same.
    if (replacing && !KeepAttributes(api, temporary.Text(), old)) {
      file.Close();
      Delete(api, temporary.Text());
      return false;
    }
    const bool keepIdentity = replacing && (options & kReplaceKeepIdentity) && api.hasWideApi();
    const bool renamed = !keepIdentity && api.hasWideApi() && RenameByHandle(api, file.handle, target.Text());
    file.Close();
    if (renamed) {
      if (written) GetFileStamp(target.Text(), *written, api);
      return true;
    }
  }
  bool replaced;
  if (replacing && (options & kReplaceKeepIdentity) && api.hasWideApi()) {
    replaced = Replace(api, target.Text(), temporary.Text());
  } else {
    replaced = Move(api, temporary.Text(), target.Text());
  }
  if (!replaced) {
    Delete(api, temporary.Text());
    return false;
  }
  if (written) GetFileStamp(target.Text(), *written, api);
  return true;
}

uint32_t RemoveStaleTemporaries(const char16_t* path, const CWFileApi& api) {
  if (!path || !path[0] || !api.hasWideApi()) return 0;
  CAWideText target, pattern;
  if (!PathForCalls(api, path, kLongestSuffix, target) || !PathWithSuffix(target.Text(), ".*.tmp", pattern)) return 0;
  // The file's own name, which every temporary name begins with.
  const char16_t* name = target.Text();
  for (const char16_t* at = name; *at; ++at) {
    if (IsSeparator(*at)) name = at + 1;
  }
  const uint32_t nameLength = static_cast<uint32_t>(StrLenW(name));
  const uint32_t folderLength = static_cast<uint32_t>(name - target.Text());
  CAErrorModeScope scope(api.setErrorMode, kErrorModeQuiet);
  WIN32_FIND_DATAW found;
  HANDLE search = api.findFirstFileW(AsWide(pattern.Text()), &found);
  if (search == INVALID_HANDLE_VALUE || !search) return 0;
  uint32_t removed = 0;
  do {
    // Exactly <name>.<1 to 12 hex digits>.tmp, a name ReplaceFileContent makes; nothing else.
    const char16_t* found16 = reinterpret_cast<const char16_t*>(found.cFileName);
    uint32_t length = static_cast<uint32_t>(StrLenW(found16));
    if (length < nameLength + 6 || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (!SameNameStart(found16, name, nameLength) || found16[nameLength] != u'.') continue;
    uint32_t digits = 0;
    while (IsHexDigit(found16[nameLength + 1 + digits])) ++digits;
    if (digits == 0 || digits > 12 || nameLength + 1 + digits + 4 != length) continue;
    const char16_t* tail = found16 + nameLength + 1 + digits;
    if (!(tail[0] == u'.' && (tail[1] | 0x20) == u't' && (tail[2] | 0x20) == u'm' && (tail[3] | 0x20) == u'p')) continue;
    CAWideText stale;
    if (!stale.Append(target.Text(), static_cast<int32_t>(folderLength)) || !stale.Append(found16, -1)) break;
    if (api.deleteFileW(AsWide(stale.Text()))) ++removed;
  } while (api.findNextFileW(search, &found));
  api.findClose(search);
  return removed;
}

char16_t* ResolveFilePath(const char16_t* path, const CWFileApi& api) {
  if (!path || !path[0]) return nullptr;
  CAErrorModeScope scope(api.setErrorMode, kErrorModeQuiet);
  CAWideText full;
  if (!PathForCalls(api, path, 0, full)) return nullptr;
  CAWideText resolved;
  if (api.hasWideApi()) {
    // The file itself, or when it is not there yet its folder, opened through every link on the
    // way: the system's name for what was opened, the long names of every component in the case
    // they were created with.
    const char16_t* name = nullptr;
    HANDLE handle = api.createFileW(AsWide(full.Text()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if ((!handle || handle == INVALID_HANDLE_VALUE) && IsMissing(GetLastError())) {
      int32_t last = -1;
      for (int32_t i = 0; full.Text()[i]; ++i) {
        if (IsSeparator(full.Text()[i])) last = i;
      }
      CAWideText folder;
      if (last > 0 && folder.Append(full.Text(), last)) {
        name = full.Text() + last;  // with its separator
        handle = api.createFileW(AsWide(folder.Text()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      }
    }
    if (handle && handle != INVALID_HANDLE_VALUE) {
      char16_t buffer[MAX_PATH];
      DWORD got = api.getFinalPathNameByHandleW(handle, AsWide(buffer), MAX_PATH, kFileNameNormalized);
      CADynArray<char16_t> longer;
      const char16_t* final = buffer;
      if (got >= MAX_PATH && longer.InsertGap(0, got + 1, false)) {
        DWORD again = api.getFinalPathNameByHandleW(handle, AsWide(longer.data), got + 1, kFileNameNormalized);
        got = again <= got ? again : 0;
        final = longer.data;
      } else if (got >= MAX_PATH) {
        got = 0;
      }
      api.closeHandle(handle);
      if (got > 0) {
        CAWideText system;
        if (system.Append(final, static_cast<int32_t>(got)) && (!name || system.Append(name, -1))) {
          // Back to the plain form where it is short enough, as the caller gave it.
          const char16_t* text = system.Text();
          bool drive = text[0] == u'\\' && text[1] == u'\\' && text[2] == u'?' && text[3] == u'\\' && text[5] == u':';
          if (drive && system.Length() - 4 + kLongestSuffix + 1 < kPlainPathLimit) {
            if (!resolved.Append(text + 4, -1)) return nullptr;
          } else if (!resolved.Append(text, -1)) {
            return nullptr;
          }
        }
      }
    }
    if (resolved.Length() == 0 && !name) {
      // No final name (an older system): the long names of an existing file.
      DWORD needed = api.getLongPathNameW(AsWide(full.Text()), nullptr, 0);
      CADynArray<char16_t> longName;
      if (needed > 0 && longName.InsertGap(0, needed, false)) {
        DWORD got = api.getLongPathNameW(AsWide(full.Text()), AsWide(longName.data), needed);
        if (got > 0 && got < needed && !resolved.Append(longName.data, static_cast<int32_t>(got))) return nullptr;
      }
    }
  }
  const CAWideText& chosen = resolved.Length() ? resolved : full;
  CAWideText out;
  if (!PathForCalls(api, chosen.Text(), kLongestSuffix, out)) return nullptr;
  uint32_t bytes = (out.Length() + 1) * sizeof(char16_t);
  char16_t* copy = static_cast<char16_t*>(MemAlloc(bytes));
  if (copy) memcpy(copy, out.Text(), bytes);
  return copy;
}

// ---- Lock files ----

namespace {
const DWORD kLockFlags = FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_HIDDEN;
// Pauses between attempts grow from 1 ms to this.
const DWORD kLockLongestPause = 16;

HANDLE OpenLock(const CWFileApi& api, const char16_t* path) {
  HANDLE handle;
  if (api.hasWideApi()) {
    handle = api.createFileW(AsWide(path), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS, kLockFlags,
                             nullptr);
  } else {
    CATmpStrA narrow(path, -1, kCodecAnsi);
    if (!narrow.text) return INVALID_HANDLE_VALUE;
    handle = api.createFileA(narrow.text, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                             nullptr);
  }
  return handle ? handle : INVALID_HANDLE_VALUE;
}

// A lock file that is denied although it is a file (not a folder of its name, not a file this
// user may not open) is one whose last holder is just letting go: a few more tries, no longer.
const int kDeniedTries = 4;
}  // namespace

bool CWFileLock::Acquire(const char16_t* path, uint32_t timeout) {
  Release();
  error = 0;
  if (!path || !path[0]) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  CAWideText target, name;
  if (!PathForCalls(*api_, path, kLongestSuffix, target) || !PathWithSuffix(target.Text(), ".lock", name)) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  const DWORD start = api_->getTickCount();
  DWORD pause = 1;
  int denied = 0;
  for (;;) {
    SetLastError(0);
    handle_ = OpenLock(*api_, name.Text());
    if (handle_ != INVALID_HANDLE_VALUE) {
      if (!api_->hasWideApi()) {
        // No delete on close there: Release removes the file by its name.
        uint32_t bytes = (name.Length() + 1) * sizeof(char16_t);
        narrowName_ = static_cast<char16_t*>(MemAlloc(bytes));
        if (narrowName_) memcpy(narrowName_, name.Text(), bytes);
      }
      return true;
    }
    error = LastErrorOr(ERROR_ACCESS_DENIED);
    // Only a lock someone holds is worth waiting for; one that cannot even be made (a folder of
    // its name, a folder this user may not write) will not be had by waiting.
    bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (error == ERROR_ACCESS_DENIED) {
      DWORD attributes = GetAttributes(*api_, name.Text());
      held = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && ++denied < kDeniedTries;
    }
    if (!held || Elapsed(*api_, start, timeout)) return false;
    api_->sleep(pause);
    if (pause < kLockLongestPause) pause *= 2;
  }
}

void CWFileLock::Release() {
  if (handle_ != INVALID_HANDLE_VALUE) api_->closeHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (narrowName_) {
    // A holder that opened it meanwhile keeps it: an open file is not deleted.
    Delete(*api_, narrowName_);
    MemFree(narrowName_);
    narrowName_ = nullptr;
  }
}
