#!/usr/bin/env bash
# Builds the task examples from the build tree for TARGET (unicode, ansi or amd64), runs them under Wine and checks
# what they decided: usb-stick.nsi on Wine's machine without USB drives; install-target.nsi with
# $INSTDIR under C:\, under Z:\, on a drive that does not exist, and needing more room than any drive has.
# Expects MAKENSIS, PLUGINDIR, WORKDIR, WINE_RUN, EXAMPLES and TARGET in the environment.
set -euo pipefail
dir="$WORKDIR/task-examples-$TARGET"
mkdir -p "$dir"
case "$TARGET" in
  ansi) target=x86-ansi encoding=CP1252 ;;
  amd64) target=amd64-unicode encoding=UTF-16LE ;;
  *) target=x86-unicode encoding=UTF-16LE ;;
esac
# The examples name no folder: the build tree's are given on the command line.
build() { "$MAKENSIS" -V2 "-XTarget $target" "-X!addplugindir /$target $PLUGINDIR/$target" "-X!addincludedir $PLUGINDIR" "$@"; }
failed=0

# The text file an example wrote, as UTF-8 lines.
read_out() { iconv -f "$encoding" -t UTF-8 "$1" | sed 's/^\xef\xbb\xbf//; s/\r$//'; }
expect_line() {  # output, line, what
  grep -qxF -- "$2" <<<"$1" || { echo "$3: no line '$2'"; failed=1; }
}

build -DOUTFILE="$dir/usb-stick.exe" "$EXAMPLES/usb-stick.nsi"
rm -f "$dir/usb.txt"
USB_STICK_OUT="Z:${dir//\//\\}\\usb.txt" "$WINE_RUN" "$dir/usb-stick.exe" /S </dev/null
out=$(read_out "$dir/usb.txt")
echo "$out"
# Wine has no USB drives: none is listed and none chosen.
expect_line "$out" "USB drives: 0" usb-stick
expect_line "$out" "chosen: none" usb-stick

# The example's check of a stick's volume, on Wine's drives: its own function, taken out of the
# example into a probe that asks it about each root.
stick_check() {  # NEEDED_BYTES, then root=verdict lines expected
  local needed=$1
  shift
  {
    printf '%s\n' '!include "setupkit.nsh"' "!define NEEDED_BYTES $needed" 'Name "stick check"' 'OutFile "${OUTFILE}"' \
      'RequestExecutionLevel user' 'SilentInstall silent'
    sed -n '/^Function CheckStickVolume$/,/^FunctionEnd$/p' "$EXAMPLES/usb-stick.nsi"
    printf '%s\n' 'Section' '  ReadEnvStr $0 STICK_CHECK_OUT' '  FileOpen $9 $0 w'
    local root
    for root in 'C:\' 'Z:\' 'Q:\'; do
      printf '%s\n' "  StrCpy \$R0 \"$root\"" '  Call CheckStickVolume' '  FileWrite $9 "$R0=$R1$\r$\n"'
    done
    printf '%s\n' '  FileClose $9' 'SectionEnd'
  } > "$dir/stick-check.nsi"
  build -DOUTFILE="$dir/stick-check.exe" "$dir/stick-check.nsi"
  rm -f "$dir/stick-check.txt"
  STICK_CHECK_OUT="Z:${dir//\//\\}\\stick-check.txt" "$WINE_RUN" "$dir/stick-check.exe" /S </dev/null
  local got
  got=$(iconv -f CP1252 -t UTF-8 "$dir/stick-check.txt" | sed 's/\r$//')
  echo "--- stick check, $needed bytes needed"
  echo "$got"
  for line in "$@"; do expect_line "$got" "$line" "stick check"; done
}
stick_check 67108864 'C:\=ok' 'Z:\=ok' 'Q:\=has no volume'
stick_check 9000000000000000000 'C:\=has no room' 'Q:\=has no volume'

build -DOUTFILE="$dir/install-target.exe" "$EXAMPLES/install-target.nsi"
build -DOUTFILE="$dir/install-huge.exe" -DNEEDED_BYTES=9000000000000000000 "$EXAMPLES/install-target.nsi"
run_target() {  # exe, install folder, then the lines expected
  local exe=$1 folder=$2
  shift 2
  rm -f "$dir/target.txt"
  INSTALL_TARGET_OUT="Z:${dir//\//\\}\\target.txt" INSTALL_TARGET_DIR="$folder" "$WINE_RUN" "$dir/$exe" /S </dev/null
  local got
  got=$(read_out "$dir/target.txt")
  echo "--- $folder"
  echo "$got"
  for line in "$@"; do expect_line "$got" "$line" "$folder"; done
}
run_target install-target.exe 'C:\Program Files\Example' 'instdir = C:\Program Files\Example' 'mount_points = C:\' \
  'file_system = NTFS' 'drive_type = fixed' 'verdict = ok'
run_target install-target.exe 'Z:\tmp\example' 'mount_points = Z:\' 'file_system = NTFS' 'verdict = ok'
run_target install-target.exe 'Q:\nowhere' 'verdict = no volume'
run_target install-huge.exe 'C:\Program Files\Example' 'mount_points = C:\' 'verdict = no room'
exit $failed
