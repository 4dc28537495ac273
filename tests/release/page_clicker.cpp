// Runs an installer with its pages as a user who reads each page and clicks its default button:
// Next, Install, Finish, Uninstall, or OK of a message box. Every text the installer's windows
// show is written to LOG once, in the order seen, with "page" and "click" lines between them. A
// page whose button stays disabled for a while (a refused folder) is left with Cancel.
//   page_clicker LOG PROGRAM [ARGUMENTS...]
// Exits with the installer's exit status; 98 when it cannot start, 99 when it does not end within a
// minute (it is ended then).
#include <windows.h>

#include <set>
#include <string>

namespace {
const DWORD kStep = 250;              // ms between looks at the windows
const DWORD kGiveUpDisabled = 5000;  // ms a disabled default button is waited for, then Cancel
const DWORD kTimeOut = 60000;

struct Look {
  DWORD process;
  HWND dialog = nullptr;  // a visible top-level window of the process with a button 1
  HWND button = nullptr;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  Look* look = reinterpret_cast<Look*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != look->process || !IsWindowVisible(window)) return TRUE;
  HWND button = GetDlgItem(window, IDOK);
  if (!button || !IsWindowVisible(button)) return TRUE;
  look->dialog = window;
  look->button = button;
  return FALSE;
}

std::wstring TextOf(HWND window) {
  wchar_t text[4096];
  LRESULT length = SendMessageW(window, WM_GETTEXT, sizeof(text) / sizeof(text[0]), reinterpret_cast<LPARAM>(text));
  return std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0);
}

struct Texts {
  FILE* log;
  std::set<std::wstring> seen;
  void Note(const std::wstring& text) {
    if (text.empty() || !seen.insert(text).second) return;
    std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &utf8[0], static_cast<int>(utf8.size()), nullptr, nullptr);
    fprintf(log, "text %s\n", utf8.c_str());
    fflush(log);
  }
};

BOOL CALLBACK NoteChild(HWND window, LPARAM param) {
  if (IsWindowVisible(window)) reinterpret_cast<Texts*>(param)->Note(TextOf(window));
  return TRUE;
}

// The command line: each argument as it is, the program's path quoted.
std::wstring CommandLine(int argc, wchar_t** argv) {
  std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
  for (int i = 3; i < argc; ++i) line += L" " + std::wstring(argv[i]);
  return line;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: page_clicker LOG PROGRAM [ARGUMENTS...]\n");
    return 98;
  }
  Texts texts;
  texts.log = _wfopen(argv[1], L"w");
  if (!texts.log) return 98;
  std::wstring line = CommandLine(argc, argv);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fprintf(texts.log, "cannot start: error %lu\n", GetLastError());
    return 98;
  }
  HWND lastDialog = nullptr;
  std::wstring lastTitle;
  DWORD waited = 0, disabledFor = 0;
  while (WaitForSingleObject(process.hProcess, kStep) == WAIT_TIMEOUT) {
    waited += kStep;
    if (waited > kTimeOut) {
      fprintf(texts.log, "timed out\n");
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
      return 99;
    }
    Look look;
    look.process = process.dwProcessId;
    EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&look));
    if (!look.dialog) continue;
    // A page is known by its dialog and the heading the installer shows above it.
    EnumChildWindows(look.dialog, NoteChild, reinterpret_cast<LPARAM>(&texts));
    std::wstring title = TextOf(look.dialog) + L"|" + TextOf(look.button);
    if (look.dialog != lastDialog || title != lastTitle) {
      fprintf(texts.log, "page\n");
      lastDialog = look.dialog;
      lastTitle = title;
      disabledFor = 0;
    }
    if (!IsWindowEnabled(look.button)) {
      disabledFor += kStep;
      if (disabledFor >= kGiveUpDisabled) {
        fprintf(texts.log, "cancel\n");
        fflush(texts.log);
        PostMessageW(look.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(look.dialog, IDCANCEL)));
        disabledFor = 0;
      }
      continue;
    }
    // Let the page settle (its texts set by its show callback), then click.
    Sleep(kStep);
    EnumChildWindows(look.dialog, NoteChild, reinterpret_cast<LPARAM>(&texts));
    fprintf(texts.log, "click\n");
    fflush(texts.log);
    PostMessageW(look.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(look.button));
    // Wait for the page to change before looking again.
    for (int i = 0; i < 20 && WaitForSingleObject(process.hProcess, kStep) == WAIT_TIMEOUT; ++i) {
      waited += kStep;
      Look next;
      next.process = process.dwProcessId;
      EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&next));
      if (next.dialog != look.dialog || TextOf(next.dialog) + L"|" + TextOf(next.button) != title) break;
      // NSIS's pages are child dialogs of one window: a new page shows new texts.
      size_t before = texts.seen.size();
      EnumChildWindows(look.dialog, NoteChild, reinterpret_cast<LPARAM>(&texts));
      if (texts.seen.size() != before) break;
    }
    lastTitle.clear();
  }
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  fprintf(texts.log, "exit %lu\n", code);
  fclose(texts.log);
  return static_cast<int>(code);
}
