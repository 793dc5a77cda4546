#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that bench/run-all.sh needs on top of the
# project's own, through scripts/install-deps.sh. Idempotent.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

packages=(
  # the measuring tools
  hyperfine time valgrind gnuplot-nox python3
  # the peers: paplay (pulseaudio-utils), aplay -D pulse, sox's play on pulse
  pulseaudio-utils alsa-utils libasound2-plugins sox libsox-fmt-pulse
  # mc-bench: real X input (XTest); the tests' player start finds the window
  # with xdotool
  libx11-dev libxtst-dev xdotool
)
"$here/../scripts/install-deps.sh" test -- "${packages[@]}"
