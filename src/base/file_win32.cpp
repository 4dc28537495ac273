// Files and devices through the Win32 and native functions, and the path functions.
#include <winternl.h>

#include "base/dll.h"
#include "base/file.h"
#include "base/first_use.h"
#include "base/mem.h"
#include "base/native_api.h"
#include "base/system_facts.h"
#include "base/win_wide.h"

namespace {
const DWORD kLockSpinCount = 4000;
const DWORD kFsctlSetSparse = 0x900C4;

// Access and disposition of the native path.
const ACCESS_MASK kNativeRead = 0x120089;       // FILE_GENERIC_READ
const ACCESS_MASK kNativeReadWrite = 0x12019F;  // FILE_GENERIC_READ | FILE_GENERIC_WRITE
const ACCESS_MASK kNativeAttributes = 0x100080;  // SYNCHRONIZE | FILE_READ_ATTRIBUTES
// These are NtCreateFile's own numbers and must not be mixed with the Win32 ones: 1 opens an
// existing file here, while 1 passed to CreateFile is CREATE_NEW.
const ULONG kNativeOpen = 1, kNativeCreate = 2, kNativeOpenIf = 3, kNativeOverwriteIf = 5;
// Synchronous I/O makes each native call wait for its result. It needs SYNCHRONIZE in the access
// mask, which is why even kNativeAttributes carries that bit.
const ULONG kNativeOptions = 0x60;  // FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE
const ULONG kNativeWriteThrough = 0x2;
const ULONG kNativeNoBuffering = 0x8;  // FILE_NO_INTERMEDIATE_BUFFERING

// Codes for what the system leaves without one.
const uint32_t kTransferFailed = 27;  // ERROR_SECTOR_NOT_FOUND
const uint32_t kShortRead = 30;       // ERROR_READ_FAULT
const uint32_t kShortWrite = 29;      // ERROR_WRITE_FAULT

struct Attribute {
  uint32_t library;
  DWORD win32;
};
const Attribute kAttributes[] = {
    {kFileAttrReadOnly, FILE_ATTRIBUTE_READONLY},
    {kFileAttrHidden, FILE_ATTRIBUTE_HIDDEN},
    {kFileAttrSystem, FILE_ATTRIBUTE_SYSTEM},
    {kFileAttrArchive, FILE_ATTRIBUTE_ARCHIVE},
};

// The codes of each error kind, ended by 0 (kind 0 is the code 0 alone).
const uint32_t kErrorKinds[16][6] = {
    {0},
    {30, 29, 27, 1117, 0},
    {87, 0},
    {2, 3, 0},
    {80, 183, 0},
    {8, 14, 0},
    {5, 86, 1326, 1219, 2202, 0},
    {19, 0},
    {112, 0},
    {4, 0},
    {665, 0},
    {109, 0},
    {21, 1006, 55, 15, 20, 0},
    {995, 1223, 0},
    {50, 120, 0},
    {59, 10035, 51, 53, 64, 0},
};

typedef BOOL(WINAPI* SetThreadErrorModeFn)(DWORD mode, LPDWORD previous);


bool SystemHasWideApi() {
  static int known = -1;
  SETUPKIT_FIRST_USE("the wide API flag");
  if (known < 0) {
    SETUPKIT_FIRST_USE_BUILD();
    known = GetSystemFacts().hasWideApi ? 1 : 0;
  }
  return known == 1;
}
CWNTNativeApi& ProcessNativeApi() { return GetNativeApi(); }

// Kernel32 functions that older systems lack, looked up at each call.
BOOL WINAPI LateReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                             LPVOID reserved) {
  typedef BOOL(WINAPI * Fn)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
  Fn fn = Kernel32Function<Fn>("ReplaceFileW");
  if (!fn) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return fn(replaced, replacement, backup, flags, exclude, reserved);
}
DWORD WINAPI LateGetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD capacity) {
  typedef DWORD(WINAPI * Fn)(LPCWSTR, LPWSTR, DWORD);
  Fn fn = Kernel32Function<Fn>("GetLongPathNameW");
  if (!fn) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return fn(path, buffer, capacity);
}
DWORD WINAPI LateGetFinalPathNameByHandleW(HANDLE handle, LPWSTR buffer, DWORD capacity, DWORD flags) {
  typedef DWORD(WINAPI * Fn)(HANDLE, LPWSTR, DWORD, DWORD);
  Fn fn = Kernel32Function<Fn>("GetFinalPathNameByHandleW");
  if (!fn) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  return fn(handle, buffer, capacity, flags);
}

BOOL WINAPI LateSetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                           DWORD size) {
  typedef BOOL(WINAPI * Fn)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  Fn fn = Kernel32Function<Fn>("SetFileInformationByHandle");
  if (!fn) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
  }
  return fn(handle, kind, information, size);
}

BOOLEAN WINAPI LateGenRandom(PVOID buffer, ULONG length) {
  typedef BOOLEAN(WINAPI * Fn)(PVOID, ULONG);
  HMODULE advapi = LoadSystemLibrary("advapi32.dll");
  if (!advapi) return FALSE;
  Fn fn = ProcAs<Fn>(GetProcAddress(advapi, "SystemFunction036"));
  const BOOLEAN given = fn && fn(buffer, length);
  FreeLibrary(advapi);
  return given;
}

const CWFileApi kWin32FileApi = {
    SystemHasWideApi,   ProcessNativeApi,   SetCallerErrorMode,       CreateFileW,        CreateFileA,
    CloseHandle,        ReadFile,           WriteFile,          SetFilePointer,     GetFileSize,
    DeviceIoControl,    SetFileTime,        FlushFileBuffers,   SetFileAttributesW, SetFileAttributesA,
    GetFileAttributesW, GetFileAttributesA, CreateDirectoryW,   CreateDirectoryA,   MoveFileExW,
    MoveFileExA,        DeleteFileW,        DeleteFileA,        GetFileInformationByHandle,
    GetFullPathNameW,   Sleep,              GetTickCount,       SetEndOfFile,       FindFirstFileW,
    FindNextFileW,      FindClose,          LateReplaceFileW,   LateGetLongPathNameW,
    LateGetFinalPathNameByHandleW, LateSetFileInformationByHandle, LateGenRandom,
};

// A FILETIME for a non-zero time, null (unchanged) for 0.
const FILETIME* TimeOrNull(uint64_t time, FILETIME& storage) {
  if (time == 0) return nullptr;
  // The result points into the caller's storage, which must live until the time has been used.
  // 0x01D9000000000001 splits into low 1 and high 0x01D90000.
  storage.dwLowDateTime = static_cast<DWORD>(time);
  storage.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return &storage;
}

bool SetTimes(const CWFileApi& api, HANDLE handle, uint64_t creation, uint64_t lastWrite, uint64_t lastAccess) {
  FILETIME c, w, a;
  // SetFileTime takes creation, access, write, while this function takes creation, write, access;
  // the swap of the last two is deliberate.
  return api.setFileTime(handle, TimeOrNull(creation, c), TimeOrNull(lastAccess, a), TimeOrNull(lastWrite, w)) != 0;
}

}  // namespace

// The table is static, so the pointer a CWFile keeps to it stays valid. A caller that passes its
// own table must keep it alive as long as the file object.
const CWFileApi& Win32FileApi() { return kWin32FileApi; }

uint32_t FileAttrToWin32(uint32_t attributes) {
  uint32_t result = 0;
  // Bits without a table entry are dropped, so the result can be 0 even for non-zero input.
  for (const Attribute& a : kAttributes) {
    if (attributes & a.library) result |= a.win32;
  }
  return result;
}

bool IsErrorOfKind(uint32_t error, uint32_t kind) {
  if (kind >= 16) return false;
  // Success is answered here because 0 ends each row of the table and could never be found by the
  // walk below.
  if (kind == kErrorKindSuccess) return error == 0;
  // For error 183 and kind 4 the walk passes 80, then meets 183 and returns true. An error of 0
  // matches no other kind, since the loop stops before comparing the terminator.
  for (const uint32_t* code = kErrorKinds[kind]; *code; ++code) {
    if (*code == error) return true;
  }
  return false;
}

uint32_t LastErrorOr(uint32_t fallback) {
  // Callers clear the last error before the system call, so a 0 here means the call failed without
  // leaving a code. The fallback then keeps the failure from reading as success.
  DWORD error = GetLastError();
  return error ? error : fallback;
}

// ---- CWFile ----

CWFile::CWFile(const CWFileApi& api) : handle(INVALID_HANDLE_VALUE), error(2), lock(nullptr), api_(&api) {
  // A constructor has no result to return, so a failed allocation just leaves lock null; OpenPath
  // reports it later as ERROR_NOT_ENOUGH_MEMORY.
  lock = static_cast<CRITICAL_SECTION*>(MemAlloc(sizeof(CRITICAL_SECTION)));
  if (lock) InitCriticalSectionSpin(lock, kLockSpinCount);
}

CWFile::CWFile(const char* path, uint32_t mode, const CWFileInfo* info, TextCodec codec, const CWFileApi& api)
    : CWFile(api) {
  error = 0;
  // The result is dropped here: whoever constructs the file learns of a failure from IsOpen and
  // error.
  Open(path, mode, info, codec);
}

CWFile::CWFile(const char16_t* path, uint32_t mode, const CWFileInfo* info, TextCodec codec, const CWFileApi& api)
    : CWFile(api) {
  error = 0;
  Open(path, mode, info, codec);
}

CWFile::~CWFile() {
  Close();
  // An object that never got its lock has nothing to release.
  if (lock) {
    DeleteCriticalSection(lock);
    MemFree(lock);
    lock = nullptr;
  }
}

// This also clears error, so a caller that needs the code of a failed read or write must take it
// before closing. Calling it twice does no harm, as the handle is already marked invalid.
void CWFile::Close() {
  if (handle != INVALID_HANDLE_VALUE) api_->closeHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  error = 0;
}

bool CWFile::Open(const char* path, uint32_t mode, const CWFileInfo* info, TextCodec) {
  return OpenPath(path, nullptr, mode, info);
}

bool CWFile::Open(const char16_t* path, uint32_t mode, const CWFileInfo* info, TextCodec) {
  return OpenPath(nullptr, path, mode, info);
}

HANDLE CWFile::OpenOnce(const char* narrow, const char16_t* wide, uint32_t mode, const CWFileInfo* info) {
  if (mode & kFileNative) {
    CWNTNativeApi& native = api_->nativeApi();
    if (!native.available) {
      error = ERROR_PROC_NOT_FOUND;
      return INVALID_HANDLE_VALUE;
    }
    CATmpStrW converted(narrow, -1, kCodecAnsi);
    const char16_t* path = wide ? wide : converted.text;
    if (!path) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING name;
    native.RtlInitUnicodeString(&name, AsWide(path));
    OBJECT_ATTRIBUTES attributes;
    InitNtObjectAttributes(&attributes, &name);
    ACCESS_MASK access = (mode & kFileWrite)      ? kNativeReadWrite
                         : (mode & kFileRead)     ? kNativeRead
                         : (mode & kFileNoAccess) ? SYNCHRONIZE
                                                  : kNativeAttributes;
    ULONG disposition = (mode & kFileOpenAlways)  ? kNativeOpenIf
                        : (mode & kFileCreateNew) ? kNativeCreate
                        : (mode & kFileCreate)    ? kNativeOverwriteIf
                                                  : kNativeOpen;
    ULONG options = kNativeOptions | ((mode & kFileWriteThrough) ? kNativeWriteThrough : 0) |
                    ((mode & kFileUnbuffered) ? kNativeNoBuffering : 0);
    IO_STATUS_BLOCK io;
    HANDLE opened = nullptr;
    ULONG nativeShare = FILE_SHARE_READ | FILE_SHARE_WRITE | ((mode & kFileShareDelete) ? FILE_SHARE_DELETE : 0);
    NTSTATUS status =
        native.NtCreateFile(&opened, access, &attributes, &io, nullptr, 0, nativeShare, disposition, options, nullptr, 0);
    if (status >= 0 && opened) {
      error = 0;
      return opened;
    }
    ULONG code = native.RtlNtStatusToDosError(status);
    error = code ? code : ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }

  DWORD access = 0;
  if (mode & kFileRead) access |= GENERIC_READ;
  if (mode & kFileWrite) access |= GENERIC_WRITE;
  if ((mode & kFileDeleteAccess) && api_->hasWideApi()) access |= DELETE;
  if (!(mode & (kFileRead | kFileWrite)) && api_->hasWideApi() && !(mode & kFileNoAccess)) access = FILE_READ_ATTRIBUTES;
  // A file this call creates for writing is its alone to write until it is closed.
  const bool creating = (mode & kFileWrite) && (mode & (kFileCreate | kFileCreateNew)) && !(mode & kFileWriteThrough);
  DWORD share = creating ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // Windows 9x refuses the delete share, and has no renaming over an open file anyway.
  if ((mode & kFileShareDelete) && api_->hasWideApi()) share |= FILE_SHARE_DELETE;
  DWORD disposition = (mode & kFileOpenAlways)  ? OPEN_ALWAYS
                      : (mode & kFileCreateNew) ? CREATE_NEW
                      : (mode & kFileCreate)    ? CREATE_ALWAYS
                                                : OPEN_EXISTING;
  DWORD flags = info ? FileAttrToWin32(info->attributes) : 0;
  if (mode & kFileWriteThrough) flags |= FILE_FLAG_WRITE_THROUGH;
  if (mode & kFileUnbuffered) flags |= FILE_FLAG_NO_BUFFERING;
  if (flags == 0) flags = FILE_ATTRIBUTE_NORMAL;

  HANDLE opened;
  if (wide && api_->hasWideApi()) {
    opened = api_->createFileW(AsWide(wide), access, share, nullptr, disposition, flags, nullptr);
  } else {
    CATmpStrA converted(wide, -1, kCodecAnsi);
    const char* path = wide ? converted.text : narrow;
    if (!path) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      return INVALID_HANDLE_VALUE;
    }
    opened = api_->createFileA(path, access, share, nullptr, disposition, flags, nullptr);
  }
  if (opened == nullptr) opened = INVALID_HANDLE_VALUE;
  error = opened != INVALID_HANDLE_VALUE ? 0 : LastErrorOr(ERROR_FILE_NOT_FOUND);
  return opened;
}

bool CWFile::OpenPath(const char* narrow, const char16_t* wide, uint32_t mode, const CWFileInfo* info) {
  Close();
  if (!lock) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  SetLastError(0);
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  bool hasPath = wide ? wide[0] != 0 : narrow && narrow[0] != 0;
  if (hasPath) {
    handle = OpenOnce(narrow, wide, mode, info);
    if (handle == INVALID_HANDLE_VALUE) handle = OpenOnce(narrow, wide, mode, info);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    if (error == 0) error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (mode & kFileSparse) {
    DWORD returned = 0;
    api_->deviceIoControl(handle, kFsctlSetSparse, nullptr, 0, nullptr, 0, &returned, nullptr);
  }
  if (mode & kFileAppend) {
    SetLastError(0);
    if (api_->setFilePointer(handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
      DWORD code = GetLastError();
      error = code == ERROR_INVALID_FUNCTION ? 0 : code;  // a device that cannot seek
    } else {
      error = 0;
    }
  }
  if ((mode & (kFileCreate | kFileOpenAlways)) && info &&
      (info->creationTime || info->lastWriteTime || info->lastAccessTime)) {
    SetTimes(*api_, handle, info->creationTime, info->lastWriteTime, info->lastAccessTime);
  }
  return true;
}

uint32_t CWFile::Read(void* buffer, uint32_t size) {
  SetLastError(0);
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  DWORD done = 0;
  if (!api_->readFile(handle, buffer, size, &done, nullptr)) {
    error = LastErrorOr(kTransferFailed);
    return 0;
  }
  error = done < size ? kShortRead : 0;
  return done;
}

uint32_t CWFile::Write(const void* buffer, uint32_t size) {
  SetLastError(0);
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  DWORD done = 0;
  if (!api_->writeFile(handle, buffer, size, &done, nullptr)) {
    error = LastErrorOr(kTransferFailed);
    return 0;
  }
  error = done < size ? kShortWrite : 0;
  return done;
}

uint32_t CWFile::ReadAt(void* buffer, uint32_t size, uint64_t* position) {
  if (!position || size == 0) return 0;
  if (lock) EnterCriticalSection(lock);
  {
    SetLastError(0);
    CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
    LONG high = static_cast<LONG>(*position >> 32);
    if (api_->setFilePointer(handle, static_cast<LONG>(*position), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
      DWORD code = GetLastError();
      error = code == ERROR_INVALID_FUNCTION ? 0 : code;
    } else {
      error = 0;
    }
  }
  uint32_t done = Read(buffer, size);
  *position += done;
  if (lock) LeaveCriticalSection(lock);
  return done;
}

uint32_t CWFile::Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) {
  SetLastError(0);
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  DWORD returned = 0;
  if (!api_->deviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr)) {
    error = LastErrorOr(kTransferFailed);
    return 0xFFFFFFFF;
  }
  error = 0;
  return returned;
}

uint64_t CWFile::GetSize() {
  SetLastError(0);
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  DWORD high = 0;
  DWORD low = api_->getFileSize(handle, &high);
  if (low == INVALID_FILE_SIZE) {
    DWORD code = GetLastError();
    if (code != 0) {
      error = code == ERROR_INVALID_FUNCTION ? 0 : code;  // a device without a size
      return 0;
    }
  }
  error = 0;
  return static_cast<uint64_t>(high) << 32 | low;
}

bool CWFile::Flush() {
  SetLastError(0);
  CAErrorModeScope scope(api_->setErrorMode, kErrorModeQuiet);
  if (!api_->flushFileBuffers(handle)) {
    error = LastErrorOr(kTransferFailed);
    return false;
  }
  error = 0;
  return true;
}

// ---- Path functions ----

uint32_t SetPathAttributes(const char16_t* path, uint32_t attributes, TextCodec, const CWFileApi& api) {
  if (!path) return ERROR_INVALID_PARAMETER;
  SetLastError(0);
  CAErrorModeScope scope(api.setErrorMode, kErrorModeQuiet);
  DWORD win32 = FileAttrToWin32(attributes);
  BOOL done;
  if (api.hasWideApi()) {
    done = api.setFileAttributesW(AsWide(path), win32);
  } else {
    CATmpStrA narrow(path, -1, kCodecAnsi);
    if (!narrow.text) return ERROR_NOT_ENOUGH_MEMORY;
    done = api.setFileAttributesA(narrow.text, win32);
  }
  return done ? 0 : LastErrorOr(ERROR_FILE_NOT_FOUND);
}

uint32_t SetPathTimes(const char16_t* path, uint64_t creation, uint64_t lastWrite, uint64_t lastAccess, TextCodec,
                      const CWFileApi& api) {
  if (!path) return ERROR_INVALID_PARAMETER;
  SetLastError(0);
  CAErrorModeScope scope(api.setErrorMode, kErrorModeQuiet);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle;
  if (api.hasWideApi()) {
    handle = api.createFileW(AsWide(path), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
  } else {
    CATmpStrA narrow(path, -1, kCodecAnsi);
    if (!narrow.text) return ERROR_NOT_ENOUGH_MEMORY;
    handle = api.createFileA(narrow.text, GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  uint32_t result = SetTimes(api, handle, creation, lastWrite, lastAccess) ? 0 : LastErrorOr(ERROR_INVALID_PARAMETER);
  api.closeHandle(handle);
  return result;
}

uint32_t CreateDirectoryWithInfo(const char16_t* path, const CWFileInfo* info, TextCodec codec, const CWFileApi& api) {
  if (!path) return ERROR_INVALID_PARAMETER;
  {
    SetLastError(0);
    CAErrorModeScope scope(api.setErrorMode, kErrorModeQuiet);
    BOOL done;
    if (api.hasWideApi()) {
      done = api.createDirectoryW(AsWide(path), nullptr);
    } else {
      CATmpStrA narrow(path, -1, codec);
      if (!narrow.text) return ERROR_NOT_ENOUGH_MEMORY;
      done = api.createDirectoryA(narrow.text, nullptr);
    }
    if (!done) return LastErrorOr(ERROR_INVALID_PARAMETER);
  }
  if (info) {
    if (info->attributes) SetPathAttributes(path, info->attributes, codec, api);
    if (info->creationTime || info->lastWriteTime || info->lastAccessTime) {
      SetPathTimes(path, info->creationTime, info->lastWriteTime, info->lastAccessTime, codec, api);
    }
  }
  return 0;
}

uint32_t SetCallerErrorMode(uint32_t mode) {
  static const SetThreadErrorModeFn setThreadMode = Kernel32Function<SetThreadErrorModeFn>("SetThreadErrorMode");
  DWORD previous = 0;
  if (setThreadMode && setThreadMode(mode, &previous)) return previous;
  return SetErrorMode(mode);
}
