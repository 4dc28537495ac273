#!/usr/bin/env bash
# Fails when a file in src/X includes a subsystem that is not below X in src/layers.txt, naming
# the file, the line and the include; an include that climbs out of its folder ("../") fails too,
# and so does a README layout table whose rows are not in the order of the list. Tests, benchmarks
# and tools may include anything. Arguments: the source folder and the order file (for tests of
# the check itself); by default the project's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$top/src}
layers=${2:-$src/layers.txt}
readme=${3:-$top/README.md}

declare -A rank
order=()
while read -r name _; do
  case "$name" in ''|'#'*) continue ;; esac
  rank[$name]=${#order[@]}
  order+=("$name")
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
    if [[ "$include" == *..* ]]; then
      echo "check-layers: ${file#"$src"/}:$line includes \"$include\": includes name a subsystem, not a relative path" >&2
      status=1
    elif [[ "$include" != */* ]]; then
      continue  # a system or same-folder header
    elif [ -z "${rank[$target]+set}" ]; then
      echo "check-layers: ${file#"$src"/}:$line includes \"$include\", a subsystem not listed" >&2
      status=1
    elif [ "${rank[$target]}" -gt "${rank[$sub]}" ]; then
      echo "check-layers: ${file#"$src"/}:$line includes \"$include\": $target is above $sub" >&2
      status=1
    fi
  done < <(grep -rHnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$dir" 2>/dev/null |
           sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"/\1:\2:\3/')
done

# The README's layout table names the subsystems in the same order.
if [ -f "$readme" ]; then
  listed=$(sed -nE 's/^\| `src\/([a-z0-9_]+)` \|.*/\1/p' "$readme" | tr '\n' ' ')
  if [ "$listed" != "${order[*]} " ]; then
    echo "check-layers: README.md's layout table lists \"$listed\", $(basename "$layers") \"${order[*]}\"" >&2
    status=1
  fi
fi
exit $status
