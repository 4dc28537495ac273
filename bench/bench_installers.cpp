// Rows of real installers, made by makensis from bench/installers (scripts/bench.sh puts them in the
// bench's own installers folder): the bytes the plug-in adds to an LZMA solid installer that calls
// one operation, against 64 KiB, and the first call of Windows major in .onInit (unpacking, loading
// and the call) against the first call of NSIS's own UserInfo plug-in in the same run.
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "bench.h"

namespace {
const char* const kTargets[] = {"x86-ansi", "x86-unicode", "amd64-unicode"};
const double kSizeGoal = 64 * 1024;
const int kRuns = 10;

// The bench's own folder, with its trailing separator.
std::string OwnFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// The file's size, or -1 when it is missing.
double FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<double>(data.nFileSizeLow) + 4294967296.0 * data.nFileSizeHigh;
}

// Runs the installer and waits for it; true when it ended with status 0.
bool RunInstaller(const std::string& path) {
  std::string command = "\"" + path + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code == 0;
}

// The two first-call times (seconds) and the call's result of one run of the timing installer.
bool RunFirstCall(const std::string& installer, const std::string& report, double* userInfo, double* ours) {
  DeleteFileA(report.c_str());
  if (!RunInstaller(installer)) return false;
  FILE* file = fopen(report.c_str(), "r");
  if (!file) return false;
  long userInfoMicro = 0, oursMicro = 0, major = 0;
  const int read = fscanf(file, "%ld %ld %ld", &userInfoMicro, &oursMicro, &major);
  fclose(file);
  if (read != 3 || major <= 0) return false;
  *userInfo = userInfoMicro * 1e-6;
  *ours = oursMicro * 1e-6;
  return true;
}

void SizeRow(const std::string& folder, const char* target) {
  const double plain = FileSize(folder + "plain-" + target + ".exe");
  const double one = FileSize(folder + "one-" + target + ".exe");
  if (plain < 0 || one < 0) return;
  bench::AddRow({std::string("Bytes added to an LZMA solid installer, one call, ") + target, "64 KiB",
                 bench::Unit::kBytes, 1, bench::Timing{one - plain, kSizeGoal, 1}, bench::AtMost(1.0)});
}

void FirstCallRow(const std::string& folder, const char* target) {
  const std::string installer = folder + "first-" + target + ".exe";
  if (FileSize(installer) < 0) return;
  bench::Timing best = {1e30, 1e30, 0};
  for (int run = 0; run < kRuns; ++run) {
    double userInfo = 0, ours = 0;
    if (!RunFirstCall(installer, folder + "first-call.txt", &userInfo, &ours)) {
      fprintf(stderr, "%s did not report its first calls\n", installer.c_str());
      return;
    }
    best.ours = std::min(best.ours, ours);
    best.reference = std::min(best.reference, userInfo);
    ++best.repetitions;
  }
  bench::AddRow({std::string("First call in .onInit, Windows major, ") + target,
                 "UserInfo::GetName's first call, same run", bench::Unit::kNanosecondsPerOp, 1, best,
                 bench::AtMost(2.0)});
}
}  // namespace

SETUPKIT_BENCH_GROUP(InstallerRows, "Installers") {
  const std::string folder = OwnFolder() + "installers\\";
  bool any = false;
  for (const char* target : kTargets) {
    const bool made = FileSize(folder + "first-" + std::string(target) + ".exe") >= 0;
    any |= made;
    if (!made) continue;
    SizeRow(folder, target);
    FirstCallRow(folder, target);
  }
  bench::AddLegend(any ? "Installers rows: made by scripts/bench.sh with makensis, silent; the size rows' installers "
                         "with SetCompressor /SOLID lzma, the first-call one with the default compressor. A first "
                         "call unpacks the DLL into the plug-ins folder, loads it and calls the operation."
                       : "Installers rows: left out, no installers beside the bench (scripts/bench.sh makes them).");
}
