#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# When a clip's end is heard on a sink that nobody holds at low latency (a
# desktop with nothing else playing), against paplay on the same file: the
# farewell clip's end decides when the player quits. Also the CPU a 60 s clip
# costs each. The test rig's servers keep their sinks at 10 ms; here nothing
# does:
# - PulseAudio: a private server with a plain null sink (rewinds on, no
#   latency anchor), so the streams' buffer sizes set the sink's latency;
# - PipeWire: the private server of scripts/test-services.sh with its
#   quantum unpinned (32 to 2048 frames, the desktop default).
#
# usage: bench/end-of-clip.sh [--quick]
# Prints one row a server: medians of 5 runs (3 with --quick) of a 3 s clip.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Inside a sound server's environment: one table row.
measure() {
  local label=$1 tool=$2 clips=$3 runs=$4 ours theirs ourCpu theirCpu
  ours=$("$tool" "$clips/3s.wav" "$runs" 2>/dev/null | median)
  theirs=$(for ((i = 0; i < runs; i++)); do
    s=$(date +%s%N)
    paplay "$clips/3s.wav"
    e=$(date +%s%N)
    echo $(((e - s) / 1000000))
    sleep 0.3
  done | median)
  ourCpu=$("$tool" "$clips/60s.wav" 1 2>&1 >/dev/null | awk '/cpu_ms/ {print $2}')
  theirCpu=$({ /usr/bin/time -f "%U %S" paplay "$clips/60s.wav"; } 2>&1 | tail -n 1 |
    awk '{printf "%.0f", ($1 + $2) * 1000}')
  awk -v l="$label" -v o="$ours" -v t="$theirs" -v oc="$ourCpu" -v tc="$theirCpu" \
    'BEGIN {printf "| %s | %s | %s | %+.0f | %s | %s |\n", l, o, t, o - t, oc, tc}'
}

if [ "${1:-}" = --measure ]; then
  shift
  case $1 in
    pipewire)
      # The desktop's range instead of the rig's pinned 10 ms.
      pw-metadata -n settings 0 clock.min-quantum 32 >/dev/null
      pw-metadata -n settings 0 clock.max-quantum 2048 >/dev/null
      measure "PipeWire $(pipewire --version | awk '/libpipewire/ {print $NF; exit}'), unpinned" "$2" "$3" "$4"
      ;;
    pulseaudio)
      rt=$(mktemp -d "${TMPDIR:-/tmp}/mc-bench-pa.XXXXXX")
      env -u DISPLAY HOME="$rt" XDG_RUNTIME_DIR="$rt" DBUS_SESSION_BUS_ADDRESS=disabled: \
        pulseaudio -n --daemonize=no --system=no --use-pid-file=no --exit-idle-time=-1 \
        --realtime=no -L "module-null-sink sink_name=plain" \
        -L "module-native-protocol-unix socket=$rt/native auth-anonymous=1" \
        </dev/null >"$rt/log" 2>&1 &
      pa=$!
      trap 'kill "$pa" 2>/dev/null; wait "$pa" 2>/dev/null; rm -rf "$rt"' EXIT
      export PULSE_SERVER=unix:$rt/native
      for ((i = 0; i < 200; i++)); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
      pactl set-default-sink plain
      measure "PulseAudio $(pulseaudio --version | awk '{print $2}'), unpinned" "$2" "$3" "$4"
      ;;
  esac
  exit 0
fi

runs=5
[ "${1:-}" = --quick ] && runs=3
"$here/install-bench-deps.sh"
(cd "$here" && cmake --preset bench && cmake --build --preset end-of-clip) >/dev/null
tool=$root/build-bench/bench/end-of-clip
clips=$(mktemp -d "${TMPDIR:-/tmp}/mc-bench-clips.XXXXXX")
trap 'rm -rf "$clips"' EXIT
sox -n -r 44100 -c 2 -b 16 "$clips/3s.wav" synth 3 sine 440 vol 0.3
sox -n -r 44100 -c 2 -b 16 "$clips/60s.wav" synth 60 sine 440 vol 0.3

echo "| server | ours: 3 s clip's end, ms | paplay, ms | difference, ms | ours: CPU for 60 s, ms | paplay: CPU for 60 s, ms |"
echo "|---|---|---|---|---|---|"
"$0" --measure pulseaudio "$tool" "$clips" "$runs"
MC_TEST_SOUND_SERVER=pipewire "$root/scripts/test-services.sh" "$0" --measure pipewire "$tool" "$clips" "$runs"
