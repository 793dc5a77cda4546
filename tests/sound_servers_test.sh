#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Which sound servers the set-up installs and the tests run on, on machines
# with PulseAudio, with PipeWire's pulse layer, with both and with neither.
# Each machine is a PATH: links to every program of ours but the servers it
# lacks, and stand-ins for those it has, which is all that
# scripts/install-deps.sh and scripts/test-services.sh look at. Nothing is
# installed: apt-get and sudo on that PATH note any call and fail.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mc-sound-servers.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Each case runs the scripts afresh, not inside the run of test-services.sh
# that may be running this test.
unset MC_TEST_SERVICES_ACTIVE MC_TEST_SOUND_SERVER MC_TEST_PULSE_CTL
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# machine NAME HAS LACKS: makes $work/NAME, a PATH where the programs HAS
# (space-separated) are stand-ins and those of LACKS are missing.
machine() {
  local dir=$work/$1 d program
  mkdir "$dir"
  local IFS=:
  for d in $PATH; do
    [ -d "$d" ] && [[ $d == /* ]] && cp -sn "$d"/* "$dir"/ 2>/dev/null
  done
  IFS=' '
  for program in $3; do rm -f "$dir/$program"; done
  for program in $2 apt-get sudo; do
    rm -f "$dir/$program"
    # shellcheck disable=SC2016 # $0 and $* are the stand-in's own
    printf '#!/bin/sh\necho "$0 $*" >>%s/installed\nexit 1\n' "$work" >"$dir/$program"
    chmod +x "$dir/$program"
  done
  echo "$dir"
}

pa="pulseaudio"
pw="pipewire-pulse pipewire wireplumber"
# name | servers it has | servers it lacks | packages `install-deps.sh --list
# test` must name | packages it must not name
cases=(
  "both|$pa $pw||pulseaudio pipewire-pulse wireplumber|"
  "pulseaudio|$pa|$pw|pulseaudio|pipewire-pulse pipewire wireplumber pipewire-bin"
  "pipewire|$pw|$pa|pipewire-pulse pipewire wireplumber pipewire-bin|pulseaudio"
  "pipewire-media-session|$pw pipewire-media-session|$pa|pipewire-pulse|pulseaudio wireplumber"
  "neither||$pa $pw|pulseaudio pipewire-pulse pipewire wireplumber|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name has lacks want refuse <<<"$c"
  path=$(machine "$name" "$has" "$lacks")
  list=$(PATH=$path "$top/scripts/install-deps.sh" --list test 2>"$work/$name.err") ||
    fail "$name: install-deps.sh --list test failed: $(cat "$work/$name.err")"
  for p in $want; do grep -qxF "$p" <<<"$list" || fail "$name: the test set lacks $p"; done
  for p in $refuse; do ! grep -qxF "$p" <<<"$list" || fail "$name: the test set names $p"; done
done

# The demo's set builds and runs the player: no server, no test or packaging tool.
list=$(PATH=$work/neither "$top/scripts/install-deps.sh" --list demo)
grep -qxF qt6-base-dev <<<"$list" || fail "the demo set lacks qt6-base-dev"
for p in pulseaudio pipewire pipewire-pulse wireplumber xvfb xauth openbox libgtest-dev sox \
  lintian debhelper dpkg-dev autopkgtest clang-14; do
  ! grep -qxF "$p" <<<"$list" || fail "the demo set names $p"
done
[ ! -e "$work/installed" ] || fail "--list ran an installer: $(cat "$work/installed")"

# A run asked of a server that is not there is skipped (77) and says so,
# before it starts anything; with neither there is nothing to test on.
# run_services MACHINE SERVER(empty: unset) WANT_STATUS WANT_TEXT
run_services() {
  local out status
  out=$(PATH=$work/$1 MC_TEST_SOUND_SERVER=$2 "$top/scripts/test-services.sh" true 2>&1)
  status=$?
  [ "$status" = "$3" ] || fail "$1, asked for '$2': status $status, not $3: $out"
  grep -qF "$4" <<<"$out" || fail "$1, asked for '$2': no '$4' in: $out"
}
run_services pulseaudio pipewire 77 "skipped: this run is on PipeWire's pulse layer, which is not installed here (no pipewire-pulse pipewire wireplumber)"
run_services pipewire pulseaudio 77 "skipped: this run is on PulseAudio, which is not installed here (no pulseaudio)"
run_services neither "" 1 "no sound server to test on"

# Without PulseAudio the tests that ask for none run on PipeWire: the real
# one, where it is installed, with the rest of the real services.
real=$(machine real-pipewire "" "$pa")
if [ -z "$(PATH=$real bash -c "source '$top/scripts/lib/sound-servers.sh'; sound_server_missing pipewire")" ] &&
  command -v Xvfb >/dev/null; then
  # shellcheck disable=SC2016 # expanded inside the services
  out=$(PATH=$real "$top/scripts/test-services.sh" \
    sh -c 'echo "server: $MC_TEST_SOUND_SERVER"; pactl info' 2>&1) ||
    fail "test-services.sh without PulseAudio failed: $out"
  grep -qx "server: pipewire" <<<"$out" || fail "without PulseAudio the run was not on PipeWire: $out"
  grep -q "^Server Name: PulseAudio (on PipeWire" <<<"$out" ||
    fail "without PulseAudio pactl did not meet PipeWire: $out"
else
  echo "sound_servers_test: PipeWire or Xvfb is not installed: the run on PipeWire without PulseAudio is not tried"
fi

[ "$failures" -eq 0 ] || exit 1
echo "sound_servers_test: ok"
