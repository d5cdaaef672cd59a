#!/usr/bin/env bash
# Key storm: for a while, seeded random key-down and key-up events for every key the viewer reads
# and for keys it does not read (never Escape, never Alt), all logged. The viewer must keep
# drawing, never crash, and end through its teardown on a final Escape with exit code 0.
# Usage: key_storm.sh VIEWER IMAGE_DIR SECONDS SEED
set -euo pipefail
viewer=$1 images=$2 stormSeconds=$3 seed=$4
source "$(dirname "$0")/../support/x11_session.sh"

readKeys=(Left Right Up Down z a g f o l b F1)
otherKeys=(q w x space Tab 1 F2 F5 Home Page_Down Shift_L Control_L KP_5 Insert)
keys=("${readKeys[@]}" "${otherKeys[@]}")

BeginSession
log=$PWD/key_storm.log
Fail() {
    echo "key storm: $*" >&2
    echo "key storm: shown windows: $(ShownWindows | tr '\n' ';')" >&2
    import -window root "$PWD/key_storm_screen.png" 2>/dev/null &&
        echo "key storm: the screen is in $PWD/key_storm_screen.png" >&2
    echo "key storm: the last events (all of them in $log):" >&2
    tail -n 20 "$log" >&2
    if [[ -s "$work/viewer.err" ]]; then
        echo "viewer's standard error:" >&2
        cat "$work/viewer.err" >&2
    fi
    exit 1
}

StartPrivateXvfb 1024x768
cp -r "$images" "$work/img"
(cd "$work" && exec "$viewer" >"$work/viewer.out" 2>"$work/viewer.err") &
viewerPid=$!
AnswerBox "Start FullScreen?" Return 30 || Fail "no start-up question"
[[ -n $(FindWindow "Korvintasel 1.4" 30) ]] || Fail "no viewer window"

# The root window's picture, as a hash.
ScreenHash() { import -window root rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

declare -A held=()
ReleaseAll() {
    local key
    for key in "${!held[@]}"; do
        xdotool keyup "$key"
        echo "$SECONDS keyup $key (release)" >>"$log"
    done
    held=()
}

# Every few seconds the storm pauses: every key released, then O held (a long Up can carry the
# scene behind the eye, and a rebuild in progress could swallow a short press) while the picture
# must change, since the rotors turn with every frame drawn; frames can come seconds apart (under
# emulation, or while a rebuild makes the window anew), so the change is waited for, up to a limit.
CheckStillDrawing() {
    ReleaseAll
    xdotool keydown o
    local first deadline=$((SECONDS + 30))
    first=$(ScreenHash)
    while [[ $(ScreenHash) == "$first" ]]; do
        kill -0 "$viewerPid" 2>/dev/null || Fail "the viewer ended during the storm"
        [[ $SECONDS -lt $deadline ]] || Fail "the picture stopped changing for 30 s"
        sleep 0.1
    done
    xdotool keyup o
    kill -0 "$viewerPid" 2>/dev/null || Fail "the viewer ended during the storm"
    echo "$SECONDS check: still drawing" >>"$log"
}

echo "key storm: seed $seed, ${stormSeconds}s, keys ${keys[*]}" >"$log"
RANDOM=$seed
deadline=$((SECONDS + stormSeconds))
nextCheck=$((SECONDS + 5))
events=0
while [[ $SECONDS -lt $deadline ]]; do
    key=${keys[RANDOM % ${#keys[@]}]}
    if [[ -n "${held[$key]:-}" ]]; then
        xdotool keyup "$key"
        unset "held[$key]"
        echo "$SECONDS keyup $key" >>"$log"
    else
        xdotool keydown "$key"
        held[$key]=1
        echo "$SECONDS keydown $key" >>"$log"
    fi
    events=$((events + 1))
    if [[ $SECONDS -ge $nextCheck ]]; then
        CheckStillDrawing
        nextCheck=$((SECONDS + 5))
    fi
done
CheckStillDrawing
echo "key storm: $events events" >>"$log"

# The viewer's own window must still have the keyboard focus: nothing here focuses it.
echo "$SECONDS key Escape held until the viewer ends (final)" >>"$log"
HoldKeyUntilExit Escape "$viewerPid" 60 ||
    Fail "the viewer did not end while Escape was held (has it the focus?)"
viewerPid=
[[ $exitStatus -eq 0 ]] || Fail "the viewer ended with exit code $exitStatus"
echo "key storm: $events events over ${stormSeconds}s, the viewer ended with 0"
