#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# The README's test command: installs what is missing, builds, and runs every
# test against a private sound server and a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset development >/dev/null
cmake --build --preset development
scripts/test-services.sh ctest --preset development "$@"
