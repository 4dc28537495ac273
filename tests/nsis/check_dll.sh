#!/usr/bin/env bash
# Checks that the plug-in imports only Windows' own DLLs and exports exactly REUC.
set -euo pipefail
dll=$1
dump=$(i686-w64-mingw32-objdump -p "$dll")
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump" | tr '[:upper:]' '[:lower:]' | sort -u)
exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[\s*[0-9]*\] //p')
status=0
for name in $imports; do
  case "$name" in
    kernel32.dll|advapi32.dll|user32.dll|msvcrt.dll|ole32.dll|oleaut32.dll) ;;
    *) echo "imports $name, which is not one of Windows' own DLLs"; status=1 ;;
  esac
done
if [ "$exports" != "REUC" ]; then
  echo "exports '$(tr '\n' ' ' <<<"$exports")' instead of REUC alone"; status=1
fi
[ $status -eq 0 ] && echo "imports: $(tr '\n' ' ' <<<"$imports"); exports: $exports"
exit $status
