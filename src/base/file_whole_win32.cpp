// Whole files: their stamps, reading them in one block, replacing them in one step, and lock files.
#include <string.h>

#include "base/dynarray.h"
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
// A move that meets a file someone holds open is tried again for about a second.
const int kMoveTries = 20;
const DWORD kMoveRetryPause = 50;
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
bool Move(const CWFileApi& api, const char16_t* from, const char16_t* to) {
  for (int attempt = 0;; ++attempt) {
    SetLastError(0);
    bool moved;
    if (api.hasWideApi()) {
      moved = api.moveFileExW(AsWide(from), AsWide(to), kReplaceFlags) != 0;
    } else {
      CATmpStrA narrowFrom(from, -1, kCodecAnsi), narrowTo(to, -1, kCodecAnsi);
      moved = narrowFrom.text && narrowTo.text && api.moveFileExA(narrowFrom.text, narrowTo.text, kReplaceFlags) != 0;
    }
    if (moved) return true;
    // A reader that holds the old file without sharing its deletion, or another writer's move in
    // progress, lets go soon. (A read-only target never gets here.)
    DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt + 1 >= kMoveTries) return false;
    api.sleep(kMoveRetryPause);
  }
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// path followed by suffix, in the extended form (\\?\ or \\?\UNC\) when the plain one would be too
// long and the system has the wide functions that take it.
bool PathWithSuffix(const CWFileApi& api, const char16_t* path, const char* suffix, CAWideText& out) {
  uint32_t length = static_cast<uint32_t>(StrLenW(path)) + static_cast<uint32_t>(strlen(suffix));
  bool extended = path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
  if (length + 1 < kPlainPathLimit || extended || !api.hasWideApi()) {
    return out.Append(path, -1) && out.AppendAscii(suffix);
  }
  DWORD needed = api.getFullPathNameW(AsWide(path), 0, nullptr, nullptr);
  if (needed == 0) return false;
  CADynArray<char16_t> full;
  if (!full.InsertGap(0, needed, false)) return false;
  DWORD got = api.getFullPathNameW(AsWide(path), needed, AsWide(full.data), nullptr);
  if (got == 0 || got >= needed) return false;
  const char16_t* rest = full.data;
  bool unc = IsSeparator(rest[0]) && IsSeparator(rest[1]);
  if (unc) {
    rest += 2;
    if (!out.AppendAscii("\\\\?\\UNC\\")) return false;
  } else if (!out.AppendAscii("\\\\?\\")) {
    return false;
  }
  return out.Append(rest, -1) && out.AppendAscii(suffix);
}

// Sixty-four bits that differ between calls, threads, processes and runs: a counter shared by all
// threads, the clocks and the ids, mixed so that every bit depends on all of them.
uint64_t NameBits() {
  static volatile LONG counter = 0;
  LONG n = InterlockedIncrement(&counter);
  LARGE_INTEGER clock;
  if (!QueryPerformanceCounter(&clock)) clock.QuadPart = 0;
  uint64_t x = static_cast<uint64_t>(clock.QuadPart);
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
bool CreateTemporary(const CWFileApi& api, const char16_t* path, CWFile& file, CAWideText& name) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    char suffix[40];
    char digits[24];
    U64ToText(NameBits() & 0xFFFFFFFFFFFFull, digits, 16, false);
    suffix[0] = '.';
    StrCopyA(suffix + 1, digits, 24);
    StrCatA(suffix, ".tmp", sizeof suffix);
    CAWideText candidate;
    if (!PathWithSuffix(api, path, suffix, candidate)) return false;
    if (file.Open(candidate.Text(), kFileWrite | kFileCreateNew)) {
      return name.Append(candidate.Text(), static_cast<int32_t>(candidate.Length()));
    }
    if (file.error != ERROR_FILE_EXISTS && file.error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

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
  CWFile file(path, kFileRead | kFileShareDelete, nullptr, kCodecAnsi, api);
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
  CWFileErrorMode scope(api);
  if (options & kReplaceMakeDir) CreateParentDirectory(path, api);
  DWORD old = GetAttributes(api, path);
  bool replacing = old != INVALID_FILE_ATTRIBUTES;
  if (replacing && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) return false;

  CAWideText temporary;
  {
    CWFile file(api);
    if (!CreateTemporary(api, path, file, temporary)) return false;
    bool done = size == 0 || file.Write(data, size) == size;
    done = done && file.Flush();
    file.Close();
    if (!done) {
      Delete(api, temporary.Text());
      return false;
    }
  }
  if (replacing) {
    DWORD kept = old & kKeptAttributes;
    if (!SetAttributes(api, temporary.Text(), kept ? kept : FILE_ATTRIBUTE_NORMAL)) {
      Delete(api, temporary.Text());
      return false;
    }
  }
  if (!Move(api, temporary.Text(), path)) {
    Delete(api, temporary.Text());
    return false;
  }
  if (written) GetFileStamp(path, *written, api);
  return true;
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

// Codes of a lock someone else holds (or is just giving up): worth waiting for.
bool IsBusy(uint32_t error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}
}  // namespace

bool CWFileLock::Acquire(const char16_t* path, uint32_t timeout) {
  Release();
  error = 0;
  if (!path || !path[0]) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  CAWideText name;
  if (!PathWithSuffix(*api_, path, ".lock", name)) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  CWFileErrorMode scope(*api_);
  uint32_t waited = 0;
  DWORD pause = 1;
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
    // A lock file that is there and denied is held (or being removed) by someone; one that cannot
    // even be made will not be had by waiting.
    if (!IsBusy(error) || waited >= timeout) return false;
    if (error == ERROR_ACCESS_DENIED && GetAttributes(*api_, name.Text()) == INVALID_FILE_ATTRIBUTES) return false;
    api_->sleep(pause);
    waited += pause;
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
