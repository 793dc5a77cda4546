#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# When a clip's end is heard, and what a 60 s clip costs, against paplay on
# the same file and the same sink, side by side: the farewell clip's end
# decides when the player quits. Four sinks:
# - PulseAudio, unpinned: a private server with a plain null sink (rewinds
#   on, no latency anchor), so the streams' buffer sizes set the sink's
#   latency, as on a desktop with nothing else playing;
# - PipeWire, unpinned: the private server of scripts/test-services.sh with
#   its quantum free (32 to 2048 frames, the desktop default);
# - PulseAudio and PipeWire, pinned: the test rig's sinks as they are, held
#   at 10 ms (by a recorder on PulseAudio, by the graph's quantum on
#   PipeWire), where paplay is asked for sound every 20 ms.
#
# usage: bench/end-of-clip.sh [--quick]
# Prints two tables: the end of a 3 s clip and of a 60 s clip (medians of 5
# and 3 runs; 3 and 1 with --quick), and the 60 s clip's CPU time and
# wake-ups. Each run plays ours and paplay one after the other, in turns.
# Ours is measured two ways: the sound calls alone (the engine's CPU clock
# from the call to its return, connection included, as bench/run-all.sh
# measures the player) and the whole process from exec to exit, as paplay.
# Every figure comes from the scheduler's own count (wait4, the process CPU
# clock), not from clock ticks.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

median() { sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "-"}'; }
med() { printf '%s\n' "$@" | median; }

# Inside a sound server's environment: one line of results for the label,
# fields separated by '|'.
measure() {
  local label=$1 tool=$2 clips=$3 runs=$4 longRuns=$5 i out
  local ours3=() theirs3=() oursEnd=() theirsEnd=() oursCalls=() oursWhole=() theirsCpu=()
  local oursWake=() theirsWake=()
  for ((i = 0; i < runs; i++)); do
    ours3+=("$("$tool" "$clips/3s.wav" 1 2>/dev/null)")
    sleep 0.3
    theirs3+=("$("$tool" --cost paplay "$clips/3s.wav" 2>&1 | awk '/^cost/ {print $3}')")
    sleep 0.3
  done
  for ((i = 0; i < longRuns; i++)); do
    for who in ours paplay; do
      if [ "$who" = ours ]; then
        out=$("$tool" --cost "$tool" "$clips/60s.wav" 1 2>&1)
        oursEnd+=("$(echo "$out" | head -n 1)")
        oursCalls+=("$(echo "$out" | awk '/^calls_cpu_ms/ {print $2}')")
        oursWhole+=("$(echo "$out" | awk '/^cost/ {print $5}')")
        oursWake+=("$(echo "$out" | awk '/^cost/ {print $7}')")
      else
        out=$("$tool" --cost paplay "$clips/60s.wav" 2>&1)
        theirsEnd+=("$(echo "$out" | awk '/^cost/ {print $3}')")
        theirsCpu+=("$(echo "$out" | awk '/^cost/ {print $5}')")
        theirsWake+=("$(echo "$out" | awk '/^cost/ {print $7}')")
      fi
      echo "  $label, 60 s clip, run $((i + 1)): $(echo "$out" | grep -E '^(cost|threads)' | tr '\n' ' ')" >&2
      sleep 0.3
    done
  done
  echo "$label|$(med "${ours3[@]}")|$(med "${theirs3[@]}")|$(med "${oursEnd[@]}")|$(med "${theirsEnd[@]}")|$(med "${oursCalls[@]}")|$(med "${oursWhole[@]}")|$(med "${theirsCpu[@]}")|$(med "${oursWake[@]}")|$(med "${theirsWake[@]}")"
}

if [ "${1:-}" = --measure ]; then
  shift
  # The engine finds a clip named by a full path under the drive root, as
  # the player does: here the file system's root, where sox put the clips.
  # (Set here, since the test services start each run without it.)
  export MUMBLECRATES_DRIVE_ROOT=/
  setup=$1
  shift
  case $setup in
    pipewire-unpinned)
      # The desktop's range instead of the rig's pinned 10 ms.
      pw-metadata -n settings 0 clock.min-quantum 32 >/dev/null
      pw-metadata -n settings 0 clock.max-quantum 2048 >/dev/null
      measure "PipeWire $(pipewire --version | awk '/libpipewire/ {print $NF; exit}'), unpinned" "$@"
      ;;
    pipewire-pinned)
      measure "PipeWire $(pipewire --version | awk '/libpipewire/ {print $NF; exit}'), pinned at 10 ms" "$@"
      ;;
    pulseaudio-pinned)
      measure "PulseAudio $(pulseaudio --version | awk '{print $2}'), pinned at 10 ms" "$@"
      ;;
    pulseaudio-unpinned)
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
      measure "PulseAudio $(pulseaudio --version | awk '{print $2}'), unpinned" "$@"
      ;;
  esac
  exit 0
fi

runs=5 longRuns=3
[ "${1:-}" = --quick ] && runs=3 longRuns=1
"$here/install-bench-deps.sh"
(cd "$here" && cmake --preset bench && cmake --build --preset end-of-clip) >/dev/null
tool=$root/build-bench/bench/end-of-clip
clips=$(mktemp -d "${TMPDIR:-/tmp}/mc-bench-clips.XXXXXX")
trap 'rm -rf "$clips"' EXIT
sox -n -r 44100 -c 2 -b 16 "$clips/3s.wav" synth 3 sine 440 vol 0.3
sox -n -r 44100 -c 2 -b 16 "$clips/60s.wav" synth 60 sine 440 vol 0.3

busy() { head -n 1 /proc/stat | awk '{print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8}'; }
read -r busyBefore allBefore < <(busy)
loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)
rows=$clips/rows
args=("$tool" "$clips" "$runs" "$longRuns")
{
  "$0" --measure pulseaudio-unpinned "${args[@]}"
  MC_TEST_SOUND_SERVER=pipewire "$root/scripts/test-services.sh" "$0" --measure pipewire-unpinned "${args[@]}"
  "$root/scripts/test-services.sh" "$0" --measure pulseaudio-pinned "${args[@]}"
  MC_TEST_SOUND_SERVER=pipewire "$root/scripts/test-services.sh" "$0" --measure pipewire-pinned "${args[@]}"
} >"$rows"
read -r busyAfter allAfter < <(busy)

echo
echo "At commit $(git -C "$root" rev-parse --short HEAD), $(nproc) cores; load average before" \
  "$loadBefore, after $(cut -d' ' -f1-3 /proc/loadavg); all cores" \
  "$(awk -v b=$((busyAfter - busyBefore)) -v a=$((allAfter - allBefore)) 'BEGIN {printf "%.0f%%", 100 * b / a}')" \
  "busy over the $(($(date +%s) - started)) s run (the measurements included)."
echo
echo "| sink | ours: 3 s clip's end, ms | paplay, ms | ours: 60 s clip's end, ms | paplay, ms |"
echo "|---|---|---|---|---|"
awk -F'|' '{printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5}' "$rows"
echo
echo "| sink | ours: CPU for 60 s, the play, ms | ours: whole process, ms | paplay: whole process, ms | ratio (the play) | ratio (whole) | wake-ups: ours | paplay |"
echo "|---|---|---|---|---|---|---|---|"
awk -F'|' '{printf "| %s | %s | %s | %s | %.2f | %.2f | %s | %s |\n", $1, $6, $7, $8, $6 / $8, $7 / $8, $9, $10}' "$rows"
