#!/usr/bin/env bash
# Checks that each plug-in is a PE image for the machine of its folder (x86-ansi and x86-unicode:
# i386, amd64-unicode: x86-64), imports only Windows' own DLLs and exports exactly the operations
# the shared .def file names.
#   check_dll.sh SETUPKIT.DEF DLL...
set -euo pipefail
def=$1
shift
wanted=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n '2,$s/^\s*\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' | sort)
[ -n "$wanted" ] || { echo "$def names no exports"; exit 1; }
status=0
for dll in "$@"; do
  # The x86-64 objdump reads images of both machines.
  dump=$(x86_64-w64-mingw32-objdump -p "$dll")
  case "$(basename "$(dirname "$dll")")" in
    amd64-*) format=pei-x86-64 ;;
    *) format=pei-i386 ;;
  esac
  grep -q "file format $format\$" <<<"$dump" || { echo "$dll is not a $format image: $(grep -m1 'file format' <<<"$dump")"; status=1; }
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr '[:upper:]' '[:lower:]' | sort -u)
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[\s*[0-9]*\] //p' | sort)
  for name in $imports; do
    case "$name" in
      kernel32.dll|advapi32.dll|user32.dll|msvcrt.dll|ole32.dll|oleaut32.dll) ;;
      *) echo "$dll imports $name, which is not one of Windows' own DLLs"; status=1 ;;
    esac
  done
  if [ "$exports" != "$wanted" ]; then
    echo "$dll exports '$(tr '\n' ' ' <<<"$exports")' instead of '$(tr '\n' ' ' <<<"$wanted")'"; status=1
  else
    echo "$dll ($format): imports $(tr '\n' ' ' <<<"$imports"); exports $(tr '\n' ' ' <<<"$exports")"
  fi
done
exit $status
