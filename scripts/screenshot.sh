#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Takes the picture of the player's window that the README shows: builds the
# player and its demo as scripts/run-demo.sh does, starts the player on the
# demo clips on the private virtual display of scripts/test-services.sh, and
# writes exactly the window's rectangle as a PNG once it is painted and still.
# The pointer is kept off the window and nothing is selected, so that a run on
# an unchanged window gives the same picture. Works from any directory.
#
# usage: scripts/screenshot.sh [OUTPUT.png]
#   OUTPUT.png  where the picture goes (default: docs/window.png of the tree)
# Installs what it needs (scripts/install-deps.sh screenshot). Everything it
# starts is stopped again, by PID, also on failure or Ctrl-C.
#
# Internally it runs itself again under test-services.sh, as
#   scripts/screenshot.sh --in-services OUTPUT PLAYER CLIPS DRIVE
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/processes.sh
source "$here/lib/processes.sh"
# shellcheck source=lib/demo.sh
source "$here/lib/demo.sh"

fail() {
  echo "screenshot.sh: $*" >&2
  exit 1
}

# Prints the window of player PID once it is mapped, within 10 s; LOG is the
# player's output. xdotool's search ends with BadWindow when a window it walks
# past goes away under it: it is asked again then.
find_window() {
  local pid=$1 log=$2 deadline=$((SECONDS + 10)) found
  while :; do
    if found=$(timeout "$((deadline > SECONDS ? deadline - SECONDS : 1))" \
      xdotool search --sync --onlyvisible --pid "$pid" --name '^Form1$' 2>&1); then
      if [ -z "$found" ] || [ "$(wc -l <<<"$found")" -ne 1 ]; then
        fail "not one window named Form1: $found"
      fi
      echo "$found"
      return 0
    fi
    if [[ $found != *BadWindow* ]] || ((SECONDS >= deadline)); then
      fail "the player's window did not show within 10 s: $found" "$(cat "$log")"
    fi
  done
}

# Waits up to 10 s for the player's trace of its first painted frame.
wait_for_paint() {
  local pid=$1 log=$2 i
  for ((i = 0; i < 1000; i++)); do
    grep -q '^mumblecrates: trace [0-9.]* paint Form1$' "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the player exited before it painted its window: $(cat "$log")"
    sleep 0.01
  done
  fail "the player did not paint its window within 10 s"
}

work="" player_pid=""

# Stops the player and removes the temporary directory (the EXIT trap). The
# player is not named to end_process: it would call a player that ends just
# as its /proc entry is read one that ignored SIGTERM.
end_capture() {
  end_process "$player_pid"
  [ -z "$work" ] || rm -rf "$work"
}

# The part that runs on the private display and sound server.
capture() {
  local out=$1 player=$2 clips=$3 drive=$4 window width height i
  trap end_capture EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  work=$(mktemp -d "${TMPDIR:-/tmp}/mc-screenshot.XXXXXX") || fail "cannot create a temporary directory"

  # The pointer waits in the screen's far corner, off the window's place, so
  # that no entry is lit under it and no tooltip opens.
  read -r width height < <(xdotool getdisplaygeometry)
  xdotool mousemove "$((width - 1))" "$((height - 1))"

  MUMBLECRATES_DRIVE_ROOT=$drive MUMBLECRATES_TRACE=1 \
    "$player" "$clips" </dev/null >"$work/player.log" 2>&1 &
  player_pid=$!
  window=$(find_window "$player_pid" "$work/player.log")
  wait_for_paint "$player_pid" "$work/player.log"

  # Should the window cover that corner, the pointer goes to the opposite one.
  local geometry left upper right lower
  geometry=$(xdotool getwindowgeometry --shell "$window")
  left=$(sed -n 's/^X=//p' <<<"$geometry") upper=$(sed -n 's/^Y=//p' <<<"$geometry")
  right=$((left + $(sed -n 's/^WIDTH=//p' <<<"$geometry")))
  lower=$((upper + $(sed -n 's/^HEIGHT=//p' <<<"$geometry")))
  if ((width - 1 >= left && width - 1 < right && height - 1 >= upper && height - 1 < lower)); then
    xdotool mousemove 0 0
  fi

  # The window's own rectangle, taken again until two pictures in a row
  # agree: the window manager's focus and any late repaint have settled.
  xwd -silent -id "$window" -out "$work/before.xwd" || fail "xwd could not take window $window"
  for ((i = 0; ; i++)); do
    sleep 0.2
    xwd -silent -id "$window" -out "$work/after.xwd" || fail "xwd could not take window $window"
    cmp -s "$work/before.xwd" "$work/after.xwd" && break
    ((i < 50)) || fail "the window kept changing for 10 s"
    mv "$work/after.xwd" "$work/before.xwd"
  done
  kill -0 "$player_pid" 2>/dev/null || fail "the player exited: $(cat "$work/player.log")"

  # pnmtopng writes no time stamp: the same window gives the same bytes.
  xwdtopnm -quiet "$work/after.xwd" >"$work/window.pnm" || fail "xwdtopnm could not read the picture"
  pnmtopng -quiet -compression 9 "$work/window.pnm" >"$work/window.png" ||
    fail "pnmtopng could not write the picture"
  cp -- "$work/window.png" "$out" || fail "cannot write $out"
  echo "screenshot.sh: wrote $out ($((right - left))x$((lower - upper)) at $left,$upper)"
}

if [ "${1:-}" = --in-services ]; then
  [ $# -eq 5 ] || fail "usage: scripts/screenshot.sh --in-services OUTPUT PLAYER CLIPS DRIVE"
  capture "${@:2}"
  exit 0
fi

if [ $# -gt 1 ] || [[ ${1:-} == -* ]]; then
  echo "usage: scripts/screenshot.sh [OUTPUT.png]" >&2
  exit 2
fi
top=$(cd "$here/.." && pwd)
out=$(realpath -m -- "${1:-$top/docs/window.png}")
[ -d "$(dirname "$out")" ] || fail "no directory $(dirname "$out") to write the picture in"

"$here/install-deps.sh" screenshot
build_demo "$top"
# exec: test-services.sh's own traps stop its services on any signal.
exec "$here/test-services.sh" "$here/screenshot.sh" --in-services "$out" "$demo_player" "$demo_clips" \
  "$demo_drive"
