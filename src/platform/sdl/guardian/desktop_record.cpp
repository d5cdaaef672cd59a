// The guardians' shared record of the desktop layout: the layout in a root-window property, and
// the running guardians as owners of a selection each, which X drops when a guardian's
// connection closes, however it ends. Every change is made under a server grab.
#include "platform/sdl/guardian/desktop_record.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// Lets several guardian processes on one X display agree on the layout to bring back. The process
// list on the root window says which selections to look up, and the selection owners say which of
// those processes still run, so an entry left by a crashed guardian drops out at the next join or
// leave. JoinGuardians adopts the recorded layout or saves a new one, then enters its own process;
// LeaveGuardians withdraws it and tells the caller whether it was the last.
static const char* const layoutProperty = "_KORVINTASEL_DESKTOP_LAYOUT";
static const char* const guardiansProperty = "_KORVINTASEL_GUARDIANS";

// The selection whose owner marks the guardian of that process as running.
static Atom GuardianSelection(Display* display, unsigned long process) {
    // Process 4321 gets the selection _KORVINTASEL_GUARDIAN_4321.
    std::string name = "_KORVINTASEL_GUARDIAN_" + std::to_string(process);
    return XInternAtom(display, name.c_str(), False);
}

static std::vector<unsigned long> RecordedGuardians(Display* display, Window root) {
    std::vector<unsigned long> guardians;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, guardiansProperty, False);
    // The length counts 32-bit units, so at most 1024 processes are read. A property that does not
    // exist comes back with type None, which leaves the list empty.
    if (XGetWindowProperty(display, root, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32) {
        // Xlib hands out 32-bit items as an array of long, even where a long has 64 bits.
        const long* processes = reinterpret_cast<const long*>(data);
        guardians.assign(processes, processes + count);
    }
    if (data) XFree(data);
    return guardians;
}

// The recorded guardians whose selection still has an owner.
static std::vector<unsigned long> RunningGuardians(Display* display, Window root) {
    std::vector<unsigned long> running;
    // With 100, 200 and 300 recorded and 200 crashed, the result is 100 and 300.
    for (unsigned long process : RecordedGuardians(display, root))
        if (XGetSelectionOwner(display, GuardianSelection(display, process)) != None)
            running.push_back(process);
    return running;
}

static void RecordGuardians(Display* display, Window root,
                            const std::vector<unsigned long>& guardians) {
    Atom property = XInternAtom(display, guardiansProperty, False);
    std::vector<long> processes(guardians.begin(), guardians.end());
    XChangeProperty(display, root, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(processes.data()),
                    static_cast<int>(processes.size()));
}

static bool ReadRecordedLayout(Display* display, Window root, SavedScreenLayout& layout) {
    Atom property = XInternAtom(display, layoutProperty, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The size must match exactly, so a record of another length is refused. The layout travels
    // between processes as raw bytes and therefore must not hold pointers.
    bool read = XGetWindowProperty(display, root, property, 0, sizeof layout, False, property,
                                   &type, &format, &count, &after, &data) == Success &&
                type == property && format == 8 && count == sizeof layout;
    if (read) std::memcpy(&layout, data, sizeof layout);
    if (data) XFree(data);
    return read;
}

// The property's type is its own name, so that no other program's data passes for a layout.
static void RecordLayout(Display* display, Window root, const SavedScreenLayout& layout) {
    Atom property = XInternAtom(display, layoutProperty, False);
    XChangeProperty(display, root, property, property, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&layout), sizeof layout);
}

bool JoinGuardians(Display* display, SavedScreenLayout& desktop) {
    Window root = DefaultRootWindow(display);
    unsigned long self = static_cast<unsigned long>(getpid());
    // Looking and recording have to be one step: otherwise two guardians starting together could
    // both find nobody running, and the later one could record an already switched display.
    XGrabServer(display);
    std::vector<unsigned long> running = RunningGuardians(display, root);
    // A layout counts only while one of its guardians runs; one left behind by dead guardians is
    // ignored and replaced below.
    bool saved = !running.empty() && ReadRecordedLayout(display, root, desktop);
    if (!saved) {
        running.clear();
        saved = SaveScreenLayout(display, desktop);
        if (saved) RecordLayout(display, root, desktop);
    }
    if (saved) {
        // The root window serves as owner because it always exists; the selection still ends with
        // this connection, which made the request.
        XSetSelectionOwner(display, GuardianSelection(display, self), root, CurrentTime);
        running.push_back(self);
        RecordGuardians(display, root, running);
    }
    XUngrabServer(display);
    // Waits until the server has handled the changes and the ungrab before the caller goes on.
    XSync(display, False);
    return saved;
}

bool LeaveGuardians(Display* display) {
    Window root = DefaultRootWindow(display);
    unsigned long self = static_cast<unsigned long>(getpid());
    XGrabServer(display);
    // Giving up the own selection first keeps this process out of the count: with 100 and 200
    // recorded, 200 leaving finds only 100 and returns false.
    XSetSelectionOwner(display, GuardianSelection(display, self), None, CurrentTime);
    std::vector<unsigned long> running = RunningGuardians(display, root);
    bool last = running.empty();
    if (last) {
        // Removing both properties makes the next guardian save the layout afresh.
        XDeleteProperty(display, root, XInternAtom(display, layoutProperty, False));
        XDeleteProperty(display, root, XInternAtom(display, guardiansProperty, False));
    } else {
        RecordGuardians(display, root, running);
    }
    XUngrabServer(display);
    XSync(display, False);
    return last;
}
