#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Runs clang-tidy (the repo's .clang-tidy) over the program's own sources in
# app/, commands/ and media/, with the compile database of the development
# preset's build (configured here if need be), two files at a time. Exits
# non-zero on any finding.
#
# usage: scripts/check-tidy.sh [BUILD_DIR]   (default: the development preset's build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ $# -gt 0 ]; then
  cmake --preset development -B "$1" >/dev/null
  build=$1
else
  cmake --preset development >/dev/null
  build=build
fi

log=$(mktemp "${TMPDIR:-/tmp}/mc-check-tidy.XXXXXX")
trap 'rm -f "$log"' EXIT
# run-clang-tidy colours clang-tidy's output; the colour codes go.
run-clang-tidy -j2 -quiet -p "$build" "^$root/(app|commands|media)/" 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' >"$log" || {
  cat "$log" >&2
  echo "check-tidy.sh: clang-tidy failed to run (see above)" >&2
  exit 1
}
findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' "$log" || true)
if [ -n "$findings" ]; then
  grep -v -E '^[0-9]+ warnings? generated\.$|^clang-tidy' "$log" >&2
  echo "check-tidy.sh: $(wc -l <<<"$findings") clang-tidy findings in app/, commands/ and media/" >&2
  exit 1
fi
echo "check-tidy.sh: no findings in $(grep -c '^clang-tidy' "$log") files"
