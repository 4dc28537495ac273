# Sourced by the scripts: the private Wine prefix of the build tree and a warm server for it.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="${SETUPKIT_BUILD:-$top/build}/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# A persistent server and Wine's services started with detached stdio: otherwise every program
# pays the start-up, and the services keep the caller's output pipe open.
wine_start() {
  wineserver -p </dev/null >/dev/null 2>&1 || true  # already running is fine
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
