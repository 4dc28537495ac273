// The benchmark program: runs every registered group and prints their rows as one table. Each
// group runs in a process of its own (this program again, with --group), so that no group's
// figures depend on what an earlier one left in the process heap: a store of 100k keys freed
// leaves the heap in another state than a fresh process, which the plug-in's callers are.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {
namespace {

struct Registered {
  const char* title;
  void (*run)();
};

// Function-local, so that registrations from any file's static initialisers find it constructed.
std::vector<Registered>& Groups() {
  static std::vector<Registered> groups;
  return groups;
}
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}
std::vector<std::string>& Legend() {
  static std::vector<std::string> legend;
  return legend;
}

volatile uint64_t sink;

double Figure(const Row& row, double seconds) {
  if (seconds <= 0) return 0;
  if (row.unit == Unit::kBytes) return seconds;
  return row.unit == Unit::kMegabytesPerSecond ? row.work / seconds / 1e6 : seconds * 1e9 / row.work;
}

std::string FigureText(const Row& row, double seconds) {
  char text[64];
  const char* format = row.unit == Unit::kMegabytesPerSecond ? "%.0f MB/s"
                       : row.unit == Unit::kBytes            ? "%.0f bytes"
                                                             : "%.1f ns/op";
  snprintf(text, sizeof text, format, Figure(row, seconds));
  return text;
}

// Rows and legend lines travel from a group's process to the table's as lines of tab-separated
// fields behind a marker; other output passes through.
const char kRowMark[] = "\x01row\t";
const char kLegendMark[] = "\x01legend\t";

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Tabs and line ends never occur in names; should one, it becomes a space.
std::string Field(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void PrintForParent(size_t first) {
  for (size_t i = first; i < Rows().size(); ++i) {
    const Row& r = Rows()[i];
    printf("%s%s\t%s\t%d\t%.17g\t%.17g\t%.17g\t%d\t%d\t%.17g\t%s\n", kRowMark, Field(r.name).c_str(),
           Field(r.reference).c_str(), static_cast<int>(r.unit), r.work, r.seconds.ours, r.seconds.reference,
           r.seconds.repetitions, r.goal.atLeast ? 1 : 0, r.goal.ratio, Field(r.note).c_str());
  }
  for (const std::string& line : Legend()) printf("%s%s\n", kLegendMark, Field(line).c_str());
  fflush(stdout);
}

// Takes one line of a group's process: a row, a legend line, or output to pass on.
void TakeChildLine(const std::string& line) {
  const size_t rowMark = sizeof(kRowMark) - 1, legendMark = sizeof(kLegendMark) - 1;
  if (line.compare(0, rowMark, kRowMark) == 0) {
    std::vector<std::string> f = SplitTabs(line.substr(rowMark));
    if (f.size() != 10) return;
    Row row{f[0], f[1], static_cast<Unit>(atoi(f[2].c_str())), strtod(f[3].c_str(), nullptr),
            Timing{strtod(f[4].c_str(), nullptr), strtod(f[5].c_str(), nullptr), atoi(f[6].c_str())},
            Goal{f[7] == "1", strtod(f[8].c_str(), nullptr)}, f[9]};
    Rows().push_back(row);
  } else if (line.compare(0, legendMark, kLegendMark) == 0) {
    Legend().push_back(line.substr(legendMark));
  } else {
    printf("%s\n", line.c_str());
  }
}

// Runs group number index (of the sorted list) in a process of its own and takes its rows. False
// when the process could not be started or did not end well.
bool RunInOwnProcess(size_t index) {
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return false;
  std::wstring command = L"\"" + std::wstring(self) + L"\" --group " + std::to_wstring(index);
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(0);
  const BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return false;
  }
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string text = pending.substr(0, end);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      TakeChildLine(text);
      pending.erase(0, end + 1);
    }
  }
  if (!pending.empty()) TakeChildLine(pending);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code == 0;
}

}  // namespace

Group::Group(const char* title, void (*run)()) { Groups().push_back({title, run}); }

double Now() {
  static LARGE_INTEGER frequency;
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

Timing MeasureBest(const Side& ours, const Side& reference, int repetitions) {
  Timing best = {1e30, 1e30, repetitions};
  for (int r = 0; r < repetitions; ++r) {
    const Side* sides[2] = {&ours, &reference};
    double* times[2] = {&best.ours, &best.reference};
    for (int s = 0; s < 2; ++s) {
      if (sides[s]->prepare) sides[s]->prepare();
      double start = Now();
      sides[s]->run();
      *times[s] = std::min(*times[s], Now() - start);
    }
  }
  return best;
}

void Keep(uint64_t value) { sink = sink * 31 + value; }

void AddRow(const Row& row) { Rows().push_back(row); }
void AddLegend(const std::string& line) { Legend().push_back(line); }

}  // namespace bench

// Arguments, when given, pick the groups whose titles contain one of them. "--group N" (as the
// program calls itself) runs the N-th group in title order and prints its rows for the caller;
// "--same-process" runs the groups one after the other in this process.
int main(int argc, char** argv) {
  using namespace bench;
  std::stable_sort(Groups().begin(), Groups().end(), [](const Registered& a, const Registered& b) {
    return std::string(a.title) < std::string(b.title);
  });
  if (argc == 3 && strcmp(argv[1], "--group") == 0) {
    const size_t index = strtoul(argv[2], nullptr, 10);
    if (index >= Groups().size()) return 2;
    Groups()[index].run();
    PrintForParent(0);
    return 0;
  }
  bool sameProcess = false;
  std::vector<size_t> picked;
  for (int a = 1; a < argc; ++a) sameProcess |= strcmp(argv[a], "--same-process") == 0;
  const int names = argc - 1 - (sameProcess ? 1 : 0);
  for (size_t g = 0; g < Groups().size(); ++g) {
    bool wanted = names == 0;
    for (int a = 1; a < argc && !wanted; ++a)
      wanted = strcmp(argv[a], "--same-process") != 0 && strstr(Groups()[g].title, argv[a]) != nullptr;
    if (wanted) picked.push_back(g);
  }
  std::vector<std::string> titles;
  int failures = 0;
  for (size_t g : picked) {
    size_t first = Rows().size();
    if (sameProcess) {
      Groups()[g].run();
    } else if (!RunInOwnProcess(g)) {
      fprintf(stderr, "The group %s did not end well in its own process.\n", Groups()[g].title);
      ++failures;
    }
    titles.resize(Rows().size(), std::string());
    if (first < titles.size()) titles[first] = Groups()[g].title;
  }

  struct Line {
    std::string cells[8];
  };
  std::vector<Line> lines;
  lines.push_back({{"Group", "Row", "Ours", "Reference", "Against", "Ours/ref", "Goal", "Best of"}});
  int met = 0;
  std::vector<std::string> notes;
  for (size_t i = 0; i < Rows().size(); ++i) {
    const Row& row = Rows()[i];
    double ratio =
        Figure(row, row.seconds.reference) > 0 ? Figure(row, row.seconds.ours) / Figure(row, row.seconds.reference) : 0;
    bool reached = row.goal.atLeast ? ratio >= row.goal.ratio : ratio <= row.goal.ratio;
    met += reached;
    char ratioText[32], goalText[48];
    snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
    // One decimal unless the goal has two (1.15).
    const double tens = row.goal.ratio * 10;
    const bool tenths = tens - static_cast<double>(static_cast<long>(tens + 0.5)) < 1e-9 &&
                        static_cast<double>(static_cast<long>(tens + 0.5)) - tens < 1e-9;
    snprintf(goalText, sizeof goalText, tenths ? "%s %.1fx %s" : "%s %.2fx %s",
             row.goal.atLeast ? ">=" : "<=", row.goal.ratio, reached ? "met" : "MISSED");
    std::string name = row.name;
    if (!row.note.empty()) {
      notes.push_back(row.note);
      name += " [" + std::to_string(notes.size()) + "]";
    }
    lines.push_back({{titles[i], name, FigureText(row, row.seconds.ours), FigureText(row, row.seconds.reference),
                      row.reference, ratioText, goalText, std::to_string(row.seconds.repetitions)}});
  }

  size_t widths[8] = {};
  for (const Line& line : lines)
    for (int c = 0; c < 8; ++c) widths[c] = std::max(widths[c], line.cells[c].size());
  for (size_t l = 0; l < lines.size(); ++l) {
    std::string text;
    for (int c = 0; c < 8; ++c) {
      const std::string& cell = lines[l].cells[c];
      bool right = c == 2 || c == 3 || c == 5 || c == 7;  // figures align right
      std::string pad(widths[c] - cell.size(), ' ');
      text += (c ? "  " : "") + (right ? pad + cell : cell + pad);
    }
    printf("%s\n", text.c_str());
    if (l == 0) printf("%s\n", std::string(text.size(), '-').c_str());
  }
  printf("\nEach figure is the best (fastest) of as many runs as \"Best of\" says, ours and reference alternating.\n");
  printf("MB/s counts 10^6 bytes; Ours/ref divides the two figures of the row.\n");
#ifndef __OPTIMIZE__
  printf("Warning: built without optimisation; the figures say little.\n");
#endif
  for (const std::string& line : Legend()) printf("%s\n", line.c_str());
  for (size_t n = 0; n < notes.size(); ++n) printf("[%u] %s\n", static_cast<unsigned>(n + 1), notes[n].c_str());
  printf("Goals met: %d of %u\n", met, static_cast<unsigned>(Rows().size()));
  return failures ? 1 : 0;
}
