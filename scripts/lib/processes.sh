# SPDX-FileCopyrightText: the mumblecrates authors
# SPDX-License-Identifier: MIT
# Ending processes, for the scripts that start them (sourced, not run).

# end_process PID [WHAT [STILL_OURS ARGS...]]
# Ends a process with grace: SIGCONT (a test may have left it stopped), SIGTERM,
# up to 5 s for it to go, then SIGKILL; reaps it when it is our child. WHAT
# names it in the message about SIGKILL. A process that is not our child is
# polled: gone once `STILL_OURS PID ARGS...` fails (its PID may be reused).
# An empty PID does nothing. Safe under set -e.
end_process() {
  local pid=$1 what=${2:-} i
  [ -n "$pid" ] || return 0
  shift $(($# < 2 ? $# : 2))
  kill -CONT "$pid" 2>/dev/null || true
  if kill -TERM "$pid" 2>/dev/null; then
    for ((i = 0; i < 500; i++)); do
      process_gone "$pid" "$@" && break
      sleep 0.01
    done
    if ! process_gone "$pid" "$@"; then
      [ -z "$what" ] || echo "${0##*/}: $what (PID $pid) ignored SIGTERM; sending SIGKILL" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  wait "$pid" 2>/dev/null || true # its status does not matter, and would end a set -e caller
  return 0
}

# process_gone PID [STILL_OURS ARGS...]: true once the process has ended. A
# zombie child still answers kill -0; its state in /proc tells, and a state
# that cannot be read means it was reaped after kill -0 looked.
process_gone() {
  local pid=$1 state
  shift
  kill -0 "$pid" 2>/dev/null || return 0
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ] || return 0
  [ $# -eq 0 ] || "$1" "$pid" "${@:2}" || return 0
  return 1
}
