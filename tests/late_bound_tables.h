// Checks of late-bound tables (CADllApi) against the module they bind: the fields in the table's
// lookup order, and copies of a stand-in DLL that lack one export each. A test file gives
// LookupOrder(table) for each table it checks, at global scope, where these templates find it.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

struct Field {
  const char* name;
  void* address;
};
template <typename Fn>
inline Field MakeField(const char* name, Fn fn) {
  return {name, reinterpret_cast<void*>(fn)};
}

// The fields before the first missing one hold the module's exports, the others are null.
inline void ExpectBoundUpTo(const std::vector<Field>& fields, HMODULE module, const char* firstMissing) {
  bool missingSeen = false;
  for (const Field& f : fields) {
    if (firstMissing && strcmp(f.name, firstMissing) == 0) missingSeen = true;
    if (missingSeen) {
      EXPECT_EQ(f.address, nullptr) << f.name << " looked up after the missing function";
    } else {
      EXPECT_NE(f.address, nullptr) << f.name;
      EXPECT_EQ(f.address, reinterpret_cast<void*>(GetProcAddress(module, f.name))) << f.name;
    }
  }
}

// A copy of a stand-in DLL in which one export is renamed (its last letter lowered, which keeps the
// names sorted for the loader's search), so that the module lacks exactly that function. The copy
// is deleted again when this goes, after the tables built on it.
class DllWithoutExport {
 public:
  DllWithoutExport(const char* dll, const char* name) {
    FILE* in = fopen(dll, "rb");  // a full path
    if (!in) return;
    std::string image;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof(chunk), in)) > 0;) image.append(chunk, got);
    fclose(in);
    // The name table's entry; the forwarder texts read "<dll>.<name>" and do not match.
    std::string entry = std::string(1, '\0') + name + '\0';
    size_t at = image.find(entry);
    if (at == std::string::npos || image.find(entry, at + 1) != std::string::npos) return;
    --image[at + entry.size() - 2];

    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    char file[MAX_PATH];
    snprintf(file, sizeof(file), "%ssetupkit-%lu-no-%s.dll", directory, GetCurrentProcessId(), name);
    FILE* out = fopen(file, "wb");
    if (!out) return;
    bool written = fwrite(image.data(), 1, image.size(), out) == image.size();
    if (fclose(out) == 0 && written) path_ = file;
  }
  ~DllWithoutExport() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  DllWithoutExport(const DllWithoutExport&) = delete;
  DllWithoutExport& operator=(const DllWithoutExport&) = delete;

  // Empty when the copy could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Builds Table on copies of dll that each lack one of its functions, for every function in turn.
template <typename Table>
void ExpectEachFunctionRequiredInLookupOrder(const char* dll) {
  Table full(dll);
  ASSERT_EQ(full.available, 1) << dll;
  for (const Field& missing : LookupOrder(full)) {
    SCOPED_TRACE(missing.name);
    DllWithoutExport copy(dll, missing.name);
    ASSERT_FALSE(copy.path().empty()) << "no copy of " << dll << " without " << missing.name;
    Table table(copy.path().c_str());
    ASSERT_NE(table.module, nullptr) << copy.path() << ": error " << GetLastError();
    ASSERT_EQ(GetProcAddress(table.module, missing.name), nullptr) << "the copy still exports it";
    EXPECT_EQ(table.available, 0);
    ExpectBoundUpTo(LookupOrder(table), table.module, missing.name);
  }
}
