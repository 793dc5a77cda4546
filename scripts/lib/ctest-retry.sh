# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Sourced by scripts/test.sh, scripts/test-sanitizers.sh and
# scripts/test-tsan.sh: a ctest run in which a failed test labelled
# wall-clock (tests/CMakeLists.txt: its checks include wall-clock bounds)
# runs once more, and the end says so.
# shellcheck shell=bash

# ctest_retrying_wall_clock WHO BUILD_DIR COMMAND...
# Runs COMMAND, which ends in a ctest command line for the tests of
# BUILD_DIR (more ctest arguments may follow it). When tests fail, those
# labelled wall-clock run once more (COMMAND -R naming them); the others
# never do. Then it names, each line headed by WHO, every test that passed
# only on its second run (so a bound that misses often is mended, not
# hidden) and every test that still fails, and ends with the whole run's
# summary line as ctest words it, a retried test counted by its second
# run. Returns 0 when every failure passed on its second run, else the
# failing status of the run that failed.
ctest_retrying_wall_clock() {
  local who=$1 build=$2
  shift 2
  local failed_log=$build/Testing/Temporary/LastTestsFailed.log
  local run_log=$build/Testing/Temporary/LastTest.log
  # ctest writes LastTestsFailed.log ("NUMBER:NAME" lines) when a test
  # fails and leaves an earlier one in place otherwise: only a list newer
  # than the run's start is the run's.
  local started status=0
  started=$(mktemp)
  "$@" || status=$?
  if ((status == 0)) || [ ! "$failed_log" -nt "$started" ]; then
    rm -f "$started"
    return "$status" # passed, or failed before any test ran
  fi

  local failed=() labelled=() retry=() others=() name
  mapfile -t failed < <(sed 's/^[0-9]*://' "$failed_log")
  local total
  total=$(grep -scE '^[0-9]+/[0-9]+ Testing: ' "$run_log") || true
  ((total >= ${#failed[@]})) || total=${#failed[@]}
  mapfile -t labelled < <(ctest --test-dir "$build" -N -L '^wall-clock$' |
    sed -nE 's/^ *Test +#[0-9]+: (.+)$/\1/p')
  for name in "${failed[@]}"; do
    if printf '%s\n' "${labelled[@]}" | grep -qxF -- "$name"; then
      retry+=("$name")
    else
      others+=("$name")
    fi
  done
  if ((${#retry[@]} == 0)); then
    rm -f "$started"
    return "$status"
  fi

  echo
  echo "$who: running once more the failed tests labelled wall-clock: ${retry[*]}"
  local pattern again=0 twice=() passed=()
  pattern=$(printf '%s\n' "${retry[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|')
  touch "$started"
  "$@" -R "^($pattern)\$" || again=$?
  if ((again != 0)) && [ "$failed_log" -nt "$started" ]; then
    mapfile -t twice < <(sed 's/^[0-9]*://' "$failed_log")
  elif ((again != 0)); then
    twice=("${retry[@]}") # failed before any test ran: none passed
  fi
  rm -f "$started"
  for name in "${retry[@]}"; do
    printf '%s\n' "${twice[@]}" | grep -qxF -- "$name" || passed+=("$name")
  done

  echo
  ((${#passed[@]} == 0)) ||
    echo "$who: passed only on retry (a wall-clock bound missed once; mend it if it recurs): ${passed[*]}"
  ((${#twice[@]} == 0)) || echo "$who: failed twice: ${twice[*]}"
  ((${#others[@]} == 0)) || echo "$who: failed (not labelled wall-clock, so not retried): ${others[*]}"
  local failures=$((${#others[@]} + ${#twice[@]}))
  local percent=$(((200 * (total - failures) + total) / (2 * total)))
  ((failures == 0 || percent < 100)) || percent=99
  echo "$percent% tests passed, $failures tests failed out of $total"
  ((failures == 0)) && return 0
  ((${#twice[@]} == 0)) && return "$status"
  return "$again"
}
