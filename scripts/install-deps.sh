#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building, running and testing the
# player need. Idempotent: quiet and quick when everything is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config qt6-base-dev libxcb1-dev libsndfile1-dev libpulse-dev
  libgtest-dev clang-format clang-tidy
  # the picture drawer's lettering (only to redraw assets/)
  fonts-urw-base35
  # the demo: a font for the text of its help video
  fonts-dejavu-core
  # run: a sound server for machines without a desktop, the desktop opener
  pulseaudio pulseaudio-utils xdg-utils sound-theme-freedesktop
  # test: virtual display, window manager, X tools, sound tools
  xvfb xauth openbox x11-utils xdotool sox libsox-fmt-all
  # test: the private PipeWire server the sound and player tests run on as well
  # (scripts/pipewire-server.sh): daemon, pulse protocol, session manager, pw-cli
  pipewire pipewire-pulse wireplumber pipewire-bin
  # the Debian package and its check: dpkg-shlibdeps, desktop entry, AppStream
  # and manual page linters, the desktop entry's launcher and music folder
  dpkg-dev file desktop-file-utils appstream man-db libglib2.0-bin xdg-user-dirs
  # the Debian source package's build (dpkg-buildpackage, dh) and lintian; the
  # licence check (reuse lint)
  debhelper lintian reuse
  # test: a private session bus, so no test reaches the desktop's bus
  dbus-daemon
  # test: the accessibility bus and the screen readers' client library (accessibility_test)
  at-spi2-core libatspi2.0-dev
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
)

# Callers with needs of their own (bench/) name further packages as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
