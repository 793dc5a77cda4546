#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer in build-asan/ and runs the whole test suite under them,
# against the same private sound server and virtual display as scripts/test.sh.
# The PipeWire runs of the sound and player tests are left out: they run the
# same code as their PulseAudio twins, which the sanitizers check, and at the
# sanitizers' two to three times the work, the rig's 10 ms PipeWire graph
# itself can drop a cycle on a busy two-core machine (scripts/test.sh runs
# them without sanitizers).
# Any sanitizer report fails the test that raised it. A failed test labelled
# wall-clock runs once more (scripts/lib/ctest-retry.sh), and the end names it.
#
# usage: scripts/test-sanitizers.sh [CTEST ARGS...]
# CXX picks the compiler when build-asan/ is first configured (default: the
# system g++).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=lib/ctest-retry.sh
source scripts/lib/ctest-retry.sh

scripts/install-deps.sh test
cmake --preset sanitizers >/dev/null
cmake --build --preset sanitizers

# detect_leaks: LeakSanitizer runs at each test program's exit.
# detect_stack_use_after_return, check_initialization_order, strict_init_order:
#   the checks ASan leaves off by default.
# abort_on_error=0, disable_coredump: a report ends the program with a failing
#   status and its stack, without a core dump.
# (Not strict_string_checks: it reads strndup's input to its terminator, and
# libxkbcommon-x11 rightly hands it unterminated names, a false report.)
asan="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
asan+=":strict_init_order=1:abort_on_error=0:disable_coredump=1:print_summary=1"
lsan="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
ubsan="print_stacktrace=1:halt_on_error=1"

# The sanitizer settings go to ctest and the test programs only, not to the
# services around them. build-asan/: the sanitizers preset's binaryDir.
ctest_retrying_wall_clock test-sanitizers.sh build-asan \
  scripts/test-services.sh env ASAN_OPTIONS="$asan" LSAN_OPTIONS="$lsan" UBSAN_OPTIONS="$ubsan" \
  ctest --preset sanitizers --exclude-regex '_pipewire$' "$@"
