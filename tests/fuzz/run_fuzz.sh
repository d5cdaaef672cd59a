#!/bin/sh
# A bounded fuzzing run: fresh seeds, then SECONDS of fuzzing from them; fails on any finding.
# Usage: run_fuzz.sh FUZZER MAKE_SEEDS DICTIONARY WORK_DIR SECONDS
set -eu
fuzzer=$1 makeSeeds=$2 dictionary=$3 work=$4 seconds=$5
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
"$makeSeeds" "$work/seeds"
# The findings directory keeps any crashing input for a look afterwards.
status=0
"$fuzzer" "$work/corpus" "$work/seeds" -dict="$dictionary" -max_total_time="$seconds" \
    -max_len=4096 -timeout=10 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    2>"$work/log" || status=$?
[ "$status" -eq 0 ] || tail -n 60 "$work/log"
grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/log" || true
exit $status
