// korvintasel-mode-guardian: puts the desktop's screen layout back when the viewer that switched
// the display mode dies without doing it itself. Started by the viewer just before the switch as
//     korvintasel-mode-guardian DISPLAY VIEWER-PID
// with one end of a socket pair as descriptor 3. It saves the layout, says 'S' on the socket
// (or ends, when there is no layout to save), holds no X connection while it waits, and restores
// the layout unless the viewer says 'R' (restored) before it is gone.
#include "platform/sdl/guardian/screen_layout.h"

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
constexpr char restoredByViewer = 'R';

static bool SaveDisplayLayout(const char* displayName, SavedScreenLayout& layout) {
    Display* display = XOpenDisplay(displayName);
    if (!display) return false;
    bool saved = SaveScreenLayout(display, layout);
    XCloseDisplay(display);
    return saved;
}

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

// Whether the viewer said it restored the mode itself: one byte on the socket. Read without
// waiting, since the viewer may be gone with the byte still unread.
static bool ViewerRestoredMode() {
    char word = 0;
    ssize_t got = 0;
    do got = recv(viewerSocket, &word, 1, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got == 1 && word == restoredByViewer;
}

// The signals that end the viewer's process group or session leave the guardian running.
static void IgnoreEndingSignals() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(signalNumber, SIG_IGN);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const char* displayName = argv[1];
    pid_t viewer = static_cast<pid_t>(std::atol(argv[2]));
    IgnoreEndingSignals();
    prctl(PR_SET_NAME, "korvintasel-grd");
    SavedScreenLayout layout;
    if (viewer <= 0 || !SaveDisplayLayout(displayName, layout)) return 1;
    if (send(viewerSocket, &layoutSaved, 1, MSG_NOSIGNAL) != 1) return 1;
    WaitForViewer(viewer);
    if (!ViewerRestoredMode()) RestoreScreenLayout(displayName, layout);
    return 0;
}
