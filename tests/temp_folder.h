// A scratch folder of the test process in the temporary folder, removed with everything in it,
// and whole-file reads and writes that bypass the library.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Gives a test its own empty folder and removes it, with its contents, when the object goes out of
// scope. The constructor and the destructor share one recursive cleanup, and copying is disabled
// because two owners would delete the same folder. The static Write and Read take full paths, such
// as those Path(name) returns, and call the Windows API directly, so a test can prepare or check
// files without the code under test.
class TempFolder {
 public:
  explicit TempFolder(const char* stem) {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    static int counter = 0;
    // The process id keeps processes running at once apart, the counter the folders within one
    // process. GetTempPathA ends its path with a backslash, so the stem follows directly.
    path_ = std::string(base) + stem + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
    // Process ids are reused, so a run that ended early may have left a folder of this name.
    Clean(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
  }
  ~TempFolder() { Clean(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "\\" + name; }
  // Names in the folder, in the system's listing order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
  }
  static void Write(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
  }
  // The file's bytes, or "<missing>".
  static std::string Read(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD done = 0;
    // The size is checked first because an empty file leaves no buffer to read into.
    if (!bytes.empty()) ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    return bytes;
  }

 private:
  // Works depth first, since RemoveDirectoryA removes only empty folders.
  static void Clean(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string full = path + "\\" + name;
        // DeleteFileA refuses read-only files, so the attribute is cleared first.
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Clean(full);
        } else {
          DeleteFileA(full.c_str());
        }
      } while (FindNextFileA(find, &found));
      // Must come before the removal: an open search handle keeps the folder in use.
      FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
  }
  std::string path_;
};
