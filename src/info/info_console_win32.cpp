// setupkit-info's console: RunInfo's output handed to the standard handles.
//
// Redirected output gets the UTF-8 bytes: the JSON document as it is (lines ended by LF, the bytes
// InfoJson writes to its file), text and messages with lines ended by CR LF. A console gets the
// text as UTF-16 through WriteConsoleW, so that every character shows whatever the console's code
// page.
#include <windows.h>

#include "base/dynarray.h"
#include "base/mem.h"
#include "base/str.h"
#include "info/info_program.h"
#include "wmi/wmi_client.h"

namespace {
void WriteAll(HANDLE handle, const char* bytes, DWORD length) {
  while (length) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, length, &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

enum LineEnds { kLineEndsAsTheyAre, kLineEndsCrLf };

void Emit(DWORD which, const CADynArray<char>& text, LineEnds ends) {
  if (text.count == 0) return;
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    int32_t size = 0;
    char16_t* wide = ConvDupWide(text.data, static_cast<int32_t>(text.count), kCodecUtf8, &size, 0, -1);
    if (wide) {
      const char16_t* p = wide;
      DWORD left = static_cast<DWORD>(StrLenW(wide));
      while (left) {
        DWORD written = 0;
        const DWORD chunk = left < 4096 ? left : 4096;
        if (!WriteConsoleW(handle, p, chunk, &written, nullptr) || written == 0) break;
        p += written;
        left -= written;
      }
      MemFree(wide);
      return;
    }
  }
  // A file or a pipe: the bytes as they are, "\n" written as CR LF unless they are kept.
  if (ends == kLineEndsAsTheyAre) {
    WriteAll(handle, text.data, text.count);
    return;
  }
  uint32_t start = 0;
  for (uint32_t i = 0; i < text.count; ++i) {
    if (text.data[i] != '\n') continue;
    WriteAll(handle, text.data + start, i - start);
    WriteAll(handle, "\r\n", 2);
    start = i + 1;
  }
  WriteAll(handle, text.data + start, text.count - start);
}
}  // namespace

int RunInfoConsole(int argc, const char* const* argv, const CWInfoSourceApi& sources) {
  CADynArray<char> out, err;
  // All WMI work of the run within one budget, as one operation of the plug-in has it.
  BeginWmiCallBudget(kWmiCallBudget);
  const int code = RunInfo(argc, argv, sources, out, err);
  EndWmiCallBudget();
  // The document of --json is one file's bytes wherever it goes; help and version lines are text.
  CAInfoOptions options;
  CADynArray<char> ignored;
  const bool json = ParseInfoOptions(argc, argv, &options, ignored) && options.json && !options.help &&
                    !options.version;
  Emit(STD_OUTPUT_HANDLE, out, json ? kLineEndsAsTheyAre : kLineEndsCrLf);
  Emit(STD_ERROR_HANDLE, err, kLineEndsCrLf);
  return code;
}
