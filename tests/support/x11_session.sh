# Shell helpers shared by the soak tests, valgrind's run, scripts/test, scripts/test-arm64 and
# scripts/bench: a private X server, a window manager on it, the viewer's windows found by their
# captions and its boxes answered (both through x11_session.py, as the end-to-end harness does),
# keys sent with xdotool, and waits with deadlines. Source it; every helper returns non-zero on a
# deadline instead of waiting for ever.
# shellcheck shell=bash disable=SC2034 # its variables are read by the scripts that source it

supportDir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
privateX=$supportDir/private_x.py
x11Session=$supportDir/x11_session.py

# Starts a private Xvfb with one WIDTHxHEIGHTx24 screen through tests/support/private_x.py (on a
# number of the range KORVINTASEL_X_DISPLAYS names, where numbers are handed out), exports DISPLAY
# and sets xvfbPid; the server's output goes to LOG where one is given.
# Usage: StartPrivateXvfb 1024x768 [LOG]
StartPrivateXvfb() {
    local started
    started=$("$privateX" start --screen "${1}x24" ${2:+--log "$2"}) || return 1
    export DISPLAY=${started% *}
    xvfbPid=${started#* }
}

StopPrivateXvfb() {
    [[ -n "${xvfbPid:-}" ]] || return 0
    "$privateX" stop "$xvfbPid"
    xvfbPid=
}

# Stops the private Xvfb however the calling script ends: on its exit, and on an interrupt
# (status 130) or SIGTERM (143), which end the script. Usage: StopPrivateXvfbOnExit
StopPrivateXvfbOnExit() {
    trap StopPrivateXvfb EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

# Prints "ID NAME" for every shown top-level window, at any depth with --tree (under a window
# manager, whose frames hold the clients). Usage: ShownWindows [--tree]
# shellcheck disable=SC2120 # --tree is optional
ShownWindows() {
    "$x11Session" windows "$@" 2>/dev/null
}

# Prints the id of the first shown window whose name is exactly CAPTION, waiting up to SECONDS;
# prints nothing and returns 1 on the deadline. Usage: FindWindow CAPTION SECONDS [--tree]
FindWindow() {
    "$x11Session" find "$@" 2>/dev/null
}

# Answers the box named CAPTION with KEY (focused, the key held as a person holds it, pressed
# again while the box stays), waiting up to SECONDS for it. Usage: AnswerBox CAPTION KEY SECONDS
AnswerBox() {
    "$x11Session" answer "$@"
}

# Starts the window manager NAME (openbox, xfwm4, mutter) on DISPLAY, its output in LOG, sets
# windowManagerPid once it manages the screen; StopWindowManager ends it.
# Usage: StartWindowManager NAME LOG
windowManagerPid=
StartWindowManager() {
    windowManagerPid=$("$x11Session" manager "$1" "$2")
}
StopWindowManager() {
    [[ -z "$windowManagerPid" ]] || kill -TERM -- "-$windowManagerPid" 2>/dev/null || true
    windowManagerPid=
}

# Waits until FILE holds at least COUNT lines matching the extended regex PATTERN, or until
# the process PID is gone; up to SECONDS. Usage: WaitForLines FILE PATTERN COUNT SECONDS PID
WaitForLines() {
    local file=$1 pattern=$2 count=$3 seconds=$4 pid=$5
    local deadline=$((SECONDS + seconds))
    while [[ $(grep -cE -- "$pattern" "$file" 2>/dev/null || true) -lt $count ]]; do
        [[ $SECONDS -lt $deadline ]] || return 1
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.01
    done
}

# Waits up to SECONDS for PID to end and sets exitStatus; kills it and returns 1 on the deadline.
# Usage: WaitForExit PID SECONDS
WaitForExit() {
    local pid=$1 deadline=$((SECONDS + $2))
    while kill -0 "$pid" 2>/dev/null; do
        if [[ $SECONDS -ge $deadline ]]; then
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.05
    done
    exitStatus=0
    wait "$pid" || exitStatus=$?
}

# Holds KEY for a moment: the viewer looks at its keys between message batches, so a press and
# release that arrive together would count for nothing, as on the platform it was made for.
# Usage: TapKey KEY
TapKey() {
    xdotool keydown "$1"
    sleep 0.05
    xdotool keyup "$1"
}

# Holds KEY down until the process PID ends, up to SECONDS, and sets exitStatus as WaitForExit
# does; returns 1, leaving the process alone, when it still runs at the deadline. A tap that falls
# within one frame goes unseen, and a frame can take long under emulation or on a busy machine.
# Usage: HoldKeyUntilExit KEY PID SECONDS
HoldKeyUntilExit() {
    local pid=$2 deadline=$((SECONDS + $3))
    xdotool keydown "$1"
    while kill -0 "$pid" 2>/dev/null && [[ $SECONDS -lt $deadline ]]; do
        sleep 0.05
    done
    xdotool keyup "$1"
    ! kill -0 "$pid" 2>/dev/null || return 1
    exitStatus=0
    wait "$pid" || exitStatus=$?
}

# Focuses the viewer's window, then presses KEY there. Usage: PressViewerKey KEY
PressViewerKey() {
    local window
    window=$(FindWindow "Korvintasel 1.4" 10) || return 1
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    TapKey "$1"
}

# Waits up to SECONDS for the window WINDOW to show the scene's dark-blue sky at (40, 40): the
# first frame of a rendering context is cleared to black, the later ones to the sky, so the
# viewer has then drawn frames in its loop. Usage: WaitForScene WINDOW SECONDS
WaitForScene() {
    local deadline=$((SECONDS + $2)) pixel
    while [[ $SECONDS -lt $deadline ]]; do
        pixel=$(import -window "$1" -crop 1x1+40+40 -depth 8 txt:- 2>/dev/null |
            sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1)
        # shellcheck disable=SC2086 # the three channels
        NearSky $pixel && return 0
        sleep 0.2
    done
    return 1
}

# Whether the channels R G B are within 12 of the sky's (51, 51, 128). Usage: NearSky R G B
NearSky() {
    [[ $# -eq 3 ]] || return 1
    local want=(51 51 128) i difference
    for i in 0 1 2; do
        difference=$(($1 - want[i]))
        [[ ${difference#-} -le 12 ]] || return 1
        shift
    done
}

# Answers, with Return, every box that shows with one of the CAPTIONS, until StopBoxAnswerer, so
# that no box of the viewer's blocks a run. Usage: StartBoxAnswerer CAPTION...
boxAnswerer=
StartBoxAnswerer() {
    "$x11Session" answer-all "$@" 2>/dev/null &
    boxAnswerer=$!
}
StopBoxAnswerer() {
    [[ -z "$boxAnswerer" ]] || kill "$boxAnswerer" 2>/dev/null || true
    boxAnswerer=
}

# The median of the numbers given as arguments.
Median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A scratch folder in work and the viewer under test in viewerPid: BeginSession makes the folder
# and has EndSession kill the viewer, stop the box answerer, the window manager and the private
# Xvfb, and remove the folder on every exit.
work=
viewerPid=
EndSession() {
    [[ -z "$viewerPid" ]] || kill -9 "$viewerPid" 2>/dev/null || true
    StopBoxAnswerer
    StopWindowManager
    StopPrivateXvfb
    [[ -z "$work" ]] || rm -rf "$work"
}
BeginSession() {
    work=$(mktemp -d)
    trap EndSession EXIT
}

# Ends a failed session's script with MESSAGE, the windows shown and the end of the viewer's
# standard error (kept in $work/viewer.err). Usage: FailSession LABEL MESSAGE...
FailSession() {
    local label=$1
    shift
    echo "$label: $*" >&2
    echo "$label: shown windows: $(ShownWindows | tr '\n' ';')" >&2
    if [[ -s "$work/viewer.err" ]]; then
        echo "viewer's standard error:" >&2
        tail -n 40 "$work/viewer.err" >&2
    fi
    exit 1
}
