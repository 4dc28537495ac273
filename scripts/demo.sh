#!/usr/bin/env bash
# Builds the plug-in and the example installer, runs it silently under Wine and prints what
# setupkit::REUC made of the user and company names.
#   scripts/demo.sh                      # %USERNAME% and Example Co. (%COMPUTERNAME%)
#   scripts/demo.sh 'Jo %USERNAME%' 'ACME (%OS%)'
#   scripts/demo.sh ''                   # empty user: the account's full or logon name
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh >/dev/null
. scripts/wine-env.sh

work="$top/build/demo"
mkdir -p "$work"
makensis -V2 -DPLUGINDIR="$top/build/plugins" -DOUTFILE="$work/reuc-demo.exe" examples/reuc-demo.nsi
rm -f "$work/reuc-demo.txt"

[ $# -ge 1 ] && export REUC_DEMO_USER="$1"
[ $# -ge 2 ] && export REUC_DEMO_COMPANY="$2"
wine_start
wine "$work/reuc-demo.exe" /S </dev/null
wine_stop  # the services would otherwise linger
sed -e 's/\r$//' "$work/reuc-demo.txt"
