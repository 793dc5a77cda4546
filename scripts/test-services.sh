#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Runs a command with private test services around it, then stops them.
#
# usage: [MC_TEST_SOUND_SERVER=pulseaudio|pipewire] scripts/test-services.sh COMMAND [ARGS...]
#
# In a fresh temporary runtime directory it starts:
# - a private sound server with one null sink, mc_null, as the default sink:
#   PulseAudio (scripts/pulse-server.sh) or PipeWire with pipewire-pulse and
#   WirePlumber on the private bus below (scripts/pipewire-server.sh; no
#   hardware, none of the machine's or the user's config), as
#   MC_TEST_SOUND_SERVER=pulseaudio|pipewire asks; unset, PulseAudio if it
#   is installed, else PipeWire. Either way the tests reach it through the
#   pulse protocol only. A server asked for but not installed skips COMMAND:
#   a line says so and the exit status is 77, which ctest counts as skipped;
# - a private D-Bus session bus, so that nothing reaches the desktop's bus
#   (no real opener or portal answers there) and nothing autolaunches one;
# - Xvfb on a free display (1024x768x24, no TCP, with a cookie) and the
#   openbox window manager on it, for EWMH hints.
# It runs COMMAND with the environment below, stops everything it started by
# PID (also on failure, Ctrl-C, SIGTERM or SIGHUP), removes the directory and
# exits with COMMAND's status. Under an outer run (MC_TEST_SERVICES_ACTIVE set)
# it only execs COMMAND, unless MC_TEST_SOUND_SERVER asks for the other sound
# server: then it starts a whole set of its own (ctest's *_pipewire tests
# under an outer PulseAudio run).
#
# COMMAND's environment:
#   MC_TEST_SERVICES_ACTIVE=1
#   MC_TEST_RUNTIME_DIR   the private directory (= XDG_RUNTIME_DIR,
#                         PIPEWIRE_RUNTIME_DIR; PIPEWIRE_REMOTE unset)
#   MC_TEST_SOUND_SERVER  pulseaudio or pipewire: which one runs
#   HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, XDG_STATE_HOME
#                         private, empty, under $MC_TEST_RUNTIME_DIR/home
#   PULSE_SERVER=unix:$MC_TEST_RUNTIME_DIR/pulse/native, PULSE_RUNTIME_PATH,
#   PULSE_CLIENTCONFIG    (autospawn off); PULSE_SINK, PULSE_SOURCE and
#                         PULSE_LATENCY_MSEC unset
#   MC_TEST_SINK=mc_null  the sink; record mc_null.monitor
#   MC_TEST_PULSE_PID     the PID of the process that serves PULSE_SERVER
#                         (pulseaudio, or pipewire-pulse) at start; after a
#                         restart ask `$MC_TEST_PULSE_CTL pid` or read
#                         $MC_TEST_PULSE_PIDFILE
#   MC_TEST_PULSE_CTL     absolute path of scripts/pulse-server.sh or
#                         scripts/pipewire-server.sh: start|stop|restart|pid
#                         the same server on the same socket (e.g. kill -9
#                         the server mid-clip, then start)
#   DISPLAY, XAUTHORITY   the Xvfb display; WAYLAND_DISPLAY unset
#   MC_TEST_XVFB_PID, MC_TEST_WM_PID
#   DBUS_SESSION_BUS_ADDRESS  the private bus
#   QT_QPA_PLATFORM       unset: each test picks its platform
# PATH is left alone: a test that needs a fake opener prepends its own dir.
# Service logs are in $MC_TEST_RUNTIME_DIR/*.log; on failure the tail of the
# log of the service that failed is printed.
# Functions below run from traps and wait_for, which shellcheck cannot see.
# shellcheck disable=SC2317
set -uo pipefail
# shellcheck source=lib/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/processes.sh"
# shellcheck source=lib/sound-servers.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/sound-servers.sh"

if [ -n "${MC_TEST_SOUND_SERVER:-}" ]; then
  case "$MC_TEST_SOUND_SERVER" in
    pulseaudio | pipewire) ;;
    *)
      echo "test-services.sh: MC_TEST_SOUND_SERVER must be pulseaudio or pipewire, not '$MC_TEST_SOUND_SERVER'" >&2
      exit 1
      ;;
  esac
  missing=$(sound_server_missing "$MC_TEST_SOUND_SERVER" | paste -sd ' ')
  if [ -n "$missing" ]; then
    echo "test-services.sh: skipped: this run is on $(sound_server_title "$MC_TEST_SOUND_SERVER")," \
      "which is not installed here (no $missing)"
    exit 77
  fi
elif sound_server_installed pulseaudio; then
  MC_TEST_SOUND_SERVER=pulseaudio
elif [ -z "$(sound_server_missing pipewire)" ]; then
  MC_TEST_SOUND_SERVER=pipewire
else
  echo "test-services.sh: no sound server to test on: neither PulseAudio nor PipeWire's pulse" \
    "layer is installed (scripts/install-deps.sh test)" >&2
  exit 1
fi

if [ -n "${MC_TEST_SERVICES_ACTIVE:-}" ]; then
  # The outer run's server is the one asked for: use its services.
  outer_ctl=${MC_TEST_PULSE_CTL:-}
  case "$MC_TEST_SOUND_SERVER:${outer_ctl##*/}" in
    pulseaudio:pulse-server.sh | pipewire:pipewire-server.sh) exec "$@" ;;
  esac
  unset MC_TEST_SERVICES_ACTIVE # the other server: a whole set of its own
fi
if [ $# -lt 1 ]; then
  echo "usage: scripts/test-services.sh COMMAND [ARGS...]" >&2
  exit 2
fi

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rt=$(mktemp -d "${TMPDIR:-/tmp}/mc-test-services.XXXXXX") || {
  echo "test-services.sh: cannot create a temporary directory in ${TMPDIR:-/tmp}" >&2
  exit 1
}
chmod 700 "$rt"

dbus_pid="" xvfb_pid="" wm_pid="" cleaned=""

cleanup() {
  [ -z "$cleaned" ] || return 0
  cleaned=1
  end_process "$wm_pid"
  end_process "$xvfb_pid"
  [ -z "${MC_TEST_PULSE_CTL:-}" ] || MC_TEST_RUNTIME_DIR=$rt "$MC_TEST_PULSE_CTL" stop
  end_process "$dbus_pid"
  rm -rf "$rt"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() {
  echo "test-services.sh: $1" >&2
  [ -z "${2:-}" ] || [ ! -f "$2" ] || tail -n 20 "$2" >&2
  exit 1
}

# Waits up to 10 s for "$@" to succeed while process $pid lives.
wait_for() {
  local pid=$1 what=$2 log=$3 i
  shift 3
  for ((i = 0; ; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || fail "$what (PID $pid) exited during start; log: $log" "$log"
    ((i < 1000)) || fail "$what (PID $pid) not ready within 10 s; log: $log" "$log"
    sleep 0.01
  done
}

mkdir -p "$rt/home" "$rt/home/.config" "$rt/home/.cache" "$rt/home/.local/share" "$rt/home/.local/state"
export MC_TEST_RUNTIME_DIR=$rt XDG_RUNTIME_DIR=$rt HOME=$rt/home
export XDG_CONFIG_HOME=$rt/home/.config XDG_CACHE_HOME=$rt/home/.cache
export XDG_DATA_HOME=$rt/home/.local/share XDG_STATE_HOME=$rt/home/.local/state
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY XAUTHORITY MC_TEST_PULSE_CTL
unset "${!MUMBLECRATES_@}"  # the test switches and the drive root: each test sets its own

# Xvfb first: it takes longest, and the other services start meanwhile.
# -displayfd picks a free display number and writes it once it listens.
# -noreset: without it the server resets whenever its last client leaves;
# the readiness probe below (xprop) could connect and leave before openbox
# connected, and openbox then failed to open the display in one run of five.
# Tests whose clients come and go need the server's state kept, too.
touch "$rt/Xauthority" "$rt/xvfb.auth"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie in its file, whatever the display name.
xauth -q -f "$rt/xvfb.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || fail "xauth could not write $rt/xvfb.auth"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -auth "$rt/xvfb.auth" \
  3>"$rt/xvfb.display" </dev/null >"$rt/xvfb.log" 2>&1 &
xvfb_pid=$!
export MC_TEST_XVFB_PID=$xvfb_pid

dbus-daemon --session --nofork --nopidfile --address="unix:path=$rt/dbus-session" \
  </dev/null >"$rt/dbus.log" 2>&1 &
dbus_pid=$!
export DBUS_SESSION_BUS_ADDRESS=unix:path=$rt/dbus-session

export PULSE_SERVER=unix:$rt/pulse/native PULSE_RUNTIME_PATH=$rt/pulse
export PULSE_CLIENTCONFIG=$rt/pulse/client.conf MC_TEST_SINK=mc_null
export PIPEWIRE_RUNTIME_DIR=$rt
unset PULSE_SINK PULSE_SOURCE PULSE_LATENCY_MSEC PULSE_COOKIE PIPEWIRE_REMOTE
export MC_TEST_SOUND_SERVER
case "$MC_TEST_SOUND_SERVER" in
  pulseaudio)
    export MC_TEST_PULSE_CTL=$here/pulse-server.sh MC_TEST_PULSE_PIDFILE=$rt/pulse-server.pid
    server_log=$rt/pulse-server.log
    ;;
  pipewire)
    export MC_TEST_PULSE_CTL=$here/pipewire-server.sh MC_TEST_PULSE_PIDFILE=$rt/pipewire-pulse.pid
    server_log=$rt/pipewire-pulse.log
    # WirePlumber needs the session bus from its start.
    wait_for "$dbus_pid" "dbus-daemon" "$rt/dbus.log" test -S "$rt/dbus-session"
    ;;
  *) fail "MC_TEST_SOUND_SERVER must be pulseaudio or pipewire, not '$MC_TEST_SOUND_SERVER'" ;;
esac
MC_TEST_PULSE_PID=$("$MC_TEST_PULSE_CTL" start) || fail "the $MC_TEST_SOUND_SERVER sound server did not start" "$server_log"
export MC_TEST_PULSE_PID

wait_for "$dbus_pid" "dbus-daemon" "$rt/dbus.log" test -S "$rt/dbus-session"

display_ready() { grep -qE '^[0-9]+$' "$rt/xvfb.display"; }
wait_for "$xvfb_pid" "Xvfb" "$rt/xvfb.log" display_ready
DISPLAY=:$(head -n 1 "$rt/xvfb.display")
export DISPLAY XAUTHORITY=$rt/Xauthority
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie" || fail "xauth could not write $XAUTHORITY"

openbox --sm-disable </dev/null >"$rt/openbox.log" 2>&1 &
wm_pid=$!
export MC_TEST_WM_PID=$wm_pid
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "$wm_pid" "openbox" "$rt/openbox.log" wm_ready

export MC_TEST_SERVICES_ACTIVE=1
"$@"
exit $?
