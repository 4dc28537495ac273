// Tests of whole files under Wine: the replacement in one step (temporary names nobody can
// predict, created new, long paths), the stamps that tell a changed file, and the lock files
// beside a file. Through the CWFileApi seam: name clashes and Windows' limit on plain paths, which
// Wine does not enforce.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "leak_check.h"
#include "temp_folder.h"

namespace {

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += static_cast<char>(*text);
  return out;
}

// The test's scratch folder.
class Folder : public TempFolder {
 public:
  Folder() : TempFolder("skrep") {}
};

// ---- The seam: what the temporary files were opened with, clashes, and Windows' path limit ----

struct Seen {
  std::string path;
  DWORD disposition;
  DWORD flags;
};
struct SeamState {
  std::vector<Seen> temporaries;
  int clashes = 0;            // this many temporary names are "taken"
  bool plainPathLimit = false;  // plain paths of MAX_PATH characters or more fail, as on Windows
};
SeamState* g_seam = nullptr;

bool IsTemporary(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0; }
bool TooLong(LPCWSTR path) {
  if (!g_seam || !g_seam->plainPathLimit) return false;
  const char16_t* p = reinterpret_cast<const char16_t*>(path);
  bool extended = p[0] == u'\\' && p[1] == u'\\' && p[2] == u'?' && p[3] == u'\\';
  if (extended) return false;
  // Windows' limit is on the full path, also for a relative one.
  size_t length = GetFullPathNameW(path, 0, nullptr, nullptr);
  return length > MAX_PATH;  // the length counts the terminator
}

HANDLE WINAPI SeamCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
  std::string name = Narrow(reinterpret_cast<const char16_t*>(path));
  if (TooLong(path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return INVALID_HANDLE_VALUE;
  }
  if (g_seam && IsTemporary(name)) {
    g_seam->temporaries.push_back({name, disposition, flags});
    if (g_seam->clashes > 0) {
      --g_seam->clashes;
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
  }
  return CreateFileW(path, access, share, security, disposition, flags, templateFile);
}
BOOL WINAPI SeamMoveW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (TooLong(from) || TooLong(to)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}
BOOL WINAPI SeamSetAttributesW(LPCWSTR path, DWORD attributes) {
  if (TooLong(path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return SetFileAttributesW(path, attributes);
}
BOOL WINAPI SeamDeleteW(LPCWSTR path) {
  if (TooLong(path)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  return DeleteFileW(path);
}

CWFileApi SeamApi() {
  CWFileApi api = Win32FileApi();
  api.createFileW = SeamCreateFileW;
  api.moveFileExW = SeamMoveW;
  api.setFileAttributesW = SeamSetAttributesW;
  api.deleteFileW = SeamDeleteW;
  return api;
}

class FileReplaceTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_seam = &seam_;
  }
  void TearDown() override {
    g_seam = nullptr;
    LeakCheckTest::TearDown();
  }
  bool Replace(const std::string& path, const std::string& bytes, CWFileStamp* stamp = nullptr) {
    std::u16string wide = U16(path);
    return ReplaceFileContent(wide.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<uint32_t>(bytes.size()), 0, stamp, api_);
  }
  SeamState seam_;
  CWFileApi api_ = SeamApi();
  Folder folder_;
};

TEST_F(FileReplaceTest, TemporaryFilesAreCreatedNewUnderNamesThatDifferEachTime) {
  std::string path = folder_.Path("settings.ini");
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(Replace(path, "v" + std::to_string(i)));
  EXPECT_EQ(Folder::Read(path), "v7");
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"settings.ini"}) << "no temporary file left";
  std::set<std::string> names;
  for (const Seen& seen : seam_.temporaries) {
    EXPECT_EQ(seen.disposition, static_cast<DWORD>(CREATE_NEW)) << seen.path;
    EXPECT_EQ(seen.path.compare(0, path.size() + 1, path + "."), 0) << "beside the file: " << seen.path;
    names.insert(seen.path);
  }
  EXPECT_EQ(names.size(), seam_.temporaries.size()) << "a name came twice";
  // Not a counter: two names in a row differ in more than their last characters.
  ASSERT_GE(seam_.temporaries.size(), 2u);
  const std::string& a = seam_.temporaries[0].path;
  const std::string& b = seam_.temporaries[1].path;
  size_t differing = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) differing += a[i] != b[i];
  EXPECT_GE(differing, 4u) << a << " / " << b;
}

// The random source through the seam: bytes it gives, or a failure.
struct RandomSource {
  bool fails = false;
  uint64_t next = 0;  // the value given, then advanced
  int calls = 0;
};
RandomSource* g_random = nullptr;
BOOLEAN WINAPI SeamGenRandom(PVOID buffer, ULONG length) {
  ++g_random->calls;
  if (g_random->fails) return FALSE;
  uint8_t bytes[8];
  memcpy(bytes, &g_random->next, 8);
  for (ULONG i = 0; i < length; ++i) static_cast<uint8_t*>(buffer)[i] = bytes[i % 8];
  g_random->next += 0x1111111111111111ull;
  return TRUE;
}

// A temporary file's name is the random source's 48 low bits in hexadecimal; where the source is
// missing or fails, the names still differ from one another and the file is still replaced.
TEST_F(FileReplaceTest, TemporaryNamesComeFromTheSystemsRandomSource) {
  const std::string path = folder_.Path("settings.ini");
  const struct Case {
    const char* what;
    bool installed, fails;
    uint64_t first;
    const char* names[2];  // the suffixes expected, null: only that they differ
  } cases[] = {
      {"its bytes", true, false, 0x0123456789ABCDEFull, {".456789abcdef.tmp", ".56789abcdf00.tmp"}},
      {"its high bits left out", true, false, 0xFFFF000000000001ull, {".1.tmp", ".111111111112.tmp"}},
      {"a source that fails", true, true, 0, {nullptr, nullptr}},
      {"no source at all", false, false, 0, {nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RandomSource source;
    source.fails = c.fails;
    source.next = c.first;
    g_random = &source;
    CWFileApi api = api_;
    api.genRandom = c.installed ? SeamGenRandom : nullptr;
    seam_.temporaries.clear();
    for (int i = 0; i < 2; ++i) {
      const std::u16string wide = U16(path);
      const std::string bytes = "v" + std::to_string(i);
      EXPECT_TRUE(ReplaceFileContent(wide.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size()), 0, nullptr, api));
      EXPECT_EQ(Folder::Read(path), bytes);
    }
    g_random = nullptr;
    ASSERT_EQ(seam_.temporaries.size(), 2u);
    EXPECT_EQ(source.calls, c.installed ? 2 : 0);
    for (int i = 0; i < 2; ++i) {
      const std::string suffix = seam_.temporaries[i].path.substr(path.size());
      if (c.names[i]) {
        EXPECT_EQ(suffix, c.names[i]);
      }
      EXPECT_EQ(suffix.compare(suffix.size() - 4, 4, ".tmp"), 0) << suffix;
    }
    EXPECT_NE(seam_.temporaries[0].path, seam_.temporaries[1].path);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"settings.ini"});
  }
}

TEST_F(FileReplaceTest, ANameThatIsTakenIsNeverOpenedAndAnotherIsTried) {
  std::string path = folder_.Path("settings.ini");
  Folder::Write(path, "old");
  // Clashes count the system's answers: CWFile asks twice before it gives a name up, and sixteen
  // names are tried.
  struct Case {
    int clashes;
    bool replaced;
  } cases[] = {{1, true}, {2, true}, {5, true}, {31, true}, {32, false}, {80, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clashes);
    seam_.temporaries.clear();
    seam_.clashes = c.clashes;
    EXPECT_EQ(Replace(path, "new"), c.replaced);
    EXPECT_EQ(Folder::Read(path), c.replaced ? "new" : "old");
    // A name given up is never tried again.
    std::set<std::string> givenUp;
    for (size_t i = 0; i < seam_.temporaries.size(); ++i) {
      const std::string& name = seam_.temporaries[i].path;
      EXPECT_EQ(givenUp.count(name), 0u) << name;
      if (i + 1 < seam_.temporaries.size() && seam_.temporaries[i + 1].path != name) givenUp.insert(name);
    }
    if (!c.replaced) {
      EXPECT_EQ(givenUp.size() + 1, 16u);
    }
    EXPECT_EQ(folder_.Names().size(), 1u);
    Folder::Write(path, "old");
  }
}

TEST_F(FileReplaceTest, AnExistingFileAtATemporaryNameIsLeftAlone) {
  // CREATE_NEW itself: a file (or a link) at the name makes the open fail instead of writing
  // through it.
  std::string planted = folder_.Path("planted.tmp");
  Folder::Write(planted, "someone else's");
  std::u16string wide = U16(planted);
  CWFile file(wide.c_str(), kFileWrite | kFileCreateNew);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.error, static_cast<uint32_t>(ERROR_FILE_EXISTS));
  EXPECT_EQ(Folder::Read(planted), "someone else's");
}

TEST_F(FileReplaceTest, APathValidForTheFileIsValidForItsTemporaryFile) {
  // Folders that bring the file's path to just below the plain limit: its temporary name and lock
  // file are longer than a plain path may be.
  seam_.plainPathLimit = true;
  std::string folder = folder_.Path();
  while (folder.size() < MAX_PATH - 40) {
    folder += "\\" + std::string(20, 'd');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
  }
  std::string path = folder + "\\" + std::string(MAX_PATH - 2 - folder.size(), 'f');
  ASSERT_EQ(path.size(), static_cast<size_t>(MAX_PATH - 1));
  Folder::Write(path, "old");
  CWFileStamp stamp;
  EXPECT_TRUE(Replace(path, "new", &stamp));
  EXPECT_EQ(Folder::Read(path), "new");
  EXPECT_TRUE(stamp.known && stamp.exists);
  ASSERT_FALSE(seam_.temporaries.empty());
  EXPECT_EQ(seam_.temporaries.back().path.compare(0, 4, "\\\\?\\"), 0) << seam_.temporaries.back().path;
  CWFileLock lock(api_);
  std::u16string wide = U16(path);
  EXPECT_TRUE(lock.Acquire(wide.c_str(), 0)) << lock.error;
  lock.Release();

  // A short relative name under a long current folder: its full path decides, for the read, the
  // temporary file and the lock alike.
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  const std::string relative(MAX_PATH - 2 - folder.size(), 'f');
  seam_.temporaries.clear();
  EXPECT_TRUE(Replace(relative, "newer"));
  CABuffer content;
  std::u16string relativeWide = U16(relative);
  EXPECT_EQ(ReadWholeFile(relativeWide.c_str(), content, nullptr, api_), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(content.data), content.size), "newer");
  EXPECT_TRUE(lock.Acquire(relativeWide.c_str(), 0)) << lock.error;
  lock.Release();
  SetCurrentDirectoryA(current);
  ASSERT_FALSE(seam_.temporaries.empty());
  EXPECT_EQ(seam_.temporaries.back().path.compare(0, 4, "\\\\?\\"), 0) << seam_.temporaries.back().path;
  EXPECT_EQ(Folder::Read(path), "newer");
}

TEST_F(FileReplaceTest, StampsTellAReplacedFile) {
  std::string path = folder_.Path("stamped.ini");
  std::u16string wide = U16(path);
  CWFileStamp missing, first, again, read, second;
  ASSERT_TRUE(GetFileStamp(wide.c_str(), missing, api_));
  EXPECT_TRUE(missing.known);
  EXPECT_FALSE(missing.exists);
  CWFileStamp stillMissing;
  GetFileStamp(wide.c_str(), stillMissing, api_);
  EXPECT_TRUE(SameFileStamp(missing, stillMissing));

  ASSERT_TRUE(Replace(path, "same size", &first));
  ASSERT_TRUE(GetFileStamp(wide.c_str(), again, api_));
  EXPECT_TRUE(SameFileStamp(first, again)) << "the stamp of the write is the stamp of the file";
  CABuffer content;
  EXPECT_EQ(ReadWholeFile(wide.c_str(), content, &read, api_), 0u);
  EXPECT_TRUE(SameFileStamp(first, read));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(content.data), content.size), "same size");

  ASSERT_TRUE(Replace(path, "SAME SIZE", &second));
  EXPECT_FALSE(SameFileStamp(first, second)) << "a replaced file of the same size is another version";
  EXPECT_FALSE(SameFileStamp(missing, first));
  CWFileStamp unknown = {};
  EXPECT_FALSE(SameFileStamp(unknown, unknown)) << "what is not known is never the same";
}

TEST_F(FileReplaceTest, ReadWholeFileTellsMissingFromUnreadable) {
  std::u16string missing = U16(folder_.Path("none.ini"));
  CABuffer content;
  EXPECT_TRUE(IsErrorOfKind(ReadWholeFile(missing.c_str(), content, nullptr, api_), kErrorKindNotFound));
  std::string path = folder_.Path("locked.ini");
  Folder::Write(path, "x");
  HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  std::u16string wide = U16(path);
  uint32_t error = ReadWholeFile(wide.c_str(), content, nullptr, api_);
  EXPECT_NE(error, 0u);
  EXPECT_FALSE(IsErrorOfKind(error, kErrorKindNotFound));
  CloseHandle(exclusive);
  std::string empty = folder_.Path("empty.ini");
  Folder::Write(empty, "");
  std::u16string emptyWide = U16(empty);
  EXPECT_EQ(ReadWholeFile(emptyWide.c_str(), content, nullptr, api_), 0u);
  EXPECT_EQ(content.size, 0u);
}

// ---- Lock files ----

TEST_F(FileReplaceTest, ALockIsExclusiveWaitsABoundedTimeAndLeavesNoFile) {
  std::u16string path = U16(folder_.Path("settings.ini"));
  CWFileLock first(api_), second(api_);
  ASSERT_TRUE(first.Acquire(path.c_str(), 0));
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"settings.ini.lock"});
  DWORD start = GetTickCount();
  EXPECT_FALSE(second.Acquire(path.c_str(), 100));
  DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, 90u) << "it waited for the holder";
  EXPECT_LT(waited, 5000u);
  EXPECT_FALSE(second.IsHeld());
  first.Release();
  EXPECT_TRUE(folder_.Names().empty()) << "the lock file goes with its holder";
  EXPECT_TRUE(second.Acquire(path.c_str(), 0));

  // A holder that lets go while another waits hands the lock over.
  second.Release();
  ASSERT_TRUE(first.Acquire(path.c_str(), 0));
  std::thread releaser([&] {
    Sleep(150);
    first.Release();
  });
  EXPECT_TRUE(second.Acquire(path.c_str(), 10000));
  releaser.join();
}

TEST_F(FileReplaceTest, ALeftoverLockFileThatNobodyHoldsIsTaken) {
  std::string path = folder_.Path("settings.ini");
  Folder::Write(path + ".lock", "left by a process that died");
  std::u16string wide = U16(path);
  CWFileLock lock(api_);
  EXPECT_TRUE(lock.Acquire(wide.c_str(), 0));
  lock.Release();
  EXPECT_TRUE(folder_.Names().empty());
  // A folder that is not there is no lock held by anyone: no waiting.
  std::u16string nowhere = U16(folder_.Path("no such folder\\settings.ini"));
  DWORD start = GetTickCount();
  EXPECT_FALSE(lock.Acquire(nowhere.c_str(), 5000));
  EXPECT_LT(GetTickCount() - start, 1000u);
}

TEST_F(FileReplaceTest, ThreadsReplacingOneFileAtOnceEachWriteAWholeVersion) {
  g_seam = nullptr;  // the seam records from one thread only
  std::string path = folder_.Path("shared.ini");
  std::u16string wide = U16(path);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Of a length of its own, so that two versions mixed in one temporary file would show.
        std::string bytes = std::string(100 + 10 * t, static_cast<char>('a' + t)) + std::to_string(i);
        if (!ReplaceFileContent(wide.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<uint32_t>(bytes.size()))) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"shared.ini"});
  std::string last = Folder::Read(path);
  ASSERT_GE(last.size(), 100u);
  int t = last[0] - 'a';
  ASSERT_TRUE(t >= 0 && t < 4) << last;
  EXPECT_EQ(last, std::string(100 + 10 * t, last[0]) + "49") << "one thread's last version, whole";
}

}  // namespace

namespace {
// ---- Through the seam: a clock, refusals, ReplaceFileW and the final name of a file ----

// A coarse timer: each pause lasts twice what was asked, as Sleep(16) lasts about 31 ms on a
// default Windows timer.
struct ClockSeam {
  DWORD now = 1000;
  int sleeps = 0;
  DWORD moveError = 0;   // MoveFileExW fails with it (0: the real call)
  DWORD probeError = 0;  // an open for deletion alone fails with it
  DWORD replaceError = 0;
  DWORD renameError = 0;  // the rename through a handle fails with it
  DWORD temporaryError = 0;  // creating a temporary file fails with it
  std::vector<std::string> calls;
  std::u16string finalName;  // what GetFinalPathNameByHandleW answers (empty: the real call)
};
ClockSeam* g_clock = nullptr;

DWORD WINAPI ClockTicks() { return g_clock->now; }
void WINAPI ClockSleep(DWORD milliseconds) {
  g_clock->now += 2 * milliseconds;
  ++g_clock->sleeps;
}
HANDLE WINAPI ClockCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
  std::string name = Narrow(reinterpret_cast<const char16_t*>(path));
  if (g_clock->probeError && access == DELETE) {
    SetLastError(g_clock->probeError);
    return INVALID_HANDLE_VALUE;
  }
  if (g_clock->temporaryError && IsTemporary(name)) {
    SetLastError(g_clock->temporaryError);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, security, disposition, flags, templateFile);
}
BOOL WINAPI ClockMoveW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  g_clock->calls.push_back("move");
  if (g_clock->moveError) {
    SetLastError(g_clock->moveError);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}
// A rename through the handle is a move too: refused as the move is.
BOOL WINAPI ClockRenameByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
  g_clock->calls.push_back("rename");
  if (g_clock->moveError || g_clock->renameError) {
    SetLastError(g_clock->moveError ? g_clock->moveError : g_clock->renameError);
    return FALSE;
  }
  return Win32FileApi().setFileInformationByHandle(handle, kind, information, size);
}
BOOL WINAPI ClockReplaceW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                          LPVOID reserved) {
  g_clock->calls.push_back("replace");
  if (g_clock->replaceError) {
    SetLastError(g_clock->replaceError);
    return FALSE;
  }
  // Windows' answer, by the move Windows makes in the end (Wine's own moves the old file away first).
  (void)backup, (void)flags, (void)exclude, (void)reserved;
  return MoveFileExW(replacement, replaced, MOVEFILE_REPLACE_EXISTING);
}
DWORD WINAPI ClockFinalName(HANDLE handle, LPWSTR buffer, DWORD capacity, DWORD flags) {
  if (g_clock->finalName.empty()) return Win32FileApi().getFinalPathNameByHandleW(handle, buffer, capacity, flags);
  DWORD length = static_cast<DWORD>(g_clock->finalName.size());
  if (length + 1 > capacity) return length + 1;
  memcpy(buffer, g_clock->finalName.c_str(), (length + 1) * 2);
  return length;
}

CWFileApi ClockApi() {
  CWFileApi api = Win32FileApi();
  api.getTickCount = ClockTicks;
  api.sleep = ClockSleep;
  api.createFileW = ClockCreateFileW;
  api.moveFileExW = ClockMoveW;
  api.setFileInformationByHandle = ClockRenameByHandle;
  api.replaceFileW = ClockReplaceW;
  api.getFinalPathNameByHandleW = ClockFinalName;
  return api;
}

class FileClockTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_clock = &clock_;
  }
  void TearDown() override {
    g_clock = nullptr;
    LeakCheckTest::TearDown();
  }
  bool Replace(const std::string& path, const std::string& bytes, uint32_t options) {
    std::u16string wide = U16(path);
    return ReplaceFileContent(wide.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                              static_cast<uint32_t>(bytes.size()), options, nullptr, api_);
  }
  std::string Resolved(const std::string& path) {
    std::u16string wide = U16(path);
    char16_t* resolved = ResolveFilePath(wide.c_str(), api_);
    std::string out = resolved ? Narrow(resolved) : "<null>";
    MemFree(resolved);
    return out;
  }
  ClockSeam clock_;
  CWFileApi api_ = ClockApi();
  Folder folder_;
};

// A wait ends at a deadline taken from the clock, however long each pause really lasts; only a
// file someone holds is waited for, one refused for good fails at once.
TEST_F(FileClockTest, WaitsEndByTheClockAndOnlyAHeldFileIsWaitedFor) {
  std::string path = folder_.Path("settings.ini");
  std::u16string wide = U16(path);
  {
    CWFileLock holder;  // the real calls: another writer
    ASSERT_TRUE(holder.Acquire(wide.c_str(), 0));
    CWFileLock waiter(api_);
    DWORD start = clock_.now;
    EXPECT_FALSE(waiter.Acquire(wide.c_str(), 10000));
    EXPECT_GE(clock_.now - start, 10000u);
    EXPECT_LE(clock_.now - start, 10000u + 32) << "at most one pause past the deadline";
  }
  {
    ASSERT_TRUE(CreateDirectoryA((path + ".lock").c_str(), nullptr));
    clock_.sleeps = 0;
    CWFileLock lock(api_);
    EXPECT_FALSE(lock.Acquire(wide.c_str(), 10000)) << "a folder of the lock's name";
    EXPECT_EQ(clock_.sleeps, 0);
    RemoveDirectoryA((path + ".lock").c_str());
  }
  struct Case {
    const char* name;
    DWORD moveError, probeError;
    bool waits;
  };
  const Case cases[] = {
      {"refused for good: access denied, and nobody holds the file", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, false},
      {"a volume that is not writable", ERROR_WRITE_PROTECT, 0, false},
      {"held by a reader without delete sharing", ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, true},
      {"a sharing violation", ERROR_SHARING_VIOLATION, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder::Write(path, "old");
    clock_.moveError = c.moveError;
    clock_.probeError = c.probeError;
    clock_.sleeps = 0;
    DWORD start = clock_.now;
    EXPECT_FALSE(Replace(path, "new", 0));
    clock_.moveError = clock_.probeError = 0;
    EXPECT_EQ(Folder::Read(path), "old");
    if (c.waits) {
      EXPECT_GE(clock_.now - start, 1000u);
      EXPECT_LE(clock_.now - start, 1100u);
    } else {
      EXPECT_EQ(clock_.sleeps, 0);
    }
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"settings.ini"});
  }
}

// With kReplaceKeepIdentity an existing file is replaced by ReplaceFileW (which keeps its ACL,
// owner and streams: Wine cannot show them, so the call made is what is checked); a new file, and a
// system without ReplaceFileW, take the move. With kReplaceRewriteWhereRefused a folder that refuses
// new files gets the file rewritten where it is.
TEST_F(FileClockTest, AFileIsReplacedInItsPlaceOrRewrittenWhereItsFolderRefusesNewFiles) {
  struct Case {
    const char* name;
    uint32_t options;
    bool exists;
    DWORD replaceError, temporaryError;
    bool saved;
    std::vector<std::string> calls;
    DWORD renameError = 0;
  };
  const uint32_t kKeep = kReplaceKeepIdentity, kRewrite = kReplaceRewriteWhereRefused;
  const Case cases[] = {
      {"an existing file keeps its identity", kKeep, true, 0, 0, true, {"replace"}},
      // The temporary file is moved through its own handle, the file written and nothing else.
      {"without the option: renamed through its handle", 0, true, 0, 0, true, {"rename"}},
      {"a new file: renamed through its handle", kKeep, false, 0, 0, true, {"rename"}},
      {"no rename through a handle: the move by name", 0, true, 0, 0, true, {"rename", "move"}, ERROR_CALL_NOT_IMPLEMENTED},
      {"no ReplaceFileW: the move", kKeep, true, ERROR_CALL_NOT_IMPLEMENTED, 0, true, {"replace", "move"}},
      {"ReplaceFileW refused: nothing else", kKeep, true, ERROR_UNABLE_TO_MOVE_REPLACEMENT, 0, false, {"replace"}},
      {"a folder that refuses new files: rewritten in place", kKeep | kRewrite, true, 0, ERROR_ACCESS_DENIED, true, {}},
      {"refused, without the option", kKeep, true, 0, ERROR_ACCESS_DENIED, false, {}},
      {"refused, and no file to rewrite", kRewrite, false, 0, ERROR_ACCESS_DENIED, false, {}},
      {"a full disk is no refusal", kRewrite, true, 0, ERROR_DISK_FULL, false, {}},
  };
  std::string path = folder_.Path("settings.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(path.c_str());
    if (c.exists) Folder::Write(path, "a longer old content");
    clock_.calls.clear();
    clock_.replaceError = c.replaceError;
    clock_.temporaryError = c.temporaryError;
    clock_.renameError = c.renameError;
    EXPECT_EQ(Replace(path, "new", c.options), c.saved);
    clock_.replaceError = clock_.temporaryError = clock_.renameError = 0;
    EXPECT_EQ(clock_.calls, c.calls);
    EXPECT_EQ(Folder::Read(path), c.saved ? "new" : c.exists ? "a longer old content" : "<missing>");
    EXPECT_EQ(folder_.Names().size(), c.saved || c.exists ? 1u : 0u) << "no temporary file stays";
  }
}

// Every spelling of one file gives one name: letter case, a trailing dot or space, "..", a short
// name, a relative path; a link gives its target (the system's final name, stood in for here:
// Wine's links are the host's, which Windows code cannot make); a path too long for the plain form
// with a temporary name after it gives the extended form.
TEST_F(FileClockTest, EverySpellingOfAFileResolvesToOneName) {
  std::string folder = folder_.Path("Sub Folder");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::string path = folder + "\\Settings File.ini";
  Folder::Write(path, "k=v\n");
  char shortName[MAX_PATH] = {};
  GetShortPathNameA(path.c_str(), shortName, sizeof shortName);
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const std::string one = Resolved(path);
  ASSERT_NE(one, "<null>");
  EXPECT_EQ(one.find(".."), std::string::npos) << one;
  for (const std::string& spelling :
       {lower, path + ".", path + " ", folder + "\\..\\Sub Folder\\Settings File.ini", std::string(shortName)}) {
    EXPECT_EQ(Resolved(spelling), one) << spelling;
  }
  char current[MAX_PATH];
  GetCurrentDirectoryA(sizeof current, current);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  EXPECT_EQ(Resolved("Settings File.ini"), one);
  // A file that is not there yet: its folder's name and the name given.
  EXPECT_EQ(Resolved("New.ini."), Resolved(folder + "\\New.ini"));
  SetCurrentDirectoryA(current);
  EXPECT_EQ(Resolved(folder + "\\..\\Sub Folder\\New.ini"), Resolved(folder + "\\New.ini"));

  clock_.finalName = u"\\\\?\\C:\\elsewhere\\real.ini";
  EXPECT_EQ(Resolved(path), "C:\\elsewhere\\real.ini");
  clock_.finalName = u"\\\\?\\C:\\" + std::u16string(250, u'd') + u"\\real.ini";
  EXPECT_EQ(Resolved(path), Narrow(clock_.finalName.c_str())) << "too long for the plain form";
}

// What a save removes holding the lock: temporary files of the file's own pattern, nothing else.
TEST_F(FileClockTest, OnlyTheFilesOwnTemporaryFilesAreRemoved) {
  std::string path = folder_.Path("s.ini");
  const char* const removed[] = {"s.ini.1a2b.tmp", "S.INI.ABCDEF123456.tmp", "s.ini.0.TMP"};
  const char* const kept[] = {"s.ini",         "s.ini.tmp",      "s.ini.xyz.tmp", "s.ini.1234567890abc.tmp",
                              "t.ini.1a2b.tmp", "s.ini.1a2b.tmp.bak", "s.ini.lock", "xs.ini.1a2b.tmp"};
  for (const char* name : removed) Folder::Write(folder_.Path(name), "x");
  for (const char* name : kept) Folder::Write(folder_.Path(name), "x");
  std::u16string wide = U16(path);
  EXPECT_EQ(RemoveStaleTemporaries(wide.c_str(), api_), 3u);
  std::set<std::string> left;
  for (const std::string& name : folder_.Names()) left.insert(name);
  EXPECT_EQ(left, std::set<std::string>(std::begin(kept), std::end(kept)));
}
}  // namespace
