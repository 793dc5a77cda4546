#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds the Debian package as a distribution does (dpkg-buildpackage from the
# debian/ source package, with the package's own tests in dh_auto_test) in a
# copy of the source under build-package/, so that the build leaves the
# working tree alone; builds it once more in another folder, without the
# tests, and the packages must be byte for byte the same. Checks the packages
# with lintian (no error, no warning), the desktop entry, AppStream metadata
# and manual page, the Depends, Recommends and files; checks that the tree
# configures without debian/. Then runs the package's autopkgtest
# (debian/tests) here, through autopkgtest's null runner: it installs the
# package and tries the installed program out on a private virtual display
# and sound server. Prints "test-package: PASS" or a FAIL line and exits
# non-zero on failure.
#
# usage: scripts/test-package.sh
#
# Leaves the machine's mumblecrates as it found it: a copy installed before
# is saved first (dpkg-repack) and put back at the end, the same version;
# otherwise the package is purged at the end. Needs root or sudo for that
# and for apt-get. The builds run CMAKE_BUILD_PARALLEL_LEVEL jobs (2 when
# unset).
# Functions below run from traps, which shellcheck cannot see.
# shellcheck disable=SC2317
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
app_id=io.github.mumblecrates.mumblecrates
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
say() { echo "test-package: $*"; }

cd "$top"
scripts/install-deps.sh package
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
out=$top/build-package
src=$out/mumblecrates-$version
rm -rf "$out"
mkdir -p "$src"

# ---------------------------------------------------------------------------
# The machine's own mumblecrates, put back at the end.
# ---------------------------------------------------------------------------
before_version="" before_deb="" before_auto=""
if [ "$(dpkg-query -W -f='${db:Status-Status}' mumblecrates 2>/dev/null)" = installed ]; then
  before_version=$(dpkg-query -W -f='${Version}' mumblecrates)
  before_auto=$(apt-mark showauto mumblecrates)
  mkdir -p "$out/before"
  (cd "$out/before" && $sudo dpkg-repack mumblecrates) >"$out/repack.log" 2>&1 ||
    fail "dpkg-repack could not save the installed mumblecrates $before_version: $(cat "$out/repack.log")"
  before_deb=$(find "$out/before" -name '*.deb' | head -n 1)
  say "saved the installed mumblecrates $before_version, to put back at the end"
fi
restore() {
  local status=$? now
  if [ -n "$before_deb" ]; then
    $sudo dpkg -i "$before_deb" >"$out/restore.log" 2>&1 || true
    [ -z "$before_auto" ] || $sudo apt-mark auto mumblecrates >/dev/null
    now=$(dpkg-query -W -f='${db:Status-Status} ${Version}' mumblecrates 2>/dev/null || true)
    if [ "$now" = "installed $before_version" ]; then
      say "put the machine's mumblecrates $before_version back"
    else
      echo "test-package: FAIL: could not put mumblecrates $before_version back (now: ${now:-none});" \
        "it is in $before_deb; see $out/restore.log" >&2
      status=1
    fi
  elif dpkg-query -W mumblecrates >/dev/null 2>&1; then
    $sudo dpkg --purge mumblecrates >/dev/null 2>&1 ||
      { echo "test-package: FAIL: could not purge mumblecrates" >&2 && status=1; }
  fi
  exit "$status"
}
trap restore EXIT

# ---------------------------------------------------------------------------
# Build twice.
# ---------------------------------------------------------------------------
# dpkg-buildpackage builds inside the source tree and writes the packages
# next to it, so it gets a copy of its own: what git tracks, and new files
# not yet added (without git: everything but the build directories).
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$top" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
  # Files made after the changelog's date are stamped with it in the
  # package; a date after the release commit leaves the builds of that
  # morning with the times they were made, different from build to build.
  released=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
  committed=$(date +%s)
  if git diff --quiet HEAD -- debian/changelog; then
    committed=$(git log -1 --format=%ct -- debian/changelog)
  fi
  [ "$released" -le "$committed" ] ||
    fail "debian/changelog is dated $(date -u -d "@$released"), after its commit" \
      "($(date -u -d "@$committed")): date it no later than the commit"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi
# The same source for the second build, in another folder, for upstream,
# and unbuilt for the autopkgtest.
again=$out/again/build-$version
upstream=$out/upstream
tested=$out/tested/mumblecrates-$version
mkdir -p "$again" "$upstream" "$tested"
for copy in "$again" "$upstream" "$tested"; do cp -a "$src/." "$copy/"; done
rm -rf "$upstream/debian"

(cd "$src" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$out/build.log" 2>&1 ||
  fail "dpkg-buildpackage failed; the end of $out/build.log:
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

# The same source in another folder, without the tests (they change no
# file of the package), must give the same bytes.
(cd "$again" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b -j"$jobs") \
  >"$out/again.log" 2>&1 || fail "the second dpkg-buildpackage failed; see $out/again.log"
for first in "$out"/*.deb; do
  second=$out/again/${first##*/}
  [ -f "$second" ] || fail "the second build made no ${first##*/}"
  cmp -s "$first" "$second" || fail "two builds of the same source differ in ${first##*/}:
$(diff <(dpkg-deb -I "$first"; dpkg-deb --fsys-tarfile "$first" | tar -tv --full-time) \
      <(dpkg-deb -I "$second"; dpkg-deb --fsys-tarfile "$second" | tar -tv --full-time) || true)"
done
say "ok: a second build in another folder gives byte-identical packages"

# Upstream builds without debian/: CMake reads nothing from it.
cmake -S "$upstream" -B "$upstream/build" -G Ninja -DMUMBLECRATES_TESTS=OFF >"$out/upstream.log" 2>&1 ||
  fail "the tree does not configure without debian/: $(tail -n 20 "$out/upstream.log")"
say "ok: the tree configures without debian/"

# ---------------------------------------------------------------------------
# The package's files.
# ---------------------------------------------------------------------------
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
for lib in libqt6widgets6 libqt6gui6 libpulse0 libsndfile1 libseccomp2 libxcb1 libstdc++6 libc6; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
recommends="pulseaudio | pipewire-pulse, xdg-utils, xdg-user-dirs, sound-theme-freedesktop"
[ "$(dpkg-deb -f "$deb" Recommends)" = "$recommends" ] ||
  fail "Recommends is '$(dpkg-deb -f "$deb" Recommends)', not '$recommends'"
expected_files="./usr/bin/mumblecrates
./usr/libexec/mumblecrates/mumblecrates-decoder
./usr/share/applications/$app_id.desktop
./usr/share/doc/mumblecrates/changelog.gz
./usr/share/doc/mumblecrates/copyright
./usr/share/icons/hicolor/128x128/apps/$app_id.png
./usr/share/icons/hicolor/16x16/apps/$app_id.png
./usr/share/icons/hicolor/256x256/apps/$app_id.png
./usr/share/icons/hicolor/32x32/apps/$app_id.png
./usr/share/icons/hicolor/48x48/apps/$app_id.png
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

# ---------------------------------------------------------------------------
# The autopkgtest: installs the package and tries it out.
# ---------------------------------------------------------------------------
# The null runner installs into this machine, so it runs as root; what it
# writes is then handed back, so that the next run can remove build-package/.
status=0
$sudo autopkgtest --output-dir "$out/autopkgtest" "$deb" "$tested" -- null >"$out/autopkgtest.log" 2>&1 ||
  status=$?
[ -z "$sudo" ] || $sudo chown -R "$(id -u):$(id -g)" "$out"
[ "$status" -eq 0 ] || fail "the autopkgtest failed; the end of $out/autopkgtest.log:
$(tail -n 40 "$out/autopkgtest.log")"
grep -E '^installed-player +PASS' "$out/autopkgtest/summary" >/dev/null ||
  fail "the autopkgtest did not pass: $(cat "$out/autopkgtest/summary")"
say "ok: the autopkgtest passes: $(grep -c '^installed-player: ok' "$out/autopkgtest.log") checks of the installed program"
say "PASS"
