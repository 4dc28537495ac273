# Sourced by the scripts: the private Wine prefixes of the build tree and a warm server for each.
# WINEPREFIX is the 32-bit prefix, which Wine programs the scripts start directly use;
# SETUPKIT_WINEPREFIX64 is the 64-bit one. build/wine-run picks either for a test.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="${SETUPKIT_BUILD:-$top/build}/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export SETUPKIT_WINEPREFIX64="${SETUPKIT_BUILD:-$top/build}/wineprefix64"
export WINEDLLOVERRIDES="mscoree,mshtml="

# Each prefix that exists, with its kind.
wine_prefixes() {
  local prefix arch
  for prefix in "$WINEPREFIX:win32" "$SETUPKIT_WINEPREFIX64:win64"; do
    arch=${prefix##*:} prefix=${prefix%:*}
    [ -f "$prefix/system.reg" ] && echo "$prefix $arch"
  done
  return 0
}

# A persistent server, Wine's services and its desktop started with detached stdio in every prefix:
# otherwise every program pays the start-up (an installer waits a second for a desktop of its
# own), and the services keep the caller's output pipe open.
wine_start() {
  local prefix arch
  while read -r prefix arch; do
    (export WINEPREFIX=$prefix WINEARCH=$arch; wine_start_prefix) &
  done < <(wine_prefixes)
  wait
}
wine_start_prefix() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # already running is fine
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The desktop that the first programs make ends a moment after them, and a new one started
  # meanwhile gives way to it: start ours until one stays.
  local try
  for try in 1 2 3 4 5 6; do
    if wine_desktop_running; then
      sleep 1
      wine_desktop_running && break
    fi
    wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    sleep 1
  done
}
# Whether this prefix has a desktop process (other prefixes may have theirs; a process listed may
# be gone before its environment is read).
wine_desktop_running() {
  local pid
  for pid in $(pgrep -f 'system32.explorer.exe /desktop'); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
wine_stop() {
  local prefix arch
  while read -r prefix arch; do
    WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1 || true
  done < <(wine_prefixes)
}
