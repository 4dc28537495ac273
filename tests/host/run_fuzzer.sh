#!/usr/bin/env bash
# Runs one fuzzer: "cases" executes every seed and regression input once; "run" fuzzes from the seeds
# for SETUPKIT_FUZZ_SECONDS (15) or SETUPKIT_FUZZ_RUNS executions, in a working corpus of the build tree.
# Crash inputs land in <build>/fuzz-artifacts. Extra arguments go to libFuzzer.
set -euo pipefail
mode=$1 fuzzer=$2 name=$3
shift 3
src=${SETUPKIT_SOURCE:?}/tests/fuzz
build=${SETUPKIT_HOST_BUILD:?}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
[ -f "$src/$name.dict" ] && options+=("-dict=$src/$name.dict")

case $mode in
  cases)
    inputs=()
    for dir in "$src/corpus/$name" "$src/regressions/$name"; do
      [ -d "$dir" ] && while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$dir" -type f -print0 | sort -z)
    done
    if [ ${#inputs[@]} -eq 0 ]; then
      echo "no seed or regression input for $name" >&2
      exit 1
    fi
    exec "$fuzzer" "${options[@]}" "$@" "${inputs[@]}"
    ;;
  run)
    work="$build/fuzz-corpus/$name"
    artifacts="$build/fuzz-artifacts"
    mkdir -p "$work" "$artifacts"
    limit=("-max_total_time=${SETUPKIT_FUZZ_SECONDS:-15}")
    [ -n "${SETUPKIT_FUZZ_RUNS:-}" ] && limit=("-runs=$SETUPKIT_FUZZ_RUNS")
    exec "$fuzzer" "${options[@]}" "${limit[@]}" "-artifact_prefix=$artifacts/$name-" "$@" "$work" "$src/corpus/$name"
    ;;
  *)
    echo "usage: run_fuzzer.sh cases|run FUZZER NAME [libFuzzer options]" >&2
    exit 2
    ;;
esac
