#!/usr/bin/env bash
# End-to-end cases of the plug-in as a guest in the installer's process, and of setupkit-info's own
# DLL search: real installers built with makensis, run silently under Wine.
#   guest_e2e.sh build            builds the guest probe installer of TARGET (ansi, unicode or amd64)
#   guest_e2e.sh first:NAME       operation NAME called first: the plug-in stays loaded
#   guest_e2e.sh late_env         REUC expands variables the installer set just before it
#   guest_e2e.sh codepage:LOCALE  an ANSI installer on the code page of a Unix locale (Wine takes
#                                 its ANSI code page from it: ja_JP 932, zh_CN 936, hi_IN UTF-8)
#   guest_e2e.sh planted          no DLL planted beside the installer is loaded by the plug-in
#   guest_e2e.sh planted_info     no DLL planted beside setupkit-info is loaded by it
# Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN, PLANTED (the folder of the planted DLLs and their
# control), SETUPKIT_INFO and TARGET in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "$TARGET" in
  ansi)    script=guest-probe.nsi encoding=CP1252 ;;
  unicode) script=guest-probe-unicode.nsi encoding=UTF-16LE ;;
  amd64)   script=guest-probe-amd64.nsi encoding=UTF-16LE ;;
  *) echo "unknown target $TARGET" >&2; exit 2 ;;
esac
WORKDIR="$WORKDIR/$TARGET"
probe="$WORKDIR/guest-probe.exe"
win() { local p=$1; echo "Z:${p//\//\\}"; }

if [ "$1" = build ]; then
  mkdir -p "$WORKDIR"
  exec "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$probe" "$here/$script"
fi

dir="$WORKDIR/${1//:/_}"
rm -rf "$dir"
mkdir -p "$dir"
out="$dir/out.txt"
log="$dir/planted.log"

# Runs the probe (or another program) and leaves its lines in the array got.
run() {
  local status=0
  PROBE_OUT="$(win "$out")" SK_PLANT_LOG="$(win "$log")" "$WINE_RUN" "$@" </dev/null || status=$?
  [ $status -eq 0 ] || { echo "$1 exited with $status"; exit 1; }
}
read_out() {
  [ -f "$out" ] || { echo "the probe wrote no $out"; exit 1; }
  mapfile -t got < <(iconv -f "$encoding" -t UTF-8 "$out" | tr -d '\r')
}
# The planted DLLs that were reached, one base name a line.
reached() { [ -f "$log" ] && tr -d '\r' < "$log" | sed 's/.*\\//' | tr 'A-Z' 'a-z' | sort -u || true; }

overrides="cfgmgr32,comctl32,netapi32,setupapi,sk_control=n,b"
case "$1" in
  first:*)
    PROBE_MODE=$1 run "$probe" /S
    read_out
    [ "${got[0]-}" = 1 ] || { echo "after ${1#first:} as the first call the plug-in was unloaded (got '${got[0]-}')"; exit 1; }
    echo "case $1: still loaded" ;;
  late_env)
    # Set in the Unix environment: the run-time library's copy has it too, converted with best fit.
    want_city='Łódź'; [ "$TARGET" = ansi ] && want_city='?ód?'
    SK_CITY='Łódź' PROBE_MODE=late_env run "$probe" /S
    read_out
    want3="late changed open $want_city"
    [ "${got[2]-}" = late ] || { echo "the installer's own ReadEnvStr did not see the variable: '${got[2]-}'"; exit 1; }
    [ "${got[0]-}" = "$want3" ] || { echo "\$3: expected '$want3', got '${got[0]-}'"; exit 1; }
    [ "${got[1]-}" = late ] || { echo "\$4: expected 'late', got '${got[1]-}'"; exit 1; }
    echo "case $1: \$3='${got[0]}' \$4='${got[1]}'" ;;
  codepage:*)
    locale=${1#codepage:}
    case "$locale" in
      ja_JP.UTF-8) acp=932 charset=CP932 ;;
      zh_CN.UTF-8) acp=936 charset=GBK ;;
      hi_IN.UTF-8) acp=65001 charset=UTF-8 ;;
      *) echo "unknown locale $locale" >&2; exit 2 ;;
    esac
    # Through the registry: Wine reads the Unix environment in the locale's character set, which
    # this machine may not have installed.
    "$WINE_RUN" reg add 'HKCU\Environment' /v SK_CP /d '日本語 中文' /f </dev/null >/dev/null
    status=0
    (SETUPKIT_LOCALE=$locale PROBE_MODE=codepage run "$probe" /S) || status=$?
    "$WINE_RUN" reg delete 'HKCU\Environment' /v SK_CP /f </dev/null >/dev/null
    [ $status -eq 0 ] || exit 1
    [ -f "$out" ] || { echo "the probe wrote no $out"; exit 1; }
    mapfile -t got < <(iconv -f "$charset" -t UTF-8 "$out" | tr -d '\r')
    [ "${got[0]-}" = "$acp" ] || { echo "Wine gave the ANSI code page '${got[0]-}', not $acp"; exit 1; }
    want='ab 日本語 中文'
    [ "${got[1]-}" = "$want" ] || { echo "\$3: expected '$want', got '${got[1]-}'"; exit 1; }
    [ -n "${got[2]-}" ] || { echo "Windows name gave an empty text"; exit 1; }
    echo "case $1: code page $acp, \$3='${got[1]}', name '${got[2]}'" ;;
  planted)
    # comctl32 is one of the installer's own imports: the installer, not the plug-in, would load it.
    cp "$probe" "$dir/"
    for dll in cfgmgr32 netapi32 setupapi sk_control; do cp "$PLANTED/$dll.dll" "$dir/"; done
    SETUPKIT_DLLOVERRIDES=$overrides PROBE_MODE=planted run "$dir/guest-probe.exe" /S
    read_out
    [ "${got[0]-}" = "widened 1" ] || { echo "the installer could not widen its DLL search: '${got[0]-}'"; exit 1; }
    [ "${got[1]-}" = "operations done" ] || { echo "the operations did not all run: '${got[*]}'"; exit 1; }
    mapfile -t seen < <(reached)
    [ "${seen[*]-}" = "sk_control.dll" ] || { echo "planted DLLs reached: '${seen[*]-}' (expected the control alone)"; exit 1; }
    echo "case $1: only the control reached its plant" ;;
  planted_info)
    cp "$SETUPKIT_INFO" "$dir/setupkit-info.exe"
    for dll in cfgmgr32 comctl32 netapi32 setupapi; do cp "$PLANTED/$dll.dll" "$dir/"; done
    cp "$PLANTED/planted_control.exe" "$dir/"
    # The control shows the plants are reachable by a bare name in this folder.
    SETUPKIT_DLLOVERRIDES=$overrides run "$dir/planted_control.exe" cfgmgr32.dll comctl32.dll netapi32.dll setupapi.dll
    mapfile -t seen < <(reached)
    [ "${seen[*]-}" = "cfgmgr32.dll comctl32.dll netapi32.dll setupapi.dll" ] ||
      { echo "the control did not reach the plants: '${seen[*]-}'"; exit 1; }
    rm -f "$log"
    SETUPKIT_DLLOVERRIDES=$overrides run "$dir/setupkit-info.exe" > "$dir/info.txt"
    SETUPKIT_DLLOVERRIDES=$overrides run "$dir/setupkit-info.exe" --json > "$dir/info.json"
    [ -s "$dir/info.txt" ] && [ -s "$dir/info.json" ] || { echo "setupkit-info printed nothing"; exit 1; }
    mapfile -t seen < <(reached)
    [ -z "${seen[*]-}" ] || { echo "setupkit-info loaded planted DLLs: ${seen[*]}"; exit 1; }
    echo "case $1: no plant reached" ;;
  *) echo "unknown case $1" >&2; exit 2 ;;
esac
