// Tests of settings files on disk under Wine: loading and saving through CreateCfg, the folder
// made on demand, and the replacement in one step with failures injected at each of its steps.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "cfg/cfg_core.h"
#include "cfg/cfg_file_io.h"
#include "cfg/cfg_files.h"
#include "cfg_sequences.h"
#include "leak_check.h"
#include "temp_folder.h"

namespace {

// FileStore hands the same flags, this bit included, to AddStorage, Set and Get, so a call
// addresses the storage it was added with.
const uint32_t kGroup = 0x100;
const uint32_t kTextFile = CFGF_FILE | CFGF_PLAIN_OK | CFGF_TEXT | kGroup;
const uint32_t kBinaryFile = CFGF_FILE | CFGF_PLAIN_OK | CFGF_BINARY | kGroup;

// Widens one char to one char16_t without decoding, so it is right for ASCII paths only.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The test's scratch folder.
class Folder : public TempFolder {
 public:
  Folder() : TempFolder("skcfg") {}
};

// A store on CreateCfg's own factories with one file storage.
struct FileStore {
  // The wide path and params live only until the constructor returns, so nothing may depend on
  // them after AddStorage. The result is kept in added instead of being asserted, because some
  // tests expect it to be false.
  FileStore(uint32_t flags, const std::string& path, CACfgFileCrypt* crypt = nullptr) : flags(flags) {
    cfg = CreateCfg();
    std::u16string wide = U16(path);
    CACfgStorageParams params(wide.c_str(), crypt);
    added = cfg->AddStorage(flags, &params);
  }
  // The store goes away with the struct, which is why tests put a FileStore in an inner scope when
  // they want to inspect the file after the store is gone.
  ~FileStore() { delete cfg; }
  // The size travels with the data, so values holding zero bytes, such as 2A 00 00 00, arrive
  // whole.
  bool Set(const char* key, const std::string& value, uint32_t type = CFGT_ANSI) {
    return cfg->Set(key, value.data(), static_cast<uint32_t>(value.size()), type, flags);
  }
  std::string Get(const char* key, uint32_t type = CFGT_ANSI) {
    uint32_t length = 0;
    const uint8_t* value = cfg->Get(key, &length, type, flags);
    return value ? std::string(reinterpret_cast<const char*>(value), length) : "<none>";
  }
  uint32_t flags;
  CACfg* cfg;
  bool added;
};

class CfgFileTest : public LeakCheckTest {
 protected:
  Folder folder_;
};

TEST_F(CfgFileTest, SavedFileLoadsInAFreshStore) {
  std::string path = folder_.Path("app.ini");
  {
    FileStore store(kTextFile, path);
    ASSERT_TRUE(store.added);
    EXPECT_TRUE(store.Set("Main\\Name", "abc"));
    // The explicit count of 4 matters: without it the string would end at the first zero byte. The
    // four bytes are 42 in little-endian order, and the text file shows the number in decimal.
    EXPECT_TRUE(store.Set("Main\\Count", std::string("\x2A\0\0\0", 4), CFGT_UINT));
  }
  std::string bytes = Folder::Read(path);
  EXPECT_NE(bytes.find("Main\\Name=abc\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("Main\\Count=42\n"), std::string::npos) << bytes;
  // Both lines were found above, so an equal total size (14 + 14 = 28 bytes) proves nothing else
  // was written, without fixing the order of the two entries.
  EXPECT_EQ(bytes.size(), strlen("Main\\Name=abc\nMain\\Count=42\n"));
  EXPECT_EQ(folder_.Names().size(), 1u) << "no temporary file left";

  FileStore fresh(kTextFile | CFGF_LOAD_NOW, path);
  ASSERT_TRUE(fresh.added);
  EXPECT_EQ(fresh.Get("Main\\Name"), "abc");
  EXPECT_EQ(fresh.Get("Main\\Count", CFGT_UINT), std::string("\x2A\0\0\0", 4));

  std::string binary = folder_.Path("app.bin");
  {
    FileStore store(kBinaryFile, binary);
    EXPECT_TRUE(store.Set("k", std::string("\0\1\2", 3), CFGT_RAW));
  }
  // Four bytes of key length (1), four of value length (3), the key and then the value: 4 + 4 + 1
  // + 3 = 12 bytes. The value keeps its leading zero byte.
  EXPECT_EQ(Folder::Read(binary), std::string("\1\0\0\0\3\0\0\0k\0\1\2", 12));
  // Added without CFGF_LOAD_NOW, so the Get below is what brings the file in.
  FileStore again(kBinaryFile, binary);
  EXPECT_EQ(again.Get("k", CFGT_RAW), std::string("\0\1\2", 3));
}

TEST_F(CfgFileTest, CreateCfgAttachesMemoryImagesToo) {
  CADynArray<uint8_t> image;
  const uint32_t flags = CFGF_MEMORY | CFGF_PLAIN_OK | CFGF_TEXT | kGroup;
  CACfg* cfg = CreateCfg();
  CACfgStorageParams params;
  params.imageBuffer = &image;
  ASSERT_TRUE(cfg->AddStorage(flags, &params));
  EXPECT_TRUE(cfg->Set("Main\\Name", "abc", 3, CFGT_ANSI, flags));
  // The Set alone has already updated the caller's array. It is read by count, not as a terminated
  // string, and before the store is deleted.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image.data), image.count), "Main\\Name=abc\n");
  delete cfg;
}

TEST_F(CfgFileTest, MissingOrEmptyFileDoesNotLoadAndNoFileIsMadeWithoutEntries) {
  std::string path = folder_.Path("absent.ini");
  {
    // With CFGF_LOAD_NOW the outcome of the load decides what AddStorage returns, so an absent
    // file makes it false. The store below leaves the flag out and is added without trouble.
    FileStore now(kTextFile | CFGF_LOAD_NOW, path);
    EXPECT_FALSE(now.added);
  }
  {
    FileStore later(kTextFile, path);
    ASSERT_TRUE(later.added);
    EXPECT_EQ(later.Get("k"), "<none>");
    // A null key sets no entry and asks for a commit. With nothing to write it succeeds and must
    // not create the file.
    EXPECT_TRUE(later.cfg->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
  }
  EXPECT_TRUE(folder_.Names().empty()) << "nothing loaded, nothing to write: no file";
  Folder::Write(path, "");
  FileStore empty(kTextFile | CFGF_LOAD_NOW, path);
  EXPECT_FALSE(empty.added);
  // A file storage without a path is refused at its first load and save.
  FileStore noPath(kTextFile, "");
  ASSERT_TRUE(noPath.added);
  EXPECT_FALSE(noPath.Set("k", "v"));
}

TEST_F(CfgFileTest, AFileThatIsThereButCannotBeReadIsNotWrittenOver) {
  std::string path = folder_.Path("locked.ini");
  Folder::Write(path, "k=old\nother=1\n");
  HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  {
    FileStore store(kTextFile, path);
    EXPECT_EQ(store.Get("k"), "<none>") << "shared with nobody: it does not open";
    EXPECT_FALSE(store.Set("k", "new")) << "its settings cannot be read yet";
    // Held for a moment only (a scanner, a backup): the next save reads it and goes on.
    CloseHandle(lock);
    EXPECT_EQ(Folder::Read(path), "k=old\nother=1\n");
    EXPECT_TRUE(store.Set("added", "2"));
    EXPECT_EQ(Folder::Read(path), "k=new\nother=1\nadded=2\n");
    EXPECT_EQ(store.Get("other"), "1");
  }
  EXPECT_EQ(folder_.Names().size(), 1u);
}

TEST_F(CfgFileTest, LastEntryRemovedEmptiesTheFile) {
  std::string path = folder_.Path("one.ini");
  Folder::Write(path, "k=v\n");
  FileStore store(kTextFile, path);
  EXPECT_EQ(store.Get("k"), "v");
  // Removal also goes through Set, with a null value and CFGF_DELETED. It must be saved even
  // though no entry remains, or the old line would come back at the next load.
  EXPECT_TRUE(store.cfg->Set("k", nullptr, 0, CFGT_ANSI, kTextFile | CFGF_DELETED));
  EXPECT_EQ(Folder::Read(path), "");
}

TEST_F(CfgFileTest, MakeDirCreatesOneFolderLevel) {
  std::string path = folder_.Path("sub\\app.ini");
  {
    FileStore without(kTextFile, path);
    EXPECT_FALSE(without.Set("k", "v"));
  }
  // The failed save has left neither the folder nor a file behind.
  EXPECT_TRUE(folder_.Names().empty());
  {
    FileStore with(kTextFile | CFGF_MAKE_DIR, path);
    EXPECT_TRUE(with.Set("k", "v"));
    EXPECT_TRUE(with.Set("k", "w")) << "an existing folder is fine";
  }
  EXPECT_EQ(Folder::Read(path), "k=w\n");
  // Neither a nor a\b exists, and creating a\b needs its parent first, so the save fails.
  FileStore deeper(kTextFile | CFGF_MAKE_DIR, folder_.Path("a\\b\\app.ini"));
  EXPECT_FALSE(deeper.Set("k", "v")) << "only the last folder is made";
}

TEST_F(CfgFileTest, ReplacedFileKeepsItsAttributesAndAReadOnlyFileIsLeftAlone) {
  std::string path = folder_.Path("hidden.ini");
  Folder::Write(path, "k=old\n");
  // A save moves a newly written file over the old one, so the old attributes survive only if they
  // are carried over to the new file.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
  {
    FileStore store(kTextFile, path);
    EXPECT_TRUE(store.Set("k", "new"));
  }
  EXPECT_EQ(Folder::Read(path), "k=new\n");
  // Hidden as before; the archive bit a changed file gets may come on as well.
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

  std::string locked = folder_.Path("readonly.ini");
  Folder::Write(locked, "k=old\n");
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY);
  {
    FileStore store(kTextFile, locked);
    EXPECT_FALSE(store.Set("k", "new"));
  }
  EXPECT_EQ(Folder::Read(locked), "k=old\n");
  // Just hidden.ini and readonly.ini: the refused save left no temporary file either.
  EXPECT_EQ(folder_.Names().size(), 2u);
}

// The file's last write time, or 0.
uint64_t WriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}
void SetWriteTime(const std::string& path, uint64_t time) {
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  FILETIME stamp = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
  SetFileTime(file, nullptr, nullptr, &stamp);
  CloseHandle(file);
}

TEST_F(CfgFileTest, AStoreThatChangedNothingLeavesTheFileAndItsTimesAlone) {
  const std::string content = "; Settings\r\n[Paths]\r\nData = D:\\new data\\\r\nWidth=800\r\n";
  const uint64_t old = 126227808000000000ull;  // 2001-01-01
  std::string path = folder_.Path("app.ini");
  Folder::Write(path, content);
  SetWriteTime(path, old);
  ASSERT_EQ(WriteTime(path), old);
  {
    FileStore store(kTextFile | CFGF_LOAD_NOW, path);
    ASSERT_TRUE(store.added);
    EXPECT_EQ(store.Get("Width"), "800");
    CADynArray<uint8_t> listed;
    store.cfg->List(&listed, kTextFile);
    EXPECT_TRUE(store.cfg->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
    // The value it holds: still no change.
    EXPECT_TRUE(store.Set("Width", "800"));
  }
  EXPECT_EQ(Folder::Read(path), content);
  EXPECT_EQ(WriteTime(path), old) << "not rewritten";
  EXPECT_EQ(folder_.Names().size(), 1u);

  // A Set that reaches only the registry does not ask the file: not even a read-only file with a
  // leftover lock that cannot be opened (a folder of its name) makes it fail or wait.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryA((path + ".lock").c_str(), nullptr));
  const std::string key = "Software\\setupkit-tests\\cfg-files-" + std::to_string(GetCurrentProcessId());
  const uint32_t kRegistry = CFGF_REGISTRY | 0x200;
  {
    FileStore store(kTextFile, path);
    std::u16string root = U16("HKCU\\" + key);
    CACfgStorageParams params(root.c_str());
    ASSERT_TRUE(store.cfg->AddStorage(kRegistry, &params));
    EXPECT_EQ(store.Get("Width"), "800");
    EXPECT_TRUE(store.cfg->Set("Value", "1", 1, CFGT_ANSI, kRegistry));
    // One that reaches the file too reports the file's failure.
    EXPECT_FALSE(store.cfg->Set("Both", "1", 1, CFGT_ANSI, kRegistry | kTextFile));
    store.cfg->SetHoldingWrites(true);
  }
  char value[8] = {};
  DWORD size = sizeof value;
  EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, key.c_str(), "Value", RRF_RT_REG_SZ, nullptr, value, &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "1");
  RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  RemoveDirectoryA((path + ".lock").c_str());
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Folder::Read(path), content);
  EXPECT_EQ(WriteTime(path), old);
}

// A writer that rewrites the file in place with the same size and gives it back its times (backup
// and sync tools do) changes nothing a stamp could tell: the save compares the content.
TEST_F(CfgFileTest, AChangeThatKeepsSizeAndTimesIsSeenByItsContent) {
  std::string path = folder_.Path("synced.ini");
  Folder::Write(path, "k=aaa\nj=1\n");
  const uint64_t old = 126227808000000000ull;
  SetWriteTime(path, old);
  FileStore store(kTextFile, path);
  EXPECT_EQ(store.Get("k"), "aaa");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "k=bbb", 5, &written, nullptr);
  CloseHandle(file);
  SetWriteTime(path, old);
  EXPECT_TRUE(store.Set("j", "2"));
  EXPECT_EQ(Folder::Read(path), "k=bbb\nj=2\n");
  EXPECT_EQ(store.Get("k"), "bbb");
}

// ---- Failures at each step of a save ----

enum Step { kNone, kCreateTemporary, kWrite, kFlush, kAttributes, kReplace };
// The step that is to fail. It is a global because the replacements below are plain functions with
// the Win32 signatures and have no other way to receive state.
Step g_failAt = kNone;
// When true, FakeHasWide reports no wide API, which sends the file code through the A functions.
bool g_narrow = false;

bool EndsWithTmp(const std::u16string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, u".tmp") == 0;
}
bool FakeHasWide() { return !g_narrow; }
HANDLE WINAPI FailingCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (g_failAt == kCreateTemporary && EndsWithTmp(reinterpret_cast<const char16_t*>(path))) {
    SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(path, access, share, security, disposition, flags, templateFile);
}
HANDLE WINAPI FailingCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  std::string name = path;
  if (g_failAt == kCreateTemporary && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
    SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}
BOOL WINAPI FailingWriteFile(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (g_failAt == kWrite && size > 1) return WriteFile(handle, buffer, size - 1, done, overlapped);  // short
  return WriteFile(handle, buffer, size, done, overlapped);
}
BOOL WINAPI FailingFlush(HANDLE handle) {
  if (g_failAt == kFlush) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return FlushFileBuffers(handle);
}
BOOL WINAPI FailingSetAttributesW(LPCWSTR path, DWORD attributes) {
  if (g_failAt == kAttributes) return FALSE;
  return SetFileAttributesW(path, attributes);
}
BOOL WINAPI FailingSetAttributesA(LPCSTR path, DWORD attributes) {
  if (g_failAt == kAttributes) return FALSE;
  return SetFileAttributesA(path, attributes);
}
BOOL WINAPI FailingMoveW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (g_failAt == kReplace) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}
BOOL WINAPI FailingReplaceW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                            LPVOID reserved) {
  if (g_failAt == kReplace) {
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
  }
  return Win32FileApi().replaceFileW(replaced, replacement, backup, flags, exclude, reserved);
}
BOOL WINAPI FailingMoveA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (g_failAt == kReplace) return FALSE;
  return MoveFileExA(from, to, flags);
}

CWFileApi FailingApi() {
  CWFileApi api = Win32FileApi();
  api.hasWideApi = FakeHasWide;
  api.createFileW = FailingCreateFileW;
  api.createFileA = FailingCreateFileA;
  api.setFileAttributesA = FailingSetAttributesA;
  api.writeFile = FailingWriteFile;
  api.flushFileBuffers = FailingFlush;
  api.setFileAttributesW = FailingSetAttributesW;
  api.moveFileExW = FailingMoveW;
  api.moveFileExA = FailingMoveA;
  api.replaceFileW = FailingReplaceW;
  return api;
}
const CWFileApi g_failingApi = FailingApi();
const CACfgFileIo g_failingIo = CfgFileIoOn(g_failingApi);
CACfgStorage* FailingFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, &g_failingIo);
}

// Encodes by reversing the bytes, or refuses.
class ReverseCrypt : public CACfgFileCrypt {
 public:
  // Switched by the test while the store is in use, to make a single save fail.
  bool refuse = false;
  // A null output only asks for the length; a buffer that is too small is refused. Reversing twice
  // restores the input, so one function serves both loading and saving. Input and output must not
  // overlap.
  bool Transform(uint32_t, const uint8_t* input, uint32_t inputLength, uint8_t* output,
                 uint32_t* outputLength) override {
    if (refuse) return false;
    if (output) {
      if (*outputLength < inputLength) return false;
      for (uint32_t i = 0; i < inputLength; ++i) output[i] = input[inputLength - 1 - i];
    }
    *outputLength = inputLength;
    return true;
  }
};

class CfgFileFailureTest : public CfgFileTest {
 protected:
  // An ASSERT can leave a test early, so the globals are reset here as well; otherwise the next
  // test would run with a failure still switched on.
  void TearDown() override {
    g_failAt = kNone;
    g_narrow = false;
    CfgFileTest::TearDown();
  }
};

TEST_F(CfgFileFailureTest, FailedSaveAtAnyStepLeavesTheOldFileAndNoTemporaryFile) {
  const std::string old = "Main\\Name=old\nMain\\Other=\"kept value\"\n";
  Step steps[] = {kNone, kCreateTemporary, kWrite, kFlush, kAttributes, kReplace};
  for (bool narrow : {false, true}) {
    for (Step step : steps) {
      std::string path = folder_.Path(narrow ? "narrow.ini" : "wide.ini");
      Folder::Write(path, old);
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
      g_narrow = narrow;
      CACfgCore* core = CreateCfgWith({nullptr, FailingFactory});
      std::u16string wide = U16(path);
      CACfgStorageParams params(wide.c_str());
      ASSERT_TRUE(core->AddStorage(kTextFile | CFGF_LOAD_NOW, &params));
      g_failAt = step;
      bool saved = core->Set("Main\\Name", "new", 3, CFGT_ANSI, kTextFile);
      g_failAt = kNone;
      const bool fails = step != kNone;
      EXPECT_EQ(saved, !fails) << "step " << step << " narrow " << narrow;
      std::string now = Folder::Read(path);
      if (!fails) {
        EXPECT_NE(now.find("Main\\Name=new\n"), std::string::npos);
        EXPECT_NE(now.find("Main\\Other=\"kept value\"\n"), std::string::npos);
      } else {
        EXPECT_EQ(now, old) << "step " << step << " narrow " << narrow;
      }
      EXPECT_EQ(folder_.Names().size(), 1u) << "step " << step << " narrow " << narrow << ": a temporary file is left";
      delete core;
      DeleteFileA(path.c_str());
    }
  }
}

TEST_F(CfgFileFailureTest, RefusedEncodingLeavesTheOldFile) {
  std::string path = folder_.Path("encoded.ini");
  Folder::Write(path, "\n1=k");  // "k=1\n" reversed
  ReverseCrypt* crypt = new ReverseCrypt;
  const uint32_t flags = CFGF_FILE | CFGF_ENCODED | CFGF_TEXT | kGroup;
  FileStore store(flags, path, crypt);
  // Loads through the crypt before it starts to refuse; a store whose load had failed would not
  // save later.
  EXPECT_EQ(store.Get("k"), "1");
  crypt->refuse = true;
  EXPECT_FALSE(store.Set("k", "2"));
  EXPECT_EQ(Folder::Read(path), "\n1=k");
  crypt->refuse = false;
  // A refused save does not disable the store: the next one goes through and writes "k=3\n"
  // reversed.
  EXPECT_TRUE(store.Set("k", "3"));
  EXPECT_EQ(Folder::Read(path), "\n3=k");
  EXPECT_EQ(folder_.Names().size(), 1u);
}

// ---- Nothing is lost ----

// One settings file, shared by every store a sequence opens.
class FilePlace : public cfgseq::CASequencePlace {
 public:
  explicit FilePlace(const std::string& path) : path_(path), wide_(U16(path)) {}
  // Writes the starting file directly, not through a store, so the sequence does not depend on an
  // earlier save. An empty map leaves no file at all, which covers starting from an absent one.
  void Prepare(const std::map<std::string, std::string>& initial) override {
    DeleteFileA(path_.c_str());
    if (initial.empty()) return;
    std::string bytes;
    for (auto& item : initial) bytes += item.first + "=" + item.second + "\n";
    Folder::Write(path_, bytes);
  }
  // The caller owns the returned store. CFGF_LOAD_NOW is left out because AddStorage would fail
  // when Prepare made no file.
  CACfg* Open() override {
    CACfg* store = CreateCfg();
    CACfgStorageParams params(wide_.c_str());
    EXPECT_TRUE(store->AddStorage(kTextFile, &params));
    return store;
  }
  uint32_t Flags() const override { return kTextFile; }

 private:
  std::string path_;
  std::u16string wide_;
};

TEST_F(CfgFileTest, SequencesReadBackInAFreshStore) {
  FilePlace place(folder_.Path("sequences.ini"));
  cfgseq::RunSequences(place);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"sequences.ini"}) << "no lock or temporary file left";
}

TEST_F(CfgFileTest, TheReadmeExampleKeepsTheFilesOtherSettings) {
  std::string path = folder_.Path("Example\\settings.txt");
  CreateDirectoryA(folder_.Path("Example").c_str(), nullptr);
  Folder::Write(path, "keep1=alpha\nkeep2=beta\n");
  std::u16string wide = U16(path);
  const uint32_t kSettings = CFGF_FILE | CFGF_TEXT | CFGF_PLAIN_OK | 0x100;
  CACfg* cfg = CreateCfg();
  CACfgStorageParams file(wide.c_str());
  // CFGF_MAKE_DIR is given only when adding the storage; the later calls use kSettings without it
  // and still reach this storage.
  ASSERT_TRUE(cfg->AddStorage(kSettings | CFGF_MAKE_DIR, &file));
  uint32_t size = 4096;
  EXPECT_TRUE(cfg->Set("Options\\Size", &size, sizeof(size), CFGT_UINT, kSettings));
  uint32_t length = 0, read = 0;
  // The pointer from Get is used only between Pin and Unpin, and the value is copied out before
  // Unpin.
  cfg->Pin();
  const uint8_t* value = cfg->Get("Options\\Size", &length, CFGT_UINT, kSettings);
  // The length is checked before the copy. On a missing or odd-sized value read stays 0 and the
  // expectation below fails.
  if (value && length == sizeof(read)) memcpy(&read, value, sizeof(read));
  cfg->Unpin();
  EXPECT_EQ(read, 4096u);
  // Changes held, then committed once: destroying a store that still holds writes commits nothing.
  cfg->SetHoldingWrites(true);
  cfg->Set("Window\\Width", "800", 3, CFGT_ANSI, kSettings);
  cfg->Set("Window\\Height", "600", 3, CFGT_ANSI, kSettings);
  cfg->SetHoldingWrites(false);
  // Turning holding off is followed by this null-key Set, which commits both window settings and
  // reports whether the save worked.
  EXPECT_TRUE(cfg->Set(nullptr, nullptr, 0, CFGT_RAW, 0));
  delete cfg;
  std::string bytes = Folder::Read(path);
  for (const char* line : {"keep1=alpha\n", "keep2=beta\n", "Options\\Size=4096\n", "Window\\Width=800\n",
                           "Window\\Height=600\n"}) {
    EXPECT_NE(bytes.find(line), std::string::npos) << line << " in " << bytes;
  }
}

TEST_F(CfgFileTest, ASaveWaitsForTheLockAnotherWriterHolds) {
  std::string path = folder_.Path("locked.ini");
  std::u16string wide = U16(path);
  CWFileLock held;
  ASSERT_TRUE(held.Acquire(wide.c_str(), 0));
  // Releases the lock from a second thread, because the test thread is blocked inside Set by then.
  std::thread releaser([&] {
    Sleep(300);
    held.Release();
  });
  DWORD start = GetTickCount();
  {
    FileStore store(kTextFile, path);
    EXPECT_TRUE(store.Set("k", "v"));
  }
  // The clock starts after the releaser thread does, and GetTickCount advances in coarse steps, so
  // 250 ms is demanded instead of the full 300.
  EXPECT_GE(GetTickCount() - start, 250u) << "it saved while the lock was held";
  releaser.join();
  EXPECT_EQ(Folder::Read(path), "k=v\n");
}

// Each thread has its own store, so they share nothing but the file. A store's view goes stale
// whenever the other one saves, and a save that wrote only its own view would drop the other's
// keys.
TEST_F(CfgFileTest, TwoThreadsWithAStoreEachKeepEveryKey) {
  std::string path = folder_.Path("threads.ini");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // t is captured by value because the loop changes it while the thread is already running.
    threads.emplace_back([&, t] {
      FileStore store(kTextFile, path);
      for (int i = 0; i < 100; ++i) {
        std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (!store.Set(key.c_str(), std::to_string(i))) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  FileStore fresh(kTextFile, path);
  int missing = 0;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 100; ++i) {
      std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
      if (fresh.Get(key.c_str()) != std::to_string(i)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0);
}

// The writer program beside this test program.
std::string WriterChild() {
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, sizeof self) == 0) return "";
  std::string child = self;
  return child.substr(0, child.find_last_of("\\/") + 1) + "cfg_writer_child.exe";
}
bool StartWriter(const std::string& path, const std::string& name, int saves, PROCESS_INFORMATION& process,
                 const char* how = "") {
  std::string command = "\"" + WriterChild() + "\" \"" + path + "\" " + name + " " + std::to_string(saves) + how;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  return CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != 0;
}

// Two writers of one file, one of them naming it with a trailing dot (the same file to Windows):
// they share one lock, so neither loses the other's keys.
TEST_F(CfgFileTest, TwoProcessesSavingOneFileKeepEveryKey) {
  std::string child = WriterChild();
  ASSERT_NE(GetFileAttributesA(child.c_str()), INVALID_FILE_ATTRIBUTES) << child;
  std::string path = folder_.Path("two processes.ini");
  Folder::Write(path, "before=1\n");
  const int kSaves = 500;
  PROCESS_INFORMATION processes[2];
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(StartWriter(p == 0 ? path : path + ".", "w" + std::to_string(p), kSaves, processes[p]))
        << GetLastError();
  }
  DWORD start = GetTickCount();
  for (PROCESS_INFORMATION& process : processes) {
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 240000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u) << "a writer's Set reported a failure";
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  printf("two writers, %d saves each: %lu ms\n", kSaves, GetTickCount() - start);
  FileStore fresh(kTextFile, path);
  int missing = 0;
  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < kSaves; ++n) {
      std::string key = "w" + std::to_string(p) + "-" + std::to_string(n);
      if (fresh.Get(key.c_str()) != "value " + std::to_string(n)) ++missing;
    }
  }
  EXPECT_EQ(missing, 0) << "keys lost";
  EXPECT_EQ(fresh.Get("before"), "1");
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"two processes.ini"});
}

}  // namespace

namespace {
// Whether content is a whole settings file as the writers make it: lines "before=1" and
// "<writer>-<n>=value <n>", each ended.
bool WholeWriterFile(const std::string& content, std::string& bad) {
  if (content.empty() || content.back() != '\n') {
    bad = "no line end at the end";
    return false;
  }
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (line == "before=1") continue;
    size_t dash = line.find('-'), equal = line.find('=');
    bool good = dash != std::string::npos && equal != std::string::npos && dash < equal &&
                line.compare(equal, std::string::npos, "=\"value " + line.substr(dash + 1, equal - dash - 1) + "\"") == 0;
    if (!good) {
      bad = line;
      return false;
    }
  }
  return true;
}
}  // namespace

// Writers killed at random moments, ten at a time on one file: whatever moment a save ends at, the
// file is its old or its new version, whole, no lock file stays, and the next save removes the
// temporary files the killed ones left. The writers move the new file over the old one: Wine's
// ReplaceFileW renames the old file away before it moves the new one in, so a writer killed in
// between leaves no file at all (and Wine's own backup beside it), where Windows renames once.
TEST_F(CfgFileTest, WritersKilledAtAnyMomentLeaveAWholeFileAndNothingBehind) {
  std::string child = WriterChild();
  ASSERT_NE(GetFileAttributesA(child.c_str()), INVALID_FILE_ATTRIBUTES) << child;
  std::string path = folder_.Path("killed.ini");
  Folder::Write(path, "before=1\n");
  const int kRounds = 10, kWriters = 10;
  uint32_t seed = GetTickCount() | 1;
  int kills = 0;
  for (int round = 0; round < kRounds; ++round) {
    PROCESS_INFORMATION writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
      ASSERT_TRUE(StartWriter(path, "r" + std::to_string(round) + "w" + std::to_string(w), 1000000, writers[w], " move"));
    }
    for (int w = 0; w < kWriters; ++w) {
      seed = seed * 1103515245u + 12345u;
      Sleep((seed >> 16) % 40);
      TerminateProcess(writers[w].hProcess, 9);
    }
    for (PROCESS_INFORMATION& writer : writers) {
      EXPECT_EQ(WaitForSingleObject(writer.hProcess, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
      CloseHandle(writer.hProcess);
      CloseHandle(writer.hThread);
      ++kills;
    }
    std::string bad;
    EXPECT_TRUE(WholeWriterFile(Folder::Read(path), bad)) << "round " << round << ": " << bad;
    EXPECT_EQ(GetFileAttributesA((path + ".lock").c_str()), INVALID_FILE_ATTRIBUTES) << "round " << round;
  }
  EXPECT_GE(kills, 100);
  size_t lines = 0, leftovers = folder_.Names().size() - 1;
  for (char c : Folder::Read(path)) lines += c == '\n';
  printf("%d writers killed: %zu keys saved, %zu temporary files left\n", kills, lines, leftovers);
  {
    FileStore store(kTextFile, path);
    EXPECT_TRUE(store.Set("after", "1"));
  }
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"killed.ini"});
}
