#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the player and a demo for it, then starts the player on the demo: a
# directory of synthesised clips, and a drive whose clip folder holds the
# opening clip, the farewell clip and the help video. Works from any directory.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display to show the player on (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
    "run this inside a desktop session" >&2
  exit 1
fi

"$top/scripts/install-deps.sh"
cd "$top"
cmake --preset development
# The player and the demo maker only: the tests can wait for scripts/test.sh.
cmake --build --preset demo
"$top/build/tools/make-demo/make-demo" "$top/build/demo"

cd "$top/build/demo/clips"
MUMBLECRATES_DRIVE_ROOT="$top/build/demo/drive" exec "$top/build/app/mumblecrates"
