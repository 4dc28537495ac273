#!/usr/bin/env bash
# End-to-end cases of the stack operations: a real installer built with makensis, run silently
# under Wine, calls the operations its input file lists and reports what each pushed, the error
# flag and the stack below (see ops-probe.nsh).
#   ops_e2e.sh build   builds the probe installer of TARGET
#   ops_e2e.sh NAME    runs case NAME on it
# TARGET is ansi, unicode or amd64. Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN, VERSION_PROBE (a
# program printing the version record as field=value lines, with the installer's manifest),
# SETUPKIT_VERSION (the project's) and TARGET in the environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "$TARGET" in
  ansi)    script=ops-probe.nsi encoding=CP1252 ;;
  unicode) script=ops-probe-unicode.nsi encoding=UTF-16LE ;;
  amd64)   script=ops-probe-amd64.nsi encoding=UTF-16LE ;;
  *) echo "unknown target $TARGET" >&2; exit 2 ;;
esac
WORKDIR="$WORKDIR/$TARGET"
probe="$WORKDIR/ops-probe.exe"

if [ "$1" = build ]; then
  mkdir -p "$WORKDIR"
  exec "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$probe" "$here/$script"
fi

# The drive the volumes case substitutes for a folder of C: inside the installer.
SUBST_LETTER=S: SUBST_FOLDER='C:\setupkit-ops-subst'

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
    # Windows itself, whatever the installer's width: Wine's 32-bit prefix is x86 Windows, its
    # 64-bit one x64 Windows (for x86 installers under WOW64 and amd64 ones alike).
    case "${SETUPKIT_PREFIX:-win32}" in
      win32) expect Windows os_64bit "" 0 0; expect Windows native_arch "" x86 0 ;;
      win64) expect Windows os_64bit "" 1 0; expect Windows native_arch "" x64 0 ;;
    esac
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
  volume_before_volumes)
    expect Volume 0 device_path "" 1
    expect macro:Volume 0 mount_points "" 1
    expect_bare Volume "" 1 ;;
  volumes)
    # The indexes are the list's own: every field of the first 32 is asked, and checked afterwards
    # against the count and the records found by their mount points.
    expect DefineDrive "$SUBST_LETTER" "$SUBST_FOLDER" 1 0
    expect Volumes "" "" "<number>" 0
    volume_fields=(volume_name device_path native_name drive_type subst merged mount_points page_files label
                   file_system serial_number read_only total_bytes free_bytes disk_free_bytes disk_numbers system)
    for index in $(seq 0 31); do
      for field in "${volume_fields[@]}"; do expect Volume "$index" "$field" "<any>" "<any>"; done
    done
    # The volume of what a user types in .onVerifyInstDir, checked afterwards against the records:
    # C:, the substituted drive, or the share's record added once whatever its spelling.
    volume_of=()
    expect_volume_of() { volume_of+=("${#ops[@]}:$2"); expect VolumeOf "$1" "" "<number>" 0; }
    expect_volume_of "$SUBST_FOLDER\not\yet\setup.exe" C
    expect_volume_of 'C:\windows\..\..\setupkit-ops-subst. ' C
    expect_volume_of "$SUBST_LETTER\not\yet" S
    expect_volume_of "$SUBST_LETTER" S
    expect_volume_of '\\server\share\app' share
    expect_volume_of '//SERVER/Share/other' share
    expect_volume_of '\\?\UNC\server\share' share
    expect VolumeOf '\\server' "" "" 1
    expect VolumeOf "" "" "" 1
    expect_bare VolumeOf "" 1
    expect RemoveDrive "$SUBST_LETTER" "" 1 0
    # The list outlives the drive: it was taken before the removal.
    expect macro:Volume 0 drive_type "<text>" 0
    expect macro:Volumes "" "" "<number>" 0 ;;
  infojson)
    json_dir="$WORKDIR/$1"
    mkdir -p "$json_dir"
    json_path="Z:${json_dir//\//\\}\\info.json"
    rm -f "$json_dir/info.json" "$json_dir/macro.json"
    expect Windows name "" "${ver[name]}" 0
    expect InfoJson "$json_path" "" "<number>" 0
    expect macro:InfoJson "${json_path%info.json}macro.json" "" "<number>" 0
    expect InfoJson "Z:${json_dir//\//\\}\\no-such-folder\\info.json" "" "" 1
    expect InfoJson "" "" "" 1
    expect_bare InfoJson "" 1 ;;
  version)
    # The project's version (SETUPKIT_VERSION), also with the error flag left as it was.
    expect Version "" "" "$SETUPKIT_VERSION" 0
    expect_bare Version "$SETUPKIT_VERSION" 0
    expect macro:Version "" "" "$SETUPKIT_VERSION" 0 ;;
  expand_names)
    # REUC through its macro, on variables of the script's choosing; $3 and $4 keep their texts.
    expect macro:ExpandNames 'x%SKT_NAMES_CO%y' '%SKT_NAMES_CO% Ltd' "xACMEy|ACME Ltd|kept" 0
    expect macro:ExpandNames '%SKT_NAMES_UNDEFINED%' '' "%SKT_NAMES_UNDEFINED%||kept" 0 ;;
  *) echo "unknown case $1" >&2; exit 2 ;;
esac
export SKT_NAMES_CO=ACME

# A wanted value of <any> matches every text, <text> every non-empty one, <number> decimal digits.
matches() {
  case "$2" in
    "<any>") return 0 ;;
    "<text>") [ -n "$1" ] ;;
    "<number>") [[ "$1" =~ ^[0-9]+$ ]] ;;
    "<bit>") [[ "$1" =~ ^[01]$ ]] ;;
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
  if ! matches "$pushed" "${wants[$i]}" || ! matches "$error" "${errors[$i]}" || [ "$below" != "${belows[$i]}" ]; then
    echo "$what: expected '${wants[$i]}' error ${errors[$i]} below '${belows[$i]}'," \
         "got '$pushed' error $error below '$below'"
    failed=1
  elif [ "${wants[$i]}" != "<any>" ]; then
    echo "$what: '$pushed' error $error"
  fi
done

# The volumes case: the records as the operations gave them, checked as a whole.
if [ "$1" = volumes ]; then
  count=${got[3]}
  c_index="" s_index=""
  # The page files Wine's prefix lists for C: (PagingFiles, a path and two sizes per entry).
  paging=$("$WINE_RUN" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Memory Management' \
             /v PagingFiles </dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*SZ *//p')
  want_pages=""
  read -r first_page _ <<<"$paging" || true
  case "$first_page" in [Cc]:\\*) want_pages=${first_page:3} ;; esac
  for index in $(seq 0 31); do
    base=$((6 + 3 * ${#volume_fields[@]} * index))
    declare -A field=()
    for f in "${!volume_fields[@]}"; do
      field[${volume_fields[$f]}]=${got[$((base + 3 * f))]-}
      err=${got[$((base + 3 * f + 1))]-}
      if [ "$index" -lt "$count" ] && [ "$err" != 0 ]; then
        echo "volume $index ${volume_fields[$f]}: error within the list"; failed=1
      elif [ "$index" -ge "$count" ] && { [ "$err" != 1 ] || [ -n "${field[${volume_fields[$f]}]}" ]; }; then
        echo "volume $index ${volume_fields[$f]}: no error outside the list of $count"; failed=1
      fi
    done
    [ "$index" -lt "$count" ] || continue
    echo "volume $index: ${field[mount_points]} (${field[drive_type]}, subst ${field[subst]}, page files '${field[page_files]}', ${field[native_name]})"
    echo "  label '${field[label]}', ${field[file_system]}, serial ${field[serial_number]}, read-only ${field[read_only]}," \
         "${field[free_bytes]} of ${field[total_bytes]} bytes free, disks '${field[disk_numbers]}', system ${field[system]}"
    for bit in subst merged system; do matches "${field[$bit]}" "<bit>" || { echo "volume $index $bit: '${field[$bit]}'"; failed=1; }; done
    case "|${field[mount_points]}|" in *'|C:\|'*) c_index=$index ;; esac
    case "|${field[mount_points]}|" in *"|$SUBST_LETTER\\|"*) s_index=$index ;; esac
    # Drives of no local type (network drives; Wine's substituted drives) have no device to open.
    case "${field[drive_type]}" in
      remote|no_root_dir|unknown) ;;
      *) [ -n "${field[device_path]}" ] || { echo "volume $index has no device path"; failed=1; } ;;
    esac
    if [ "$index" = "$c_index" ]; then
      [ "${field[drive_type]}" = fixed ] || { echo "C: is '${field[drive_type]}'"; failed=1; }
      [ "${field[subst]}" = 0 ] || { echo "C: is marked substituted"; failed=1; }
      [ "${field[page_files]}" = "$want_pages" ] || { echo "C: page files '${field[page_files]}', registry '$paging'"; failed=1; }
      # Wine's C: is NTFS without a label, its serial the drive letter; it holds the Windows folder.
      [ "${field[file_system]}|${field[label]}|${field[serial_number]}|${field[read_only]}|${field[system]}" = "NTFS||4300-0000|0|1" ] ||
        { echo "C: facts '${field[file_system]}|${field[label]}|${field[serial_number]}|${field[read_only]}|${field[system]}'"; failed=1; }
      matches "${field[total_bytes]}" "<number>" && matches "${field[free_bytes]}" "<number>" ||
        { echo "C: space '${field[free_bytes]}' of '${field[total_bytes]}'"; failed=1; }
    fi
    if [ "$index" = "$s_index" ] && [ "${field[drive_type]}" = no_root_dir ]; then
      # Wine gives a substituted drive the type 1 (no root directory): the list keeps it as a drive
      # of no local type, as it keeps network drives.
      echo "$SUBST_LETTER is listed with Wine's drive type for it, no_root_dir"
      [ -z "${field[device_path]}" ] || { echo "$SUBST_LETTER device path '${field[device_path]}'"; failed=1; }
    elif [ "$index" = "$s_index" ]; then
      [ "${field[subst]}" = 1 ] || { echo "$SUBST_LETTER is not marked substituted"; failed=1; }
      [ "${field[device_path]}" = "\\\\.\\$SUBST_LETTER" ] || { echo "$SUBST_LETTER device path '${field[device_path]}'"; failed=1; }
    fi
  done
  [ -n "$c_index" ] || { echo 'no volume with C:\'; failed=1; }
  for entry in "${volume_of[@]}"; do
    i=${entry%%:*} want=${entry#*:}
    case "$want" in C) want=$c_index ;; S) want=$s_index ;; share) want=$count ;; esac
    [ "${got[$((3 * i))]}" = "$want" ] || { echo "VolumeOf ${args1[$i]}: ${got[$((3 * i))]}, not $want"; failed=1; }
  done
  # Windows gives a substituted drive the type of the drive below, and the list keeps it marked.
  [ -n "$s_index" ] || { echo "$SUBST_LETTER is not listed"; failed=1; }
fi
# The infojson case: the file is setupkit-info's document of the same prefix, its size the one pushed.
if [ "$1" = infojson ]; then
  size=$(stat -c %s "$json_dir/info.json" 2>/dev/null || echo missing)
  [ "$size" = "${got[3]}" ] || { echo "info.json has $size bytes, InfoJson pushed ${got[3]}"; failed=1; }
  [ -f "$json_dir/macro.json" ] || { echo "the macro wrote no file"; failed=1; }
  "$WINE_RUN" "$SETUPKIT_INFO" --json </dev/null > "$json_dir/tool.json"
  python3 - "$json_dir/info.json" "$json_dir/tool.json" "${got[0]}" <<'PY' || failed=1
import json, sys
ours, tool = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:3])
problems = []
for section in ("windows", "machine", "usb"):
    if ours.get(section) != tool.get(section):
        problems.append(f"{section}: {ours.get(section)!r} != {tool.get(section)!r}")
# Other tests add and remove drives and write files meanwhile: the C: volume is compared, its free
# bytes within 1%.
def c_volume(doc):
    return [v for v in doc.get("volumes") or [] if "C:\\" in (v.get("mount_points") or [])]
def steady(volumes):
    return [{k: v for k, v in volume.items() if k not in ("free_bytes", "disk_free_bytes")} for volume in volumes]
if not c_volume(ours) or steady(c_volume(ours)) != steady(c_volume(tool)):
    problems.append(f"C: volume {c_volume(ours)!r} != {c_volume(tool)!r}")
elif abs(c_volume(ours)[0]["free_bytes"] - c_volume(tool)[0]["free_bytes"]) > c_volume(tool)[0]["total_bytes"] / 100:
    problems.append(f"C: free bytes {c_volume(ours)[0]['free_bytes']} against {c_volume(tool)[0]['free_bytes']}")
# One document, one layout: the same bytes up to the volumes (whose free space moves), no CR in
# either, and the C: volume's object alike but for its free bytes.
import re
raw = [open(p, "rb").read() for p in sys.argv[1:3]]
for name, data in zip(("InfoJson", "setupkit-info --json"), raw):
    if b"\r" in data:
        problems.append(f"{name} holds CR")
    if not data.endswith(b"}\n"):
        problems.append(f"{name} does not end with one LF after the document")
head = [data.split(b'"volumes":')[0] for data in raw]
if head[0] != head[1]:
    problems.append(f"the bytes before the volumes differ:\n{head[0]!r}\n{head[1]!r}")
def c_bytes(data):
    for block in re.findall(rb"\n    \{\n.*?\n    \}", data, re.S):
        if b'"C:\\\\"' in block:
            return re.sub(rb'"(disk_)?free_bytes": [0-9]+', rb'"\1free_bytes": N', block)
    return None
if c_bytes(raw[0]) is None or c_bytes(raw[0]) != c_bytes(raw[1]):
    problems.append(f"the C: volume's bytes differ:\n{c_bytes(raw[0])!r}\n{c_bytes(raw[1])!r}")
if ours["windows"]["name"] != sys.argv[3]:
    problems.append(f"windows.name {ours['windows']['name']!r}, Windows name pushed {sys.argv[3]!r}")
print("\n".join(problems) or "info.json equals setupkit-info --json byte for byte (windows, machine, usb, the C: volume)")
sys.exit(1 if problems else 0)
PY
fi
markers="marker 6|marker 7|marker 8|marker 9|marker R0|marker R1|marker R2|marker R3"
last=${got[$((3 * ${#ops[@]}))]-<missing>}
[ "$last" = "$markers" ] || { echo "registers changed: '$last'"; failed=1; }
exit $failed
