#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Takes every measurement of bench/run-all.sh, in the services that
# scripts/test-services.sh runs around it (null sink mc_null, Xvfb, openbox).
# run-all.sh builds the programs, makes the clips and calls this; it is not
# meant to be called by hand.
#
# usage: measure.sh PLAYER BARE_WINDOW MC_BENCH CLIPS OUT quick|full
#   CLIPS holds the folders made by run-all.sh (see make_clips there); OUT
#   receives one CSV per measurement.
set -euo pipefail

player=$1 bare=$2 tool=$3 clips=$4 out=$5 mode=$6
[ -n "${MC_TEST_SERVICES_ACTIVE:-}" ] || {
  echo "measure.sh: run under scripts/test-services.sh" >&2
  exit 2
}

if [ "$mode" = quick ]; then
  lat_runs=9 whole_runs=3 long_s=5 long_runs=1 start_runs=7 hf_runs=5
  win_s=10 win_runs=1 mem_runs=3 cg_runs=1 big_s=5
else
  lat_runs=21 whole_runs=15 long_s=60 long_runs=3 start_runs=21 hf_runs=15
  win_s=60 win_runs=3 mem_runs=9 cg_runs=3 big_s=20
fi
peers=ours,paplay,aplay,play

step() { printf '\nbench: %s (%s)\n' "$1" "$(date +%T)" >&2; }

step "click to sound, $lat_runs runs of each player"
"$tool" latency --runs "$lat_runs" --players "$peers" --clip "$clips/latency/beep.wav" \
  --player "$player" --dir "$clips/latency" --csv "$out/latency.csv"

step "whole 1 s clip, $whole_runs runs of each player"
"$tool" play --runs "$whole_runs" --players "$peers" --clip "$clips/one/tone.wav" --seconds 1 \
  --player "$player" --dir "$clips/one" --csv "$out/whole-1s.csv"

step "whole ${long_s} s clip and its CPU time, $long_runs runs of each player"
"$tool" play --runs "$long_runs" --players "$peers" --clip "$clips/long/tone.wav" \
  --seconds "$long_s" --player "$player" --dir "$clips/long" --csv "$out/whole-long.csv"

step "start-up to the first painted frame, $start_runs runs of each case"
"$tool" startup --runs "$start_runs" --csv "$out/startup.csv" \
  --case ours-20 "$clips/twenty" "$player" --case bare-20 "$clips/twenty" "$bare" \
  --case ours-32767 "$clips/many" "$player" --case bare-32767 "$clips/many" "$bare"

step "start-up to exit after the first frame, hyperfine"
# hyperfine runs each command through sh and subtracts the shell's own time.
hyperfine --style basic --warmup 2 --runs "$hf_runs" --export-json "$out/hyperfine-startup.json" \
  -n ours-20 "cd '$clips/twenty' && MUMBLECRATES_QUIT_AFTER_PAINT=0 '$player'" \
  -n bare-20 "cd '$clips/twenty' && MUMBLECRATES_QUIT_AFTER_PAINT=0 '$bare'" \
  -n ours-32767 "cd '$clips/many' && MUMBLECRATES_QUIT_AFTER_PAINT=0 '$player'" \
  -n bare-32767 "cd '$clips/many' && MUMBLECRATES_QUIT_AFTER_PAINT=0 '$bare'" >&2

step "peak memory of the idle window, /usr/bin/time -v, $mem_runs runs"
echo "case,run,max_rss_kb" >"$out/memory-idle.csv"
for ((run = 0; run < mem_runs; run++)); do
  for case in ours bare; do
    bin=$player
    [ "$case" = bare ] && bin=$bare
    # The window stays up, idle, for a second after its first frame.
    (cd "$clips/twenty" && MUMBLECRATES_QUIT_AFTER_PAINT=1000 /usr/bin/time -v "$bin") \
      2>"$out/time-v.txt" >/dev/null
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out/time-v.txt")
    echo "$case-20,$run,$rss" >>"$out/memory-idle.csv"
    echo "  $case-20,$run,$rss" >&2
  done
done
rm -f "$out/time-v.txt"

# The player's decoders are processes of their own, which share most of
# their pages (libraries, each one's ring) with others: what they and the
# window cost together is the sum of their proportional sets (PSS), read
# once the decoders are up. A sum of resident sets would count every shared
# page once per process.
pss_kb() {
  local total=0 pid kb
  for pid in "$@"; do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
step "proportional memory of the idle window and its decoders, $mem_runs runs"
echo "case,run,pss_kb,processes" >"$out/memory-pss.csv"
for ((run = 0; run < mem_runs; run++)); do
  for case in ours bare; do
    bin=$player
    [ "$case" = bare ] && bin=$bare
    (cd "$clips/twenty" && MUMBLECRATES_QUIT_AFTER_PAINT=3000 exec "$bin") >/dev/null 2>&1 &
    pid=$!
    sleep 1.5 # the first frame, then the decoders' start
    family=("$pid" $(pgrep -P "$pid" || true))
    pss=$(pss_kb "${family[@]}")
    wait "$pid" || true
    echo "$case-20,$run,$pss,${#family[@]}" >>"$out/memory-pss.csv"
    echo "  $case-20,$run,$pss kB in ${#family[@]} processes" >&2
  done
done

step "an idle window's CPU time over ${win_s} s, $win_runs runs"
for ((run = 0; run < win_runs; run++)); do
  "$tool" window --label idle --player "$player" --dir "$clips/twenty" --action none \
    --seconds "$win_s" --csv "$out/window.csv"
done

step "autoplay's poll: ${win_s} s of autoplay against ${win_s} s of the same clip alone"
for ((run = 0; run < win_runs; run++)); do
  "$tool" window --label autoplay --player "$player" --dir "$clips/twenty" \
    --drive-root "$clips/drive" --action autoplay --seconds "$win_s" --expect-sound 1 \
    --csv "$out/window.csv"
  "$tool" window --label same-clip-alone --player "$player" --dir "$clips/drive/mumblecrates" \
    --action dblclick --seconds "$win_s" --expect-sound 1 --csv "$out/window.csv"
done

step "memory while playing the 1 GiB clip for ${big_s} s"
"$tool" window --label big-clip --player "$player" --dir "$clips/big" --action dblclick \
  --seconds "$big_s" --expect-sound 1 --csv "$out/window.csv"
"$tool" window --label small-clip --player "$player" --dir "$clips/one" --action dblclick \
  --seconds 0 --expect-sound 1 --csv "$out/window.csv"

step "start-up instructions, callgrind, $cg_runs runs of each case"
echo "case,run,instructions" >"$out/callgrind.csv"
for ((run = 0; run < cg_runs; run++)); do
  for case in ours-20 bare-20; do
    bin=$player
    [ "${case%%-*}" = bare ] && bin=$bare
    (cd "$clips/twenty" && QT_HASH_SEED=0 MUMBLECRATES_QUIT_AFTER_PAINT=0 \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin") 2>"$out/callgrind.txt" >/dev/null
    ir=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/callgrind.txt")
    echo "$case,$run,$ir" >>"$out/callgrind.csv"
    echo "  $case,$run,$ir" >&2
  done
done
rm -f "$out/callgrind.txt"
