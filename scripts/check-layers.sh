#!/usr/bin/env bash
# Fails when a file in src/X includes a subsystem that is not below X in src/layers.txt, naming
# the file, the line and the include. Tests, benchmarks and tools may include anything.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$top/src}
layers=${2:-$src/layers.txt}

declare -A rank
n=0
while read -r name _; do
  case "$name" in ''|'#'*) continue ;; esac
  rank[$name]=$n
  n=$((n + 1))
done <"$layers"

status=0
for dir in "$src"/*/; do
  sub=$(basename "$dir")
  if [ -z "${rank[$sub]+set}" ]; then
    echo "check-layers: src/$sub is not listed in $(basename "$layers")" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line include; do
    target=${include%%/*}
    if [ -z "${rank[$target]+set}" ]; then
      echo "check-layers: ${file#"$src"/}:$line includes \"$include\", a subsystem not listed" >&2
      status=1
    elif [ "${rank[$target]}" -gt "${rank[$sub]}" ]; then
      echo "check-layers: ${file#"$src"/}:$line includes \"$include\": $target is above $sub" >&2
      status=1
    fi
  done < <(grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9_]+/[^"]+"' \
             "$dir"*.h "$dir"*.cpp 2>/dev/null |
           sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"/\1:\2:\3/')
done
exit $status
