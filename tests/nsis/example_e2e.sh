#!/usr/bin/env bash
# Builds examples/machine-facts.nsi from the build tree for TARGET (unicode, ansi or amd64), runs it
# under Wine and checks that it printed every fact without an error.
# Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN, EXAMPLE and TARGET in the environment.
set -euo pipefail
dir="$WORKDIR/example-$TARGET"
mkdir -p "$dir"
case "$TARGET" in
  ansi) target=x86-ansi encoding=CP1252 ;;
  amd64) target=amd64-unicode encoding=UTF-16LE ;;
  *) target=x86-unicode encoding=UTF-16LE ;;
esac
# The example names no folder: the build tree's are given on the command line.
"$MAKENSIS" -V2 "-XTarget $target" "-X!addplugindir /$target $PLUGINDIR/$target" "-X!addincludedir $PLUGINDIR" \
  -DOUTFILE="$dir/machine-facts.exe" "$EXAMPLE"
rm -f "$dir/facts.txt" "$dir/facts.txt.json"
MACHINE_FACTS_OUT="Z:${dir//\//\\}\\facts.txt" "$WINE_RUN" "$dir/machine-facts.exe" /S </dev/null
[ -f "$dir/facts.txt" ] || { echo "the example wrote no facts"; exit 1; }
facts=$(iconv -f "$encoding" -t UTF-8 "$dir/facts.txt" | sed 's/^\xef\xbb\xbf//; s/\r$//')
echo "$facts"
failed=0
grep -q '(error)' <<<"$facts" && { echo "an operation failed"; failed=1; }
for fact in windows.name windows.build windows.nt machine.description machine.processor_count; do
  grep -q "^$fact = ." <<<"$facts" || { echo "$fact is missing or empty"; failed=1; }
done
# Wine has no USB drives: the count and no drive.
grep -q '^usb.count = 0$' <<<"$facts" || { echo "usb.count is not 0"; failed=1; }
grep -q '^volumes\[[0-9]*\].mount_points = C:\\' <<<"$facts" || { echo "no volume with C:"; failed=1; }
volumes=$(sed -n 's/^volumes.count = //p' <<<"$facts")
# Every field the header lists: the Windows and Machine ones, each volume's, and four more lines
# (the two counts, volume_of and the JSON's size).
fields() { sed -n "s/^!define $1 \"\(.*\)\"\$/\1/p" "$PLUGINDIR/setupkit.nsh" | wc -w; }
wanted=$(($(fields SETUPKIT_WINDOWS_FIELDS) + $(fields SETUPKIT_MACHINE_FIELDS) + 4 + $(fields SETUPKIT_VOLUME_FIELDS) * volumes))
[ "$(grep -c ' = ' <<<"$facts")" -eq $wanted ] || { echo "expected $wanted facts"; failed=1; }
# The installer runs from a folder of Z: (the host's root): its volume is the one mounted at Z:\.
z=$(grep '^volumes\[[0-9]*\].mount_points = Z:\\' <<<"$facts" | sed 's/^volumes\[\([0-9]*\)\].*/\1/')
grep -q "^volume_of.exedir = $z\$" <<<"$facts" || { echo "the installer's folder is not on volume '$z' (Z:)"; failed=1; }
python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$dir/facts.txt.json" ||
  { echo "the example wrote no JSON document"; failed=1; }
exit $failed
