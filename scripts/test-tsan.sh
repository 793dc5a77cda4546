#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the sound engine and its tests with ThreadSanitizer in build-tsan/
# and runs them against the private sound servers, PulseAudio and PipeWire:
# the engine's threads (the window's, the sound loop's, the readers') must
# never race. Any report fails the test that raised it. A failed test
# labelled wall-clock runs once more (scripts/lib/ctest-retry.sh), and the
# end names it.
#
# usage: scripts/test-tsan.sh [CTEST ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=lib/ctest-retry.sh
source scripts/lib/ctest-retry.sh

scripts/install-deps.sh test
cmake --preset tsan >/dev/null
cmake --build --preset tsan

# halt_on_error=0, exitcode=66: every report is printed, and the program then
# fails. second_deadlock_stack: both stacks of a lock-order report.
tsan="halt_on_error=0:exitcode=66:second_deadlock_stack=1"
tsan+=":suppressions=$root/tests/sanitizers/tsan.supp:print_suppressions=0"
# build-tsan/: the tsan preset's binaryDir.
ctest_retrying_wall_clock test-tsan.sh build-tsan \
  scripts/test-services.sh env TSAN_OPTIONS="$tsan" ctest --preset tsan "$@"
