#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Checks that every tracked C++ file is formatted as the repo's .clang-format
# says. Prints each difference and exits non-zero when there is one; fix
# with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror || {
  echo "check-format.sh: the files above differ from .clang-format's layout" >&2
  exit 1
}
echo "check-format.sh: $(git ls-files '*.cpp' '*.h' | wc -l) files formatted"
