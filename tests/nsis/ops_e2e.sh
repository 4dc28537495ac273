#!/usr/bin/env bash
# End-to-end cases of the stack operations: a real installer built with makensis, run silently
# under Wine, calls the operations its input file lists and reports what each pushed, the error
# flag and the stack below (see ops-probe.nsh).
#   ops_e2e.sh build   builds the probe installer of TARGET
#   ops_e2e.sh NAME    runs case NAME on it
# TARGET is ansi or unicode. Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN, VERSION_PROBE (a
# program printing the version record as field=value lines, with the installer's manifest) and
# TARGET in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "$TARGET" in
  ansi)    script=ops-probe.nsi encoding=CP1252 ;;
  unicode) script=ops-probe-unicode.nsi encoding=UTF-16LE ;;
  *) echo "unknown target $TARGET" >&2; exit 2 ;;
esac
WORKDIR="$WORKDIR/$TARGET"
probe="$WORKDIR/ops-probe.exe"

if [ "$1" = build ]; then
  mkdir -p "$WORKDIR"
  exec "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$probe" "$here/$script"
fi

# Commands of the case: operation, arguments, and what the probe must report for it.
ops=() args1=() args2=() wants=() errors=() belows=()
# expect OPERATION ARG1 ARG2 PUSHED ERROR: called above the sentinel, which must survive alone.
expect() {
  ops+=("$1"); args1+=("$2"); args2+=("$3"); wants+=("$4"); errors+=("$5"); belows+=("sentinel empty")
}
# expect_bare OPERATION PUSHED ERROR: called on an empty stack, which must hold the result alone.
expect_bare() {
  ops+=("bare:$1"); args1+=(""); args2+=(""); wants+=("$2"); errors+=("$3"); belows+=("empty")
}

# The version record as a program with the installer's manifest sees it.
declare -A ver=()
while IFS='=' read -r key value; do ver[$key]=${value%$'\r'}; done < <("$WINE_RUN" "$VERSION_PROBE" </dev/null)
[ -n "${ver[name]-}" ] || { echo "the version probe printed no name"; exit 1; }
absent_if_zero() { [ "$1" = 0 ] && echo "" || echo "$1"; }

case "$1" in
  windows_fields)
    expect Windows name "" "${ver[name]}" 0
    expect Windows major "" "$(absent_if_zero "${ver[major]}")" 0
    expect Windows minor "" "${ver[minor]}" 0
    expect Windows build "" "$(absent_if_zero "${ver[build]}")" 0
    sp=""; [ "${ver[spMajor]}" != 0 ] && sp=${ver[query.csd]}
    expect Windows service_pack "" "$sp" 0
    expect Windows service_pack_major "" "${ver[spMajor]}" 0
    expect Windows kind "" "${ver[kind]}" 0
    expect Windows nt "" "${ver[isNT]}" 0
    expect Windows win9x "" "${ver[is9x]}" 0
    expect Windows server "" "${ver[isServer]}" 0
    expect Windows wow64 "" "${ver[isWow64]}" 0
    expect Windows uefi "" "${ver[isUefi]}" 0
    expect Windows winpe "" "${ver[isWinPE]}" 0
    expect Windows comctl_major "" "${ver[comctlMajor]}" 0
    expect Windows comctl_minor "" "${ver[comctlMinor]}" 0
    # The record is built once; a second call gives the same.
    expect Windows name "" "${ver[name]}" 0 ;;
  windows_errors)
    expect Windows "" "" "" 1
    expect Windows Name "" "" 1
    expect Windows "windows.name" "" "" 1
    expect Windows "nâme" "" "" 1
    expect_bare Windows "" 1
    # The flag is the installer's: a good call after a bad one reports no error of its own.
    expect Windows nt "" 1 0 ;;
  windows_macro)
    expect macro:Windows name "" "${ver[name]}" 0
    expect macro:Windows build "" "${ver[build]}" 0
    expect macro:Windows nonsense "" "" 1
    expect macro:Machine description "" "<text>" 0
    expect macro:Machine "" "" "" 1 ;;
  machine_fields)
    # Wine's answers vary with the host; what must hold is that every field answers without error.
    expect Machine description "" "<text>" 0
    expect Machine processor_count "" "<number>" 0
    expect Machine physical_memory "" "<number>" 0
    for field in product_uuid board_manufacturer board_product board_version board_serial bios_manufacturer \
                 bios_version bios_release_date rom_date rom_stamp; do
      expect Machine $field "" "<any>" 0
    done
    expect Machine Description "" "" 1
    expect_bare Machine "" 1 ;;
  usb)
    # Wine has no USB drives: the list is empty, and every index is outside it.
    expect UsbDrive 0 name "" 1
    expect UsbDrives "" "" 0 0
    expect UsbDrive 0 name "" 1
    expect UsbDrive x name "" 1
    expect_bare UsbDrive "" 1
    expect macro:UsbDrives "" "" 0 0
    expect macro:UsbDrive 0 vid "" 1 ;;
  *) echo "unknown case $1" >&2; exit 2 ;;
esac

# A wanted value of <any> matches every text, <text> every non-empty one, <number> decimal digits.
matches() {
  case "$2" in
    "<any>") return 0 ;;
    "<text>") [ -n "$1" ] ;;
    "<number>") [[ "$1" =~ ^[0-9]+$ ]] ;;
    *) [ "$1" = "$2" ] ;;
  esac
}

dir="$WORKDIR/$1"
mkdir -p "$dir"
for i in "${!ops[@]}"; do printf '%s\r\n%s\r\n%s\r\n' "${ops[$i]}" "${args1[$i]}" "${args2[$i]}"; done |
  iconv -f UTF-8 -t "$encoding" > "$dir/in.txt"
rm -f "$dir/out.txt"
status=0
PROBE_IN="Z:${dir//\//\\}\\in.txt" PROBE_OUT="Z:${dir//\//\\}\\out.txt" "$WINE_RUN" "$probe" /S </dev/null || status=$?
[ $status -eq 0 ] || { echo "installer exited with $status"; exit 1; }
[ -f "$dir/out.txt" ] || { echo "installer wrote no $dir/out.txt"; exit 1; }
mapfile -t got < <(iconv -f "$encoding" -t UTF-8 "$dir/out.txt")

failed=0
for i in "${!ops[@]}"; do
  what="${ops[$i]} ${args1[$i]} ${args2[$i]}"
  pushed=${got[$((3 * i))]-<missing>} error=${got[$((3 * i + 1))]-<missing>} below=${got[$((3 * i + 2))]-<missing>}
  if ! matches "$pushed" "${wants[$i]}" || [ "$error" != "${errors[$i]}" ] || [ "$below" != "${belows[$i]}" ]; then
    echo "$what: expected '${wants[$i]}' error ${errors[$i]} below '${belows[$i]}'," \
         "got '$pushed' error $error below '$below'"
    failed=1
  else
    echo "$what: '$pushed' error $error"
  fi
done
markers="marker 6|marker 7|marker 8|marker 9|marker R0|marker R1|marker R2|marker R3"
last=${got[$((3 * ${#ops[@]}))]-<missing>}
[ "$last" = "$markers" ] || { echo "registers changed: '$last'"; failed=1; }
exit $failed
