#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The README's test command: installs what is missing, builds, and runs every
# test against a private sound server and a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
scripts/test-services.sh ctest --test-dir build --output-on-failure "$@"
