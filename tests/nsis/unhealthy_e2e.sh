#!/usr/bin/env bash
# End-to-end: an installer on an unhealthy machine, in a 32-bit prefix of its own: WMI replaced by
# a stand-in locator (tests/testdlls/wmi_standin.c) that hangs, fails or answers slowly, and a Wine
# network drive N: (a folder of the host, drive type network).
#   unhealthy_e2e.sh build    builds the probe installer and prepares the prefix
#   unhealthy_e2e.sh wmi      the calls return within their bounds, a failure sets the error flag
#                             and is asked again, a slow WMI is answered (see unhealthy-probe.nsi)
#   unhealthy_e2e.sh relay    a relay trace of UsbDrives shows no call that asks the network drive,
#                             while one of Volumes does (the control)
#   unhealthy_e2e.sh info     setupkit-info with a WMI that never answers: the whole run waits 30 s
#                             at most, and both sections WMI helps say it did not answer
#   unhealthy_e2e.sh pages    the installer with pages (pages-probe.nsh) and its uninstaller with a
#                             failing WMI: in every callback the WMI fields set the error flag and
#                             every other operation answers as without WMI trouble
# Expects MAKENSIS, PLUGINDIR, WORKDIR, STANDIN (the stand-in's DLL), SETUPKIT_INFO and SOURCE_DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
probe="$WORKDIR/unhealthy-probe.exe"
export WINEPREFIX="$WORKDIR/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
win() { local p=$1; echo "Z:${p//\//\\}"; }
locator='HKCR\CLSID\{4590F811-1D3A-11D0-891F-00AA004B2E24}\InprocServer32'

if [ "$1" = build ]; then
  mkdir -p "$WORKDIR"
  "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$probe" "$here/unhealthy-probe.nsi"
  "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$WORKDIR/pages-probe.exe" "$here/pages-probe-unicode.nsi"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w
  fi
  mkdir -p "$WORKDIR/network"
  ln -sfn "$WORKDIR/network" "$WINEPREFIX/dosdevices/n:"
  wine reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f </dev/null >/dev/null 2>&1
  wine reg add "$locator" /ve /d "$(win "$STANDIN")" /f </dev/null >/dev/null 2>&1
  wine reg add "$locator" /v ThreadingModel /d Both /f </dev/null >/dev/null 2>&1
  # The calls a relay trace shows, in kernel32 and kernelbase, where Wine implements them.
  relay=""
  for f in GetVolumeInformationW GetDiskFreeSpaceExW CreateFileW GetVolumeNameForVolumeMountPointW; do
    relay="$relay;kernel32.$f;kernelbase.$f"
  done
  wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d "${relay#;}" /f </dev/null >/dev/null 2>&1
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w
  exit 0
fi

. "$SOURCE_DIR/scripts/wine-env.sh"
export WINEPREFIX="$WORKDIR/prefix" WINEARCH=win32
# The server goes with the test; the test's own status stays its exit status.
trap 'status=$?; wineserver -k </dev/null >/dev/null 2>&1 || true; exit $status' EXIT
wine_start_prefix
dir="$WORKDIR/$1"
rm -rf "$dir"
mkdir -p "$dir"
out="$dir/out.txt"
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }
run() { PROBE_OUT=$(win "$out") wine "$probe" /S </dev/null; }
declare -A pushed=() error=() ms=()
read_out() {
  [ -f "$out" ] || { echo "the probe wrote no $out"; exit 1; }
  local line pattern="^([^ ]+) ('.*') ([01]) (-?[0-9]+)$"
  while IFS= read -r line; do
    [[ $line =~ $pattern ]] || { echo "the probe wrote '$line'"; exit 1; }
    pushed[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]} error[${BASH_REMATCH[1]}]=${BASH_REMATCH[3]}
    ms[${BASH_REMATCH[1]}]=${BASH_REMATCH[4]}
  done < <(iconv -f UTF-16LE -t UTF-8 "$out" | tr -d '\r')
}

case "$1" in
  wmi)
    log="$dir/standin.log"
    SK_WMI_LOG=$(win "$log") PROBE_MODE=wmi PROBE_JSON=$(win "$dir/fail.json") run
    read_out
    # The bounds: 25 s for one piece of WMI work, a little more for the thread and the installer.
    [ "${error[hang.board_serial]-}" = 1 ] && [ "${pushed[hang.board_serial]-}" = "''" ] ||
      fail "a hung WMI gave '${pushed[hang.board_serial]-}' with error flag '${error[hang.board_serial]-}'"
    t=${ms[hang.board_serial]-0}
    [ "$t" -ge 24000 ] && [ "$t" -le 31000 ] || fail "a hung WMI held the call ${t} ms (the bound is 25000)"
    [ "${error[hang.again]-}" = 1 ] && [ "${pushed[hang.again]-}" = "''" ] && [ "${ms[hang.again]-99999}" -lt 1000 ] ||
      fail "asked again while WMI hung: '${pushed[hang.again]-}', error flag '${error[hang.again]-}', ${ms[hang.again]-?} ms"
    [ "${error[fail.bios_manufacturer]-}" = 1 ] || fail "a failing WMI gave no error flag"
    [ "${pushed[fail.bios_manufacturer]-}" = "''" ] || fail "a failing WMI pushed ${pushed[fail.bios_manufacturer]-}"
    [ "${error[fail.usb]-}" = 0 ] && [ "${pushed[fail.usb]-}" = "'0'" ] ||
      fail "UsbDrives without WMI: ${pushed[fail.usb]-} with error flag ${error[fail.usb]-}"
    [ "${error[fail.json]-}" = 0 ] || fail "InfoJson without WMI set the error flag"
    python3 - "$dir/fail.json" <<'PY' || fail "the document does not say WMI is unavailable"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
reasons = doc.get("unavailable", {})
assert doc["machine"]["board_serial"] is None and doc["machine"]["bios_version"] is None, doc["machine"]
assert doc["machine"]["processor_count"], doc["machine"]
assert "WMI" in reasons.get("machine", "") and "WMI" in reasons.get("usb", ""), reasons
assert isinstance(doc["usb"], list), doc["usb"]
PY
    [ "${error[slow.bios_manufacturer]-}" = 0 ] && [ "${pushed[slow.bios_manufacturer]-}" = "'The Wine Project'" ] ||
      fail "a slow WMI was cut short: ${pushed[slow.bios_manufacturer]-} with error flag ${error[slow.bios_manufacturer]-}"
    [ "${ms[slow.bios_manufacturer]-0}" -ge 2000 ] || fail "the slow stand-in answered in ${ms[slow.bios_manufacturer]-?} ms"
    [ "${error[slow.board_product]-}" = 0 ] && [ "${error[slow.processor_count]-}" = 0 ] || fail "later fields failed"
    # Each failure was asked again once the hung connection had ended (none while it hung): hang,
    # the two failing loads and the USB scan's and document's connections, then one slow
    # connection whose answers are kept.
    mapfile -t connects < <(tr -d '\r' <"$log")
    want=("connect hang" "connect fail" "connect fail" "connect fail" "connect fail" "connect slow")
    [ "${connects[*]-}" = "${want[*]}" ] || fail "the stand-in saw: ${connects[*]-nothing} (expected ${want[*]})"
    [ $failures -eq 0 ] || exit 1
    echo "case wmi: hung call $t ms, failure flagged and asked again, slow answer after ${ms[slow.bios_manufacturer]} ms" ;;
  relay)
    # The trace of each run; calls that name the network drive: N:\ or \\.\N: in their arguments.
    asks_network() { grep -iE 'Call (kernel32|kernelbase)\.' "$1" | grep -iE 'L"(\\\\\\\\\.\\\\)?n:' || true; }
    PROBE_MODE=usb WINEDEBUG=+relay run 2>"$dir/usb.trace"
    read_out
    [ "${error[usb]-}" = 0 ] || fail "UsbDrives set the error flag"
    grep -qi 'Call .*CreateFileW' "$dir/usb.trace" || fail "the trace shows no call at all: no relay?"
    seen=$(asks_network "$dir/usb.trace")
    [ -z "$seen" ] || fail "UsbDrives asked the network drive: $(echo "$seen" | head -3)"
    rm -f "$out"
    PROBE_MODE=volumes WINEDEBUG=+relay run 2>"$dir/volumes.trace"
    read_out
    control=$(asks_network "$dir/volumes.trace")
    [ -n "$control" ] || fail "the control (Volumes) shows no call on the network drive: the check sees nothing"
    [ $failures -eq 0 ] || exit 1
    echo "case relay: UsbDrives never called into N:, Volumes did ($(echo "$control" | wc -l) calls)" ;;
  info)
    start=$(date +%s)
    status=0
    SK_WMI_MODE=hang wine "$SETUPKIT_INFO" >"$dir/info.txt" </dev/null || status=$?
    took=$(($(date +%s) - start))
    [ $status -eq 0 ] || fail "setupkit-info exited with $status"
    [ $took -le 36 ] || fail "setupkit-info took $took s with a hung WMI (its budget is 30 s)"
    tr -d '\r' <"$dir/info.txt" >"$dir/info.lf"
    [ "$(grep -cxF '  (unavailable: WMI did not answer in time)' "$dir/info.lf")" = 2 ] ||
      fail "the Machine and USB sections do not both say WMI did not answer: $(grep -F unavailable "$dir/info.lf")"
    grep -qE '^  board_serial +unavailable$' "$dir/info.lf" || fail "board_serial is not marked unavailable"
    grep -qE '^  processor_count +[0-9]+$' "$dir/info.lf" || fail "the facts without WMI are missing"
    [ $failures -eq 0 ] || exit 1
    echo "case info: $took s with a hung WMI, its sections marked" ;;
  pages)
    export WINE_RUN=wine PROBE_OUT SK_WMI_MODE=fail
    PROBE_OUT=$(win "$out")
    . "$here/display.sh"
    trap 'status=$?; display_stop; wineserver -k </dev/null >/dev/null 2>&1 || true; exit $status' EXIT
    mkdir -p "$dir/install"
    status=0
    display_run "$WORKDIR/pages-probe.exe" "/D=$(win "$dir/install")" || status=$?
    [ $status -eq 0 ] || fail "the installer with pages exited with $status"
    display_run "$dir/install/uninstall.exe" "_?=$(win "$dir/install")" || status=$?
    [ $status -eq 0 ] || fail "the uninstaller exited with $status"
    display_stop
    mapfile -t got < <(iconv -f UTF-16LE -t UTF-8 "$out" | tr -d '\r')
    places=(init pre show leave section mta success un.init un.section un.success)
    # The line a callback wrote for a call: WHERE "CALL" 'PUSHED' ERROR.
    line_of() {
      local line
      for line in "${got[@]}"; do [[ $line == "$1 \"$2\" "* ]] && { echo "$line"; return; }; done
      echo "not called"
    }
    for where in "${places[@]}"; do
      for call in "Machine bios_manufacturer" "Machine board_serial"; do
        seen=$(line_of "$where" "$call")
        [ "$seen" = "$where \"$call\" '' 1" ] || fail "a failing WMI in $where: $seen"
      done
      for call in "Windows name" "UsbDrives" "Volumes" "Version" "InfoJson"; do
        seen=$(line_of "$where" "$call")
        [[ $seen == *"' 0" && $seen != *"'' 0" ]] || fail "$call in $where: $seen"
      done
      printf '%s\n' "${got[@]}" | grep -qxF "$where com 0x00000000" || fail "COM outlived the calls in $where"
    done
    [ $failures -eq 0 ] || exit 1
    echo "case pages: with WMI failing, its fields set the error flag in ${#places[@]} callbacks, the rest answered" ;;
  *) echo "unknown case $1" >&2; exit 2 ;;
esac
