#!/usr/bin/env bash
# A minimised viewer waits instead of spinning: windowed under openbox on a private Xvfb, the
# viewer is minimised and must take little of a core over two seconds (read from /proc: a
# generous bound that tells waiting from spinning, not a benchmark); then SIGTERM or SIGINT must
# end it at once with exit code 0. Usage: minimised_idle.sh VIEWER IMAGE_DIR TERM|INT
set -euo pipefail
viewer=$1 images=$2 endSignal=$3
source "$(dirname "$0")/../support/x11_session.sh"

BeginSession
Fail() { FailSession "minimised idle" "$@"; }

StartPrivateXvfb 1280x1024
# Without a window manager nothing carries out a request to minimise (iconify) a window.
StartWindowManager openbox "$work/openbox.log" || Fail "openbox did not start"

# openbox puts every window into a frame of its own, so windows are looked for in the whole tree,
# not among the root window's children.
cp -r "$images" "$work/img"
(cd "$work" && exec "$viewer" >"$work/viewer.out" 2>"$work/viewer.err") &
viewerPid=$!
AnswerBox "Start FullScreen?" Escape 30 --tree || Fail "no start-up question"
window=$(FindWindow "Korvintasel 1.4" 30 --tree) || Fail "no viewer window"
sleep 1

# Clock ticks of user and system time the viewer's process (all its threads) has used.
CpuTicks() { awk '{ print $14 + $15 }' "/proc/$viewerPid/stat"; }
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

kill -s "$endSignal" "$viewerPid"
WaitForExit "$viewerPid" 10 || Fail "the minimised viewer did not end within 10 s of SIG$endSignal"
viewerPid=
[[ $exitStatus -eq 0 ]] || Fail "the viewer ended with exit code $exitStatus after SIG$endSignal"
echo "minimised idle: SIG$endSignal ended the minimised viewer with 0"
