#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Starts and stops the private test sound server that scripts/test-services.sh
# runs, on the same socket every time, so that a test can kill the server in
# the middle of a clip and bring it back.
#
# usage: scripts/pulse-server.sh start|stop|restart|pid
#   start    start the server unless it runs; wait (10 s at most) until it
#            answers; print its PID on stdout
#   stop     stop the server (SIGTERM, then SIGKILL after 5 s) and its anchor
#   restart  stop, then start
#   pid      print the running server's PID (exit 1 when none runs)
#
# Needs MC_TEST_RUNTIME_DIR (exported by test-services.sh); everything else is
# derived from it. A test may also kill the server itself (kill -9 on the PID
# from `pid` or from the file $MC_TEST_PULSE_PIDFILE) and then call `start`:
# the stale socket is removed by the new server.
#
# The server: one null sink, mc_null, 48 kHz stereo, the default sink, with
# norewinds=1; the native protocol on $MC_TEST_RUNTIME_DIR/pulse/native,
# anonymous (no cookie). Beside it runs an "anchor": a 10 ms recorder of
# mc_null.monitor that discards what it gets. Why both:
# - With rewinds, a stream that starts makes the sink re-render what it had
#   rendered ahead; the monitor never sees the re-rendered part, so 1-10 ms
#   at the start of every sound went missing from recordings. norewinds=1
#   makes a stream start up to one sink latency later instead, and records
#   it whole; a stop or a volume change also lands up to one latency late.
# - A null sink renders as far ahead as its clients allow: 2 s with rewinds
#   once a low-latency client has left, 50 ms with norewinds=1. A recorder
#   that connects gets nothing until the clock catches up, and a new stream
#   starts that late. The anchor keeps the sink at 10 ms all the time,
#   whoever plays or records.
# The anchor is a source output on the monitor, not a sink input: listing the
# sink inputs shows only the streams that play.
#
# Runs as root too: pulseaudio then warns "not intended to be run as root" and
# carries on; --system is not used. DISPLAY is dropped and D-Bus disabled for
# the server so it neither publishes itself on X11 nor starts a bus.
set -uo pipefail
# shellcheck source=lib/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/processes.sh"
# shellcheck source=lib/test-runtime.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/test-runtime.sh"

socket=$rt/pulse/native
pidfile=$rt/pulse-server.pid
anchor_pidfile=$rt/pulse-anchor.pid
log=$rt/pulse-server.log
sink=mc_null

export XDG_RUNTIME_DIR=$rt PULSE_RUNTIME_PATH=$rt/pulse HOME=$rt/home
export PULSE_SERVER=unix:$socket PULSE_CLIENTCONFIG=$rt/pulse/client.conf
unset PULSE_SINK PULSE_SOURCE PULSE_LATENCY_MSEC
mkdir -p "$rt/pulse" "$rt/home"
chmod 700 "$rt/pulse"
# No autospawn: a client must not start a server of its own when ours is down.
[ -f "$PULSE_CLIENTCONFIG" ] || printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"

# Prints the PID stored in file $1 if that process's command line names $2
# (our socket or runtime dir).
live_pid() { pid_in_file "$1" "$2"; }

sink_latency_usec() {
  pactl list sinks 2>/dev/null | awk -v s="$sink" '
    $1 == "Name:" { mine = ($2 == s) }
    mine && $1 == "Latency:" { print $2; exit }'
}

do_stop() {
  local pid
  if pid=$(live_pid "$anchor_pidfile" "$rt"); then end_process "$pid" "latency anchor" pid_is_ours "$rt"; fi
  if pid=$(live_pid "$pidfile" "$socket"); then end_process "$pid" pulseaudio pid_is_ours "$socket"; fi
  rm -f "$pidfile" "$anchor_pidfile"
}

do_start() {
  local pid i lat
  if pid=$(live_pid "$pidfile" "$socket") && pactl info >/dev/null 2>&1; then
    echo "$pid"
    return 0
  fi
  # A server that runs but does not answer is replaced.
  do_stop

  env -u DISPLAY DBUS_SESSION_BUS_ADDRESS=disabled: \
    pulseaudio -n --daemonize=no --system=no --use-pid-file=no \
    --exit-idle-time=-1 --disallow-exit --realtime=no --high-priority=no \
    --log-target=stderr \
    -L "module-null-sink sink_name=$sink rate=48000 channels=2 norewinds=1 sink_properties=device.description=$sink" \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
    </dev/null >>"$log" 2>&1 &
  pid=$!
  echo "$pid" >"$pidfile"

  for ((i = 0; ; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      tail -n 20 "$log" >&2
      die "pulseaudio (PID $pid) exited during start; log above, full log in $log"
    fi
    pactl info >/dev/null 2>&1 && break
    ((i < 1000)) || die "pulseaudio (PID $pid) did not answer on $socket within 10 s; log in $log"
    sleep 0.01
  done
  pactl set-default-sink "$sink" || die "could not make $sink the default sink"

  # The stream name carries the runtime dir so live_pid can recognise it.
  parec --latency-msec=10 -d "$sink.monitor" --format=s16le --rate=48000 --channels=2 --raw \
    --client-name=mc-test-anchor --stream-name="mc-test-anchor $rt" \
    </dev/null >/dev/null 2>>"$log" &
  echo "$!" >"$anchor_pidfile"
  # Until the sink has caught up with its clock a new stream would start late.
  for ((i = 0; ; i++)); do
    lat=$(sink_latency_usec)
    [[ $lat =~ ^[0-9]+$ ]] && ((lat < 20000)) && break
    ((i < 300)) || die "sink $sink stayed at ${lat:-?} us latency for 3 s after the anchor connected; log in $log"
    sleep 0.01
  done
  echo "$pid"
}

# The running server's PID, or a failure if none of ours runs.
do_pid() { live_pid "$pidfile" "$socket"; }

run_server_command "$@"
