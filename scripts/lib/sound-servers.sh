# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Sourced by scripts/install-deps.sh and scripts/test-services.sh: which of
# the two sound servers the tests run on this machine has. Both are looked
# for on PATH, so a PATH that leaves one out shows what a machine without it
# would do. The names: pulseaudio (PulseAudio) and pipewire (PipeWire's
# pulse layer, pipewire-pulse).
# shellcheck shell=bash

# True if that server is installed (pulseaudio, or pipewire-pulse): what a
# desktop plays through, beside which setting up never installs the other.
sound_server_installed() {
  case "$1" in
    pulseaudio) command -v pulseaudio >/dev/null ;;
    pipewire) command -v pipewire-pulse >/dev/null ;;
    *) return 1 ;;
  esac
}

# Prints the programs that the tests' private server of that name needs and
# this machine lacks (nothing when it can run): PipeWire's pulse layer runs
# with the daemon and WirePlumber (scripts/pipewire-server.sh).
sound_server_missing() {
  local program programs=()
  case "$1" in
    pulseaudio) programs=(pulseaudio) ;;
    pipewire) programs=(pipewire-pulse pipewire wireplumber) ;;
  esac
  for program in "${programs[@]}"; do
    command -v "$program" >/dev/null || echo "$program"
  done
}

# How the tests and the messages name the servers.
sound_server_title() {
  case "$1" in
    pulseaudio) echo "PulseAudio" ;;
    pipewire) echo "PipeWire's pulse layer" ;;
  esac
}
