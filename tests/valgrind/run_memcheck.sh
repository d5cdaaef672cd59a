#!/usr/bin/env bash
# valgrind memcheck of the real viewer's start-up and teardown: a RelWithDebInfo build without the
# sanitizers, the start-up question answered, a few frames, Escape. Fails on any error memcheck
# reports, leaks (definite and indirect) included, that korvintasel.supp does not put down to a
# system library. Usage: run_memcheck.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$source/tests/support/x11_session.sh"

cmake -S "$source" --preset valgrind -B "$build" >/dev/null
cmake --build "$build" --target korvintasel make-images -j"$(nproc)" >/dev/null

BeginSession

StartPrivateXvfb 1024x768
mkdir -p "$work/img"
"$build/make-images" "$work/img"
report=$PWD/memcheck.log
# The sanitizer runtime options of the test command mean nothing to this build.
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
(cd "$work" && exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --suppressions="$here/korvintasel.supp" --gen-suppressions=all --num-callers=40 \
    --log-file="$report" "$build/korvintasel") &
viewerPid=$!

AnswerBox "Start FullScreen?" Return 240 || { echo "memcheck: no start-up question" >&2; exit 1; }
window=$(FindWindow "Korvintasel 1.4" 240) || { echo "memcheck: no viewer window" >&2; exit 1; }
# Frames drawn in the loop under memcheck's slow pace, then the end through the teardown. Escape
# is held until the viewer has gone: at this pace a short press could come and go within a frame.
WaitForScene "$window" 240 || { echo "memcheck: the viewer drew no scene" >&2; exit 1; }
xdotool keydown Escape
WaitForExit "$viewerPid" 600 || { echo "memcheck: the viewer did not end" >&2; exit 1; }
xdotool keyup Escape
viewerPid=
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|suppressed:" "$report" || true
if [[ $exitStatus -ne 0 ]]; then
    echo "memcheck: errors of ours (exit $exitStatus); the report is $report" >&2
    sed -n '/^==[0-9]*== [A-Z].*\(Invalid\|uninitialised\|Mismatched\|lost in\)/,/^==[0-9]*== $/p' \
        "$report" | head -n 200 >&2
    exit 1
fi
echo "memcheck: no error of ours"
