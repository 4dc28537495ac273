#!/usr/bin/env bash
# Fields of setupkit.nsh's macros checked when makensis compiles the script: a literal field the
# operation does not know stops makensis with an error naming the macro, the field and the known
# fields; every known field, and a field in a variable, compile for each plug-in folder of the build.
# Expects MAKENSIS, PLUGINDIR (the plug-in folders with setupkit.nsh beside them) and WORKDIR.
set -euo pipefail
mkdir -p "$WORKDIR"
failed=0

# A script of the folder's target whose section holds the given lines.
script() {
  local folder=$1; shift
  case "$folder" in
    x86-ansi) echo 'Unicode false' ;;
    x86-unicode) echo 'Unicode true' ;;
    amd64-unicode) echo 'Target amd64-unicode' ;;
  esac
  printf '%s\n' "!addplugindir /$folder \"$PLUGINDIR/$folder\"" "!addincludedir \"$PLUGINDIR\"" \
    '!include "setupkit.nsh"' "OutFile \"$WORKDIR/fields-$folder.exe\"" 'SilentInstall silent' 'Section'
  printf '  %s\n' "$@"
  echo 'SectionEnd'
}
folders=()
for folder in x86-ansi x86-unicode amd64-unicode; do
  [ -f "$PLUGINDIR/$folder/setupkit.dll" ] && folders+=("$folder")
done
[ ${#folders[@]} -gt 0 ] || { echo "no plug-in in $PLUGINDIR"; exit 1; }
list() { sed -n "s/^!define $1 \"\(.*\)\"\$/\1/p" "$PLUGINDIR/setupkit.nsh"; }

# Misspelt fields, one script each (makensis stops at the first): macro line, macro, field.
cases=(
  '${SetupKitWindows} $0 Major|SetupKitWindows|Major|SETUPKIT_WINDOWS_FIELDS'
  '${SetupKitWindows} $0 ""|SetupKitWindows||SETUPKIT_WINDOWS_FIELDS'
  '${SetupKitWindows} $0 "name major"|SetupKitWindows|name major|SETUPKIT_WINDOWS_FIELDS'
  '${SetupKitMachine} $0 processors|SetupKitMachine|processors|SETUPKIT_MACHINE_FIELDS'
  '${SetupKitUsbDrive} $0 0 Vendor|SetupKitUsbDrive|Vendor|SETUPKIT_USB_DRIVE_FIELDS'
  '${SetupKitVolume} $0 $1 free_byte|SetupKitVolume|free_byte|SETUPKIT_VOLUME_FIELDS'
  '${SetupKitVolume} $0 0 windows.name|SetupKitVolume|windows.name|SETUPKIT_VOLUME_FIELDS'
  '${SetupKitWindows} $0 MAJOR|SetupKitWindows|MAJOR|SETUPKIT_WINDOWS_FIELDS'
  '${SetupKitWindows} $0 "major "|SetupKitWindows|major |SETUPKIT_WINDOWS_FIELDS'
  '${SetupKitMachine} $0 " processor_count"|SetupKitMachine| processor_count|SETUPKIT_MACHINE_FIELDS'
  '${SetupKitVolume} $0 0 ${SKT_BAD_FIELD}|SetupKitVolume|File_System|SETUPKIT_VOLUME_FIELDS'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r line macro field define <<<"$entry"
  script "${folders[0]}" 'StrCpy $1 0' "$line" >"$WORKDIR/misspelt.nsi"
  status=0
  out=$("$MAKENSIS" -V2 -DSKT_BAD_FIELD=File_System "$WORKDIR/misspelt.nsi" 2>&1) || status=$?
  want="!error: $macro: unknown field '$field'; the fields are: $(list "$define")"
  if [ $status = 0 ]; then
    echo "$line: compiled"; failed=1
  elif ! grep -qxF "$want" <<<"$out"; then
    echo "$line: makensis said:"; echo "$out"; echo "instead of: $want"; failed=1
  else
    echo "$line: stopped makensis, naming $macro and '$field'"
  fi
done

# Every listed field as a literal, and fields in variables and language strings, compile without a
# warning in each target.
good=('StrCpy $1 name' '${SetupKitWindows} $0 $1' '${SetupKitVolume} $0 0 "$1"' '${SetupKitMachine} $0 $(^Name)'
      '${SetupKitWindows} $0 "major"' '${SetupKitVolume} $0 0 ${SKT_GOOD_FIELD}' '${SetupKitUsbDrive} $0 ${SKT_INDEX} vid')
for define in SETUPKIT_WINDOWS_FIELDS SETUPKIT_MACHINE_FIELDS SETUPKIT_USB_DRIVE_FIELDS SETUPKIT_VOLUME_FIELDS; do
  fields=$(list $define)
  [ -n "$fields" ] || { echo "setupkit.nsh defines no $define"; failed=1; }
  for field in $fields; do
    case $define in
      SETUPKIT_WINDOWS_FIELDS) good+=("\${SetupKitWindows} \$0 $field") ;;
      SETUPKIT_MACHINE_FIELDS) good+=("\${SetupKitMachine} \$0 $field") ;;
      SETUPKIT_USB_DRIVE_FIELDS) good+=("\${SetupKitUsbDrive} \$0 0 $field") ;;
      SETUPKIT_VOLUME_FIELDS) good+=("\${SetupKitVolume} \$0 \$1 $field") ;;
    esac
  done
done
for folder in "${folders[@]}"; do
  script "$folder" "${good[@]}" >"$WORKDIR/known-$folder.nsi"
  if out=$("$MAKENSIS" -V2 -WX -DSKT_GOOD_FIELD=file_system -DSKT_INDEX=0 "$WORKDIR/known-$folder.nsi" 2>&1); then
    echo "$folder: ${#good[@]} macro lines with known fields compile"
  else
    echo "$folder: known fields did not compile:"; echo "$out"; failed=1
  fi
done
# The header leaves the author's verbosity as it found it: included twice under !verbose 4, with
# a macro called, the commands after it are still echoed and the author's own push and pop still
# pair up (-WX: a pop too many is a warning).
{
  printf '%s\n' '!verbose push' '!verbose 4'
  script "${folders[0]}" '${SetupKitWindows} $0 major' 'DetailPrint "after the macro"'
  printf '%s\n' '!include "setupkit.nsh"' '!verbose pop'
} >"$WORKDIR/verbose.nsi"
if ! out=$("$MAKENSIS" -WX "$WORKDIR/verbose.nsi" 2>&1); then
  echo "included under !verbose 4:"; echo "$out"; failed=1
elif ! grep -qF 'DetailPrint: "after the macro"' <<<"$out"; then
  echo "the header or its macro left a verbosity below 4:"; echo "$out"; failed=1
else
  echo "included twice under !verbose 4: the author's verbosity and !verbose stack kept"
fi
exit $failed
