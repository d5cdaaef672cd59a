#!/usr/bin/env bash
# A test killed at its time limit leaves nothing behind: runs a test's command through the guard
# (test_guard.py) as CTest runs every test, waits until the named processes of the test run (its
# X server, window manager, viewer, Wine's server), stops them all as if the test hung, kills the
# guard and every process below it with SIGKILL as CTest does at a test's time limit, and then,
# within 30 s, no process that carries the test's mark and none of the processes seen before the
# kill may be left, and no scratch folder.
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
# Whatever the check finds, it leaves nothing of the test behind itself.
finish() {
  [[ -z "$guard_pid" ]] || kill -KILL "$guard_pid" 2>/dev/null
  local left
  left=$(marked | cut -d' ' -f1)
  [[ -z "$left" ]] || kill -KILL $left 2>/dev/null
  rm -rf "$root" "$root.log"
}
trap finish EXIT

fail() {
  echo "guard kill test: $*" >&2
  exit 1
}

# "PID NAME" of every process whose environment holds the mark of a test guarded under root.
marked() {
  local environ pid
  for environ in $(grep -lz "^KORVINTASEL_TEST_GUARD=$root/" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
  done
}

# pid and every process below it.
tree() {
  local child
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    tree "$child"
  done
}

# Whether every named process of the test is running.
all_running() {
  local running name
  running=$(marked)
  for name in "${names[@]}"; do
    grep -q " $name\$" <<<"$running" || return 1
  done
}

python3 "$guard" "$root" "$@" >"$root.log" 2>&1 &
guard_pid=$!
deadline=$((SECONDS + 120))
until all_running; do
  if ! kill -0 "$guard_pid" 2>/dev/null; then
    cat "$root.log"
    fail "the test ended before ${names[*]} ran"
  fi
  if ((SECONDS >= deadline)); then
    cat "$root.log"
    fail "${names[*]} did not all run within 120 s"
  fi
  sleep 0.1
done
seen=$(marked)
echo "running before the kill:" $seen
# Stopped, the test stands for one that hangs: it cannot end by itself once the guard is gone.
kill -STOP $(cut -d' ' -f1 <<<"$seen") 2>/dev/null
# As CTest kills a test at its limit: the program it started and every process below it.
kill -KILL $(tree "$guard_pid") 2>/dev/null
wait "$guard_pid" 2>/dev/null
guard_pid=

deadline=$((SECONDS + 30))
while :; do
  left=$(marked)
  for pid in $(cut -d' ' -f1 <<<"$seen"); do
    [[ -d /proc/$pid ]] && ! grep -q ' Z ' "/proc/$pid/stat" 2>/dev/null && left+=" $pid"
  done
  folders=$(find "$root" -mindepth 1 -maxdepth 1)
  [[ -z "${left// /}" && -z "$folders" ]] && break
  ((SECONDS < deadline)) || fail "30 s after the kill, left: processes ${left:-none}," \
    "folders ${folders:-none}"
  sleep 0.2
done
cat "$root.log"
rm -f "$root.log"
echo "guard kill test: nothing of ${names[*]} and no folder left after the kill"
