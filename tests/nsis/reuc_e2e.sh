#!/usr/bin/env bash
# End-to-end cases of setupkit::REUC: a real installer built with makensis, run silently under Wine.
#   reuc_e2e.sh build   builds the probe installer of TARGET
#   reuc_e2e.sh NAME    runs case NAME on it
# TARGET is ansi (a script with "Unicode false"), unicode ("Unicode true"), default (no Unicode
# line, both plug-in folders named: makensis picks x86-unicode) or amd64 ("Target amd64-unicode"). Expects MAKENSIS, PLUGINDIR (the
# folder holding x86-ansi/ and x86-unicode/), WORKDIR, WINE_RUN and TARGET in the environment.
# Cases are written in UTF-8; the installer's files are in its own encoding (the ANSI code page
# 1252, or UTF-16LE) and are converted on the way in and out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
case "$TARGET" in
  ansi)    script=reuc-probe.nsi encoding=CP1252 ;;
  unicode) script=reuc-probe-unicode.nsi encoding=UTF-16LE ;;
  default) script=reuc-probe-default.nsi encoding=UTF-16LE ;;
  amd64)   script=reuc-probe-amd64.nsi encoding=UTF-16LE ;;
  *) echo "unknown target $TARGET" >&2; exit 2 ;;
esac
WORKDIR="$WORKDIR/$TARGET"
probe="$WORKDIR/reuc-probe.exe"

if [ "$1" = build ]; then
  mkdir -p "$WORKDIR"
  exec "$MAKENSIS" -V2 -DPLUGINDIR="$PLUGINDIR" -DOUTFILE="$probe" "$here/$script"
fi

long=$(printf 'x%.0s' $(seq 2000))
pairs="${long:0:1022}😀😀"   # 1026 UTF-16 units; the first pair straddles the cut at 1023
in3="" in4="" want3="" want4=""
registry_vars=()   # NAME=VALUE pairs Wine will not import from the Unix environment

# Each case gives the inputs, the expected $3 and $4 (@LOGON@: the logon name, @USERNAME@: the
# USERNAME variable, as the probe reports them), and the variables it needs.
case "$1" in
  plain)            export SK_NAME='Ada Lovelace'; in3='%SK_NAME%'; want3='Ada Lovelace' ;;
  username)         in3='%USERNAME%'; want3=@USERNAME@ ;;
  company)          export SK_HOST=box7; in4='Example Co. (%SK_HOST%)'; want3=@LOGON@; want4='Example Co. (box7)' ;;
  both)             export SK_A=alpha SK_B=beta; in3='%SK_A% %SK_B%'; want3='alpha beta'
                    in4='%SK_B%-%SK_A%'; want4='beta-alpha' ;;
  open_form)        registry_vars=('<Some Name=angle value'); in3='[%<Some Name%]'; want3='[angle value]' ;;
  open_undefined)   in3='%<Nobody Here% x'; want3=' x' ;;
  percent_pair)     in3='100%% sure'; want3='100%% sure' ;;
  pair_opens_none)  export SK_A=alpha; in3='%%SK_A%'; want3='%%SK_A%' ;;
  dropped_candidate) export SK_A=alpha; in3='50% off %SK_A%'; want3='50% off alpha' ;;
  undefined)        in3='a%SK_UNDEFINED_1%b'; want3='ab' ;;
  all_undefined)    in3='%SK_UNDEFINED_1%%SK_UNDEFINED_2%'; want3=$in3
                    in4='%SK_UNDEFINED_3%'; want4=$in4 ;;
  unterminated)     in3='abc %def'; want3=$in3 ;;
  one_char)         export A=single; in3='%A%'; want3='single' ;;
  letter_case)      export SK_Mixed_Case=mixed; in3='%sk_mIXED_case%'; want3='mixed' ;;
  ansi_value)       export SK_ACCENT='café'; in3='%SK_ACCENT%'; want3='café' ;;
  accented_company) export SK_HOST=box7; in4='Société Générale (%SK_HOST%) à Zürich'; want3=@LOGON@
                    want4='Société Générale (box7) à Zürich' ;;
  # Unicode targets only: characters outside the ANSI code page, surrogate pairs.
  beyond_ansi)      export SK_PL='Łódź 中文'; in3='%SK_PL%'; want3='Łódź 中文'
                    in4='中 %SK_PL% (%SK_UNDEFINED_1%)'; want4='中 Łódź 中文 ()' ;;
  pair_cut)         export SK_PAIRS=$pairs; in3='%SK_PAIRS%'; want3=${long:0:1022}
                    in4='%SK_PAIRS%'; want4=${long:0:1022} ;;
  empty_user)       export SK_A=alpha; in4='%SK_A%'; want3=@LOGON@; want4='alpha' ;;
  long_result)      export SK_LONG=$long; in3='%SK_LONG%'; want3=${long:0:1023}
                    in4='pre %SK_LONG%'; want4="pre ${long:0:1019}" ;;
  *) echo "unknown case $1" >&2; exit 2 ;;
esac

dir="$WORKDIR/$1"
mkdir -p "$dir"
printf '%s\r\n%s\r\n' "$in3" "$in4" | iconv -f UTF-8 -t "$encoding" > "$dir/in.txt"
rm -f "$dir/out.txt"
for pair in ${registry_vars[@]+"${registry_vars[@]}"}; do
  "$WINE_RUN" reg add 'HKCU\Environment' /v "${pair%%=*}" /d "${pair#*=}" /f </dev/null >/dev/null
done
status=0
PROBE_IN="Z:${dir//\//\\}\\in.txt" PROBE_OUT="Z:${dir//\//\\}\\out.txt" \
  "$WINE_RUN" "$probe" /S </dev/null || status=$?
for pair in ${registry_vars[@]+"${registry_vars[@]}"}; do
  "$WINE_RUN" reg delete 'HKCU\Environment' /v "${pair%%=*}" /f </dev/null >/dev/null
done
[ $status -eq 0 ] || { echo "installer exited with $status"; exit 1; }
[ -f "$dir/out.txt" ] || { echo "installer wrote no $dir/out.txt"; exit 1; }

mapfile -t got < <(iconv -f "$encoding" -t UTF-8 "$dir/out.txt")
# The account's names are known only from inside.
logon=${got[19]-} username=${got[20]-}
[ -n "$logon" ] && [ -n "$username" ] || { echo "the probe reported no logon name or USERNAME"; exit 1; }
want3=${want3//@LOGON@/$logon}
want3=${want3//@USERNAME@/$username}

names=(0 1 2 3 4 5 6 7 8 9 R0 R1 R2 R3 R4 R5 R6 R7 R9)
expected=("marker 0" "marker 1" "marker 2 %USERNAME%" "$want3" "$want4" "marker 5 %USERNAME%" "marker 6"
          "marker 7" "marker 8" "marker 9" "marker R0" "marker R1" "marker R2" "marker R3" "marker R4"
          "marker R5" "marker R6" "marker R7" "marker R9")
failed=0
for i in "${!names[@]}"; do
  if [ "${got[$i]-<missing>}" != "${expected[$i]}" ]; then
    echo "\$${names[$i]}: expected '${expected[$i]}' (${#expected[$i]} characters), got '${got[$i]-<missing>}' (${#got[$i]} characters)"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "case $1: \$3='$want3' \$4='$want4', other variables untouched"
exit $failed
