#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the player and a demo for it, then starts the player on the demo: a
# directory of synthesised clips, and a drive whose clip folder holds the
# opening clip, the farewell clip and the help video. Works from any directory.
set -euo pipefail
# shellcheck source=lib/demo.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/demo.sh"

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: no display to show the player on (neither DISPLAY nor WAYLAND_DISPLAY is set);" \
    "run this inside a desktop session" >&2
  exit 1
fi

# What building and running the player needs, and no more: the desktop's own
# sound server and display serve the demo.
"$top/scripts/install-deps.sh" demo
cd "$top"
build_demo "$top"

MUMBLECRATES_DRIVE_ROOT="$demo_drive" exec "$demo_player" "$demo_clips"
