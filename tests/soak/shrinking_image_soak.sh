#!/usr/bin/env bash
# Shrinking image: for a while, img/img.bmp (a 4096x4096 24-bit picture, 48 MiB) is cut to 100
# bytes and copied back over and over, while F1 rebuilds the viewer every 0.4 s and so reads the
# file again and again, at every stage of its cutting and copying. Each read must decode the
# picture or end in the reader's box (answered here), never crash: the viewer must outlive the
# storm and end through its teardown on Escape with exit code 0.
# Usage: shrinking_image_soak.sh VIEWER IMAGE_DIR SECONDS WRITE_LARGE_BITMAP
set -euo pipefail
viewer=$1 images=$2 soakSeconds=$3 writeLargeBitmap=$4
source "$(dirname "$0")/../support/x11_session.sh"

cutter=
Finish() {
    [[ -z "$cutter" ]] || kill "$cutter" 2>/dev/null || true
    StopBoxAnswerer
    EndSession
}
BeginSession
trap Finish EXIT
Fail() { FailSession "shrinking image" "$@"; }

StartPrivateXvfb 1024x768
cp -r "$images" "$work/img"
"$writeLargeBitmap" 4096 "$work/whole.bmp" || Fail "the 4096x4096 picture was not written"
cp "$work/whole.bmp" "$work/img/img.bmp"

# Every box the storm brings up is answered: the reader's "Error" boxes above all.
StartBoxAnswerer "Error" "ERROR" "Vabu GL" "SHUTDOWN ERROR"

(cd "$work" && exec "$viewer" >"$work/viewer.out" 2>"$work/viewer.err") &
viewerPid=$!
AnswerBox "Start FullScreen?" Escape 60 || Fail "no start-up question"
[[ -n $(FindWindow "Korvintasel 1.4" 60) ]] || Fail "no viewer window"

# The file is cut in place (the viewer's mapping sees its pages go) and copied back into the same
# file, as an editor or a copy over it would.
(while true; do
    truncate -s 100 "$work/img/img.bmp"
    cp "$work/whole.bmp" "$work/img/img.bmp"
done) &
cutter=$!

rebuilds=0
deadline=$((SECONDS + soakSeconds))
while [[ $SECONDS -lt $deadline ]]; do
    kill -0 "$viewerPid" 2>/dev/null || break
    if window=$(FindWindow "Korvintasel 1.4" 1); then
        xdotool windowfocus "$window" 2>/dev/null || true
        TapKey F1
        rebuilds=$((rebuilds + 1))
    fi
    sleep 0.4
done
kill "$cutter" 2>/dev/null || true
wait "$cutter" 2>/dev/null || true
cutter=
if ! kill -0 "$viewerPid" 2>/dev/null; then
    WaitForExit "$viewerPid" 5 || true
    viewerPid=
    Fail "the viewer died during the storm with exit status $exitStatus"
fi
cp "$work/whole.bmp" "$work/img/img.bmp"
echo "shrinking image: $rebuilds F1 presses over ${soakSeconds}s, the viewer still runs"

# Escape held in the viewer's window until the viewer ends; a rebuild may still be under way, and
# then the window that has the key goes: it is pressed again in the window shown then.
ended=
for _ in 1 2 3 4 5 6; do
    window=$(FindWindow "Korvintasel 1.4" 60) || Fail "no viewer window after the storm"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    if HoldKeyUntilExit Escape "$viewerPid" 10; then
        ended=1
        break
    fi
done
[[ -n $ended ]] || Fail "the viewer did not end while Escape was held"
viewerPid=
[[ $exitStatus -eq 0 ]] || Fail "the viewer ended with exit code $exitStatus"
echo "shrinking image: the viewer ended with 0"
