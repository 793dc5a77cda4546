#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The README's test command: installs what is missing, builds, and runs every
# test against a private sound server and a virtual display. On a machine
# with only one of the two sound servers the tests run on, the runs on the
# other are skipped, and the end says so.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/sound-servers.sh
source scripts/lib/sound-servers.sh

scripts/install-deps.sh test
cmake --preset development >/dev/null
cmake --build --preset development
status=0
scripts/test-services.sh ctest --preset development "$@" || status=$?
for server in pulseaudio pipewire; do
  missing=$(sound_server_missing "$server" | paste -sd ' ')
  [ -z "$missing" ] ||
    echo "test.sh: $(sound_server_title "$server") is not installed (no $missing): the tests skipped their runs on it"
done
exit "$status"
