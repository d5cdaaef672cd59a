// korvintasel-mode-guardian: brings the desktop's screen layout back once the last viewer that
// switched the display mode is gone, however it ended. Started by the viewer when it chooses the
// fullscreen mode, before the switch, as
//     korvintasel-mode-guardian DISPLAY VIEWER-PID
// with one end of a socket pair as descriptor 3. It joins the display's guardians (taking the
// desktop layout they recorded, or recording the current one), says 'S' on the socket, and waits
// until the viewer releases it ('R', after restoring the mode itself) or is gone. Then it leaves;
// the last guardian to leave puts the desktop layout back where it is not current, which also
// covers a viewer whose own idea of the desktop was a mode another viewer had switched to. Its
// standard error is the viewer's: a restore that fails is reported there, request by request.
#include "platform/sdl/guardian/desktop_record.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

constexpr int viewerSocket = 3;
constexpr char layoutSaved = 'S';

// Waits until the viewer has said something or is gone. The viewer's end of the socket alone is
// not enough: a process the viewer forked (SDL's message box runs in one) may hold a copy of it
// after the viewer has died, so the viewer's own process is watched as well.
static void WaitForViewer(pid_t viewer) {
    int viewerProcess = static_cast<int>(syscall(SYS_pidfd_open, viewer, 0));
    // A viewer that is gone already cannot be opened, nor can the guardian have it as parent.
    if (viewerProcess < 0 && errno == ESRCH) return;
    if (getppid() != viewer) return;
    pollfd watched[2] = {{viewerSocket, POLLIN, 0}, {viewerProcess, POLLIN, 0}};
    while (poll(watched, viewerProcess >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) {
    }
}

// The signals that end the viewer's process group or session leave the guardian running.
static void IgnoreEndingSignals() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(signalNumber, SIG_IGN);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    pid_t viewer = static_cast<pid_t>(std::atol(argv[2]));
    IgnoreEndingSignals();
    prctl(PR_SET_NAME, "korvintasel-grd");
    Display* display = viewer > 0 ? XOpenDisplay(argv[1]) : nullptr;
    if (!display) return 1;
    SavedScreenLayout desktop = {};
    if (!JoinGuardians(display, desktop)) return 1;
    if (send(viewerSocket, &layoutSaved, 1, MSG_NOSIGNAL) == 1) WaitForViewer(viewer);
    bool restored = true;
    if (LeaveGuardians(display) && !LayoutIsCurrent(display, desktop))
        restored = RestoreScreenLayout(display, desktop);
    XCloseDisplay(display);
    return restored ? 0 : 1;
}
