// setupkit-info's work apart from its console: options, gathering the selected sections, printing.
//
// Usage: setupkit-info [--json] [--section NAME]... [--help] [--version]. Without --section every
// section is printed; each --section (or --section=NAME) adds one. --help prints the usage on the
// output and exits 0, --version (unless --help is given too) "setupkit-info MAJOR.MINOR.PATCH"; an
// unknown option, a missing or unknown section name prints a message and the usage on the error
// output and exits 2. Sources that fail leave their sections with absent values; the
// program still prints every selected section and exits 0 (1 only when memory ran out).
#pragma once
#include <stdint.h>

#include "base/dynarray.h"
#include "info/info_sources.h"

enum : int { kInfoExitOk = 0, kInfoExitNoMemory = 1, kInfoExitUsage = 2 };

extern const char kInfoUsage[];
// What --version prints, line end included.
extern const char kInfoVersionLine[];

struct CAInfoOptions {
  uint8_t json;
  uint8_t help;
  uint8_t version;
  uint32_t sections;  // a mask of (1 << section)
};

// Reads the arguments after the program name (argv[0] is skipped). False, with a message appended
// to err, on an unknown option or a missing or unknown section name.
bool ParseInfoOptions(int argc, const char* const* argv, CAInfoOptions* options, CADynArray<char>& err);

// The whole program: its exit code; what it prints on the output is appended to out, on the error
// output to err (UTF-8, lines ended by "\n").
int RunInfo(int argc, const char* const* argv, const CWInfoSourceApi& sources, CADynArray<char>& out,
            CADynArray<char>& err);

// RunInfo on the standard handles (Windows only): a redirected output receives the UTF-8 bytes,
// the JSON document with its LF line ends as InfoJson writes it, text with lines ended by CR LF; a
// console the text through WriteConsoleW.
int RunInfoConsole(int argc, const char* const* argv, const CWInfoSourceApi& sources);
