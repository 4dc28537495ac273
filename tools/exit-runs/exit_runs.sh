#!/usr/bin/env bash
# Measures how installers end under Wine: RUNS runs of each installer (every operation in the ANSI
# and the Unicode plug-in, and one without the plug-in), PARALLEL at a time, each classified as
#   clean       "operations done" written and exit status 42
#   exit death  "operations done" written, then any other status: the process died at exit
#   early       no "operations done": the run failed before or during the operations (an installer
#               whose plug-in folder name another one took at the same instant aborts at start)
# Not part of the test suite: a measurement to run by hand after changes to the plug-in's lifetime.
#   tools/exit-runs/exit_runs.sh [RUNS [PARALLEL]]     (defaults 1000 and 8; build/ must be built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${SETUPKIT_BUILD:-$top/build}
runs=${1:-1000} parallel=${2:-8}
work="$build/exit-runs"
rm -rf "$work"
mkdir -p "$work/out"
export PLUGINDIR="$build/plugins"
makensis -V1 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$work/ansi.exe" "$here/every-operation-ansi.nsi"
makensis -V1 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$work/unicode.exe" "$here/every-operation-unicode.nsi"
makensis -V1 -DPLUGINDIR="$PLUGINDIR" -DNOPLUGIN -DOUTFILE="$work/none.exe" "$here/every-operation-unicode.nsi"

. "$top/scripts/wine-env.sh"
wine_start
trap wine_stop EXIT

# One run: kind and number; prints "kind status done(0/1)".
one() {
  local kind=$1 n=$2 out="$work/out/$1-$2.txt" status=0
  PROBE_OUT="Z:${out//\//\\}" "$build/wine-run" "$work/$kind.exe" /S </dev/null >/dev/null 2>"$work/out/$kind-$n.err" ||
    status=$?
  local done=0
  [ -f "$out" ] && grep -q "operations done" "$out" && done=1
  echo "$kind $status $done"
}
export -f one
export work build

start=$(date +%s)
for n in $(seq 1 "$runs"); do printf '%s %s\n' ansi "$n" unicode "$n" none "$n"; done |
  xargs -P "$parallel" -n 2 bash -c 'one "$0" "$1"' > "$work/results.txt"
seconds=$(( $(date +%s) - start ))

echo "runs per installer: $runs, $parallel at a time, $seconds s"
for kind in ansi unicode none; do
  awk -v k="$kind" '$1 == k {
      total++
      if ($3 == 1 && $2 == 42) clean++
      else if ($3 == 1) { death++; statuses[$2]++ }
      else early++
    }
    END {
      printf "%-8s %5d runs: %5d clean, %3d exit deaths, %3d early", k, total, clean, death, early
      for (s in statuses) printf " [status %s: %d]", s, statuses[s]
      printf "\n"
    }' "$work/results.txt"
done
