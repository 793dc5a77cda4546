#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The PipeWire counterpart of scripts/pulse-server.sh: starts and stops the
# private PipeWire stack that scripts/test-services.sh runs when
# MC_TEST_SOUND_SERVER=pipewire, on the same sockets every time.
#
# usage: scripts/pipewire-server.sh start|stop|restart|pid
#   start    start whatever part of the stack does not run (pipewire, then
#            wireplumber, then pipewire-pulse); wait (10 s at most) until the
#            pulse protocol answers with mc_null as its default sink; print
#            the PID of pipewire-pulse on stdout
#   stop     stop pipewire-pulse, wireplumber and pipewire (SIGTERM, then
#            SIGKILL after 5 s)
#   restart  stop, then start
#   pid      print the running pipewire-pulse's PID (exit 1 when none runs)
#
# "The server" for the tests is pipewire-pulse, the process that serves the
# pulse socket $MC_TEST_RUNTIME_DIR/pulse/native: killing it (kill -9 on the
# PID from `pid`) drops every client as a crashed PulseAudio would, and
# `start` brings it back on the same socket while pipewire and wireplumber
# run on. SIGSTOP of it freezes the pulse side only; the graph goes on.
#
# Nothing of the machine's or the user's setup is used: the three programs
# read only the config written here under $MC_TEST_RUNTIME_DIR/pw
# (PIPEWIRE_CONFIG_DIR, WIREPLUMBER_CONFIG_DIR), which loads no hardware,
# Bluetooth, camera, realtime, portal or X11 module; their sockets are under
# the runtime dir; the session bus is the private one of test-services.sh
# and the system bus is pointed at a path that does not exist.
#
# The graph: one null sink, mc_null, 48 kHz stereo, the default sink, that
# drives the graph itself. The quantum is pinned at 480 frames (10 ms), so a
# stream starts, and the monitor delivers, as soon whoever else plays or
# records: the part the latency anchor plays beside PulseAudio's null sink.
# PipeWire rounds a quantum down to a power of two unless told not to
# (clock.power-of-two-quantum): 480 ran as 256 frames (5.3 ms) before.
#
# Unlike PulseAudio's null sink, the graph does not make up for lost time: a
# node that wakes up a cycle or more too late (the machine busy) skips those
# cycles, and what it would have played or recorded then comes out as
# silence, or late, or not at all, always whole cycles. The parts say so in
# their logs: a node "missed N wakeups" (info level), a cycle was "not
# finished" or a node "too slow" (pw.node at debug level), a recorder left
# data "pending" (the pulse layer at debug level). The pulse layer also says
# when a stream starts ("STARTED") and when one it plays runs out of data
# ("underrun", then "STARTED" again if data comes). The sound tests'
# recorder reads all of it to tell the server's own skipped cycles from a
# player's dropout (tests/support/SinkRecorder.h). Logs go to
# $MC_TEST_RUNTIME_DIR/pipewire.log, wireplumber.log and pipewire-pulse.log.
set -uo pipefail
# shellcheck source=lib/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/processes.sh"
# shellcheck source=lib/test-runtime.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/test-runtime.sh"

conf=$rt/pw
socket=$rt/pulse/native
sink=mc_null

export XDG_RUNTIME_DIR=$rt PIPEWIRE_RUNTIME_DIR=$rt PULSE_RUNTIME_PATH=$rt/pulse HOME=$rt/home
export PIPEWIRE_CONFIG_DIR=$conf WIREPLUMBER_CONFIG_DIR=$conf/wireplumber
export PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$rt/pulse/client.conf
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$rt/no-system-bus
unset PIPEWIRE_REMOTE PIPEWIRE_DEBUG PIPEWIRE_LOG PULSE_SINK PULSE_SOURCE PULSE_LATENCY_MSEC
unset WIREPLUMBER_DATA_DIR WIREPLUMBER_MODULE_DIR DISPLAY WAYLAND_DISPLAY
mkdir -p "$rt/pulse" "$rt/home" "$conf/wireplumber/main.lua.d" "$conf/wireplumber/policy.lua.d"
chmod 700 "$rt/pulse"
[ -f "$PULSE_CLIENTCONFIG" ] || printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"

# Writes the private configuration once per runtime dir.
write_config() {
  [ -f "$conf/pipewire.conf" ] && return 0
  cat >"$conf/pipewire.conf" <<EOF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.quantum = 480
    default.clock.min-quantum = 480
    default.clock.max-quantum = 480
    clock.power-of-two-quantum = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = $sink
            node.description = $sink
            media.class = Audio/Sink
            audio.rate = 48000
            audio.channels = 2
            audio.position = [ FL FR ]
            node.driver = true
            priority.driver = 30000
            priority.session = 30000
            object.linger = true
            monitor.channel-volumes = true
        }
    }
]
EOF
  # The plugins every process of the stack loads, and what a client of the
  # graph loads besides (the tools, and WirePlumber).
  local spa_libs client_modules
  spa_libs=$(
    cat <<'EOF'
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
EOF
  )
  client_modules=$(
    cat <<EOF
$spa_libs
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
EOF
  )
  printf '%s\n' "$client_modules" >"$conf/client.conf"
  cat >"$conf/pipewire-pulse.conf" <<EOF
$spa_libs
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
# PulseAudio scales its down-mixes so that no channel gets louder; PipeWire
# 0.3.65 does only when told (6 channels into stereo came out at 2.3 times
# the level). The tests hold both to the same levels.
stream.properties = {
    channelmix.normalize = true
}
pulse.properties = {
    server.address = [ "unix:$socket" ]
}
EOF
  # WirePlumber: its stock policy and access scripts, none of its device
  # monitors, no suspending of idle nodes (PulseAudio's test server has none).
  cat >"$conf/wireplumber/wireplumber.conf" <<EOF
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
}
$client_modules
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
EOF
  local stock=/usr/share/wireplumber
  cp "$stock/main.lua.d/00-functions.lua" "$stock/main.lua.d/20-default-access.lua" \
    "$stock/main.lua.d/40-device-defaults.lua" "$stock/main.lua.d/40-stream-defaults.lua" \
    "$stock/main.lua.d/50-default-access-config.lua" "$conf/wireplumber/main.lua.d/" ||
    die "cannot copy WirePlumber's stock scripts from $stock (is wireplumber installed?)"
  cp "$stock/policy.lua.d/"*.lua "$conf/wireplumber/policy.lua.d/" ||
    die "cannot copy WirePlumber's stock policy from $stock"
  cat >"$conf/wireplumber/main.lua.d/90-enable-all.lua" <<EOF
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
EOF
  sed -i '/suspend-node.lua/d' "$conf/wireplumber/policy.lua.d/90-enable-all.lua"
}

# Prints the PID of part $1 (pipewire, wireplumber, pipewire-pulse) if ours
# runs: its command line names our config dir.
live_pid() { pid_in_file "$rt/$1.pid" "$conf/"; }

# Ends one part of the stack (scripts/lib/processes.sh); not necessarily our
# child, so it is polled.
end_part() {
  local part=$1 pid
  if pid=$(live_pid "$part"); then end_process "$pid" "$part" pid_is_ours "$conf/"; fi
  rm -f "$rt/$part.pid"
}

do_stop() {
  end_part pipewire-pulse
  end_part wireplumber
  end_part pipewire
}

# Starts part $1 with the config file $2 unless it runs.
start_part() {
  local part=$1 config=$2 pid log_levels=
  live_pid "$part" >/dev/null && return 0
  # What the recorder reads (above); WirePlumber keeps its own level.
  case "$part" in
    pipewire) log_levels=3,pw.node:4 ;;
    pipewire-pulse) log_levels=3,mod.protocol-pulse:4 ;;
  esac
  PIPEWIRE_DEBUG=$log_levels "$part" -c "$config" </dev/null >>"$rt/$part.log" 2>&1 &
  pid=$!
  echo "$pid" >"$rt/$part.pid"
}

# True while part $1, just started by this script, is still the fork that
# will exec it: its command line does not name our config dir yet.
part_starting() {
  local pid
  pid=$(cat "$rt/$1.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = "$$" ] &&
    [[ $(ps -o stat= -p "$pid" 2>/dev/null) != Z* ]]
}

# Waits up to 10 s for "$@" while part $1 lives; fails with its log's tail.
wait_part() {
  local part=$1 what=$2 i pid
  shift 2
  for ((i = 0; ; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    if ! pid=$(live_pid "$part"); then
      if part_starting "$part"; then
        pid=$(cat "$rt/$part.pid")
      else
        tail -n 20 "$rt/$part.log" >&2
        die "$part exited during start; log above, full log in $rt/$part.log"
      fi
    fi
    ((i < 1000)) || {
      tail -n 20 "$rt/$part.log" >&2
      die "$part (PID $pid) $what within 10 s; log above, full log in $rt/$part.log"
    }
    sleep 0.01
  done
}

default_sink_is_ours() { [ "$(pactl get-default-sink 2>/dev/null)" = "$sink" ]; }

do_start() {
  local pid program
  for program in pipewire wireplumber pipewire-pulse pactl; do
    command -v "$program" >/dev/null || die "$program is not installed (scripts/install-deps.sh)"
  done
  write_config
  # wireplumber and pipewire-pulse are clients of pipewire: they end with it.
  if ! live_pid pipewire >/dev/null; then
    end_part pipewire-pulse
    end_part wireplumber
  fi
  start_part pipewire "$conf/pipewire.conf"
  wait_part pipewire "made no socket $rt/pipewire-0" test -S "$rt/pipewire-0"
  start_part wireplumber "$conf/wireplumber/wireplumber.conf"
  start_part pipewire-pulse "$conf/pipewire-pulse.conf"
  wait_part pipewire-pulse "did not answer on $socket" pactl info
  # WirePlumber picks the default sink once it has seen mc_null.
  wait_part wireplumber "did not make $sink the default sink" default_sink_is_ours
  pid=$(live_pid pipewire-pulse) || die "pipewire-pulse exited during start; log in $rt/pipewire-pulse.log"
  echo "$pid"
}

# The running server's PID, or a failure if none of ours runs.
do_pid() { live_pid pipewire-pulse; }

run_server_command "$@"
