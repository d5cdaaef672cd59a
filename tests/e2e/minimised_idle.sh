#!/usr/bin/env bash
# A minimised viewer waits instead of spinning: windowed under openbox on a private Xvfb, the
# viewer is minimised and must take little of a core over two seconds (read from /proc: a
# generous bound that tells waiting from spinning, not a benchmark); then SIGTERM or SIGINT must
# end it at once with exit code 0. The Windows program runs through win32/run-exe under Wine, its
# own process is measured, and a close request ends it.
# Usage: minimised_idle.sh VIEWER IMAGE_DIR TERM|INT
#        minimised_idle.sh EXE IMAGE_DIR close CLOSE_REQUEST RUN_EXE  (exit 77 without EXE)
set -euo pipefail
viewer=$1 images=$2 endSignal=$3 closeRequest=${4:-} wineRunner=${5:-}
if [[ -n "$wineRunner" && ! -f "$viewer" ]]; then
    echo "$viewer was not built (MinGW-w64 or Wine could not be installed): skipped"
    exit 77
fi
source "$(dirname "$0")/../support/x11_session.sh"

BeginSession
Fail() { FailSession "minimised idle" "$@"; }
# run-exe ends the Wine processes behind it on SIGTERM, not on the session's SIGKILL.
if [[ -n "$wineRunner" ]]; then
    EndWineSession() {
        if [[ -n "${viewerPid:-}" ]]; then
            kill "$viewerPid" 2>/dev/null || true
            WaitForExit "$viewerPid" 30 || true
            viewerPid=
        fi
        EndSession
    }
    trap EndWineSession EXIT
fi

StartPrivateXvfb 1280x1024
# Without a window manager nothing carries out a request to minimise (iconify) a window.
StartWindowManager openbox "$work/openbox.log" || Fail "openbox did not start"

# openbox puts every window into a frame of its own, so windows are looked for in the whole tree,
# not among the root window's children.
cp -r "$images" "$work/img"
if [[ -z "$wineRunner" ]]; then
    (cd "$work" && exec "$viewer" >"$work/viewer.out" 2>"$work/viewer.err") &
else
    "$wineRunner" "$DISPLAY" "$work" "$viewer" >"$work/viewer.out" 2>"$work/viewer.err" &
fi
viewerPid=$!
# Wine's Yes/No boxes take N for No; Escape does nothing there.
AnswerBox "Start FullScreen?" "$([[ -n "$wineRunner" ]] && echo n || echo Escape)" 60 --tree ||
    Fail "no start-up question"
window=$(FindWindow "Korvintasel 1.4" 60 --tree) || Fail "no viewer window"
sleep 1

# The process that runs the program: the viewer's own, or under Wine the one run-exe started for
# the program (Wine's loader becomes the program in the process it starts in).
measuredPid=$viewerPid
if [[ -n "$wineRunner" ]]; then
    measuredPid=$(pgrep -P "$viewerPid" | sed -n 1p)
    [[ -n "$measuredPid" ]] || Fail "no process of the program under run-exe"
fi
# Clock ticks of user and system time the measured process (all its threads) has used.
CpuTicks() { awk '{ print $14 + $15 }' "/proc/$measuredPid/stat"; }
# The share of one core the viewer used over two seconds, in per cent.
CoreShare() {
    local before after ticks
    ticks=$(getconf CLK_TCK)
    before=$(CpuTicks)
    sleep 2
    after=$(CpuTicks)
    echo $(((after - before) * 100 / (2 * ticks)))
}

shown=$(CoreShare)
xdotool windowminimize --sync "$window" || Fail "the window could not be minimised"
sleep 0.5
minimised=$(CoreShare)
echo "minimised idle: $shown % of a core shown, $minimised % minimised"
[[ $minimised -lt 20 ]] || Fail "minimised with no key held, the viewer used $minimised % of a core"

if [[ "$endSignal" == close ]]; then
    "$closeRequest" "$window" || Fail "no close request could be sent"
    WaitForExit "$viewerPid" 30 || Fail "the minimised program did not end on a close request"
    viewerPid=
    [[ $exitStatus -eq 0 ]] || Fail "the program ended with exit code $exitStatus when closed"
    echo "minimised idle: a close request ended the minimised program with 0"
    exit 0
fi
kill -s "$endSignal" "$viewerPid"
WaitForExit "$viewerPid" 10 || Fail "the minimised viewer did not end within 10 s of SIG$endSignal"
viewerPid=
[[ $exitStatus -eq 0 ]] || Fail "the viewer ended with exit code $exitStatus after SIG$endSignal"
echo "minimised idle: SIG$endSignal ended the minimised viewer with 0"
