#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the decoding path's fuzz target with clang (libFuzzer, ASan, UBSan)
# in build-fuzz/ and runs it for a bounded time over a copy of the starting corpus in
# fuzz/corpus and the past finds in fuzz/regressions. Exits non-zero if the
# target crashes, breaks a promise, leaks, hangs or runs out of memory; the
# input that did it is left in build-fuzz/fuzz-run/finds/ and belongs in
# fuzz/regressions/ once the fault is fixed, where the test suite replays it.
#
# usage: scripts/fuzz.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

scripts/install-deps.sh fuzz
cmake --preset fuzzing >/dev/null
cmake --build --preset fuzzing

# The fuzzer adds what it learns to its first corpus folder: a scratch copy,
# so the committed corpus stays as it is.
run=build-fuzz/fuzz-run
rm -rf "$run"
mkdir -p "$run/corpus" "$run/finds"
cp fuzz/corpus/* "$run/corpus/"
find fuzz/regressions -maxdepth 1 -type f ! -name '.*' -exec cp {} "$run/corpus/" \;

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:disable_coredump=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
build-fuzz/fuzz/sound_file_fuzzer "$run/corpus" \
  -dict=fuzz/sound_file_fuzzer.dict -max_total_time="$seconds" -max_len=16384 \
  -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$run/finds/" || status=$?

if [ "$status" -ne 0 ]; then
  echo "fuzz.sh: the fuzz target failed (status $status); the input is in $run/finds/:" >&2
  ls -l "$run/finds/" >&2
  exit 1
fi
echo "fuzz.sh: no faults in $seconds s; $(find "$run/corpus" -type f | wc -l) inputs in the corpus"
