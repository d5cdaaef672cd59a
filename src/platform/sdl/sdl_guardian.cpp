// SDL backend: the display-mode guardian, a helper program beside the viewer's own binary that
// puts the desktop mode back if the viewer dies while the display is switched. The platform's
// switch is undone by the system whenever the process ends; this gives ours the same property.
#include "platform/sdl/sdl_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

// The guardian's process and the viewer's end of its socket while a switch is guarded, else -1.
static int guardianSocket = -1;
static pid_t guardianProcess = -1;
static bool guardianHoldsLayout = false;
constexpr const char* guardianName = "korvintasel-mode-guardian";
constexpr int guardianSocketDescriptor = 3;
constexpr char guardianLayoutSaved = 'S';
constexpr char guardianRestoredByViewer = 'R';
// How long the guardian may take to read the layout before the switch goes on unguarded.
constexpr int guardianStartTimeoutMs = 5000;

// The guardian beside the running binary, never looked up through PATH or the working directory.
static std::string GuardianPath() {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return std::string();
    std::string path(self, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + guardianName;
}

// Said once: the viewer runs on, restoring the mode itself on every orderly way out.
static bool FindGuardian(std::string& path) {
    static bool missingReported = false;
    path = GuardianPath();
    if (!path.empty() && access(path.c_str(), X_OK) == 0) return true;
    if (!missingReported)
        std::fprintf(stderr,
                     "korvintasel: %s not found beside the viewer; a crash while fullscreen "
                     "would leave the display mode switched\n",
                     path.empty() ? guardianName : path.c_str());
    missingReported = true;
    return false;
}

// The guardian gets its end of the socket as descriptor 3, /dev/null as standard input and
// output and the viewer's standard error, where a restore that fails is reported; it runs in a
// session of its own so that the signals that end the viewer's group leave it running.
static pid_t SpawnGuardian(const std::string& path, const char* displayName, int socket) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int descriptor = 0; descriptor <= 1; ++descriptor)
        posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, socket, guardianSocketDescriptor);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    std::string viewer = std::to_string(getpid());
    std::string program = path;
    char* arguments[] = {&program[0], const_cast<char*>(displayName), &viewer[0], nullptr};
    pid_t guardian = -1;
    if (posix_spawn(&guardian, path.c_str(), &actions, &attributes, arguments, environ) != 0)
        guardian = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return guardian;
}

// True once the guardian says it holds the layout; false when it ended or took too long.
static bool GuardianSavedLayout(int socket) {
    pollfd readable = {socket, POLLIN, 0};
    int ready = 0;
    do ready = poll(&readable, 1, guardianStartTimeoutMs);
    while (ready < 0 && errno == EINTR);
    char word = 0;
    return ready == 1 && recv(socket, &word, 1, 0) == 1 && word == guardianLayoutSaved;
}

static void ReapGuardian() {
    while (waitpid(guardianProcess, nullptr, 0) < 0 && errno == EINTR) {
    }
    guardianProcess = -1;
}

// Starts the guardian of the switch that a fullscreen window will make when it is shown. It is
// started as soon as the mode is chosen, so that it reads the layout while the window and its
// context are made, on the display SDL opened (the one DISPLAY names).
void StartModeGuardian() {
    std::string path;
    if (guardianSocket >= 0 || !FindGuardian(path)) return;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return;
    // The child's end must not already be descriptor 3, which the spawn would leave close-on-exec.
    if (sockets[1] == guardianSocketDescriptor) {
        int moved = fcntl(sockets[1], F_DUPFD_CLOEXEC, guardianSocketDescriptor + 1);
        close(sockets[1]);
        sockets[1] = moved;
    }
    guardianProcess = sockets[1] < 0 ? -1 : SpawnGuardian(path, XDisplayName(nullptr), sockets[1]);
    if (sockets[1] >= 0) close(sockets[1]);
    if (guardianProcess < 0) {
        close(sockets[0]);
        return;
    }
    guardianSocket = sockets[0];
    guardianHoldsLayout = false;
}

// Waits, just before the switch, until the guardian holds the layout to put back; a guardian that
// ended or took too long is let go, and the switch goes on unguarded.
void AwaitModeGuardian() {
    if (guardianSocket < 0 || guardianHoldsLayout) return;
    guardianHoldsLayout = GuardianSavedLayout(guardianSocket);
    if (!guardianHoldsLayout) ReleaseModeGuardian();
}

// The viewer has put the display back itself: the guardian leaves, and puts the desktop layout
// back only if it is the last and the viewer's restore did not reach it. Reaping it waits for
// that, so the display is right once the viewer goes on.
void ReleaseModeGuardian() {
    if (guardianSocket < 0) return;
    send(guardianSocket, &guardianRestoredByViewer, 1, MSG_NOSIGNAL);
    close(guardianSocket);
    guardianSocket = -1;
    ReapGuardian();
}
