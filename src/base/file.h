// Files and devices (CWFile), the path functions for attributes, times and directories, and the kinds of Win32 errors.
#pragma once
#include <stdint.h>
#include <windows.h>

#include "base/error_mode.h"
#include "base/mem.h"
#include "base/str.h"

// The library's own attribute bits; FileAttrToWin32 maps them to FILE_ATTRIBUTE_* and drops the rest.
enum : uint32_t {
  kFileAttrReadOnly = 0x80,
  kFileAttrHidden = 0x100,
  kFileAttrSystem = 0x200,
  kFileAttrArchive = 0x400,
};
uint32_t FileAttrToWin32(uint32_t attributes);

// Open modes of CWFile. Without kFileRead and kFileWrite the file is opened for its attributes only
// (enough for device control requests). kFileOpenAlways wins over kFileCreate; without either an
// existing file is opened.
enum : uint32_t {
  kFileRead = 0x1,
  kFileWrite = 0x2,
  kFileCreate = 0x4,  // create, truncating an existing file
  kFileAppend = 0x8,  // after opening, the file pointer moves to the end
  kFileWriteThrough = 0x10,
  kFileNative = 0x20,  // NtCreateFile on an NT path instead of CreateFile
  kFileUnbuffered = 0x40,
  kFileSparse = 0x80,  // FSCTL_SET_SPARSE after opening
  kFileOpenAlways = 0x100,
  kFileCreateNew = 0x200,    // create a file that is not there yet; an existing name (or link) fails
  kFileShareDelete = 0x400,  // others may rename or delete the file while it is open (NT only)
  // No access rights at all, not even to the attributes: enough for the control requests of any
  // access, which a disk answers for every user (with kFileRead or kFileWrite it has no effect).
  kFileNoAccess = 0x800,
  kFileDeleteAccess = 0x1000,  // also the right to rename or delete the file through its handle
  // A device opened for control requests only (a disk asked for its number and descriptor): no
  // read or write access, write-through so that nothing is cached on its behalf.
  kFileControlOnly = kFileWriteThrough,
};

// What a caller may give when creating a file or directory. A time of 0 (FILETIME, 100 ns since
// 1601 UTC) leaves that time of the file as it is.
struct CWFileInfo {
  uint32_t attributes;  // library attribute bits
  uint32_t reserved;
  uint64_t creationTime;
  uint64_t lastWriteTime;
  uint64_t lastAccessTime;
};

// Kinds of Win32 error codes, for IsErrorOfKind.
enum : uint32_t {
  kErrorKindSuccess = 0,
  kErrorKindIoFault = 1,
  kErrorKindInvalidParameter = 2,
  kErrorKindNotFound = 3,
  kErrorKindAlreadyExists = 4,
  kErrorKindOutOfMemory = 5,
  kErrorKindAccessDenied = 6,
  kErrorKindWriteProtected = 7,
  kErrorKindDiskFull = 8,
  kErrorKindTooManyOpenFiles = 9,
  kErrorKindFileSystemLimit = 10,
  kErrorKindBrokenPipe = 11,
  kErrorKindDeviceNotReady = 12,
  kErrorKindCancelled = 13,
  kErrorKindNotSupported = 14,
  kErrorKindNetwork = 15,
};
// Whether the code belongs to the kind; a kind above 15 matches no code.
bool IsErrorOfKind(uint32_t error, uint32_t kind);
// GetLastError(), or fallback when that is 0.
uint32_t LastErrorOr(uint32_t fallback);

class CWNTNativeApi;

// The system calls behind CWFile and the path functions, so that tests can stand in for answers a
// real file system will not give (short writes, devices that cannot seek, a system without the
// wide functions, a failed flush or replace). Win32FileApi() gives the real ones.
struct CWFileApi {
  bool (*hasWideApi)();  // whether the UTF-16 functions may be called
  CWNTNativeApi& (*nativeApi)();
  CAErrorModeSetter setErrorMode;
  HANDLE(WINAPI* createFileW)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile);
  HANDLE(WINAPI* createFileA)(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile);
  BOOL(WINAPI* closeHandle)(HANDLE handle);
  BOOL(WINAPI* readFile)(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  BOOL(WINAPI* writeFile)(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  DWORD(WINAPI* setFilePointer)(HANDLE handle, LONG low, PLONG high, DWORD method);
  DWORD(WINAPI* getFileSize)(HANDLE handle, LPDWORD high);
  BOOL(WINAPI* deviceIoControl)(HANDLE handle, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped);
  BOOL(WINAPI* setFileTime)(HANDLE handle, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
  BOOL(WINAPI* flushFileBuffers)(HANDLE handle);
  BOOL(WINAPI* setFileAttributesW)(LPCWSTR path, DWORD attributes);
  BOOL(WINAPI* setFileAttributesA)(LPCSTR path, DWORD attributes);
  DWORD(WINAPI* getFileAttributesW)(LPCWSTR path);
  DWORD(WINAPI* getFileAttributesA)(LPCSTR path);
  BOOL(WINAPI* createDirectoryW)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* createDirectoryA)(LPCSTR path, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* moveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* moveFileExA)(LPCSTR from, LPCSTR to, DWORD flags);
  BOOL(WINAPI* deleteFileW)(LPCWSTR path);
  BOOL(WINAPI* deleteFileA)(LPCSTR path);
  BOOL(WINAPI* getFileInformationByHandle)(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information);
  DWORD(WINAPI* getFullPathNameW)(LPCWSTR path, DWORD capacity, LPWSTR buffer, LPWSTR* filePart);
  void(WINAPI* sleep)(DWORD milliseconds);
  DWORD(WINAPI* getTickCount)();
  BOOL(WINAPI* setEndOfFile)(HANDLE handle);
  HANDLE(WINAPI* findFirstFileW)(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findNextFileW)(HANDLE search, LPWIN32_FIND_DATAW found);
  BOOL(WINAPI* findClose)(HANDLE search);
  // Looked up when called (systems before Windows 2000 or Vista lack them): without the function
  // they fail with ERROR_CALL_NOT_IMPLEMENTED (0 for the two that give a length).
  BOOL(WINAPI* replaceFileW)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                             LPVOID reserved);
  DWORD(WINAPI* getLongPathNameW)(LPCWSTR path, LPWSTR buffer, DWORD capacity);
  DWORD(WINAPI* getFinalPathNameByHandleW)(HANDLE handle, LPWSTR buffer, DWORD capacity, DWORD flags);
  BOOL(WINAPI* setFileInformationByHandle)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                                           DWORD size);
  // The system's random source (RtlGenRandom, advapi32's SystemFunction036, loaded from the system
  // folder for the call): length unpredictable bytes into buffer, FALSE where it is missing or
  // fails. Temporary files take their names from it; a null entry counts as missing.
  BOOLEAN(WINAPI* genRandom)(PVOID buffer, ULONG length);
};
const CWFileApi& Win32FileApi();

// A file or device handle that owns what it opens.
//
// Contract for the whole class: nothing throws and no system dialog appears (every system call runs
// under error mode 0x8001, the previous mode restored after it). error holds the Win32 code of the
// last operation, 0 after success; where the system gives no code, a failed open gives 2, a failed
// transfer 27, a short read 30, a short write 29, an object without its lock 8. Transfers return
// the bytes moved (0 on failure), Control the bytes returned or 0xFFFFFFFF. handle is -1 while
// nothing is open (a null handle from the system is stored as -1); Open closes what was open first,
// Close and destruction close. Narrow paths are ANSI (codec 0x100); UTF-16 paths go to the wide
// functions where the system has them. Only ReadAt may be shared between threads: its seek and read
// run under the object's own critical section. Copying is disabled.
class CWFile {
 public:
  HANDLE handle;
  uint32_t error;
  CRITICAL_SECTION* lock;  // null when its block could not be allocated; Open then fails with 8

  // Nothing open, error 2.
  explicit CWFile(const CWFileApi& api = Win32FileApi());
  // Error 0, then Open.
  CWFile(const char* path, uint32_t mode, const CWFileInfo* info = nullptr, TextCodec codec = kCodecAnsi,
         const CWFileApi& api = Win32FileApi());
  CWFile(const char16_t* path, uint32_t mode, const CWFileInfo* info = nullptr, TextCodec codec = kCodecAnsi,
         const CWFileApi& api = Win32FileApi());
  ~CWFile();
  CWFile(const CWFile&) = delete;
  CWFile& operator=(const CWFile&) = delete;

  // True when a handle is open afterwards. A failed attempt is made once more. With a record, its
  // attributes become the new file's and its non-zero times are set on a created file. The codec
  // is not used.
  bool Open(const char* path, uint32_t mode, const CWFileInfo* info = nullptr, TextCodec codec = kCodecAnsi);
  bool Open(const char16_t* path, uint32_t mode, const CWFileInfo* info = nullptr, TextCodec codec = kCodecAnsi);
  void Close();
  bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }

  uint32_t Read(void* buffer, uint32_t size);
  uint32_t Write(const void* buffer, uint32_t size);
  // Reads at *position (from the start) and advances it by the bytes read; a null position or a
  // size of 0 gives 0 and changes nothing.
  uint32_t ReadAt(void* buffer, uint32_t size, uint64_t* position);
  uint32_t Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize);
  // 0 for a device without a size (error 0) or on failure (error set).
  uint64_t GetSize();
  // Writes the system's buffers of the file to the disk.
  bool Flush();

 private:
  bool OpenPath(const char* narrow, const char16_t* wide, uint32_t mode, const CWFileInfo* info);
  HANDLE OpenOnce(const char* narrow, const char16_t* wide, uint32_t mode, const CWFileInfo* info);

  const CWFileApi* api_;
};

// Path functions: each returns a Win32 error code, 0 on success; a null path gives 87.
// Attributes are the library's bits; narrow forms of the system calls take the path converted with
// codec 0x100 where the system has no wide functions.
uint32_t SetPathAttributes(const char16_t* path, uint32_t attributes, TextCodec codec = kCodecAnsi,
                           const CWFileApi& api = Win32FileApi());
// Times are FILETIME values; 0 leaves that time unchanged. Directories work too.
uint32_t SetPathTimes(const char16_t* path, uint64_t creation, uint64_t lastWrite, uint64_t lastAccess,
                      TextCodec codec = kCodecAnsi, const CWFileApi& api = Win32FileApi());
// Creates the last component of path (default security), then applies the record's non-zero
// attributes and times, whose results are not reported. An existing directory gives 183.
uint32_t CreateDirectoryWithInfo(const char16_t* path, const CWFileInfo* info, TextCodec codec = kCodecAnsi,
                                 const CWFileApi& api = Win32FileApi());

// ---- Whole files ----

// What tells one version of a file from another: the volume and file index of the object (a file
// replaced in one step is a new object), its size and its times. known is false when the system
// could not say; two stamps are the same only when both are known and equal.
struct CWFileStamp {
  bool known;
  bool exists;
  uint32_t volume;
  uint64_t index;
  uint64_t size;
  uint64_t creationTime;
  uint64_t lastWriteTime;
};
bool SameFileStamp(const CWFileStamp& a, const CWFileStamp& b);

// The stamp of the file as it is now: exists false (and known true) for a file that is not there.
// False when the system could not say.
bool GetFileStamp(const char16_t* path, CWFileStamp& stamp, const CWFileApi& api = Win32FileApi());

// The whole file in content, and with a stamp the version that was read. Gives 0, the Win32 code
// of the failed step (2 or 3 for a file that is not there), 8 when the content has no block or
// the file is larger than 2 GiB, or 30 for a short read; content is empty unless the result is 0.
// An empty file gives 0 with empty content. Others may replace the file meanwhile.
uint32_t ReadWholeFile(const char16_t* path, CABuffer& content, CWFileStamp* stamp = nullptr,
                       const CWFileApi& api = Win32FileApi());

// Creates the folder named by path up to its last backslash or slash (after the first character),
// one level, default security. The Win32 code: 0, 183 for an existing folder, 87 for a path
// without such a separator.
uint32_t CreateParentDirectory(const char16_t* path, const CWFileApi& api = Win32FileApi());

// Options of ReplaceFileContent.
enum : uint32_t {
  kReplaceMakeDir = 0x1,  // create the folder up to the path's last separator first (one level)
  // An existing file is replaced with ReplaceFileW, which keeps what makes it the same file: its
  // ACL, owner, attributes, short name and alternate streams (a file that users keep, such as a
  // settings file). Without it the new file is moved over the old one.
  kReplaceKeepIdentity = 0x2,
  // A folder that refuses new files (access denied for the temporary one) where the file itself
  // may be written: the file is rewritten in place instead, which is not one step (a failure
  // midway leaves it partly written).
  kReplaceRewriteWhereRefused = 0x4,
};

// Makes data the file's whole content in one step: written to a new file beside it whose name
// nobody can predict (<name>.<hex digits>.tmp, created new, never through a name that is there
// already, such as a planted link), flushed, then put in the old one's place: moved over it
// (replacing, write-through), or with kReplaceKeepIdentity given to ReplaceFileW (the move where
// the system or the file system has none). The new file keeps the old one's hidden, system,
// archive and not-indexed attributes. On any failure the old file is left byte for byte as it was
// and the new one is removed. A read-only file or a folder is not replaced. A replacement refused
// while another process holds the file is tried again for at most a second by the clock; one
// refused for good (access denied on a file nobody holds) fails at once. Every call uses one form
// of the path: its full path (GetFullPathNameW), in the extended form (\\?\) when it or the
// temporary name would be too long for the plain one. With written, the stamp of the file as it is
// afterwards (unknown when it could not be had).
bool ReplaceFileContent(const char16_t* path, const uint8_t* data, uint32_t size, uint32_t options = 0,
                        CWFileStamp* written = nullptr, const CWFileApi& api = Win32FileApi());

// Removes the temporary files that replacements of the file at path left behind (a process that
// ended in the middle of ReplaceFileContent): the names <name>.<1 to 12 hex digits>.tmp beside it,
// nothing else. Call it only while holding the lock that every writer of the file takes, so that
// no temporary file of a replacement in progress is among them. The number removed.
uint32_t RemoveStaleTemporaries(const char16_t* path, const CWFileApi& api = Win32FileApi());

// The one name of the file that path names, whatever its spelling, for the calls that work on it
// and the files beside it (a lock file, a temporary one): the full path (current folder, "..",
// trailing dots and spaces), then, through every symbolic link or junction on the way, the name
// the system gives the file opened (GetFinalPathNameByHandleW: long names, in the case they were
// created with), or that of its folder when the file is not there yet; without that function the
// long names of an existing file (GetLongPathNameW). In the extended form (\\?\) when it or a file
// beside it would be too long for the plain one. A MemAlloc block for MemFree, or null when memory
// runs out or the path is empty.
char16_t* ResolveFilePath(const char16_t* path, const CWFileApi& api = Win32FileApi());

// An exclusive lock beside a file: the file <path>.lock opened with no sharing, removed when the
// last handle closes. The system closes the handle of a process that dies, so a lock is never
// left behind by a dead holder, and a leftover lock file that nobody holds is simply taken.
// Acquire waits while another holder has it, at most timeout milliseconds by the clock; a lock
// that cannot be made (a folder of its name, a folder this user may not write) fails at once.
// False when it could not be had. Release (and destruction) gives it up. Copying is disabled.
class CWFileLock {
 public:
  explicit CWFileLock(const CWFileApi& api = Win32FileApi()) : api_(&api) {}
  ~CWFileLock() { Release(); }
  CWFileLock(const CWFileLock&) = delete;
  CWFileLock& operator=(const CWFileLock&) = delete;

  bool Acquire(const char16_t* path, uint32_t timeout);
  void Release();
  bool IsHeld() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The Win32 code of the last failed attempt.
  uint32_t error = 0;

 private:
  const CWFileApi* api_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  char16_t* narrowName_ = nullptr;  // without the wide functions: removed by Release
};
