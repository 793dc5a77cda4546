# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Sourced by the sound-server scripts that scripts/test-services.sh runs:
# die(), rt (the private runtime directory they keep everything in), and
# how they recognise the processes they started; run_server_command does
# what the caller's first argument says with its do_start, do_stop and
# do_pid.
# shellcheck shell=bash

die() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

[ -n "${MC_TEST_RUNTIME_DIR:-}" ] || die "MC_TEST_RUNTIME_DIR is not set (run under scripts/test-services.sh)"
rt=$MC_TEST_RUNTIME_DIR
[ -d "$rt" ] || die "runtime directory $rt does not exist"

# True if process $1 is alive and its command line names $2 (our socket,
# runtime or config dir), so that a recycled PID is never signalled. A
# zombie has an empty command line and counts as gone.
pid_is_ours() {
  [[ $1 =~ ^[0-9]+$ ]] && [ -r "/proc/$1/cmdline" ] &&
    tr '\0' ' ' <"/proc/$1/cmdline" | grep -qF -- "$2"
}

# Prints the PID stored in file $1 if that process is ours (pid_is_ours $2).
pid_in_file() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 1
  pid_is_ours "$pid" "$2" || return 1
  echo "$pid"
}

run_server_command() {
  case "${1:-}" in
    start) do_start ;;
    stop) do_stop ;;
    restart)
      do_stop
      do_start
      ;;
    pid) do_pid || exit 1 ;;
    *) die "usage: $(basename "$0") start|stop|restart|pid" ;;
  esac
}
