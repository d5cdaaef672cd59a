#!/usr/bin/env bash
# Runs a test program on a private 1024x768 Xvfb of its own, with a helper that answers every
# message box of the viewer's (found by caption) with Return, so that a box never blocks a run.
# Usage: with_private_x.sh PROGRAM [ARGUMENTS...]; exits with the program's status.
set -euo pipefail
source "$(dirname "$0")/../support/x11_session.sh"

StartPrivateXvfb 1024x768
Finish() {
    StopBoxAnswerer
    StopPrivateXvfb
}
trap Finish EXIT
StartBoxAnswerer "Error" "ERROR" "Vabu GL" "SHUTDOWN ERROR" "Start FullScreen?"

status=0
"$@" || status=$?
exit "$status"
