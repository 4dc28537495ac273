// Settings files on Windows: whole-file read, replacement in one step, and the file storage factory.
#include <string.h>

#include "base/str.h"
#include "cfg/cfg_file_io.h"

namespace {
const uint32_t kMaxFileSize = 0x7FFFFFFF;
// Attributes a replaced file keeps.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
const DWORD kReplaceFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

LPCWSTR Wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

// A UTF-16 text in a block of its own.
class OwnedText {
 public:
  ~OwnedText() {
    if (text) MemFree(text);
  }
  bool Append(const char16_t* part, int32_t units) {
    if (units < 0) units = StrLenW(part);
    uint32_t bytes = static_cast<uint32_t>(length + units + 1) * 2;
    char16_t* grown = static_cast<char16_t*>(text ? MemRealloc(text, bytes) : MemAlloc(bytes));
    if (!grown) return false;
    text = grown;
    memcpy(text + length, part, static_cast<uint32_t>(units) * 2);
    length += units;
    text[length] = 0;
    return true;
  }
  char16_t* text = nullptr;
  int32_t length = 0;
};

// The path functions the replacement needs, wide or narrow as the system allows.
DWORD GetAttributes(const CWFileApi& api, const char16_t* path) {
  if (api.hasWideApi()) return api.getFileAttributesW(Wide(path));
  CATmpStrA narrow(path, -1, kCodecAnsi);
  return narrow.text ? api.getFileAttributesA(narrow.text) : INVALID_FILE_ATTRIBUTES;
}
bool SetAttributes(const CWFileApi& api, const char16_t* path, DWORD attributes) {
  if (api.hasWideApi()) return api.setFileAttributesW(Wide(path), attributes) != 0;
  CATmpStrA narrow(path, -1, kCodecAnsi);
  return narrow.text && api.setFileAttributesA(narrow.text, attributes) != 0;
}
void Delete(const CWFileApi& api, const char16_t* path) {
  if (api.hasWideApi()) {
    api.deleteFileW(Wide(path));
    return;
  }
  CATmpStrA narrow(path, -1, kCodecAnsi);
  if (narrow.text) api.deleteFileA(narrow.text);
}
bool Move(const CWFileApi& api, const char16_t* from, const char16_t* to) {
  if (api.hasWideApi()) return api.moveFileExW(Wide(from), Wide(to), kReplaceFlags) != 0;
  CATmpStrA narrowFrom(from, -1, kCodecAnsi), narrowTo(to, -1, kCodecAnsi);
  return narrowFrom.text && narrowTo.text && api.moveFileExA(narrowFrom.text, narrowTo.text, kReplaceFlags) != 0;
}

// The new file's name: the path with a suffix of this process and a counter, so in the same folder.
bool TemporaryName(const char16_t* path, OwnedText& name) {
  static uint32_t counter = 0;
  char digits[72];
  char16_t suffix[40];
  int32_t n = 0;
  suffix[n++] = u'.';
  U64ToText(GetCurrentProcessId(), digits, 16, false);
  for (const char* d = digits; *d; ++d) suffix[n++] = static_cast<char16_t>(*d);
  suffix[n++] = u'-';
  U64ToText(++counter, digits, 16, false);
  for (const char* d = digits; *d; ++d) suffix[n++] = static_cast<char16_t>(*d);
  for (const char* d = ".tmp"; *d; ++d) suffix[n++] = static_cast<char16_t>(*d);
  return name.Append(path, -1) && name.Append(suffix, n);
}

void MakeParentDirectory(const char16_t* path, const CWFileApi& api) {
  int32_t last = -1;
  for (int32_t i = 1; path[i]; ++i) {
    if (path[i] == u'\\' || path[i] == u'/') last = i;
  }
  if (last < 1) return;
  OwnedText folder;
  if (folder.Append(path, last)) CreateDirectoryWithInfo(folder.text, nullptr, kCodecAnsi, api);
}

bool ReadAll(const CACfgFileIo& io, const char16_t* path, CABuffer& content, bool& unread) {
  return CfgReadFileContent(path, content, unread, *static_cast<const CWFileApi*>(io.context));
}
bool WriteAll(const CACfgFileIo& io, const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir) {
  return CfgReplaceFileContent(path, data, size, makeDir, *static_cast<const CWFileApi*>(io.context));
}
}  // namespace

bool CfgReadFileContent(const char16_t* path, CABuffer& content, bool& unread, const CWFileApi& api) {
  CWFile file(path, kFileRead, nullptr, kCodecAnsi, api);
  if (!file.IsOpen()) {
    // A file that is not there holds nothing; one that is there but will not open may hold much.
    if (!IsErrorOfKind(file.error, kErrorKindNotFound)) unread = true;
    return false;
  }
  uint64_t size = file.GetSize();
  if (file.error == 0 && size == 0) return false;
  if (file.error != 0 || size > kMaxFileSize || !content.Reset(static_cast<uint32_t>(size))) {
    unread = true;
    return false;
  }
  if (file.Read(content.data, content.size) != content.size) {
    content.Free();
    unread = true;
    return false;
  }
  return true;
}

bool CfgReplaceFileContent(const char16_t* path, const uint8_t* data, uint32_t size, bool makeDir,
                           const CWFileApi& api) {
  if (!path || !path[0]) return false;
  if (makeDir) MakeParentDirectory(path, api);
  DWORD old = GetAttributes(api, path);
  bool replacing = old != INVALID_FILE_ATTRIBUTES;
  if (replacing && (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) return false;

  OwnedText temporary;
  if (!TemporaryName(path, temporary)) return false;
  {
    CWFile file(temporary.text, kFileWrite | kFileCreate, nullptr, kCodecAnsi, api);
    if (!file.IsOpen()) return false;
    bool written = size == 0 || file.Write(data, size) == size;
    if (!written || !file.Flush()) {
      file.Close();
      Delete(api, temporary.text);
      return false;
    }
  }
  if (replacing) {
    DWORD kept = old & kKeptAttributes;
    if (!SetAttributes(api, temporary.text, kept ? kept : FILE_ATTRIBUTE_NORMAL)) {
      Delete(api, temporary.text);
      return false;
    }
  }
  if (!Move(api, temporary.text, path)) {
    Delete(api, temporary.text);
    return false;
  }
  return true;
}

CACfgFileIo CfgFileIoOn(const CWFileApi& api) { return CACfgFileIo{ReadAll, WriteAll, &api}; }

const CACfgFileIo& Win32CfgFileIo() {
  static const CACfgFileIo io = {ReadAll, WriteAll, &Win32FileApi()};
  return io;
}

CACfgStorage* CfgFileStorageFactory(uint32_t flags, const CACfgStorageParams* params, CACfgCore* core) {
  return CfgNewFileStorage(flags, params, core, &Win32CfgFileIo());
}
