#!/usr/bin/env bash
# Runs the fuzzers for longer than the test run does, several at a time, each growing its working
# corpus in build-host/fuzz-corpus, and reports executions, coverage and findings per fuzzer.
#   scripts/fuzz.sh [--seconds N | --runs N] [--jobs N] [--coverage] [NAME...]
# --seconds: time per fuzzer (600 by default); --runs: executions per fuzzer instead; --jobs: fuzzers
# at once (the processor count less one); --coverage: afterwards, the source lines the working
# corpus reaches, per fuzzer (llvm-cov). Crash inputs land in build-host/fuzz-artifacts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=600 runs="" coverage=0 names=()
jobs=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --coverage) coverage=1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); names+=("$n"); done
fi

bash scripts/build-host.sh >/dev/null
build=$top/build-host
logs=$build/fuzz-logs
mkdir -p "$logs"

run_one() {
  local name=$1
  local start=$SECONDS
  if [ -n "$runs" ]; then export SETUPKIT_FUZZ_RUNS=$runs; else export SETUPKIT_FUZZ_SECONDS=$seconds; fi
  set +e
  SETUPKIT_SOURCE=$top SETUPKIT_HOST_BUILD=$build \
    bash tests/host/run_fuzzer.sh run "$build/tests/host/fuzz_$name" "$name" >"$logs/$name.log" 2>&1
  echo "$? $((SECONDS - start))" >"$logs/$name.result"
}

echo "fuzz: ${names[*]} ($([ -n "$runs" ] && echo "$runs executions" || echo "$seconds s") each, $jobs at a time)"
for name in "${names[@]}"; do
  run_one "$name" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

failed=0
printf '%-12s %12s %8s %10s %7s %8s %12s  %s\n' fuzzer executions seconds exec/s cov ft corpus result
for name in "${names[@]}"; do
  read -r rc took <"$logs/$name.result"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logs/$name.log" | tail -1 | awk '{print $2}')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$logs/$name.log" | tail -1 | awk '{print $2}')
  line=$(grep -E '^#[0-9]+.* cov: ' "$logs/$name.log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
  corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$line")
  result="no finding"
  if [ "$rc" != 0 ]; then result="FAILED, see $logs/$name.log"; failed=1; fi
  printf '%-12s %12s %8s %10s %7s %8s %12s  %s\n' "$name" "${execs:-?}" "$took" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "$corpus" "$result"
done

if [ "$coverage" = 1 ]; then
  cov_build=$top/build-host-cov
  cmake -S . -B "$cov_build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUPKIT_HOST_COVERAGE=ON >/dev/null
  for name in "${names[@]}"; do
    cmake --build "$cov_build" -t "fuzz_$name" -j "$(nproc)" >/dev/null
    rm -f "$cov_build/$name.profraw"
    LLVM_PROFILE_FILE="$cov_build/$name.profraw" "$cov_build/tests/host/fuzz_$name" -runs=0 \
      "$build/fuzz-corpus/$name" "tests/fuzz/corpus/$name" >/dev/null 2>&1 || true
    llvm-profdata-14 merge -sparse "$cov_build/$name.profraw" -o "$cov_build/$name.profdata"
    echo "== $name: per source file, the functions it reaches and the lines of those it covers"
    llvm-cov-14 report "$cov_build/tests/host/fuzz_$name" -instr-profile="$cov_build/$name.profdata" \
      -show-functions "$top/src" 2>/dev/null | awk -v top="$top/src/" '
        function flush() { if (reached) printf "  %-24s functions %d/%d, lines %d/%d (%.1f%%)\n", file, reached, count, covered, lines, 100 * covered / lines }
        /^File / { flush(); file = $2; gsub(/[\x27:]/, "", file); sub(top, "", file); reached = count = covered = lines = 0; next }
        /^TOTAL/ { next }
        NF >= 10 && $2 ~ /^[0-9]+$/ && $4 ~ /%$/ { count++; if ($5 - $6 > 0) { reached++; covered += $5 - $6; lines += $5 } }
        END { flush() }'
  done
fi
exit "$failed"
