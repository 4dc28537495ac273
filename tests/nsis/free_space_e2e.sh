#!/usr/bin/env bash
# The free space an installer reads through VolumeOf is the space of now: a real installer for TARGET
# (ansi, unicode or amd64) takes the volume list, writes a large file and asks VolumeOf again; the
# free bytes it then reads must have dropped by about the file's size and agree with what
# GetDiskFreeSpaceEx says at that moment. Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN and TARGET.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "$TARGET" in
  ansi) target=x86-ansi encoding=CP1252 ;;
  amd64) target=amd64-unicode encoding=UTF-16LE ;;
  *) target=x86-unicode encoding=UTF-16LE ;;
esac
dir="$WORKDIR/free-space-$TARGET"
mkdir -p "$dir"
"$MAKENSIS" -V2 "-XTarget $target" "-X!addplugindir /$target $PLUGINDIR/$target" "-X!addincludedir $PLUGINDIR" \
  -DOUTFILE="$dir/free-space-probe.exe" "$here/free-space-probe.nsi"
megabytes=256
rm -f "$dir/free.txt"
FREE_SPACE_DIR="Z:${dir//\//\\}" FREE_SPACE_OUT="Z:${dir//\//\\}\\free.txt" FREE_SPACE_MB=$megabytes \
  "$WINE_RUN" "$dir/free-space-probe.exe" /S </dev/null
out=$(iconv -f "$encoding" -t UTF-8 "$dir/free.txt" | sed 's/^\xef\xbb\xbf//; s/\r$//')
echo "$out"
declare -A got=()
while IFS='=' read -r key value; do got[$key]=$value; done <<<"$out"
failed=0
check() { (( $1 )) || { echo "failed: $2"; failed=1; }; }
check "${got[written]:-0} == $megabytes" "the probe wrote ${got[written]:-0} of $megabytes MB"
check "${#got[before]} > 0 && ${#got[after]} > 0 && ${#got[direct]} > 0" "a free space is missing"
[ -z "${got[error]-}" ] || { echo "failed: VolumeOf set the error flag after the write"; failed=1; }
if (( failed == 0 )); then
  half=$(( megabytes * 1048576 / 2 ))
  # Other programs on the machine write and delete too: the bounds are half the file.
  check "${got[before]} - ${got[after]} >= $half" "free_bytes dropped by $(( got[before] - got[after] )) bytes only"
  difference=$(( got[after] - got[direct] ))
  check "${difference#-} < $half" "free_bytes ${got[after]} is not the system's ${got[direct]}"
fi
exit $failed
