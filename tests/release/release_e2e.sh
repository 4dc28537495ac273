#!/usr/bin/env bash
# The release archive as an installer author gets it.
#   release_e2e.sh package         scripts/package.sh on the build tree as it stands
#   release_e2e.sh contents        the archive holds exactly the release tree, documented and licensed
#   release_e2e.sh unpack          unpacks it over a copy of the system's NSIS data folder
#   release_e2e.sh versions        each DLL's and setupkit-info's version resource, and --version
#   release_e2e.sh examples TARGET builds every example of the copy for TARGET (NSISDIR, no plug-in
#                                  or include folder named) and runs it under Wine
#   release_e2e.sh windows10       the tasks example in a prefix set to Windows 10
#   release_e2e.sh product_refusals  the complete example's refusals in .onInit (Windows 7, 32-bit
#                                  Windows), silently and with their message boxes
#   release_e2e.sh product         the complete example on 64-bit Windows 10 for every target:
#                                  installed and uninstalled silently and with its pages, and the
#                                  folders it refuses
#   release_e2e.sh doc_examples    every nsis block of README.md and Reference.md compiles for every target
#   release_e2e.sh reproducible    builds the products in a second tree: the same archive, byte for byte
# Expects SOURCE_DIR, BUILD_DIR, WORKDIR, MAKENSIS, WINE_RUN, VERSION, PLUGIN_FOLDERS (the plug-in
# folders of the release), DEF_FILE (the plug-ins' setupkit.def), VERSION_INFO, NSIS_DATA and
# PAGE_CLICKER (a program that clicks through an installer's pages) in the environment;
# SETUPKIT_PREFIX chooses WINE_RUN's prefix (win32, or win64 for amd64-unicode and WOW64).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archive="$BUILD_DIR/dist/setupkit-$VERSION.zip"
nsis="$WORKDIR/nsis"
mkdir -p "$WORKDIR"
failed=0
fail() { echo "$*"; failed=1; }

case "$1" in
  package)
    bash "$SOURCE_DIR/scripts/package.sh" --no-build --build "$BUILD_DIR"
    [ -f "$archive" ] || { echo "no $archive"; exit 1; }
    # The checksum beside it: one line in sha256sum's format, naming the archive without a folder.
    sums="$archive.sha256"
    [ "$(cat "$sums" 2>/dev/null)" = "$(sha256sum "$archive" | cut -d' ' -f1)  setupkit-$VERSION.zip" ] ||
      { echo "$sums holds '$(cat "$sums" 2>/dev/null)'"; exit 1; }
    (cd "$(dirname "$archive")" && sha256sum --check --status "$(basename "$sums")") || { echo "sha256sum -c fails"; exit 1; } ;;

  contents)
    wanted=(Bin/ Bin/setupkit-info.exe Docs/ Docs/setupkit/ Docs/setupkit/CHANGELOG.md Docs/setupkit/LICENSE
            Docs/setupkit/README.md Docs/setupkit/Reference.md Examples/ Examples/setupkit/ Include/ Include/setupkit.nsh Plugins/)
    for example in "$SOURCE_DIR"/examples/*.nsi; do wanted+=("Examples/setupkit/$(basename "$example")"); done
    for folder in $PLUGIN_FOLDERS; do wanted+=("Plugins/$folder/" "Plugins/$folder/setupkit.dll"); done
    expected=$(printf '%s\n' "${wanted[@]}" | LC_ALL=C sort)
    listed=$(unzip -Z1 "$archive")
    [ "$listed" = "$expected" ] || { echo "the archive holds:"; echo "$listed"; echo "instead of:"; echo "$expected"; exit 1; }
    [ "$(LC_ALL=C sort <<<"$listed")" = "$listed" ] || fail "entries are not in sorted order"
    # Every entry carries the same time, the commit's.
    [ "$(zipinfo -T "$archive" | awk 'NF == 8 {print $7}' | sort -u | wc -l)" = 1 ] || fail "entries of different times"
    x=$(mktemp -d "$WORKDIR/contents.XXXXXX")
    unzip -q "$archive" -d "$x"
    for file in LICENSE CHANGELOG.md; do
      cmp -s "$x/Docs/setupkit/$file" "$SOURCE_DIR/$file" || fail "Docs/setupkit/$file differs from $file"
    done
    cmp -s "$x/Include/setupkit.nsh" "$BUILD_DIR/plugins/setupkit.nsh" || fail "Include/setupkit.nsh differs from the build's"
    grep -qxF "!define SETUPKIT_VERSION \"$VERSION\"" "$x/Include/setupkit.nsh" || fail "setupkit.nsh: SETUPKIT_VERSION is not $VERSION"
    if grep -n '@' "$x/Include/setupkit.nsh"; then fail "setupkit.nsh holds a value the build did not fill in"; fi
    grep -q 'zlib\|This software is provided .as-is.' "$x/Docs/setupkit/LICENSE" || fail "LICENSE is not the zlib licence"
    grep -q "^## $VERSION\b" "$x/Docs/setupkit/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $VERSION"
    docs="$x/Docs/setupkit/README.md"
    grep -q '^Install into NSIS: unpack the archive over your NSIS folder' "$docs" ||
      fail "the installer author's documentation does not start with installing into NSIS"
    # Every macro of the header is documented, with what it costs.
    for macro in $(sed -n 's/^!define \(SetupKit[A-Za-z]*\) .*/\1/p' "$x/Include/setupkit.nsh"); do
      grep -q "^| \`\${$macro}" "$docs" || fail "\${$macro} has no row in the table of macros"
    done
    # The reference has an entry for every macro, with its syntax line.
    reference="$x/Docs/setupkit/Reference.md"
    for macro in $(sed -n 's/^!define \(SetupKit[A-Za-z]*\) .*/\1/p' "$x/Include/setupkit.nsh"); do
      grep -q "^## \${$macro}\$" "$reference" && grep -q "^\${$macro} user_var" "$reference" ||
        fail "\${$macro} has no entry with its syntax in Reference.md"
    done
    # And every field of every macro, as the header lists them.
    for define in SETUPKIT_WINDOWS_FIELDS SETUPKIT_MACHINE_FIELDS SETUPKIT_USB_DRIVE_FIELDS SETUPKIT_VOLUME_FIELDS; do
      fields=$(sed -n "s/^!define $define \"\(.*\)\"\$/\1/p" "$x/Include/setupkit.nsh")
      [ -n "$fields" ] || fail "setupkit.nsh defines no $define"
      for field in $fields; do
        grep -q "\`$field\`" "$reference" || fail "Reference.md does not name the field $field ($define)"
      done
    done
    grep -q '^- \*\*NSIS 3' "$reference" && grep -q '^- \*\*Windows XP or later' "$reference" ||
      fail "Reference.md does not state the NSIS and Windows versions it needs"
    for operation in $(sed -n '/^EXPORTS/,$p' "$DEF_FILE" | sed -n '2,$s/^ *\([A-Za-z]*\).*/\1/p'); do
      grep -q "setupkit::$operation\|\`$operation\b" "$docs" || fail "operation $operation is not documented"
    done
    if grep -n 'build/\|scripts/\|src/' "$docs" "$reference" "$x/Include/setupkit.nsh"; then
      fail "the installer author's documentation points into the source tree"
    fi
    # The header's macros keep makensis quiet as NSIS's own headers do.
    [ "$(grep -c '^  !verbose push$' "$x/Include/setupkit.nsh")" = "$(grep -c '^!macro SetupKit' "$x/Include/setupkit.nsh")" ] ||
      fail "not every macro of setupkit.nsh is wrapped in !verbose push and pop"
    rm -rf "$x" ;;

  unpack)
    rm -rf "$nsis"
    cp -r "$NSIS_DATA" "$nsis"
    chmod -R u+w "$nsis"
    unzip -q -o "$archive" -d "$nsis"
    echo "unpacked over a copy of $NSIS_DATA: $(find "$nsis" -path '*setupkit*' -type f | wc -l) files" ;;

  versions)
    run() { "$WINE_RUN" "$@" </dev/null | tr -d '\r'; }
    products=("$nsis/Bin/setupkit-info.exe")
    for folder in $PLUGIN_FOLDERS; do products+=("$nsis/Plugins/$folder/setupkit.dll"); done
    for product in "${products[@]}"; do
      name=${product#"$nsis/"}
      declare -A info=()
      while IFS='=' read -r key value; do info[$key]=$value; done < <(run "$VERSION_INFO" "Z:${product//\//\\}" || true)
      [ -z "${info[error]-}" ] || { fail "$name: ${info[error]}"; continue; }
      echo "$name: ${info[FileDescription]-} ${info[FileVersion]-} (${info[LegalCopyright]-})"
      for key in FileVersion ProductVersion; do
        [ "${info[$key]-}" = "$VERSION" ] || fail "$name: $key '${info[$key]-}', not $VERSION"
      done
      for key in fixed.file fixed.product; do
        [ "${info[$key]-}" = "$VERSION.0" ] || fail "$name: $key '${info[$key]-}', not $VERSION.0"
      done
      [ "${info[ProductName]-}" = setupkit ] || fail "$name: product name '${info[ProductName]-}'"
      [[ "${info[LegalCopyright]-}" == Copyright* ]] || fail "$name: copyright '${info[LegalCopyright]-}'"
      [ "${info[OriginalFilename]-}" = "$(basename "$product")" ] || fail "$name: file name '${info[OriginalFilename]-}'"
      case "$name" in
        Plugins/*) folder=${name#Plugins/}; folder=${folder%%/*}
                   [[ "${info[FileDescription]-}" == *"($folder)"* ]] || fail "$name: description '${info[FileDescription]-}'"
                   [ "${info[fixed.type]-}" = 2 ] || fail "$name: not typed a DLL" ;;
        *) [ "${info[fixed.type]-}" = 1 ] || fail "$name: not typed a program" ;;
      esac
      unset info
    done
    # What a script sees when it is compiled: the header's version and the plug-in's, alike.
    for folder in $PLUGIN_FOLDERS; do
      said=$(NSISDIR="$nsis" "$MAKENSIS" -V4 -DFOLDER="$folder" -DOUTFILE="$WORKDIR/compile-version.exe" \
               "$here/compile_version.nsi" 2>&1) || { fail "compile_version.nsi ($folder): $said"; continue; }
      got=$(sed -n 's/^\(header\|dll\)=\([^ ]*\) .*/\1=\2/p' <<<"$said" | tr '\n' ' ')
      [ "$got" = "header=$VERSION|$VERSION dll=$VERSION " ] || fail "compile time ($folder): $got"
    done
    line=$(run "$nsis/Bin/setupkit-info.exe" --version)
    [ "$line" = "setupkit-info $VERSION" ] || fail "setupkit-info --version printed '$line'" ;;

  examples)
    target=$2
    runner=$WINE_RUN encoding=UTF-16
    case "$target" in
      x86-ansi) encoding=CP1252 ;;
    esac
    dir="$WORKDIR/examples-$target-${SETUPKIT_PREFIX:-win32}"
    rm -rf "$dir"
    mkdir -p "$dir"
    win() { printf 'Z:%s' "${1//\//\\}"; }
    read_out() { iconv -f "$encoding" -t UTF-8 "$1" | sed 's/^\xef\xbb\xbf//; s/\r$//'; }
    shopt -s nullglob
    examples=("$nsis"/Examples/setupkit/*.nsi)
    [ ${#examples[@]} -gt 0 ] || { echo "no examples in the NSIS folder"; exit 1; }
    declare -A facts=()
    # machine-facts first: the tasks example is checked against the facts it printed.
    for example in "$nsis/Examples/setupkit/machine-facts.nsi" "${examples[@]}"; do
      name=$(basename "$example" .nsi)
      [ -f "$dir/$name.exe" ] && continue
      if grep -n -i '^\s*!add\(plugin\|include\)dir' "$example"; then fail "$name names a folder"; fi
      # As on Windows: NSIS's own folder, with the archive in it, and nothing else.
      if ! NSISDIR="$nsis" "$MAKENSIS" -V2 "-XTarget $target" -DOUTFILE="$dir/$name.exe" "$example"; then
        fail "$name does not build for $target from the NSIS folder"; continue
      fi
      # The complete example needs 64-bit Windows 10: the product cases run it.
      if [ "$name" = product-installer ]; then echo "$name ($target): built from the NSIS folder"; continue; fi
      out="$dir/$name.txt"
      status=0
      SKT_RELEASE_USER=jo REUC_DEMO_USER='%SKT_RELEASE_USER% x' REUC_DEMO_COMPANY='' REUC_DEMO_OUT="$(win "$out")" \
        MACHINE_FACTS_OUT="$(win "$out")" TASKS_OUT="$(win "$out")" TASKS_LIST='C:\|D:\data\|E:\' \
        "$runner" "$dir/$name.exe" /S </dev/null || status=$?
      [ $status = 0 ] || { fail "$name for $target exited with $status"; continue; }
      case "$name" in
        machine-facts)
          text=$(read_out "$out")
          if grep '(error)' <<<"$text"; then fail "machine-facts: an operation failed"; fi
          while IFS= read -r line; do facts[${line%% = *}]=${line#* = }; done <<<"$text"
          [ -n "${facts[windows.name]-}" ] || fail "machine-facts printed no Windows name" ;;
        reuc)
          text=$(read_out "$out")
          grep -qx 'out: user: jo x' <<<"$text" || fail "reuc: $text"
          grep -qx 'out: company: ' <<<"$text" || fail "reuc: $text" ;;
        tasks)
          text=$(read_out "$out")
          major=${facts[windows.major]:-0} build=${facts[windows.build]:-0}
          # 64-bit Windows is the 64-bit prefix, for the x86 installers under WOW64 and the amd64 ones.
          ten=0 eleven=0 wide=0
          [ "${SETUPKIT_PREFIX:-win32}" = win64 ] && wide=1
          [ "${facts[windows.os_64bit]-}" = $wide ] || fail "machine-facts printed os_64bit '${facts[windows.os_64bit]-}'"
          [ "$major" -ge 10 ] && ten=1
          { [ "$major" -gt 10 ] || { [ "$major" = 10 ] && [ "$build" -ge 22000 ]; }; } && eleven=1
          wanted="setupkit_version = $VERSION
windows_10_or_later = $ten
windows_11 = $eleven
64_bit_windows = $wide"
          [ "$(head -4 <<<"$text")" = "$wanted" ] || fail "tasks printed $(head -4 <<<"$text"), not $wanted"
          grep -qxF 'mount_point = C:\' <<<"$text" || fail "tasks: no mount point C:\\"
          [ "$(grep '^list_item' <<<"$text")" = 'list_item = C:\
list_item = D:\data\
list_item = E:\' ] || fail "tasks split the list into: $(grep '^list_item' <<<"$text")" ;;
      esac
      echo "$name ($target): built from the NSIS folder and ran"
    done
    # The macros from every place a script may call them, the uninstaller's too.
    places="$dir/places.txt"
    rm -f "$places"
    NSISDIR="$nsis" "$MAKENSIS" -V2 "-XTarget $target" -DOUTFILE="$dir/places.exe" "$here/places.nsi" ||
      { echo "places.nsi does not build for $target"; exit 1; }
    PLACES_OUT="$(win "$places")" PLACES_UNINSTALLER="$(win "$dir/places-uninstall.exe")" \
      "$runner" "$dir/places.exe" /S </dev/null || fail "the places installer exited with $?"
    # _?= runs the uninstaller where it is, instead of a copy that the test would not wait for.
    PLACES_OUT="$(win "$places")" "$runner" "$dir/places-uninstall.exe" /S "_?=$(win "$dir")" </dev/null ||
      fail "the places uninstaller exited with $?"
    got=$(read_out "$places" | sed 's/ = .*|.*|.\+$/ = answered/')
    wanted=".onInit = answered
section = answered
function = answered
un.onInit = answered
un.section = answered
un.function = answered"
    [ "$got" = "$wanted" ] || { fail "places:"; read_out "$places"; }
    grep -q "= $VERSION|" <(read_out "$places") || fail "places: no version" ;;

  windows10)
    # The tasks example on a Windows 10 (a prefix of its own, since the version is a prefix-wide
    # setting): Windows 10 or later, not Windows 11 (Wine's Windows 10 is build 18362; Wine has no
    # Windows 11 to show the other answer).
    export WINEPREFIX="$WORKDIR/win10-prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
    trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineserver -w
    fi
    wine winecfg /v win10 </dev/null >/dev/null 2>&1
    dir="$WORKDIR/windows10"
    mkdir -p "$dir"
    NSISDIR="$nsis" "$MAKENSIS" -V2 -DOUTFILE="$dir/tasks.exe" "$nsis/Examples/setupkit/tasks.nsi"
    rm -f "$dir/tasks.txt"
    TASKS_OUT="Z:${dir//\//\\}\\tasks.txt" wine "$dir/tasks.exe" /S </dev/null || fail "tasks exited with $?"
    got=$(iconv -f UTF-16 -t UTF-8 "$dir/tasks.txt" | sed 's/^\xef\xbb\xbf//; s/\r$//' | sed -n '2,3p')
    [ "$got" = "windows_10_or_later = 1
windows_11 = 0" ] || fail "tasks on Windows 10 printed: $got" ;;

  product_refusals)
    # The build's 32-bit prefix is Windows 7; a per-program setting makes it Windows 10 for one
    # installer, which is then refused as 32-bit Windows. Silently: exit code 2 and nothing written;
    # with pages: the message box, clicked away, then the same end.
    . "$SOURCE_DIR/tests/nsis/display.sh"
    dir="$WORKDIR/product-refusals"
    rm -rf "$dir"
    mkdir -p "$dir"
    win() { printf 'Z:%s' "${1//\//\\}"; }
    key='HKCU\Software\setupkit Example'
    appdefaults='HKCU\Software\Wine\AppDefaults\product-win10.exe'
    trap '"$WINE_RUN" reg delete "$appdefaults" /f </dev/null >/dev/null 2>&1 || true; display_stop' EXIT
    "$WINE_RUN" reg add "$appdefaults" /v Version /d win10 /f </dev/null >/dev/null 2>&1
    for run in "x86-ansi product-win7 Windows 10 or later, not Windows 7" \
               "x86-unicode product-win10 it needs 64-bit Windows"; do
      read -r folder name message <<<"$run"
      NSISDIR="$nsis" "$MAKENSIS" -V2 -WX "-XTarget $folder" -DOUTFILE="$dir/$name.exe" \
        "$nsis/Examples/setupkit/product-installer.nsi" || { fail "product-installer does not build for $folder"; continue; }
      status=0
      "$WINE_RUN" "$dir/$name.exe" /S "/D=C:\\product-refused" </dev/null || status=$?
      [ $status = 2 ] || fail "$name /S exited with $status, not 2"
      status=0
      WINE_RUN=$WINE_RUN display_run "$PAGE_CLICKER" "$(win "$dir/$name.log")" "$(win "$dir/$name.exe")" || status=$?
      [ $status = 2 ] || fail "$name with pages exited with $status, not 2"
      grep -qF "$message" "$dir/$name.log" || { fail "$name showed no message '$message':"; cat "$dir/$name.log"; }
      if "$WINE_RUN" reg query "$key" </dev/null >/dev/null 2>&1; then fail "$name wrote $key"; fi
      echo "$name ($folder): refused, silently with exit code 2 and with the message '$message'"
    done ;;

  product)
    # A 64-bit prefix of its own set to Windows 10 (a prefix-wide setting), with a network drive N:
    # and a CD drive F: (Wine gives a drive backed by a folder NTFS otherwise; a CD drive is CDFS).
    export WINEPREFIX="$WORKDIR/product-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
    WINE_RUN=wine
    . "$SOURCE_DIR/scripts/wine-env.sh"
    export WINEPREFIX="$WORKDIR/product-prefix" WINEARCH=win64
    . "$SOURCE_DIR/tests/nsis/display.sh"
    trap 'display_stop; wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 || true
      wineserver -w
      wine winecfg /v win10 </dev/null >/dev/null 2>&1
      mkdir -p "$WORKDIR/product-drives/network" "$WORKDIR/product-drives/cd"
      ln -sfn "$WORKDIR/product-drives/network" "$WINEPREFIX/dosdevices/n:"
      ln -sfn "$WORKDIR/product-drives/cd" "$WINEPREFIX/dosdevices/f:"
      # The 64-bit view, where Wine's mount manager reads the drive types.
      wine reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f /reg:64 </dev/null >/dev/null 2>&1
      wine reg add 'HKLM\Software\Wine\Drives' /v f: /d cdrom /f /reg:64 </dev/null >/dev/null 2>&1
      wineserver -k </dev/null >/dev/null 2>&1 || true
      wineserver -w
    fi
    wine_start_prefix
    dir="$WORKDIR/product"
    rm -rf "$dir"
    mkdir -p "$dir"
    win() { printf 'Z:%s' "${1//\//\\}"; }
    key='HKCU\Software\setupkit Example'
    uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\setupkit Example'
    # The values under key as "name=data" lines.
    values() { wine reg query "$key" </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^    \([A-Za-z0-9]*\) *REG_[A-Z]* *\(.*\)$/\1=\2/p'; }
    user=$(wine cmd /c 'echo %USERNAME%' </dev/null 2>/dev/null | tr -d '\r')
    example="$nsis/Examples/setupkit/product-installer.nsi"
    NSISDIR="$nsis" "$MAKENSIS" -V2 -WX -DNEEDED_BYTES=9000000000000000000 -DOUTFILE="$dir/product-roomless.exe" "$example" ||
      fail "product-installer does not build with NEEDED_BYTES"
    status=0
    wine "$dir/product-roomless.exe" /S '/D=C:\product-roomless' </dev/null || status=$?
    [ $status = 2 ] || fail "a volume without room: exit code $status, not 2"
    for folder in $PLUGIN_FOLDERS; do
      exe="$dir/product-$folder.exe"
      NSISDIR="$nsis" "$MAKENSIS" -V2 -WX "-XTarget $folder" -DOUTFILE="$exe" "$example" ||
        { fail "product-installer does not build for $folder"; continue; }
      # Refused folders: a network drive, a volume that is not NTFS. Nothing is written.
      for refused in 'N:\product' 'F:\product'; do
        status=0
        wine "$exe" /S "/D=$refused" </dev/null || status=$?
        [ $status = 2 ] || fail "$folder into $refused: exit code $status, not 2"
      done
      if wine reg query "$key" </dev/null >/dev/null 2>&1; then fail "$folder: a refused install wrote $key"; fi
      # Silently, then with the pages: installed, its facts recorded, uninstalled.
      for how in silent pages; do
        target="C:\\product-$how-$folder" unix="$WINEPREFIX/drive_c/product-$how-$folder"
        log="$dir/$folder-$how.log"
        status=0
        if [ $how = silent ]; then
          wine "$exe" /S "/D=$target" </dev/null || status=$?
        else
          display_run "$PAGE_CLICKER" "$(win "$log")" "$(win "$exe")" "/D=$target" || status=$?
        fi
        [ $status = 0 ] || { fail "$folder $how: the installer exited with $status"; [ -f "$log" ] && cat "$log"; continue; }
        got=$(values | LC_ALL=C sort | tr '\n' ' ')
        wanted="Architecture=x64 Company= FileSystem=NTFS InstallDir=$target SetupKitVersion=$VERSION User=$user Windows64Bit=0x1 Windows=Windows 10 Build 18362 WindowsBuild=0x47ba "
        [ "$got" = "$wanted" ] || fail "$folder $how recorded: $got
instead of:        $wanted"
        python3 -c 'import json, sys; d = json.load(open(sys.argv[1], encoding="utf-8")); sys.exit(0 if d["windows"]["os_64bit"] else 1)' \
          "$unix/machine.json" || fail "$folder $how: no machine.json saying os_64bit"
        wine reg query "$uninstall_key" /v UninstallString </dev/null >/dev/null 2>&1 || fail "$folder $how: no uninstall entry"
        if [ $how = pages ]; then
          grep -qF "This installs setupkit Example for $user." "$log" || { fail "$folder: the welcome page did not greet $user:"; cat "$log"; }
          grep -qF "setupkit Example is installed in $target." "$log" || { fail "$folder: no finish page:"; cat "$log"; }
        fi
        # _?= runs the uninstaller where it is, instead of a copy that the test would not wait for.
        status=0
        if [ $how = silent ]; then
          wine "$unix/uninstall.exe" /S "_?=$target" </dev/null || status=$?
        else
          display_run "$PAGE_CLICKER" "$(win "$log.un")" "$(win "$unix/uninstall.exe")" "_?=$target" || status=$?
          grep -qF "on the volume C:\." "$log.un" || { fail "$folder: the uninstaller's confirm page named no volume:"; cat "$log.un"; }
        fi
        [ $status = 0 ] || fail "$folder $how: the uninstaller exited with $status"
        if wine reg query "$key" </dev/null >/dev/null 2>&1; then fail "$folder $how: the uninstaller left $key"; fi
        if wine reg query "$uninstall_key" </dev/null >/dev/null 2>&1; then fail "$folder $how: the uninstaller left its entry"; fi
        [ ! -e "$unix/machine.json" ] || fail "$folder $how: the uninstaller left machine.json"
        echo "$folder: installed and uninstalled $how"
      done
    done
    # With its pages, a refused folder keeps Next grey and says why; the user can only cancel.
    status=0
    display_run "$PAGE_CLICKER" "$(win "$dir/refused.log")" "$(win "$dir/product-x86-unicode.exe")" '/D=N:\product' || status=$?
    grep -qF 'N:\product is on a network drive' "$dir/refused.log" && tr -d '\r' <"$dir/refused.log" | grep -qx cancel ||
      { fail "the directory page did not refuse N:\product:"; cat "$dir/refused.log"; }
    echo "the directory page refused N:\product (the installer was cancelled, exit code $status)" ;;

  doc_examples)
    # Every nsis block of the installer author's documentation compiles, as an author pastes it,
    # for every target: a block with a section or function as a whole script, any other as the
    # body of a section. The blocks take LogicLib and setupkit.nsh for granted, as NSIS's own
    # documentation does its headers; -WX, so that a comment that swallows the next line counts.
    dir="$WORKDIR/doc-examples"
    rm -rf "$dir"
    mkdir -p "$dir"
    for doc in README.md Reference.md; do
      awk -v out="$dir/${doc%.md}" '/^```nsis$/ { file = sprintf("%s-%04d.nsh", out, NR + 1); next }
                                    /^```/ { file = ""; next }
                                    file != "" { print > file }' "$nsis/Docs/setupkit/$doc"
    done
    blocks=("$dir"/*.nsh)
    [ ${#blocks[@]} -ge 10 ] || fail "only ${#blocks[@]} nsis blocks in the documentation"
    for block in "${blocks[@]}"; do
      script="${block%.nsh}.nsi"
      {
        echo '!include "LogicLib.nsh"'
        echo '!include "setupkit.nsh"'
        echo "OutFile \"${block%.nsh}.exe\""
        if grep -qE '^(Section|Function)' "$block"; then
          cat "$block"
          grep -q '^Section' "$block" || printf 'Section\nSectionEnd\n'
        else
          echo 'Section'
          cat "$block"
          echo 'SectionEnd'
        fi
      } >"$script"
      for folder in $PLUGIN_FOLDERS; do
        said=$(NSISDIR="$nsis" "$MAKENSIS" -V2 -WX "-XTarget $folder" "$script" 2>&1) ||
          fail "$(basename "$block" .nsh) (the block at that line) does not compile for $folder: $said"
      done
    done
    [ $failed = 1 ] || echo "${#blocks[@]} nsis blocks of the documentation compile for $PLUGIN_FOLDERS" ;;

  reproducible)
    # Another tree at another path, from scratch: nothing of the first build may leak into the bytes.
    other="$WORKDIR/second-tree"
    rm -rf "$other"
    bash "$SOURCE_DIR/scripts/package.sh" --build "$other" >"$WORKDIR/second-tree.log" 2>&1 ||
      { tail -30 "$WORKDIR/second-tree.log"; exit 1; }
    second="$other/dist/setupkit-$VERSION.zip"
    cmp "$archive.sha256" "$second.sha256" || fail "the two checksum files differ"
    if ! cmp "$archive" "$second"; then
      (cd "$BUILD_DIR/dist/setupkit-$VERSION" && find . -type f | sort | xargs sha256sum) >"$WORKDIR/first.sums"
      (cd "$other/dist/setupkit-$VERSION" && find . -type f | sort | xargs sha256sum) >"$WORKDIR/second.sums"
      diff "$WORKDIR/first.sums" "$WORKDIR/second.sums" || true
      exit 1
    fi
    echo "two builds, one archive: $(sha256sum "$archive" | cut -d' ' -f1)"
    rm -rf "$other" ;;

  *) echo "unknown case $1" >&2; exit 2 ;;
esac
exit $failed
