// Tests of CWFile and the path functions: real files, folders and devices under Wine, and system
// answers Wine will not give through a stand-in CWFileApi.
#include "base/file.h"

#include <gtest/gtest.h>
#include <string.h>
#include <winioctl.h>

#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "leak_check.h"
#include "temp_folder.h"
#include "base/dll.h"
#include "base/native_api.h"

namespace {

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A scratch folder of the test's own under the temporary folder, removed with what it holds.
class ScratchDir {
 public:
  // The process id and a counter raised before use make the name, such as skfile1234_1 for the
  // first folder of process 1234, so folders of test programs running at once do not meet.
  // RemoveAll runs before the folder is made because an earlier process may have had the same id
  // and left its files there.
  ScratchDir() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    path_ = std::string(base) + "skfile" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter_);
    RemoveAll();
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~ScratchDir() { RemoveAll(); }
  std::string Path(const std::string& name) const { return path_ + "\\" + name; }
  const std::string& path() const { return path_; }

  // The ASSERT leaves this helper alone, not the test that called it: the test is marked failed
  // but runs on. The handle shares nothing, so the open fails while another handle to the file is
  // open, and closing it here lets the test open the file next.
  static void Write(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " error " << GetLastError();
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
  }
  // A failed open of whatever cause gives "<missing>", which the tables of cases use as the
  // expected content when no file should exist. Sharing for writing as well lets the open succeed
  // beside a handle that has the file open for writing.
  static std::string Read(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD done = 0;
    if (!bytes.empty()) ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return bytes.substr(0, done);
  }

 private:
  // Clears one level: files and empty folders go, but a subfolder with something in it stays, and
  // then so does the scratch folder. A test that nests folders must remove the inner ones itself.
  void RemoveAll() {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        // In a do-while loop, continue goes to the condition, so FindNextFileA still moves on to
        // the next entry.
        if (name == "." || name == "..") continue;
        std::string full = path_ + "\\" + name;
        // DeleteFileA refuses a read-only file, and the create-info test leaves one, so the
        // attributes are reset first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        // DeleteFileA fails on a folder, and that failure is what sends the entry to
        // RemoveDirectoryA.
        if (!DeleteFileA(full.c_str())) RemoveDirectoryA(full.c_str());
      } while (FindNextFileA(find, &found));
      // An open search keeps the folder in use, so it ends before the folder itself is removed.
      FindClose(find);
    }
    RemoveDirectoryA(path_.c_str());
  }
  std::string path_;
  static int counter_;
};
int ScratchDir::counter_ = 0;

class FileTest : public LeakCheckTest {
 protected:
  // GoogleTest builds a new fixture for each test, so each test starts with an empty folder.
  // CWFile objects that are locals of the test body are closed before this member's destructor
  // deletes the files.
  ScratchDir dir_;
};

// ---- Real files ----

TEST_F(FileTest, WritesThenReadsBackWithSizesAndErrors) {
  std::string path = dir_.Path("data.bin");
  {
    // The block ends the file's life: the destructor closes the handle, and the content is then
    // read back through a handle of its own.
    CWFile file(path.c_str(), kFileWrite | kFileCreate);
    ASSERT_TRUE(file.IsOpen()) << "error " << file.error;
    EXPECT_EQ(file.error, 0u);
    EXPECT_EQ(file.Write("0123456789", 10), 10u);
    EXPECT_EQ(file.error, 0u);
  }
  EXPECT_EQ(ScratchDir::Read(path), "0123456789");

  CWFile file(U16(path).c_str(), kFileRead);
  ASSERT_TRUE(file.IsOpen()) << "error " << file.error;
  EXPECT_EQ(file.GetSize(), 10u);
  char buffer[512];
  // Four of the ten bytes go here, so the next read, asking for 512, finds the six left, and the
  // one after that finds none. Both come up short and set 30, though the first of them still
  // delivers its bytes.
  EXPECT_EQ(file.Read(buffer, 4), 4u);
  EXPECT_EQ(file.error, 0u);
  // A read past the end returns what there is and says so with error 30.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 6u);
  EXPECT_EQ(file.error, 30u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.error, 30u);
  // Writing to a file opened for reading fails with the system's code.
  EXPECT_EQ(file.Write("x", 1), 0u);
  EXPECT_EQ(file.error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // Close also clears the error, here the access-denied code left by the failed write.
  EXPECT_EQ(file.error, 0u);
}

TEST_F(FileTest, ReadAtReadsFromThePositionAndAdvancesIt) {
  std::string path = dir_.Path("at.bin");
  ScratchDir::Write(path, "abcdefghij");
  CWFile file(path.c_str(), kFileRead);
  ASSERT_TRUE(file.IsOpen());
  char buffer[16] = {};
  // From 7 two bytes, "hi", bring the position to 9. Eight more are asked for there but just "j"
  // is left, so it moves to 10 and not 17: it advances by what was read, not by what was asked.
  uint64_t position = 7;
  EXPECT_EQ(file.ReadAt(buffer, 2, &position), 2u);
  EXPECT_EQ(std::string(buffer, 2), "hi");
  EXPECT_EQ(position, 9u);
  EXPECT_EQ(file.ReadAt(buffer, 8, &position), 1u);
  EXPECT_EQ(file.error, 30u);
  EXPECT_EQ(position, 10u);
  position = 1;
  EXPECT_EQ(file.ReadAt(buffer, 3, &position), 3u);
  EXPECT_EQ(std::string(buffer, 3), "bcd");
  // Nothing to do: no position or no bytes.
  file.error = 1234;
  // The planted 1234 shows that these calls return before they touch the error. The position
  // likewise stays at 4, where the read of "bcd" from 1 left it.
  EXPECT_EQ(file.ReadAt(buffer, 3, nullptr), 0u);
  EXPECT_EQ(file.ReadAt(buffer, 0, &position), 0u);
  EXPECT_EQ(file.error, 1234u);
  EXPECT_EQ(position, 4u);
}

TEST_F(FileTest, OpenModesCreateTruncateKeepAndAppend) {
  std::string path = dir_.Path("modes.txt");
  struct Case {
    uint32_t mode;
    const char* before;  // null: no file
    const char* written;
    const char* after;
    bool opens;
  } cases[] = {
      {kFileWrite, nullptr, "x", "<missing>", false},                     // open existing only
      {kFileWrite | kFileCreate, nullptr, "new", "new", true},            // created
      {kFileWrite | kFileCreate, "old text", "new", "new", true},         // truncated
      {kFileWrite | kFileOpenAlways, "old text", "NEW", "NEW text", true},  // kept, written over
      {kFileWrite | kFileOpenAlways | kFileCreate, "old text", "NEW", "NEW text", true},  // open-always wins
      {kFileWrite | kFileOpenAlways, nullptr, "abc", "abc", true},        // created
      {kFileWrite | kFileAppend, "old", "+more", "old+more", true},       // at the end
      {kFileWrite | kFileAppend | kFileOpenAlways, nullptr, "a", "a", true},
  };
  for (const Case& c : cases) {
    // The cases share one path, so each clears away the file of the one before. Without this, the
    // rows marked "no file" would find one. The result is ignored, as the file may not be there.
    DeleteFileA(path.c_str());
    if (c.before) ScratchDir::Write(path, c.before);
    {
      CWFile file(path.c_str(), c.mode);
      EXPECT_EQ(file.IsOpen(), c.opens) << "mode " << c.mode << " error " << file.error;
      if (file.IsOpen()) {
        EXPECT_EQ(file.error, 0u) << "mode " << c.mode;
        // With open-always the write starts at offset 0 and leaves the rest alone: three bytes
        // over "old text" give "NEW text", where create would have cut the file down to "NEW".
        EXPECT_EQ(file.Write(c.written, static_cast<uint32_t>(strlen(c.written))), strlen(c.written));
      } else {
        EXPECT_EQ(file.error, 2u) << "mode " << c.mode;
      }
    }
    // Read after the block has closed the file. For the row that must not open, "<missing>" also
    // shows that the failed open created nothing.
    EXPECT_EQ(ScratchDir::Read(path), c.after) << "mode " << c.mode;
  }
}

TEST_F(FileTest, MissingEmptyAndNullPathsFailWithNotFound) {
  CWFile file;
  // An object that has not opened anything already reports 2, so a caller that looks at the error
  // without trying Open does not take it for success.
  EXPECT_EQ(file.error, 2u);
  EXPECT_FALSE(file.IsOpen());
  struct Case {
    const char* narrow;
    std::u16string wide;
    bool useWide;
  } cases[] = {
      {"", u"", false},
      {nullptr, u"", false},
      {nullptr, u"", true},
      {"C:\\no such dir\\no such file", u"", false},
      {nullptr, u"C:\\no such file here", true},
  };
  for (const Case& c : cases) {
    // The flag picks the overload, and the other path of the row is ignored. An empty wide string
    // still gives a valid pointer to a terminator, so a null wide path cannot come from this table
    // and has its own check after the loop.
    bool opened = c.useWide ? file.Open(c.wide.c_str(), kFileRead) : file.Open(c.narrow, kFileRead);
    EXPECT_FALSE(opened);
    // The kind is compared rather than the code because the system tells a missing file (2) from a
    // missing folder on the way to it (3), and both count as not found.
    EXPECT_TRUE(IsErrorOfKind(file.error, kErrorKindNotFound)) << "error " << file.error;
  }
  EXPECT_EQ(file.Open(static_cast<const char16_t*>(nullptr), kFileRead), false);
  EXPECT_EQ(file.error, 2u);
}

TEST_F(FileTest, WriteAndCreateSharesForReadingOnlyWithoutWriteThrough) {
  std::string path = dir_.Path("shared.txt");
  struct Case {
    uint32_t mode;
    bool secondWriterOpens;
  } cases[] = {
      {kFileWrite | kFileCreate, false},
      {kFileWrite | kFileCreate | kFileWriteThrough, true},
      {kFileWrite | kFileOpenAlways, true},
  };
  for (const Case& c : cases) {
    // All three objects live until the end of the round, so the opens really overlap. The reader
    // shares for reading and writing, which leaves the sharing mode of the first handle to decide
    // whether the second writer gets in: reading alone for a plain create, reading and writing for
    // the other two rows.
    CWFile first(path.c_str(), c.mode);
    ASSERT_TRUE(first.IsOpen()) << "error " << first.error;
    CWFile reader(path.c_str(), kFileRead);
    EXPECT_TRUE(reader.IsOpen()) << "mode " << c.mode << " error " << reader.error;
    CWFile writer(path.c_str(), kFileWrite);
    EXPECT_EQ(writer.IsOpen(), c.secondWriterOpens) << "mode " << c.mode << " error " << writer.error;
    if (!c.secondWriterOpens) {
      EXPECT_EQ(writer.error, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    }
  }
}

TEST_F(FileTest, NativeOpenTakesAnNtPath) {
  std::string path = dir_.Path("native.txt");
  ScratchDir::Write(path, "native bytes");
  CWFile file(U16("\\??\\" + path).c_str(), kFileRead | kFileNative);
  ASSERT_TRUE(file.IsOpen()) << "error " << file.error;
  char buffer[32];
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 12u);
  EXPECT_EQ(std::string(buffer, 12), "native bytes");
  EXPECT_EQ(file.GetSize(), 12u);

  CWFile created(("\\??\\" + dir_.Path("made.txt")).c_str(), kFileWrite | kFileCreate | kFileNative);
  ASSERT_TRUE(created.IsOpen()) << "error " << created.error;
  EXPECT_EQ(created.Write("xyz", 3), 3u);
  created.Close();
  EXPECT_EQ(ScratchDir::Read(dir_.Path("made.txt")), "xyz");

  // The system's status becomes its Win32 code: a missing file is 2.
  CWFile missing(U16("\\??\\" + dir_.Path("absent.txt")).c_str(), kFileRead | kFileNative);
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.error, 2u);
}

TEST_F(FileTest, CreateInfoSetsAttributesAndTimes) {
  std::string path = dir_.Path("info.txt");
  const uint64_t kTime = 130000000000000000ull;  // 2012
  // The fourth field is the last write time. It lies 10000000 units of 100 ns, one second, after
  // the third field, so a mix-up of the two would show in the comparison at the end of the test.
  CWFileInfo info = {kFileAttrHidden | kFileAttrReadOnly, 0, kTime, kTime + 10000000, 0};
  {
    CWFile file(path.c_str(), kFileWrite | kFileCreate, &info);
    ASSERT_TRUE(file.IsOpen()) << "error " << file.error;
  }
  // The mask drops attributes the system may add by itself, such as archive. The comparison then
  // demands that both requested bits are set.
  DWORD attributes = GetFileAttributesA(path.c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY))
      << std::hex << attributes;
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
  // Wine keeps no creation time of its own (it reports the last write time for it), so only the
  // last write time shows here.
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(kTime + 10000000));
}

TEST_F(FileTest, PathFunctionsSetAttributesTimesAndCreateDirectories) {
  // The path functions answer a null path with 87, invalid parameter, unlike CWFile::Open, which
  // reports 2 for it.
  EXPECT_EQ(SetPathAttributes(nullptr, 0), 87u);
  EXPECT_EQ(SetPathTimes(nullptr, 1, 1, 1), 87u);
  EXPECT_EQ(CreateDirectoryWithInfo(nullptr, nullptr), 87u);

  std::u16string file = U16(dir_.Path("attr.txt"));
  ScratchDir::Write(dir_.Path("attr.txt"), "a");
  // 0x1 is no attribute of the library, whose bits run from 0x80 to 0x400, although Win32 uses
  // that value for read-only. Such a bit must not make the call fail.
  EXPECT_EQ(SetPathAttributes(file.c_str(), kFileAttrSystem | kFileAttrArchive | 0x1), 0u);
  EXPECT_EQ(GetFileAttributesA(dir_.Path("attr.txt").c_str()) & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(SetPathAttributes(U16(dir_.Path("none.txt")).c_str(), kFileAttrHidden), 2u);

  const uint64_t kTime = 129000000000000000ull;
  // A zero time means "leave this one as it is". The middle argument is the last write time, so
  // that one changes and the access time checked below must not become kTime.
  EXPECT_EQ(SetPathTimes(file.c_str(), 0, kTime, 0), 0u);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(dir_.Path("attr.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(kTime));
  EXPECT_NE(data.ftLastAccessTime.dwLowDateTime, static_cast<DWORD>(kTime));  // left as it was
  EXPECT_EQ(SetPathTimes(U16(dir_.Path("none.txt")).c_str(), 0, kTime, 0), 2u);

  // Directories: created once, then 183; a record's attributes and times are applied (directories
  // open for their times too); an all-zero record creates only the directory.
  std::u16string sub = U16(dir_.Path("sub"));
  CWFileInfo info = {kFileAttrHidden, 0, 0, kTime, 0};
  EXPECT_EQ(CreateDirectoryWithInfo(sub.c_str(), &info), 0u);
  EXPECT_EQ(CreateDirectoryWithInfo(sub.c_str(), &info), 183u);
  EXPECT_TRUE(IsErrorOfKind(183, kErrorKindAlreadyExists));
  DWORD attributes = GetFileAttributesA(dir_.Path("sub").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(GetFileAttributesExA(dir_.Path("sub").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(kTime));
  CWFileInfo zero = {};
  EXPECT_EQ(CreateDirectoryWithInfo(U16(dir_.Path("plain")).c_str(), &zero), 0u);
  EXPECT_EQ(GetFileAttributesA(dir_.Path("plain").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // Only the last component is created.
  EXPECT_EQ(CreateDirectoryWithInfo(U16(dir_.Path("a\\b")).c_str(), nullptr), 3u);
}

// ---- Devices ----

TEST_F(FileTest, VolumeAndPhysicalDriveOpenForControlRequests) {
  struct Case {
    const char* path;
    uint32_t mode;
  } cases[] = {
      {"\\\\.\\C:", kFileControlOnly},
      {"\\\\.\\C:", kFileRead},
      {"\\\\.\\PhysicalDrive0", kFileControlOnly},
  };
  for (const Case& c : cases) {
    CWFile device(c.path, c.mode);
    ASSERT_TRUE(device.IsOpen()) << c.path << " mode " << c.mode << " error " << device.error;
    STORAGE_DEVICE_NUMBER number;
    memset(&number, 0xCC, sizeof number);
    // This request is defined for any access, so it works on a handle opened for control alone,
    // without the right to read data. Control returns the number of bytes the device delivered; as
    // 0 can be a valid count, failure needs a value of its own, 0xFFFFFFFF.
    uint32_t returned = device.Control(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number);
    EXPECT_EQ(returned, sizeof number) << c.path << " error " << device.error;
    EXPECT_EQ(device.error, 0u);
    // A request the device does not know gives 0xFFFFFFFF and the system's code.
    EXPECT_EQ(device.Control(0x12345678, nullptr, 0, nullptr, 0), 0xFFFFFFFFu) << c.path;
    EXPECT_NE(device.error, 0u);
    // Wine answers ERROR_INVALID_FUNCTION for the size of a volume or disk, as Windows does for a
    // volume: no size, and no error.
    device.error = 1234;
    // The 1234 planted before the call shows that GetSize resets the error itself, and does not
    // just leave an earlier 0 in place.
    EXPECT_EQ(device.GetSize(), 0u) << c.path;
    EXPECT_EQ(device.error, 0u) << c.path;
  }
  // Append on a device that cannot seek to its end (ERROR_INVALID_FUNCTION here too) is no error.
  for (const char* path : {"\\\\.\\C:", "\\\\.\\PhysicalDrive0"}) {
    CWFile device(path, kFileRead | kFileAppend);
    EXPECT_TRUE(device.IsOpen()) << path << " error " << device.error;
    EXPECT_EQ(device.error, 0u) << path;
  }
}

TEST_F(FileTest, ClosedFileReportsTheSystemsCodes) {
  CWFile file;
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  // The constructor left 2 in the error, so finding ERROR_INVALID_HANDLE here shows that the read
  // set its own code.
  EXPECT_EQ(file.error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.Write(buffer, 4), 0u);
  EXPECT_EQ(file.error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.GetSize(), 0u);
  EXPECT_EQ(file.error, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(file.Control(IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, buffer, 4), 0xFFFFFFFFu);
  EXPECT_FALSE(file.Flush());
}

// ---- The lock ----

TEST_F(FileTest, ObjectWithoutItsLockFailsToOpenAndIsDestroyedSafely) {
  std::string path = dir_.Path("nolock.txt");
  ScratchDir::Write(path, "x");
  // The path string is built and the file written before the fault is armed, so the allocation
  // that fails is the one for the object's lock. MemFaultAfter(0) then switches the fault off, or
  // it could hit the calls that follow.
  MemFaultAfter(1);
  {
    CWFile file;
    EXPECT_TRUE(MemFaultHit());
    MemFaultAfter(0);
    EXPECT_EQ(file.lock, nullptr);
    EXPECT_FALSE(file.Open(path.c_str(), kFileRead));
    EXPECT_EQ(file.error, 8u);
    uint64_t position = 0;
    char buffer[2];
    // ReadAt needs the lock to keep its seek and read together. Without one it reads nothing and
    // returns 0 instead of entering a null lock.
    EXPECT_EQ(file.ReadAt(buffer, 1, &position), 0u);
  }
  MemFaultAfter(1);
  {
    // The constructor that opens at once must fail in the same way, with 8, out of memory. The end
    // of each block also runs the destructor on an object whose lock is null.
    CWFile file(path.c_str(), kFileRead);
    MemFaultAfter(0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.error, 8u);
  }
}

TEST_F(FileTest, ReadAtIsAtomicAcrossThreads) {
  std::string path = dir_.Path("threads.bin");
  std::string bytes(4096, '\0');
  // The 4096 bytes form 256 blocks of 16, each filled with its own number: bytes 0 to 15 hold 0,
  // bytes 1152 to 1167 hold 72. Whatever block a read returns can thus be told from its content.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i / 16);
  ScratchDir::Write(path, bytes);
  CWFile file(path.c_str(), kFileRead);
  ASSERT_TRUE(file.IsOpen());
  struct Worker {
    CWFile* file;
    int start;
    int mismatches;
  } workers[2] = {{&file, 0, 0}, {&file, 128, 0}};
  // The lambda captures nothing, so it converts to the plain function pointer CreateThread takes;
  // all it needs comes through the pointer to its Worker. Each thread counts into its own Worker,
  // so the counters need no lock.
  LPTHREAD_START_ROUTINE run = [](LPVOID p) WINAPI -> DWORD {
    Worker* w = static_cast<Worker*>(p);
    for (int round = 0; round < 2000; ++round) {
      // The two threads stay about half the file apart. With start 128, round 200 reads block 328
      // % 256 = 72 at position 1152. If the other thread's seek came between this one's seek and
      // read, the bytes would carry another block's number.
      int block = (w->start + round) % 256;
      uint64_t position = static_cast<uint64_t>(block) * 16;
      char buffer[16];
      if (w->file->ReadAt(buffer, 16, &position) != 16) ++w->mismatches;
      for (char c : buffer) {
        // char may be signed, and block 200 would then read as -56 and never match, hence the cast
        // to uint8_t.
        if (static_cast<uint8_t>(c) != block) ++w->mismatches;
      }
    }
    return 0;
  };
  HANDLE threads[2];
  for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, run, &workers[i], 0, nullptr);
  // The workers and the file are locals of this test, so it must not return before both threads
  // have ended. The wait also makes their counters ready to read.
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  EXPECT_EQ(workers[0].mismatches + workers[1].mismatches, 0);
}

// ---- Error kinds ----

TEST(FileErrorKinds, CodesBelongToTheirKinds) {
  struct Case {
    uint32_t kind;
    std::vector<uint32_t> codes;
  } cases[] = {
      {0, {0}},
      {1, {30, 29, 27, 1117}},
      {2, {87}},
      {3, {2, 3}},
      {4, {80, 183}},
      {5, {8, 14}},
      {6, {5, 86, 1326, 1219, 2202}},
      {7, {19}},
      {8, {112}},
      {9, {4}},
      {10, {665}},
      {11, {109}},
      {12, {21, 1006, 55, 15, 20}},
      {13, {995, 1223}},
      {14, {50, 120}},
      {15, {59, 10035, 51, 53, 64}},
  };
  // Every code is tried against every kind, not just its own. A code that slips into a second kind
  // fails as surely as one missing from its row, so a new code must be added to this table as well
  // as to the library.
  std::vector<uint32_t> all;
  for (const Case& c : cases) all.insert(all.end(), c.codes.begin(), c.codes.end());
  for (const Case& c : cases) {
    for (uint32_t code : all) {
      bool listed = false;
      for (uint32_t own : c.codes) listed = listed || own == code;
      EXPECT_EQ(IsErrorOfKind(code, c.kind), listed) << "code " << code << " kind " << c.kind;
    }
    EXPECT_FALSE(IsErrorOfKind(12345, c.kind));
  }
  // 16 is one past the last kind, so neither it nor 0xFFFFFFFF may match anything, not even code
  // 0.
  for (uint32_t code : all) EXPECT_FALSE(IsErrorOfKind(code, 16)) << code;
  EXPECT_FALSE(IsErrorOfKind(5, 16));
  EXPECT_FALSE(IsErrorOfKind(0, 0xFFFFFFFF));
}

TEST(FileErrorKinds, LastErrorOrFallsBackOnlyWithoutACode) {
  // The thread's last-error value survives from earlier calls, so each check sets it first. Zero
  // means the system gave no reason, and then the fallback is returned.
  SetLastError(0);
  EXPECT_EQ(LastErrorOr(87), 87u);
  SetLastError(5);
  EXPECT_EQ(LastErrorOr(87), 5u);
}

TEST(FileAttributes, LibraryBitsMapToWin32) {
  EXPECT_EQ(FileAttrToWin32(0x80), 0x1u);
  EXPECT_EQ(FileAttrToWin32(0x100), 0x2u);
  EXPECT_EQ(FileAttrToWin32(0x200), 0x4u);
  EXPECT_EQ(FileAttrToWin32(0x400), 0x20u);
  // 0xFFFFF87F is every bit except the four mapped above (0x780), so nothing unknown may get
  // through to Win32. All four together give 0x1 + 0x2 + 0x4 + 0x20 = 0x27.
  EXPECT_EQ(FileAttrToWin32(0xFFFFF87F), 0u);
  EXPECT_EQ(FileAttrToWin32(0x780), 0x27u);
}

// ---- Answers through the seam ----

// What the stand-in answers and what it saw.
struct Fake {
  bool wide = true;
  int openFailures = 0;  // opens that fail before one succeeds
  DWORD openError = ERROR_FILE_NOT_FOUND;
  bool openGivesNull = false;
  // UINT32_MAX stands for "as many as asked", which leaves 0 free as a real answer.
  DWORD readDone = UINT32_MAX;  // bytes a read reports (UINT32_MAX: all)
  bool readFails = false;
  DWORD readError = 0;
  DWORD writeDone = UINT32_MAX;
  DWORD seekError = 0;  // a seek fails with this code when non-zero
  DWORD sizeLow = 0, sizeHigh = 0, sizeError = 0;
  // Seen.
  UINT mode = 0;  // the error mode as the fake keeps it
  std::vector<std::string> calls;
  // Saw adds to this and to calls together, so equal indexes belong to one call. That holds until
  // a test clears calls alone; afterwards the two lists no longer line up.
  std::vector<UINT> modeAtCall;
  DWORD lastAccess = 0, lastShare = 0, lastDisposition = 0, lastFlags = 0;
  std::string lastNarrowPath;
  std::u16string lastWidePath;
};
Fake* g_fake;
HANDLE const kFakeHandle = reinterpret_cast<HANDLE>(0x1234);

void Saw(const char* call) {
  g_fake->calls.push_back(call);
  g_fake->modeAtCall.push_back(g_fake->mode);
}
bool FakeWide() { return g_fake->wide; }
CWNTNativeApi& FakeNative() { return GetNativeApi(); }
uint32_t FakeSetErrorMode(uint32_t mode) {
  UINT previous = g_fake->mode;
  g_fake->mode = mode;
  return previous;
}
HANDLE FakeOpen(DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  g_fake->lastAccess = access;
  g_fake->lastShare = share;
  g_fake->lastDisposition = disposition;
  g_fake->lastFlags = flags;
  if (g_fake->openFailures > 0) {
    --g_fake->openFailures;
    SetLastError(g_fake->openError);
    return g_fake->openGivesNull ? nullptr : INVALID_HANDLE_VALUE;
  }
  return kFakeHandle;
}
HANDLE WINAPI FakeCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                              DWORD flags, HANDLE) {
  Saw("CreateFileW");
  g_fake->lastWidePath = reinterpret_cast<const char16_t*>(path);
  return FakeOpen(access, share, disposition, flags);
}
HANDLE WINAPI FakeCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                              DWORD flags, HANDLE) {
  Saw("CreateFileA");
  g_fake->lastNarrowPath = path;
  return FakeOpen(access, share, disposition, flags);
}
BOOL WINAPI FakeClose(HANDLE) {
  Saw("CloseHandle");
  return TRUE;
}
BOOL WINAPI FakeRead(HANDLE, LPVOID, DWORD size, LPDWORD done, LPOVERLAPPED) {
  Saw("ReadFile");
  if (g_fake->readFails) {
    SetLastError(g_fake->readError);
    return FALSE;
  }
  *done = g_fake->readDone == UINT32_MAX ? size : g_fake->readDone;
  return TRUE;
}
BOOL WINAPI FakeWrite(HANDLE, LPCVOID, DWORD size, LPDWORD done, LPOVERLAPPED) {
  Saw("WriteFile");
  *done = g_fake->writeDone == UINT32_MAX ? size : g_fake->writeDone;
  return TRUE;
}
DWORD WINAPI FakeSeek(HANDLE, LONG, PLONG, DWORD) {
  Saw("SetFilePointer");
  if (g_fake->seekError) {
    SetLastError(g_fake->seekError);
    return INVALID_SET_FILE_POINTER;
  }
  return 0;
}
DWORD WINAPI FakeSize(HANDLE, LPDWORD high) {
  Saw("GetFileSize");
  *high = g_fake->sizeHigh;
  if (g_fake->sizeError) SetLastError(g_fake->sizeError);
  return g_fake->sizeLow;
}
BOOL WINAPI FakeControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned, LPOVERLAPPED) {
  Saw("DeviceIoControl");
  *returned = 0;
  return TRUE;
}
BOOL WINAPI FakeSetTime(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) {
  Saw("SetFileTime");
  return TRUE;
}

BOOL WINAPI FakeSetAttributesW(LPCWSTR path, DWORD) {
  Saw("SetFileAttributesW");
  g_fake->lastWidePath = reinterpret_cast<const char16_t*>(path);
  return TRUE;
}
BOOL WINAPI FakeSetAttributesA(LPCSTR path, DWORD) {
  Saw("SetFileAttributesA");
  g_fake->lastNarrowPath = path;
  return TRUE;
}
BOOL WINAPI FakeCreateDirectoryW(LPCWSTR, LPSECURITY_ATTRIBUTES) {
  Saw("CreateDirectoryW");
  return TRUE;
}
BOOL WINAPI FakeCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  Saw("CreateDirectoryA");
  g_fake->lastNarrowPath = path;
  return TRUE;
}

CWFileApi FakeApi() {
  CWFileApi api = Win32FileApi();
  api.hasWideApi = FakeWide;
  api.nativeApi = FakeNative;
  api.setErrorMode = FakeSetErrorMode;
  api.createFileW = FakeCreateFileW;
  api.createFileA = FakeCreateFileA;
  api.closeHandle = FakeClose;
  api.readFile = FakeRead;
  api.writeFile = FakeWrite;
  api.setFilePointer = FakeSeek;
  api.getFileSize = FakeSize;
  api.deviceIoControl = FakeControl;
  api.setFileTime = FakeSetTime;
  api.setFileAttributesW = FakeSetAttributesW;
  api.setFileAttributesA = FakeSetAttributesA;
  api.createDirectoryW = FakeCreateDirectoryW;
  api.createDirectoryA = FakeCreateDirectoryA;
  return api;
}

class FileSeamTest : public LeakCheckTest {
 protected:
  void SetUp() override {
    LeakCheckTest::SetUp();
    g_fake = &fake_;
    fake_.mode = 0x1234;  // the caller's mode, to be restored
  }
  void TearDown() override {
    g_fake = nullptr;
    LeakCheckTest::TearDown();
  }
  Fake fake_;
  CWFileApi api_ = FakeApi();
};

TEST_F(FileSeamTest, EverySystemCallRunsUnderErrorMode8001AndTheModeComesBack) {
  {
    CWFileInfo info = {0, 0, 5, 0, 0};
    CWFile file(u"C:\\x", kFileWrite | kFileCreate | kFileAppend | kFileSparse, &info, kCodecAnsi, api_);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(fake_.mode, 0x1234u);
    char buffer[8];
    file.Read(buffer, 8);
    file.Write(buffer, 8);
    uint64_t position = 0;
    file.ReadAt(buffer, 8, &position);
    file.GetSize();
    file.Control(1, nullptr, 0, nullptr, 0);
  }
  std::vector<std::string> expected = {"CreateFileW", "DeviceIoControl", "SetFilePointer", "SetFileTime",
                                       "ReadFile",    "WriteFile",       "SetFilePointer", "ReadFile",
                                       "GetFileSize", "DeviceIoControl", "CloseHandle"};
  EXPECT_EQ(fake_.calls, expected);
  // 0x8001 added to the caller's 0x1234, whose bits stay.
  for (size_t i = 0; i + 1 < fake_.calls.size(); ++i) EXPECT_EQ(fake_.modeAtCall[i], 0x9235u) << fake_.calls[i];
  EXPECT_EQ(fake_.mode, 0x1234u);
}

TEST_F(FileSeamTest, ModesGiveAccessShareDispositionAndFlags) {
  CWFileInfo hidden = {kFileAttrHidden, 0, 0, 0, 0};
  struct Case {
    uint32_t mode;
    const CWFileInfo* info;
    bool wide;
    // Share 3 is reading and writing, 1 reading alone. The flags are compared whole:
    // FILE_ATTRIBUTE_NORMAL is expected just where no other attribute or flag is, since Win32
    // gives it meaning on its own.
    DWORD access, share, disposition, flags;
  } cases[] = {
      {kFileRead, nullptr, true, GENERIC_READ, 3, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
      {kFileWrite | kFileCreate, nullptr, true, GENERIC_WRITE, 1, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL},
      {kFileWrite | kFileCreate | kFileWriteThrough, nullptr, true, GENERIC_WRITE, 3, CREATE_ALWAYS,
       FILE_FLAG_WRITE_THROUGH},
      {kFileRead | kFileWrite | kFileOpenAlways, &hidden, true, GENERIC_READ | GENERIC_WRITE, 3, OPEN_ALWAYS,
       FILE_ATTRIBUTE_HIDDEN},
      {kFileControlOnly, nullptr, true, FILE_READ_ATTRIBUTES, 3, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH},
      {kFileControlOnly, nullptr, false, 0, 3, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH},
      {kFileRead | kFileUnbuffered, nullptr, true, GENERIC_READ, 3, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING},
  };
  for (const Case& c : cases) {
    fake_.wide = c.wide;
    CWFile file(u"\\\\.\\PhysicalDrive0", c.mode, c.info, kCodecAnsi, api_);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(fake_.lastAccess, c.access) << "mode " << c.mode;
    EXPECT_EQ(fake_.lastShare, c.share) << "mode " << c.mode;
    EXPECT_EQ(fake_.lastDisposition, c.disposition) << "mode " << c.mode;
    EXPECT_EQ(fake_.lastFlags, c.flags) << "mode " << c.mode;
    // The file is still open at this point, so the last call seen is the open. After the round
    // ends it would be CloseHandle.
    EXPECT_EQ(fake_.calls.back(), c.wide ? "CreateFileW" : "CreateFileA");
  }
  // Without the wide functions the UTF-16 path goes to CreateFileA in the ANSI code page.
  EXPECT_EQ(fake_.lastNarrowPath, "\\\\.\\PhysicalDrive0");
}

TEST_F(FileSeamTest, FailedOpenIsTriedOnceMoreAndKeepsTheSystemsCode) {
  struct Case {
    int failures;
    DWORD code;
    bool givesNull;
    bool opens;
    uint32_t error;
  } cases[] = {
      {1, ERROR_SHARING_VIOLATION, false, true, 0},
      {2, ERROR_SHARING_VIOLATION, false, false, 32},
      {2, 0, false, false, 2},  // no code from the system
      {1, ERROR_ACCESS_DENIED, true, true, 0},   // a null handle is a failure
      {2, ERROR_ACCESS_DENIED, true, false, 5},
  };
  for (const Case& c : cases) {
    // Drops the CloseHandle of the round before as well, which would upset the count below.
    fake_.calls.clear();
    fake_.openFailures = c.failures;
    fake_.openError = c.code;
    fake_.openGivesNull = c.givesNull;
    CWFile file("C:\\x", kFileRead, nullptr, kCodecAnsi, api_);
    EXPECT_EQ(file.IsOpen(), c.opens) << "failures " << c.failures;
    EXPECT_EQ(file.error, c.error) << "failures " << c.failures;
    // Two either way: a failure then a success, or two failures and no third attempt. It is
    // counted while the file lives, before its CloseHandle is added.
    EXPECT_EQ(fake_.calls.size(), 2u) << "failures " << c.failures;
    EXPECT_NE(file.handle, static_cast<HANDLE>(nullptr));
  }
  fake_.calls.clear();
  CWFile empty("", kFileRead, nullptr, kCodecAnsi, api_);
  EXPECT_EQ(empty.error, 2u);
  EXPECT_TRUE(fake_.calls.empty()) << "an empty path makes no system call";
}

TEST_F(FileSeamTest, ShortAndFailedTransfersSetTheirCodes) {
  CWFile file("C:\\x", kFileRead | kFileWrite, nullptr, kCodecAnsi, api_);
  ASSERT_TRUE(file.IsOpen());
  char buffer[512] = {};
  fake_.readDone = 100;
  // 100 of 512 bytes with a successful call is a short read, so the count is kept and 30 set. A
  // short write gives 29 in the same way.
  EXPECT_EQ(file.Read(buffer, 512), 100u);
  EXPECT_EQ(file.error, 30u);
  fake_.writeDone = 7;
  EXPECT_EQ(file.Write(buffer, 512), 7u);
  EXPECT_EQ(file.error, 29u);
  fake_.readFails = true;
  fake_.readError = 0;
  // A failed read without a code from the system gets 27. When there is a code, as with ERROR_CRC
  // next, it is passed on unchanged.
  EXPECT_EQ(file.Read(buffer, 512), 0u);
  EXPECT_EQ(file.error, 27u);
  fake_.readError = ERROR_CRC;
  EXPECT_EQ(file.Read(buffer, 512), 0u);
  EXPECT_EQ(file.error, static_cast<uint32_t>(ERROR_CRC));
  EXPECT_TRUE(IsErrorOfKind(file.error, kErrorKindIoFault) || file.error == ERROR_CRC);
}

TEST_F(FileSeamTest, DevicesThatCannotSeekOrHaveNoSizeAreNotErrors) {
  struct Case {
    DWORD seekError;
    uint32_t appendError;
  } appendCases[] = {{ERROR_INVALID_FUNCTION, 0}, {ERROR_ACCESS_DENIED, 5}, {0, 0}};
  for (const Case& c : appendCases) {
    fake_.seekError = c.seekError;
    CWFile file("C:\\x", kFileWrite | kFileAppend, nullptr, kCodecAnsi, api_);
    // A failed seek to the end leaves the file open whatever its code. After ERROR_ACCESS_DENIED
    // the object is open and has error 5 at once, so IsOpen alone does not tell that the append
    // position was reached.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.error, c.appendError) << "seek error " << c.seekError;
  }
  fake_.seekError = 0;

  struct SizeCase {
    DWORD low, high, code;
    uint64_t size;
    uint32_t error;
  } sizeCases[] = {
      {0xFFFFFFFF, 0, ERROR_INVALID_FUNCTION, 0, 0},
      {0xFFFFFFFF, 0, ERROR_ACCESS_DENIED, 0, 5},
      {0xFFFFFFFF, 1, 0, 0x1FFFFFFFFull, 0},  // a real size whose low part is all ones
      {10, 2, 0, 0x20000000Aull, 0},
  };
  CWFile file("C:\\x", kFileRead, nullptr, kCodecAnsi, api_);
  for (const SizeCase& c : sizeCases) {
    fake_.sizeLow = c.low;
    fake_.sizeHigh = c.high;
    fake_.sizeError = c.code;
    // A low part of 0xFFFFFFFF is either a failure or a real size, and just the last-error value
    // tells which. The third row sets no code, so the 5 from the second may linger: GetSize must
    // clear it before asking, or 0x1FFFFFFFF would pass for a failure.
    EXPECT_EQ(file.GetSize(), c.size) << c.low << " " << c.code;
    EXPECT_EQ(file.error, c.error) << c.low << " " << c.code;
  }

  // ReadAt reads even when the seek failed, and reports the read.
  fake_.seekError = ERROR_INVALID_FUNCTION;
  uint64_t position = 40;
  char buffer[16];
  EXPECT_EQ(file.ReadAt(buffer, 16, &position), 16u);
  EXPECT_EQ(position, 56u);
  EXPECT_EQ(file.error, 0u);
}

TEST_F(FileSeamTest, PathFunctionsTakeTheNarrowFunctionsWithoutTheWideOnes) {
  struct Case {
    bool wide;
    std::vector<std::string> calls;
  } cases[] = {
      {true, {"CreateDirectoryW", "SetFileAttributesW", "CreateFileW", "SetFileTime", "CloseHandle"}},
      {false, {"CreateDirectoryA", "SetFileAttributesA", "CreateFileA", "SetFileTime", "CloseHandle"}},
  };
  for (const Case& c : cases) {
    fake_.wide = c.wide;
    fake_.calls.clear();
    CWFileInfo info = {kFileAttrHidden, 0, 0, 1, 0};
    EXPECT_EQ(CreateDirectoryWithInfo(u"C:\\caf\u00E9", &info, kCodecAnsi, api_), 0u);
    EXPECT_EQ(fake_.calls, c.calls);
    for (UINT mode : fake_.modeAtCall) EXPECT_EQ(mode, 0x9235u);
    EXPECT_EQ(fake_.mode, 0x1234u);
    if (!c.wide) {
      EXPECT_EQ(fake_.lastNarrowPath, "C:\\caf\xE9") << "converted in the ANSI code page";
    }
  }
  // A failed open of the times reports the system's code, 2 without one.
  fake_.openFailures = 1;
  fake_.openError = 0;
  EXPECT_EQ(SetPathTimes(u"C:\\x", 0, 1, 0, kCodecAnsi, api_), 2u);
}

}  // namespace

namespace {
// The plug-in's error mode is its thread's: the host's process-wide mode and its other threads'
// stay as they are while a call runs.
TEST(CallerErrorMode, ChangesTheCallingThreadsModeOnly) {
  typedef DWORD(WINAPI * GetThreadErrorModeFn)();
  GetThreadErrorModeFn threadMode =
      ProcAs<GetThreadErrorModeFn>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetThreadErrorMode"));
  if (!threadMode) GTEST_SKIP() << "no thread error mode on this system";
  const UINT process = SetErrorMode(SEM_NOGPFAULTERRORBOX);
  const UINT previous = SetCallerErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOGPFAULTERRORBOX)) << "the process's mode changed";
  EXPECT_EQ(threadMode(), static_cast<DWORD>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  DWORD other = 0xFFFF;
  std::thread([&] { other = threadMode(); }).join();
  EXPECT_EQ(other, 0u) << "another thread's mode changed";
  EXPECT_EQ(SetCallerErrorMode(previous), static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(threadMode(), previous);
  SetErrorMode(process);
}
}  // namespace

namespace {
// A file created for writing is its creator's alone to write while it is open (a temporary file
// nobody can write into behind the library's back); readers are let in.
TEST(CreatedFile, OthersMayReadItButNotWriteIt) {
  TempFolder folder("sk_share");
  const std::string path = folder.Path("new.tmp");
  const std::u16string wide(path.begin(), path.end());
  for (uint32_t mode : {uint32_t(kFileWrite | kFileCreateNew), uint32_t(kFileWrite | kFileCreate)}) {
    SCOPED_TRACE(mode);
    DeleteFileA(path.c_str());
    CWFile file(wide.c_str(), mode);
    ASSERT_TRUE(file.IsOpen()) << "error " << file.error;
    SetLastError(0xdeadbeef);
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "another writer got in";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "wrong error " << GetLastError();
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  }
}
}  // namespace
