#!/usr/bin/env bash
# End-to-end: installers that show their pages, under a virtual display (display.sh), so that
# .onInit and the page callbacks run on NSIS's UI thread and the sections on its install thread.
# Every operation is called in every callback, in a section whose thread moved to the
# multithreaded apartment, and in the uninstaller the installer writes (see pages-probe.nsh).
#   pages_e2e.sh build   builds the probe installer of TARGET (ansi, unicode or amd64)
#   pages_e2e.sh run     runs it and its uninstaller with their pages and checks what they saw
# Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN and TARGET in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "$TARGET" in
  ansi)    script=pages-probe.nsi encoding=CP1252 ;;
  unicode) script=pages-probe-unicode.nsi encoding=UTF-16LE ;;
  amd64)   script=pages-probe-amd64.nsi encoding=UTF-16LE ;;
  *) echo "unknown target $TARGET" >&2; exit 2 ;;
esac
WORKDIR="$WORKDIR/$TARGET"
probe="$WORKDIR/pages-probe.exe"
win() { local p=$1; echo "Z:${p//\//\\}"; }

if [ "$1" = build ]; then
  mkdir -p "$WORKDIR"
  exec "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$probe" "$here/$script"
fi
. "$here/display.sh"

dir="$WORKDIR/$1"
rm -rf "$dir"
mkdir -p "$dir/install"
out="$dir/out.txt"
export PROBE_OUT
PROBE_OUT=$(win "$out")

case "$1" in
  run)
    display_start
    status=0
    display_run "$probe" "/D=$(win "$dir/install")" || status=$?
    [ $status -eq 0 ] || { echo "the installer exited with $status"; exit 1; }
    [ -f "$dir/install/uninstall.exe" ] || { echo "the installer wrote no uninstaller"; exit 1; }
    # _?= runs the uninstaller where it is, instead of from a copy that it would start and leave.
    display_run "$dir/install/uninstall.exe" "_?=$(win "$dir/install")" || status=$?
    [ $status -eq 0 ] || { echo "the uninstaller exited with $status"; exit 1; }
    display_stop
    mapfile -t got < <(iconv -f "$encoding" -t UTF-8 "$out" | tr -d '\r')
    ;;
  *) echo "unknown case $1" >&2; exit 2 ;;
esac

# Every callback, in the order NSIS runs them.
places=(init pre show leave section mta success un.init un.section un.success)
declare -A thread=() answer=() com=()
for line in "${got[@]}"; do
  where=${line%% *} rest=${line#* }
  case "$rest" in
    "thread "*) thread[$where]=${rest#thread } ;;
    "com "*) com[$where]=${rest#com } ;;
    "moved "*) com[mta.moved]=${rest#moved } ;;
    \"*) call=${rest#\"}; call=${call%%\"*}; answer[$where:$call]=${rest#\"$call\" } ;;
  esac
done
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
for where in "${places[@]}"; do
  [ -n "${thread[$where]-}" ] || fail "the $where callback did not run"
done
# The sections ran on the install thread, the callbacks around them on the UI thread.
[ "${thread[section]-}" != "${thread[init]-}" ] || fail "the section ran on the UI thread (${thread[init]-})"
[ "${thread[mta]-}" = "${thread[section]-}" ] || fail "the two sections ran on threads ${thread[section]-} and ${thread[mta]-}"
[ "${thread[leave]-}" = "${thread[init]-}" ] || fail "the leave callback ran on thread ${thread[leave]-}, .onInit on ${thread[init]-}"
[ "${thread[un.section]-}" != "${thread[un.init]-}" ] || fail "the uninstaller's section ran on its UI thread"

# Nothing of COM outlives a call on NSIS's threads: with NSIS's own initialisation ended, each
# thread could enter the multithreaded apartment; so could the install thread before the second
# section, after the first section's calls.
for where in "${places[@]}"; do
  [ "${com[$where]-}" = 0x00000000 ] ||
    fail "after the operations in $where the thread kept COM (CoInitializeEx gave ${com[$where]-nothing})"
done
[ "${com[mta.moved]-}" = 0x00000000 ] ||
  fail "the install thread could not move to the multithreaded apartment (${com[mta.moved]-nothing})"

# Each operation answers the same, without error, wherever it runs: the first callback's answers are
# the reference (its facts are checked against the system by ops_e2e.sh).
calls=()
for key in "${!answer[@]}"; do [ "${key%%:*}" = init ] && calls+=("${key#init:}"); done
[ ${#calls[@]} -ge 9 ] || fail "the .onInit callback reported ${#calls[@]} operations"
for call in "${calls[@]}"; do
  want=${answer[init:$call]}
  [ "${want##* }" = 0 ] || fail "$call in .onInit set the error flag: $want"
  for where in "${places[@]}"; do
    seen=${answer[$where:$call]-}
    # The document's size follows the free space, which other programs change meanwhile.
    if [ "$call" = InfoJson ]; then
      [[ "$seen" =~ ^\'[1-9][0-9]*\'\ 0$ ]] || fail "$call in $where gave $seen"
    else
      [ "$seen" = "$want" ] || fail "$call in $where gave $seen, in .onInit $want"
    fi
  done
done
[ $failures -eq 0 ] || exit 1
echo "case $1: ${#calls[@]} operations alike in ${#places[@]} callbacks, sections on thread ${thread[section]}"
