#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the decoding path's fuzz target with clang (libFuzzer, ASan, UBSan)
# in build-fuzz/ and runs it for a bounded time over a copy of the starting corpus in
# fuzz/corpus and the past finds in fuzz/regressions. Exits non-zero if the
# target crashes, breaks a promise, leaks, hangs (but for the library's known
# loops, below) or runs out of memory; the input that did it is left in build-fuzz/fuzz-run/finds/ and belongs in
# fuzz/regressions/ once the fault is fixed, where the test suite replays it.
#
# The target decodes with Debian's own libsndfile built under the same
# sanitizers and coverage (scripts/build-fuzz-libsndfile.sh, once; later runs
# reuse build-fuzz/libsndfile/), so the fuzzer explores the library's parsers
# and the run ends by saying how many edges it reached (libFuzzer's cov:).
# Undefined behaviour inside the library that Debian's build survives and we
# cannot fix is named, check and function, in fuzz/ubsan.supp; its inputs are
# in fuzz/regressions/. A suppression silences only a recoverable check, and
# only the library is built recoverable: our own code (the target, the
# wrapper, DecodeCheck) is built with -fno-sanitize-recover, so any fault of
# ours still ends the run, and so does any library fault not named there.
#
# fuzz/hangs/ holds inputs on which libsndfile itself never returns (not our
# code: the library loops inside sf_open_fd). They live apart because nothing
# in-process can replay them: neither this fuzzer, where libFuzzer's -timeout
# would fail every run for a library bug, nor the test suite's in-process
# replay of fuzz/corpus and fuzz/regressions. Only a decoder in a process of
# its own, killed at a deadline (the confined decoder, mumblecrates-decoder),
# can be given them. The fuzzer still finds such a loop again now and then; a
# timeout inside a known one (library_loops) is put aside, not failed.
#
# usage: scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

scripts/install-deps.sh fuzz
scripts/build-fuzz-libsndfile.sh
cmake --preset fuzzing >/dev/null
cmake --build --preset fuzzing

# The fuzzer adds what it learns to its first corpus folder: a scratch copy,
# so the committed corpus stays as it is.
run=build-fuzz/fuzz-run
rm -rf "$run"
mkdir -p "$run/corpus" "$run/finds" "$run/library-hangs"
cp fuzz/corpus/* "$run/corpus/"
find fuzz/regressions -maxdepth 1 -type f ! -name '.*' -exec cp {} "$run/corpus/" \;

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:disable_coredump=1:external_symbolizer_path=$symbolizer
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/fuzz/ubsan.supp:external_symbolizer_path=$symbolizer

# The library's known endless loops, by the function they spin in
# (wavlike_subchunk_parse: fuzz/hangs/info-subchunk-wraps.wav and its kin,
# which the fuzzer can find again within a minute). A timeout whose stack is
# in one of them is put aside in $run/library-hangs/ and the fuzzer goes on,
# from the corpus it has grown, for the time left; any other timeout fails
# the run.
library_loops=(wavlike_subchunk_parse)
timeout_status=70 # libFuzzer's -timeout_exitcode

log=$run/fuzz.log
: >"$log"
deadline=$((SECONDS + seconds))
status=0
while :; do
  left=$((deadline - SECONDS))
  [ "$left" -ge 1 ] || break
  round_log=$run/round.log
  status=0
  build-fuzz/fuzz/sound_file_fuzzer "$run/corpus" \
    -dict=fuzz/sound_file_fuzzer.dict -max_total_time="$left" -max_len=16384 \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$run/finds/" 2>&1 | tee "$round_log" || status=${PIPESTATUS[0]}
  cat "$round_log" >>"$log"
  [ "$status" -eq "$timeout_status" ] || break
  # The innermost frames of the stack the timeout printed, ours or the library's.
  stack=$(sed -n '/ALARM: working on the last Unit/,/SUMMARY: libFuzzer: timeout/p' "$round_log" |
    awk '$1 ~ /^#[0-9]+$/ && $3 == "in" { print $4 }')
  known=""
  for loop in "${library_loops[@]}"; do
    if grep -qx "$loop" <<<"$stack"; then known=$loop; fi
  done
  [ -n "$known" ] || break
  find "$run/finds" -name 'timeout-*' -exec mv {} "$run/library-hangs/" \;
  echo "fuzz.sh: the library looped in $known, a known fault; the input is in" \
    "$run/library-hangs/ and the fuzzer goes on while time is left" >&2
  status=0
done

# libFuzzer's cov: is the number of instrumented edges the inputs reached.
edges=$(awk '{ for (i = 1; i < NF; i++) if ($i == "cov:") n = $(i + 1) } END { print n }' "$log")
if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzz target failed (status $status) after reaching ${edges:-no} edges;" \
    "the input is in $run/finds/:" >&2
  ls -l "$run/finds/" >&2
  exit 1
fi
known_hangs=$(find "$run/library-hangs" -type f | wc -l)
echo "fuzz.sh: no faults in $seconds s ($known_hangs known library loops put aside);" \
  "${edges:-no} edges reached; $(find "$run/corpus" -type f | wc -l) inputs in the corpus"
