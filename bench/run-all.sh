#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Measures the player against the command-line players (paplay, aplay -D
# pulse, sox's play) and a bare Qt window, on a private null sink and Xvfb
# (scripts/test-services.sh), and writes the results and their table.
#
# usage: bench/run-all.sh [--quick] [--out DIR] [--publish]
#   --quick    fewer runs and shorter clips (under 5 minutes in all, build
#              included); the full run takes about 25 minutes
#   --out DIR  where the results go (default build-bench/results)
#   --publish  also put the table and the plot into docs/performance.md and
#              docs/performance-latency.png
#
# Writes into DIR: one CSV per measurement (latency.csv, whole-1s.csv,
# whole-long.csv, startup.csv, hyperfine-startup.json, memory-idle.csv,
# memory-pss.csv, window.csv, callgrind.csv), machine.txt (load before and after),
# results.json and results.csv (one row a target), table.md and
# latency.png (click-to-sound distribution, ours against the peers).
# Builds into build-bench/ (the player without its tests, and bench/'s own
# programs) through the bench presets, two jobs. Needs the packages of
# bench/install-bench-deps.sh.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
mode=full out=$root/build-bench/results publish=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) mode=quick ;;
    --out)
      out=$2
      shift
      ;;
    --publish) publish=1 ;;
    *)
      echo "usage: bench/run-all.sh [--quick] [--out DIR] [--publish]" >&2
      exit 2
      ;;
  esac
  shift
done

"$here/install-bench-deps.sh"

echo "bench: building into build-bench/" >&2
(cd "$root" && cmake --preset bench && cmake --build --preset bench) >/dev/null
(cd "$here" && cmake --preset bench && cmake --build --preset bench) >/dev/null
player=$root/build-bench/main/app/mumblecrates
bare=$root/build-bench/bench/bare-window
tool=$root/build-bench/bench/mc-bench

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.csv "$out"/*.json "$out"/*.md "$out"/*.png "$out"/*.dat "$out"/*.txt
clips=$(mktemp -d "${TMPDIR:-/tmp}/mc-bench-clips.XXXXXX")
trap 'rm -rf "$clips"' EXIT

if [ "$mode" = quick ]; then long_s=5 win_s=10; else long_s=60 win_s=60; fi

# The clips: sine tones, 48 kHz stereo 16-bit like the sink, so no player
# resamples; half scale, so the recorder's -30 dBFS threshold finds every
# sample of them.
tone() { sox -n -r 48000 -c 2 -b 16 -t wav "$1" synth "$2" sine "$3" vol 0.5; }
echo "bench: making the clips in $clips" >&2
mkdir -p "$clips"/{latency,one,long,twenty,many,big,drive/mumblecrates}
tone "$clips/latency/beep.wav" 0.25 1000
tone "$clips/one/tone.wav" 1 440
tone "$clips/long/tone.wav" "$long_s" 440
# Autoplay's opening clip outlasts the measured minute.
tone "$clips/drive/mumblecrates/zorp.WAV" $((win_s + 6)) 440
for i in $(seq -w 1 20); do ln "$clips/latency/beep.wav" "$clips/twenty/clip$i.wav"; done
# 32767 entries, the most the list holds; the listing reads names only.
(cd "$clips/many" && seq -f 'clip%05g.wav' 1 32767 | xargs touch)
# 1 GiB: 30 s of tone made by sox, then silence as a sparse tail, with the
# header's sizes set to the whole file.
tone "$clips/big/big.wav" 30 440
python3 "$here/grow-wav.py" "$clips/big/big.wav" $((1 << 30))

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain -- app media commands CMakeLists.txt 2>/dev/null)" ]; then
  commit="$commit with uncommitted changes to the program"
fi
{
  echo "mode: $mode"
  echo "commit: $commit"
  echo "cores: $(nproc)"
  echo "before: $(cat /proc/loadavg)"
  head -n 1 /proc/stat | sed 's/^/stat-before: /'
} >"$out/machine.txt"
start=$(date +%s)

"$root/scripts/test-services.sh" "$here/measure.sh" "$player" "$bare" "$tool" "$clips" "$out" "$mode"

{
  echo "after: $(cat /proc/loadavg)"
  head -n 1 /proc/stat | sed 's/^/stat-after: /'
  echo "seconds: $(($(date +%s) - start))"
} >>"$out/machine.txt"

python3 "$here/summarize.py" "$out"
gnuplot -e "datafile='$out/latency-cdf.dat'; outfile='$out/latency.png'; xmax=$(cat "$out/latency-xmax.txt")" \
  "$here/latency-plot.gp"
echo >&2
cat "$out/table.md" >&2
echo "bench: results in $out" >&2

if [ -n "$publish" ]; then
  python3 "$here/summarize.py" --publish "$out" "$root/docs/performance.md"
  cp "$out/latency.png" "$root/docs/performance-latency.png"
  echo "bench: updated docs/performance.md and docs/performance-latency.png" >&2
fi
