#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The README's test command: installs what is missing, builds, and runs every
# test against a private sound server and a virtual display. On a machine
# with only one of the two sound servers the tests run on, the runs on the
# other are skipped, and the end says so. A failed test labelled wall-clock
# runs once more (scripts/lib/ctest-retry.sh), and the end names it.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/sound-servers.sh
source scripts/lib/sound-servers.sh
# shellcheck source=lib/ctest-retry.sh
source scripts/lib/ctest-retry.sh

scripts/install-deps.sh test
cmake --preset development >/dev/null
cmake --build --preset development
status=0
# build/: the development preset's binaryDir.
ctest_retrying_wall_clock test.sh build scripts/test-services.sh ctest --preset development "$@" ||
  status=$?
for server in pulseaudio pipewire; do
  missing=$(sound_server_missing "$server" | paste -sd ' ')
  [ -z "$missing" ] ||
    echo "test.sh: $(sound_server_title "$server") is not installed (no $missing): the tests skipped their runs on it"
done
exit "$status"
