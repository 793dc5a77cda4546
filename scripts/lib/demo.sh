# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Sourced by scripts/run-demo.sh and scripts/screenshot.sh: builds the player
# and the demo maker, and makes the demo.
# shellcheck shell=bash

# build_demo TOP: builds, in the source tree TOP, the player without its tests
# (build-release/, the package preset) and of the tools only the demo maker
# (the demo build preset): the tests can wait for scripts/test.sh. Then makes
# the demo in build-release/demo: a directory of synthesised clips, and a
# drive whose clip folder holds the opening clip, the farewell clip and the
# help video. Sets demo_player (the program), demo_clips (the directory of
# clips) and demo_drive (the drive, for MUMBLECRATES_DRIVE_ROOT).
# shellcheck disable=SC2034 # the variables are read by the scripts that source this
build_demo() {
  local top=$1 build=$1/build-release
  # The presets are found in the current directory.
  (cd "$top" && cmake --preset package && cmake --build --preset demo)
  "$build/tools/make-demo/make-demo" "$build/demo"
  demo_player=$build/app/mumblecrates
  demo_clips=$build/demo/clips
  demo_drive=$build/demo/drive
}
