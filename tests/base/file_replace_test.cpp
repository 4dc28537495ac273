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
  size_t length = 0;
  while (p[length]) ++length;
  return !extended && length >= MAX_PATH;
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
