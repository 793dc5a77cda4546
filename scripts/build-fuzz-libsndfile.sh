#!/usr/bin/env bash
# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Builds Debian's own libsndfile for the fuzz target, so that the fuzzer
# steers by, and the sanitizers check, the library's parsers and not only our
# wrapper around them. The source is the source package of the libsndfile1
# installed here (`apt-get source`, Debian's patches applied), so the fuzz
# target decodes with the very code the player runs on, compiled with clang-14
# as a static library under AddressSanitizer and UndefinedBehaviorSanitizer,
# with libFuzzer's coverage instrumentation (-fsanitize=fuzzer-no-link: the
# edge counters and comparison tracing the fuzzer steers by). The codecs it
# calls (FLAC, Ogg/Vorbis, Opus, mpg123, LAME) are the system's, uninstrumented.
# MPEG support stays on, as in Debian's build: an MPEG stream inside a WAV is
# a way any hostile .wav reaches.
#
# UBSan is built recoverable here (clang's default, said out loud), unlike our
# own code: a UBSan suppression (fuzz/ubsan.supp) can only silence a
# recoverable check, so the library's known faults, which we cannot fix, can
# be named there one by one while any other still fails the run.
#
# Where there is no deb-src entry for this Debian release, one is added
# (scripts/lib/deb-src.sh) and apt's lists updated. Everything else lands
# under build-fuzz/libsndfile/: the source package and its tree, the build,
# and the prefix install/ that the fuzzing preset points at. A second run for
# the same library version, compiler and script finds install/ made and does
# nothing. Called by scripts/fuzz.sh.
#
# usage: scripts/build-fuzz-libsndfile.sh
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
# shellcheck source=lib/deb-src.sh
source scripts/lib/deb-src.sh

top=build-fuzz/libsndfile
prefix=$top/install
stamp=$prefix/built-from

cc=clang-14
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link"
flags+=" -fsanitize-recover=undefined"

# The distribution's library, whose source is rebuilt.
if ! read -r source_name source_version < <(dpkg-query -W \
  -f='${source:Package} ${source:Version}\n' libsndfile1 2>/dev/null); then
  echo "build-fuzz-libsndfile: libsndfile1 is not installed (scripts/install-deps.sh fuzz)" >&2
  exit 1
fi
key="$source_name $source_version; $($cc --version | head -1); $flags; $(sha256sum "$self" | cut -c1-16)"

mkdir -p "$top"
# One build at a time; a second caller waits for it, then finds it made.
exec 9>"$top/.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  echo "build-fuzz-libsndfile: $source_name $source_version already built in $prefix"
  exit 0
fi
started=$SECONDS
rm -rf "$prefix" "$top/source" "$top/build"
mkdir -p "$top/source"

# The source package of exactly that version.
has_source() {
  apt-cache showsrc "$source_name" 2>/dev/null | grep -qx "Version: $source_version"
}
if deb_src_add_if_missing; then
  deb_src_update
elif [ $? -ne 1 ]; then
  exit 1
fi
if ! has_source; then
  # A deb-src entry that apt has not fetched yet.
  deb_src_update
  if ! has_source; then
    echo "build-fuzz-libsndfile: no source package $source_name $source_version in apt's" \
      "deb-src lists (is the installed libsndfile1 older than the archive's?)" >&2
    exit 1
  fi
fi
# As root, apt's download user could not write here: root downloads itself.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
(cd "$top/source" &&
  apt-get source "${sandbox[@]}" --download-only -qq "$source_name=$source_version" >/dev/null)
dsc=$(find "$top/source" -maxdepth 1 -name "${source_name}_*.dsc" | head -1)
# apt checked the files against the archive's signed index; dpkg-source
# applies Debian's patches.
dpkg-source --no-check -x "$dsc" "$top/source/tree" >/dev/null

# libsndfile's own CMake build of the same tree: a static library, no
# programs, examples or tests. ENABLE_MPEG and ENABLE_EXTERNAL_LIBS switch
# themselves off when a codec's headers are missing, so they are checked below.
CC=$cc cmake -S "$top/source/tree" -B "$top/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_INSTALL_PREFIX="$(pwd)/$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
  -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON >"$top/configure.log" 2>&1 || {
  cat "$top/configure.log" >&2
  exit 1
}
for feature in HAVE_EXTERNAL_XIPH_LIBS HAVE_MPEG; do
  if ! grep -q "^#define $feature 1" "$top/build/src/config.h"; then
    echo "build-fuzz-libsndfile: $feature is off (a codec's -dev package is missing?);" \
      "see $top/configure.log" >&2
    exit 1
  fi
done
cmake --build "$top/build" -j2
cmake --install "$top/build" >/dev/null
echo "$key" >"$stamp"
echo "build-fuzz-libsndfile: built $source_name $source_version into $prefix in $((SECONDS - started)) s"
