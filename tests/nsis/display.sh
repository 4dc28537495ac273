# Sourced by the end-to-end drivers: a virtual display for installers that show their pages.
# NSIS runs .onInit and the page callbacks on the UI thread and, with pages shown, the sections on
# an install thread of their own; a silent installer (/S) runs its sections on the UI thread. Only
# an installer with pages tests the install thread, and Wine needs an X display to show them.
#
#   display_start   starts Xvfb on a free display number (Xvfb picks it: several may run at once,
#                   for other tests or other users) and exports DISPLAY; fails when Xvfb is missing
#                   or does not come up
#   display_stop    stops the Xvfb this shell started (display_start makes it the EXIT trap;
#                   a driver with an EXIT trap of its own calls it there)
#   display_run PROGRAM ARGS...
#                   runs a Windows program (a Unix path; ARGS as Windows sees them) through WINE_RUN
#                   on a desktop of its own on that display, and gives the program's exit status
#   with_display CMD ARGS...
#                   runs CMD with a display of its own, started before and stopped after; gives
#                   CMD's exit status
#
# The harness keeps a warm server with a desktop per prefix (scripts/wine-env.sh), started without
# a display: a program that opens windows there fails at once (exit status 255). display_run gives
# the program a named desktop instead, which Wine's explorer makes on the display of its own
# environment; explorer gives no exit status of its own, so cmd hands the program's on through a
# file. Measured under Wine 8: a page installer's run costs about 1.5 s more than a silent one.

display_pid=""
display_dir=""

display_start() {
  [ -z "$display_pid" ] || return 0
  command -v Xvfb >/dev/null || { echo "display: Xvfb is not installed (scripts/setup.sh installs xvfb)" >&2; return 1; }
  display_dir=$(mktemp -d "${TMPDIR:-/tmp}/setupkit-display.XXXXXX")
  mkfifo "$display_dir/number"
  # -displayfd: Xvfb takes the first free number itself, under its own lock files, and writes it.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_dir/number" \
    </dev/null >"$display_dir/log" 2>&1 &
  display_pid=$!
  trap display_stop EXIT
  local number=""
  if ! read -r -t 20 number <"$display_dir/number" || [ -z "$number" ]; then
    echo "display: Xvfb did not come up:" >&2
    cat "$display_dir/log" >&2 || true
    display_stop
    return 1
  fi
  export DISPLAY=":$number"
}

display_runs=0
display_run() {
  [ -n "$display_pid" ] || display_start || return 1
  local program=$1; shift
  local line="Z:${program//\//\\}" arg
  for arg in "$@"; do line="$line $arg"; done
  display_runs=$((display_runs + 1))
  local status_file="$display_dir/status.$display_runs"
  rm -f "$status_file"
  "$WINE_RUN" explorer "/desktop=setupkit${DISPLAY#:}x$$x$display_runs,1024x768" \
    cmd /v:on /c "$line & echo !errorlevel!> Z:${status_file//\//\\}" </dev/null || return 1
  local status
  status=$(tr -d '\r\n ' <"$status_file" 2>/dev/null) || { echo "display: $program left no exit status" >&2; return 1; }
  return "${status:-1}"
}

display_stop() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
    display_pid=""
  fi
  [ -z "$display_dir" ] || rm -rf "$display_dir"
  display_dir=""
}

with_display() {
  local status=0
  display_start || return 1
  "$@" || status=$?
  display_stop
  return $status
}
