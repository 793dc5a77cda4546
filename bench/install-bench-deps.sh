#!/usr/bin/env bash
# Installs the Debian 12 packages that bench/run-all.sh needs on top of the
# project's own (scripts/install-deps.sh, which this runs first). Idempotent.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/../scripts/install-deps.sh"

packages=(
  # the measuring tools
  hyperfine time valgrind gnuplot-nox python3
  # the peers: paplay (pulseaudio-utils), aplay -D pulse, sox's play on pulse
  pulseaudio-utils alsa-utils libasound2-plugins sox libsox-fmt-pulse
  # mc-bench: real X input (XTest)
  libx11-dev libxtst-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-bench-deps: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
