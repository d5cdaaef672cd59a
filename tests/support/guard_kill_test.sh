#!/usr/bin/env bash
# A test killed at its time limit, or with the process group it runs in, leaves nothing behind:
# runs a test's command through the guard (test_guard.py) as CTest runs every test, in a process
# group of its own that stands for CTest's, waits until the named processes of the test run (its
# X server, window manager, viewer, Wine's server), stops them all as if the test hung, kills the
# guard and every process below it with SIGKILL as CTest does at a test's time limit, and its
# process group too, as a terminal's Ctrl+C or the end of a CI job does. Then, within 30 s, no
# process that carries the test's mark and none of the processes seen before the kill may be
# left, and no scratch folder; and the X servers must have ended by their own clean-up, which
# removes their sockets, not by the SIGKILL that follows the guard's grace period.
# Usage: guard_kill_test.sh GUARD NAME... -- COMMAND [ARGUMENT...]   (exit 77 with the command's
#        program missing: a Windows program that was not built)
set -uo pipefail
guard=$1
shift
names=()
while [[ $# -gt 0 && $1 != -- ]]; do
  names+=("$1")
  shift
done
shift
for argument in "$@"; do
  if [[ $argument == *.exe && ! -f $argument ]]; then
    echo "$argument was not built (MinGW-w64 or Wine could not be installed): skipped"
    exit 77
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/guard-kill.XXXXXX")
guard_pid=
x_sockets=()
# Whatever the check finds, it leaves nothing of the test behind itself.
finish() {
  [[ -z "$guard_pid" ]] || kill -KILL "$guard_pid" 2>/dev/null
  local leftover=()
  mapfile -t leftover < <(marked | cut -d' ' -f1)
  [[ ${#leftover[@]} -eq 0 ]] || kill -KILL "${leftover[@]}" 2>/dev/null
  local socket
  for socket in "${x_sockets[@]}"; do
    listening "$socket" || rm -f "$socket"
  done
  rm -rf "$root" "$root.log"
}
trap finish EXIT

fail() {
  [[ ! -s $root.log ]] || { echo "the guarded test's output:"; cat "$root.log"; } >&2
  echo "guard kill test: $*" >&2
  exit 1
}

# "PID NAME" of every process whose environment holds the mark of a test guarded under root.
marked() {
  local environ pid
  while read -r environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done < <(grep -lz "^KORVINTASEL_TEST_GUARD=$root/" /proc/[0-9]*/environ 2>/dev/null)
}

# pid and every process below it.
tree() {
  local child children
  echo "$1"
  children=$(cat /proc/"$1"/task/*/children 2>/dev/null)
  for child in $children; do
    tree "$child"
  done
}

# The paths of the Unix sockets that process pid listens on under /tmp/.X11-unix (an X server's).
x_sockets_of() {
  local inodes
  inodes=$(find /proc/"$1"/fd -lname 'socket:*' -printf '%l\n' 2>/dev/null | tr -dc '0-9\n')
  awk -v inodes="$inodes" 'BEGIN { split(inodes, list, "\n"); for (i in list) held[list[i]] = 1 }
    $7 in held && $8 ~ "^/tmp/[.]X11-unix/" { print $8 }' /proc/net/unix
}

# Whether some process still listens on the socket path.
listening() {
  awk -v path="$1" '$8 == path { found = 1 } END { exit !found }' /proc/net/unix
}

# Whether every named process of the test is running.
all_running() {
  local running name
  running=$(marked)
  for name in "${names[@]}"; do
    grep -q " $name\$" <<<"$running" || return 1
  done
}

# setsid gives the guard a process group of its own (a background job is no group leader, so it
# does not fork and $! stays the guard's PID).
setsid python3 "$guard" "$root" "$@" >"$root.log" 2>&1 &
guard_pid=$!
deadline=$((SECONDS + 120))
until all_running; do
  kill -0 "$guard_pid" 2>/dev/null || fail "the test ended before ${names[*]} ran"
  ((SECONDS < deadline)) || fail "${names[*]} did not all run within 120 s"
  sleep 0.1
done
seen=$(marked)
mapfile -t seen_pids < <(cut -d' ' -f1 <<<"$seen")
echo "running before the kill: $(tr '\n' ' ' <<<"$seen")"
for pid in "${seen_pids[@]}"; do
  mapfile -t -O "${#x_sockets[@]}" x_sockets < <(x_sockets_of "$pid")
done
[[ ${#x_sockets[@]} -gt 0 ]] || fail "no X server of the test listens on a socket"
# Stopped, the test stands for one that hangs: it cannot end by itself once the guard is gone.
kill -STOP "${seen_pids[@]}" 2>/dev/null
# As CTest kills a test at its limit: the program it started and every process below it; and as
# a terminal or a CI runner ends CTest with its whole process group.
mapfile -t guarded_pids < <(tree "$guard_pid")
kill -KILL -- "-$guard_pid" "${guarded_pids[@]}" 2>/dev/null
wait "$guard_pid" 2>/dev/null
guard_pid=

deadline=$((SECONDS + 30))
while :; do
  left=$(marked)
  for pid in "${seen_pids[@]}"; do
    [[ -d /proc/$pid ]] && ! grep -q ' Z ' "/proc/$pid/stat" 2>/dev/null && left+=" $pid"
  done
  folders=$(find "$root" -mindepth 1 -maxdepth 1)
  [[ -z "${left// /}" && -z "$folders" ]] && break
  ((SECONDS < deadline)) || fail "30 s after the kill, left: processes ${left:-none}," \
    "folders ${folders:-none}"
  sleep 0.2
done
# Another server may take the display number once it is free: a socket that someone listens on
# is that one's.
for socket in "${x_sockets[@]}"; do
  [[ ! -e $socket ]] || listening "$socket" ||
    fail "the X server's socket $socket is left: the server was killed, not ended by SIGTERM"
done
cat "$root.log"
rm -f "$root.log"
echo "guard kill test: nothing of ${names[*]} and no folder left after the kill"
