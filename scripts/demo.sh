#!/usr/bin/env bash
# Builds the plug-ins and the example examples/reuc.nsi for an ANSI, a Unicode and a 64-bit
# installer, runs each silently under Wine (the 64-bit one in the 64-bit prefix) and prints what
# setupkit::REUC made of the user and company names, in the terminal's encoding.
#   scripts/demo.sh                      # %USERNAME% and Example Co. (%COMPUTERNAME%)
#   scripts/demo.sh 'Jo %USERNAME%' 'ACME (%OS%)'
#   scripts/demo.sh ''                   # empty user: the account's full or logon name
#   scripts/demo.sh '' 'Łódź & Café %OS%'
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh >/dev/null
. scripts/wine-env.sh

terminal=$(locale charmap 2>/dev/null || echo UTF-8)
# Wine reads the Unix environment in the character set of its locale and takes the ANSI code page
# from it too: run it in C.UTF-8, as the tests do, so the ANSI installer works in code page 1252,
# and hand it the arguments in UTF-8.
export LC_ALL=C.UTF-8
to_utf8() { printf '%s' "$1" | iconv -f "$terminal" -t UTF-8; }
[ $# -ge 1 ] && export REUC_DEMO_USER="$(to_utf8 "$1")"
[ $# -ge 2 ] && export REUC_DEMO_COMPANY="$(to_utf8 "$2")"

work="$top/build/demo"
mkdir -p "$work"
# name, script, the encoding its installer writes its file in, its target, the prefix it runs in
installers=("reuc-ansi examples/reuc.nsi CP1252 x86-ansi win32" "reuc-unicode examples/reuc.nsi UTF-16 x86-unicode win32"
            "reuc-amd64 examples/reuc.nsi UTF-16 amd64-unicode win64")
plugins="$top/build/plugins"
for entry in "${installers[@]}"; do
  read -r name script _ target _ <<<"$entry"
  # The example names no folder (in an NSIS folder it needs none): the build tree's are given here.
  makensis -V2 "-XTarget $target" "-X!addplugindir /$target $plugins/$target" "-X!addincludedir $plugins" \
    -DOUTFILE="$work/$name.exe" "$script"
done

wine_start
for entry in "${installers[@]}"; do
  read -r name script encoding folder prefix <<<"$entry"
  rm -f "$work/$name.txt"
  REUC_DEMO_OUT="Z:${work//\//\\}\\$name.txt" SETUPKIT_PREFIX=$prefix "$top/build/wine-run" "$work/$name.exe" /S </dev/null
  echo "$script ($folder plug-in, $prefix prefix):"
  # Characters the terminal cannot show are spelled approximately rather than dropped.
  iconv -f "$encoding" -t "$terminal//TRANSLIT" "$work/$name.txt" | sed -e 's/\r$//' -e 's/^/  /'
done
wine_stop  # the services would otherwise linger

# What the library sees on this machine: setupkit-info's text output (UTF-8) under the same prefix.
echo
echo "build/tools/setupkit-info.exe:"
wine_start
wine "$top/build/tools/setupkit-info.exe" </dev/null | sed -e 's/\r$//' | iconv -f UTF-8 -t "$terminal//TRANSLIT"
wine_stop
