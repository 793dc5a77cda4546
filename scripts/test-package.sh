#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the Debian package as a distribution does (dpkg-buildpackage from the
# debian/ source package, with the package's own tests in dh_auto_test) in a
# copy of the source under build-package/, so that the build leaves the
# working tree alone. Checks the packages with lintian (no error, no
# warning), the desktop entry, AppStream metadata and manual page, the
# Depends and the files; installs the package system-wide, tries the
# installed program out on a virtual display with a private sound server,
# and purges the package again. Prints "test-package: PASS" or a FAIL line
# and exits non-zero on failure.
#
# usage: scripts/test-package.sh
#
# What the installed program must do (run from an empty folder, with
# MUMBLECRATES_DRIVE_ROOT unset):
# - open its window; every shared library it maps comes from a package that
#   the package's Depends bring in;
# - the smiling face plays the shipped opening clip, whole: the sound that
#   reaches the sink lasts as long as the clip itself;
# - the question mark hands the shipped help video to xdg-open (a stand-in
#   on PATH that notes its arguments);
# - the stop sign plays the shipped farewell clip and ends with status 0.
# With MUMBLECRATES_DRIVE_ROOT naming an empty folder the smiling face plays
# nothing (the variable wins over the built-in root, and the recording check
# can fail). Started through its desktop entry (gio launch) the program runs in
# the music folder that xdg-user-dir names. The sound and button checks are
# tests/support/package_check.cpp, built from the tests' support library into
# build-package/check/.
#
# Needs root or sudo for apt-get/dpkg. The package is purged at the end even
# if it was installed before. The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs
# (2 when unset).
# Functions below run from traps, which shellcheck cannot see.
# shellcheck disable=SC2317
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/processes.sh
source "$top/scripts/lib/processes.sh"
app_id=io.github.mumblecrates.mumblecrates
clip_folder=/usr/share/mumblecrates

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
say() { echo "test-package: $*"; }

# ---------------------------------------------------------------------------
# The checks of the installed program, run under scripts/test-services.sh.
# ---------------------------------------------------------------------------
check_installed() {
  # Not local: the exit trap needs them.
  app_pids=()
  work=$(mktemp -d "${TMPDIR:-/tmp}/mc-test-package.XXXXXX")
  cleanup_inner() {
    local pid
    for pid in "${app_pids[@]}"; do end_process "$pid"; done
    rm -rf "$work"
  }
  trap cleanup_inner EXIT

  # Every shared library that process $1 maps must belong to a package in
  # the closure of mumblecrates' Depends, or a clean system would lack it.
  # Qt's X11 plugin also loads libXcursor if it is there, for cursor themes;
  # without it the program runs all the same, so libxcursor1 and what it
  # needs are let through.
  check_libraries() {
    local closure lib owner missing=()
    closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests \
      --no-conflicts --no-breaks --no-replaces --no-enhances mumblecrates libxcursor1 |
      grep -v '^ ' | sed -e 's/[<>]//g' -e 's/:.*//' | sort -u)
    while read -r lib; do
      owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "${lib#/usr}" 2>/dev/null) ||
        fail "the program maps $lib, which no package owns"
      owner=${owner%%: *}
      owner=${owner%%:*}
      grep -qxF "$owner" <<<"$closure" || missing+=("$lib ($owner)")
    done < <(awk '$6 ~ /\.so/ { print $6 }' "/proc/$1/maps" | sort -u)
    [ ${#missing[@]} -eq 0 ] ||
      fail "libraries from packages the package does not depend on: ${missing[*]}"
    say "ok: $(awk '$6 ~ /\.so/ { print $6 }' "/proc/$1/maps" | sort -u | wc -l) mapped libraries, all from the package's dependencies"
  }

  local win app_pid
  mkdir -p "$work/empty" "$work/home/My Music"

  # 1. From an empty folder with the built-in clip folder: what it maps once
  # its window is up.
  (cd "$work/empty" && exec env -u MUMBLECRATES_DRIVE_ROOT /usr/bin/mumblecrates) \
    >"$work/app.log" 2>&1 &
  app_pid=$!
  app_pids+=("$app_pid")
  win=$(timeout 10 xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1) ||
    true
  [ -n "$win" ] || fail "the installed program opened no window within 10 s: $(cat "$work/app.log")"
  check_libraries "$app_pid"
  end_process "$app_pid"

  # 2. Its buttons, heard on the sink (tests/support/package_check.cpp).
  "$package_check" /usr/bin/mumblecrates "$clip_folder" "$work" ||
    fail "the installed program failed package_check"

  # 3. The desktop entry starts the program in the music folder.
  # xdg-user-dir expands $HOME itself.
  # shellcheck disable=SC2016
  printf 'XDG_MUSIC_DIR="$HOME/My Music"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  HOME=$work/home gio launch "/usr/share/applications/$app_id.desktop" >"$work/gio.log" 2>&1 ||
    fail "gio launch failed: $(cat "$work/gio.log")"
  win=$(timeout 10 xdotool search --sync --onlyvisible --classname '^mumblecrates$' 2>/dev/null |
    head -n 1) || true
  [ -n "$win" ] || fail "the desktop entry opened no window within 10 s: $(cat "$work/gio.log")"
  app_pid=$(xdotool getwindowpid "$win")
  app_pids+=("$app_pid")
  [ "$(readlink "/proc/$app_pid/exe")" = /usr/bin/mumblecrates ] ||
    fail "the desktop entry's window belongs to $(readlink "/proc/$app_pid/exe")"
  [ "$(readlink "/proc/$app_pid/cwd")" = "$work/home/My Music" ] ||
    fail "the desktop entry started the program in $(readlink "/proc/$app_pid/cwd"), not $work/home/My Music"
  xprop -id "$win" WM_CLASS | grep -q '"mumblecrates"' ||
    fail "the window's WM_CLASS ($(xprop -id "$win" WM_CLASS)) does not match StartupWMClass=mumblecrates"
  end_process "$app_pid"
  say "ok: the desktop entry started the program in the music folder"
}

if [ "${1:-}" = "--check-installed" ]; then
  package_check=$2
  check_installed
  exit 0
fi

# ---------------------------------------------------------------------------
# Build, check the files, install, try out, remove.
# ---------------------------------------------------------------------------
cd "$top"
scripts/install-deps.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# dpkg-buildpackage builds inside the source tree and writes the packages
# next to it, so it gets a copy of its own: what git tracks, and new files
# not yet added (without git: everything but the build directories).
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
out=$top/build-package
src=$out/mumblecrates-$version
rm -rf "$out"
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

(cd "$src" && dpkg-buildpackage -us -uc -b -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}") \
  >"$out/build.log" 2>&1 || fail "dpkg-buildpackage failed; the end of $out/build.log:
$(tail -n 40 "$out/build.log")"
tests=$(grep -E '^[0-9]+% tests passed' "$out/build.log" || true)
if [ -z "$tests" ]; then
  grep -qw nocheck <<<"${DEB_BUILD_OPTIONS:-} ${DEB_BUILD_PROFILES:-}" ||
    fail "dh_auto_test ran no tests; see $out/build.log"
  tests="tests skipped (nocheck)"
fi
arch=$(dpkg --print-architecture)
deb=$out/mumblecrates_${version}_$arch.deb
changes=$out/mumblecrates_${version}_$arch.changes
for f in "$deb" "$changes"; do
  [ -f "$f" ] || fail "dpkg-buildpackage made no $f"
done
say "made $deb; dh_auto_test: $tests"

# The program that tries the installed player out, built from the same test
# support as the tests.
cmake --preset development -B "$out/check" >/dev/null
cmake --build "$out/check" -j2 --target package_check >"$out/check.log" 2>&1 ||
  fail "package_check did not build; see $out/check.log"
checker=$out/check/tests/support/package_check

# As root lintian remarks that it is root; that line is left out.
lint=$(lintian --fail-on error,warning "$changes" "$deb" 2>&1) ||
  fail "lintian finds errors or warnings in $changes or $deb:
$(grep -v '^running with root privileges' <<<"$lint")"
say "ok: lintian finds no error and no warning"

unpacked=$out/unpacked
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli rejects the AppStream metadata"
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$unpacked/usr/share/man/man1/mumblecrates.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page has warnings: $man_warnings"
say "ok: desktop entry, AppStream metadata and manual page validate"

depends=$(dpkg-deb -f "$deb" Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for lib in libqt6widgets6 libqt6gui6 libpulse0 libsndfile1 libxcb1 libstdc++6 libc6; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = "pulseaudio | pipewire-pulse, xdg-utils, xdg-user-dirs" ] ||
  fail "unexpected Recommends: $(dpkg-deb -f "$deb" Recommends)"
expected_files="./usr/bin/mumblecrates
./usr/share/applications/$app_id.desktop
./usr/share/doc/mumblecrates/changelog.gz
./usr/share/doc/mumblecrates/copyright
./usr/share/icons/hicolor/128x128/apps/$app_id.png
./usr/share/icons/hicolor/16x16/apps/$app_id.png
./usr/share/icons/hicolor/256x256/apps/$app_id.png
./usr/share/icons/hicolor/32x32/apps/$app_id.png
./usr/share/icons/hicolor/64x64/apps/$app_id.png
./usr/share/man/man1/mumblecrates.1.gz
./usr/share/metainfo/$app_id.metainfo.xml
./usr/share/mumblecrates/b.wav
./usr/share/mumblecrates/help.avi
./usr/share/mumblecrates/zorp.WAV"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected_files" ] || fail "the package's files differ from the expected ones:
$(diff <(echo "$expected_files") <(echo "$files") || true)"
others=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner | awk '$2 != "0/0"')
[ -z "$others" ] || fail "files not owned by root in the package: $others"
cmp -s "$unpacked/usr/share/doc/mumblecrates/copyright" debian/copyright ||
  fail "the package's copyright file is not debian/copyright"
say "ok: Depends ($depends), Recommends and files as expected"

$sudo dpkg --purge mumblecrates >/dev/null 2>&1 || true
cleanup() { $sudo dpkg --purge mumblecrates >/dev/null 2>&1 || true; }
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" \
  >/dev/null || fail "apt-get could not install $deb"
say "installed $(dpkg-query -W -f='${Package} ${Version}' mumblecrates)"

desktop-file-validate "/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate rejects the installed desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  fail "appstreamcli rejects the installed AppStream metadata"
[ "$(man -w mumblecrates)" = /usr/share/man/man1/mumblecrates.1.gz ] || fail "man cannot find mumblecrates(1)"
zgrep -q "$clip_folder/zorp.WAV" /usr/share/man/man1/mumblecrates.1.gz ||
  fail "the manual page does not name the installed clip folder $clip_folder"
for size in 16 32 64 128 256; do
  file -b "/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
    grep -q "^PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a $size-pixel PNG"
done
say "ok: installed desktop entry, metainfo, manual page and icons"

"$top/scripts/test-services.sh" "$top/scripts/test-package.sh" --check-installed "$checker" ||
  fail "the installed program failed its checks"
say "PASS"
