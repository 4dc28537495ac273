// The benchmark program: runs every registered group and prints their rows as one table.
#include <stdio.h>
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
  return row.unit == Unit::kMegabytesPerSecond ? row.work / seconds / 1e6 : seconds * 1e9 / row.work;
}

std::string FigureText(const Row& row, double seconds) {
  char text[64];
  snprintf(text, sizeof text, row.unit == Unit::kMegabytesPerSecond ? "%.0f MB/s" : "%.1f ns/op", Figure(row, seconds));
  return text;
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

// Arguments, when given, pick the groups whose titles contain one of them.
int main(int argc, char** argv) {
  using namespace bench;
  std::vector<Registered> groups;
  for (const Registered& group : Groups()) {
    bool picked = argc < 2;
    for (int a = 1; a < argc && !picked; ++a) picked = strstr(group.title, argv[a]) != nullptr;
    if (picked) groups.push_back(group);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Registered& a, const Registered& b) {
    return std::string(a.title) < std::string(b.title);
  });
  std::vector<std::string> titles;
  for (const Registered& group : groups) {
    size_t first = Rows().size();
    group.run();
    titles.resize(Rows().size(), std::string());
    if (first < titles.size()) titles[first] = group.title;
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
  return 0;
}
