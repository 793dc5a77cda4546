#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that a purpose needs, and nothing more.
# Idempotent: quiet and quick when everything is already there.
#
# usage: scripts/install-deps.sh [--list] PURPOSE... [-- PACKAGE...]
#   build     build the player (README: building by hand)
#   demo      build the player and its demo and run it on the desktop
#             (scripts/run-demo.sh): no sound or display server, no test tools
#   test      build and run every test (scripts/test.sh, test-sanitizers.sh)
#   package   build the Debian package, check it and try it out
#             (scripts/test-package.sh)
#   fuzz      the fuzz target (scripts/fuzz.sh)
#   check     the format, clang-tidy and licence checks (.ci/run)
#   pictures  redraw assets/ (tools/draw-pictures)
#   screenshot  take the picture of the window for the README
#             (scripts/screenshot.sh)
# --list prints the packages, one a line, and installs nothing. Packages
# after -- are added (bench/install-bench-deps.sh).
#
# The tests run on a private PulseAudio server and again on a private
# PipeWire one. Where one of the two is installed (a desktop plays through
# it), the other is not added: two servers would compete for the desktop's
# sound at the next login. The tests then run on the one that is there and
# skip the runs on the other. On a machine with neither, both are installed.
set -euo pipefail
# shellcheck source=lib/sound-servers.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/sound-servers.sh"

usage() {
  echo "usage: scripts/install-deps.sh [--list] build|demo|test|package|fuzz|check|pictures|screenshot... [-- PACKAGE...]" >&2
  exit 2
}

# The packages of one purpose, one a line.
packages_for() {
  case "$1" in
    build)
      # the compiler, the libraries, and the font of the help video that the
      # build makes for the clip folder
      printf '%s\n' cmake ninja-build g++ pkg-config qt6-base-dev libxcb1-dev libsndfile1-dev \
        libpulse-dev libseccomp-dev fonts-dejavu-core
      ;;
    demo)
      packages_for build
      # the desktop opener of the help video, the alert sound
      printf '%s\n' xdg-utils sound-theme-freedesktop
      ;;
    test)
      packages_for demo
      # the tests' libraries: GoogleTest, the screen readers' client library
      printf '%s\n' libgtest-dev libatspi2.0-dev libglib2.0-dev
      # virtual display, window manager, X tools, sound tools, a private
      # session bus and accessibility bus (scripts/test-services.sh)
      printf '%s\n' xvfb xauth openbox x11-utils xdotool sox libsox-fmt-all pulseaudio-utils \
        dbus-daemon at-spi2-core
      sound_servers
      ;;
    package)
      packages_for test
      # dpkg-buildpackage and dh, lintian, the desktop entry, AppStream and
      # manual page checks, the desktop entry's launcher, the autopkgtest
      # runner, and dpkg-repack to put back a copy installed before
      printf '%s\n' dpkg-dev debhelper lintian file desktop-file-utils appstream man-db \
        libglib2.0-bin autopkgtest dpkg-repack
      ;;
    fuzz)
      packages_for build
      # clang with libFuzzer and the sanitizer runtimes, and llvm-symbolizer
      # (in llvm-14), which names the functions in their reports and
      # fuzz/ubsan.supp
      printf '%s\n' clang-14 libclang-rt-14-dev llvm-14
      # Debian's libsndfile rebuilt instrumented (scripts/build-fuzz-libsndfile.sh):
      # apt-get source and dpkg-source, and the codecs it links as Debian's does
      printf '%s\n' dpkg-dev libflac-dev libogg-dev libvorbis-dev libopus-dev libmpg123-dev \
        libmp3lame-dev
      ;;
    check)
      # check-tidy.sh reads the compile commands of the build with its tests
      packages_for build
      printf '%s\n' libgtest-dev libatspi2.0-dev libglib2.0-dev clang-format clang-tidy reuse
      ;;
    pictures)
      packages_for build
      # the banners' lettering
      printf '%s\n' fonts-urw-base35
      ;;
    screenshot)
      packages_for demo
      # the private display, window manager, X tools, sound tools and session
      # bus of scripts/test-services.sh, and the window's capture (xwd) and
      # its conversion to PNG (xwdtopnm, pnmtopng)
      printf '%s\n' xvfb xauth openbox x11-utils xdotool pulseaudio-utils dbus-daemon x11-apps \
        netpbm
      one_sound_server
      ;;
    *) usage ;;
  esac
}

# The packages of one sound server (pulseaudio or pipewire), one a line.
sound_server_packages() {
  case "$1" in
    pulseaudio) echo pulseaudio ;;
    pipewire)
      printf '%s\n' pipewire pipewire-pulse pipewire-bin
      # WirePlumber conflicts with the older session manager, which stays.
      command -v pipewire-media-session >/dev/null || echo wireplumber
      ;;
  esac
}

# The tests' sound servers: each one installed here, and both when neither is.
sound_servers() {
  if sound_server_installed pulseaudio || sound_server_installed pipewire; then
    if sound_server_installed pulseaudio; then
      sound_server_packages pulseaudio
    else
      echo "install-deps: PipeWire's pulse layer is installed, so PulseAudio is not:" \
        "the tests skip their PulseAudio runs" >&2
    fi
    if sound_server_installed pipewire; then
      sound_server_packages pipewire
    else
      echo "install-deps: PulseAudio is installed, so PipeWire is not:" \
        "the tests skip their PipeWire runs" >&2
    fi
  else
    sound_server_packages pulseaudio
    sound_server_packages pipewire
  fi
}

# One sound server for a run of scripts/test-services.sh that only needs one
# to be there: the one installed here (PulseAudio when both are, as
# test-services.sh prefers it), or PulseAudio when neither is.
one_sound_server() {
  if sound_server_installed pipewire && ! sound_server_installed pulseaudio; then
    sound_server_packages pipewire
  else
    sound_server_packages pulseaudio
  fi
}

list=""
purposes=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --list) list=1 ;;
    --)
      shift
      extra=("$@")
      break
      ;;
    -*) usage ;;
    *) purposes+=("$1") ;;
  esac
  shift
done
[ ${#purposes[@]} -gt 0 ] || usage

# A command substitution would hide an unknown purpose's exit.
wanted=$(mktemp "${TMPDIR:-/tmp}/mc-install-deps.XXXXXX")
trap 'rm -f "$wanted"' EXIT
for purpose in "${purposes[@]}"; do packages_for "$purpose" >>"$wanted"; done
[ ${#extra[@]} -eq 0 ] || printf '%s\n' "${extra[@]}" >>"$wanted"
mapfile -t packages < <(sort -u "$wanted")

if [ -n "$list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
