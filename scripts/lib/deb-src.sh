# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Sourced by scripts/build-fuzz-libsndfile.sh: the source packages of the
# machine's own Debian release, for `apt-get source`. Debian 12 configures
# binary packages only (Types: deb). Where no deb-src entry for this release
# is configured, one is added beside each archive the machine already
# installs from (the same URIs, suites, components and keys, copied from its
# entry), in a file of its own; the machine's own files stay as they are.
# shellcheck shell=bash

deb_src_file_stem=/etc/apt/sources.list.d/mumblecrates-deb-src

# Runs a command as root: through sudo unless already root.
deb_src_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The release suites of this machine (bookworm, bookworm-updates,
# bookworm-security, ...) as an extended regular expression.
deb_src_release_pattern() {
  local codename
  # shellcheck disable=SC1091 # the machine's own file
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -z "$codename" ]; then
    echo "deb-src: /etc/os-release names no release (VERSION_CODENAME)" >&2
    return 1
  fi
  echo "^${codename}(-[a-z]+)?\$"
}

# Prints stanza number n (counted from 1, as apt counts them) of a deb822
# .sources file, its Types turned into deb-src and its comments left out.
deb_src_stanza() {
  awk -v want="$2" '
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { inside = 0; next }
    !inside { inside = 1; n++; skipping = 0 }
    n != want { next }
    /^[[:space:]]/ { if (!skipping) print; next }
    tolower($1) == "types:" { print "Types: deb-src"; skipping = 1; next }
    { skipping = 0; print }
  ' "$1"
}

# Adds the deb-src entries if this release has none. Returns 0 when it added
# them (apt's lists then need an update), 1 when some were already there,
# and fails with a message when it cannot tell which archives to copy.
deb_src_add_if_missing() {
  local pattern targets
  pattern=$(deb_src_release_pattern) || return 2
  # shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
  targets=$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(SOURCESENTRY)')
  if awk -v re="$pattern" '$1 == "deb-src" && $2 ~ re { found = 1 } END { exit !found }' \
    <<<"$targets"; then
    return 1
  fi

  # Each entry (file:stanza for deb822, file:line for one-line lists) that
  # brings this release's binary packages.
  local entries
  mapfile -t entries < <(awk -v re="$pattern" '$1 == "deb" && $2 ~ re { print $3 }' \
    <<<"$targets" | sort -u)
  if [ ${#entries[@]} -eq 0 ]; then
    echo "deb-src: no apt source of this machine's Debian release to copy" >&2
    return 2
  fi

  local stanzas="" lines="" entry file n
  for entry in "${entries[@]}"; do
    file=${entry%:*}
    n=${entry##*:}
    case "$file" in
      *.sources) stanzas+="$(deb_src_stanza "$file" "$n")"$'\n\n' ;;
      *) lines+="$(sed -n "${n}p" "$file" | sed -E 's/^([[:space:]]*)deb([[:space:]])/\1deb-src\2/')"$'\n' ;;
    esac
  done
  local header="# Added by mumblecrates' scripts/build-fuzz-libsndfile.sh: the source"
  header+=$'\n'"# packages of the archives this machine installs from, for apt-get source."$'\n'
  if [ -n "$stanzas" ]; then
    printf '%s\n%s' "$header" "${stanzas%$'\n'}" |
      deb_src_as_root tee "$deb_src_file_stem.sources" >/dev/null
    echo "deb-src: added $deb_src_file_stem.sources" >&2
  fi
  if [ -n "$lines" ]; then
    printf '%s%s' "$header" "$lines" | deb_src_as_root tee "$deb_src_file_stem.list" >/dev/null
    echo "deb-src: added $deb_src_file_stem.list" >&2
  fi
  return 0
}

# Updates apt's lists (waiting for another apt's lock rather than failing).
deb_src_update() {
  deb_src_as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
}
