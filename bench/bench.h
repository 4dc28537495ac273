// Benchmark rows: our time against a reference's, measured in the same run, printed as one table.
//
// A group of rows lives in one source file of bench/ and registers itself:
//
//   SETUPKIT_BENCH_GROUP(CfgRows, "Settings store") {
//     bench::Timing t = bench::MeasureBest({[&] { /* 1e5 Gets */ }}, {[&] { /* 1e5 finds */ }});
//     bench::AddRow({"Get of a present key", "std::unordered_map find", bench::Unit::kNanosecondsPerOp, 1e5, t,
//                    bench::AtMost(1.5)});
//   }
//
// Groups run in the order of their titles; rows keep the order in which a group adds them.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>

namespace bench {

// How a row's figures read: throughput (work in bytes, higher is better), time per operation (work
// in operations, lower is better) or a size (the Timing fields hold bytes, not seconds; work is 1).
// The ratio is always ours / reference of the printed figure.
enum class Unit { kMegabytesPerSecond, kNanosecondsPerOp, kBytes };

// The ratio a row should reach: at least (throughput) or at most (time) the given value.
struct Goal {
  bool atLeast;
  double ratio;
};
inline Goal AtLeast(double ratio) { return {true, ratio}; }
inline Goal AtMost(double ratio) { return {false, ratio}; }

// Best (smallest) seconds of one repetition of each side, and how many repetitions each had.
struct Timing {
  double ours;
  double reference;
  int repetitions;
};

// One side of a comparison: the timed work of one repetition, and optional untimed preparation run
// before each repetition (a fresh empty store, for instance).
struct Side {
  Side(std::function<void()> timed, std::function<void()> untimed = nullptr)
      : run(std::move(timed)), prepare(std::move(untimed)) {}
  std::function<void()> run;
  std::function<void()> prepare;
};

const int kDefaultRepetitions = 9;

// Runs the two sides alternately, so that drift of the machine touches both alike, and keeps the
// best time of each.
Timing MeasureBest(const Side& ours, const Side& reference, int repetitions = kDefaultRepetitions);

// Seconds from QueryPerformanceCounter.
double Now();

// Folds a result into a sink the compiler must keep, so that no measured work can be dropped.
void Keep(uint64_t value);

struct Row {
  std::string name;
  std::string reference;  // what ours is measured against
  Unit unit;
  double work;  // bytes or operations in one repetition
  Timing seconds;
  Goal goal;
  std::string note = std::string();  // printed below the table, e.g. that the outputs differ
};
void AddRow(const Row& row);
// A line printed below the table (what the inputs are made of, for instance).
void AddLegend(const std::string& line);

struct Group {
  Group(const char* title, void (*run)());
};

}  // namespace bench

#define SETUPKIT_BENCH_GROUP(id, title)                    \
  static void id();                                        \
  static const ::bench::Group id##Registration(title, id); \
  static void id()
