// The viewer on the real core and SDL backend, with the X server refusing one of the backend's
// own XRandR requests, which a real server takes: KORVINTASEL_REFUSE is "REQUEST:N:HOW", the Nth
// call of REQUEST ("crtc" for XRRSetCrtcConfig, "size" for XRRSetScreenSize) refused by HOW:
// "status" (answered RRSetConfigFailed without being sent; a CRTC only) or "error" (sent with an
// argument the server answers with an X error). SDL's own XRandR calls are not wrapped.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_main.h"

extern "C" Status __real_XRRSetCrtcConfig(Display* display, XRRScreenResources* resources,
                                          RRCrtc crtc, Time timestamp, int x, int y, RRMode mode,
                                          Rotation rotation, RROutput* outputs, int outputCount);
extern "C" void __real_XRRSetScreenSize(Display* display, Window window, int width, int height,
                                        int widthMm, int heightMm);

// The refused call: its request, its number among that request's calls, and how.
static std::string refusedRequest, refusedHow;
static int refusedCall = 0;
static int crtcCalls = 0, sizeCalls = 0;

// Counts a call of the request; true when it is the one to refuse.
static bool CallRefused(const char* request, int& calls) {
    ++calls;
    return refusedRequest == request && refusedCall == calls;
}

extern "C" Status __wrap_XRRSetCrtcConfig(Display* display, XRRScreenResources* resources,
                                          RRCrtc crtc, Time timestamp, int x, int y, RRMode mode,
                                          Rotation rotation, RROutput* outputs, int outputCount) {
    if (CallRefused("crtc", crtcCalls)) {
        if (refusedHow == "status") return RRSetConfigFailed;
        // A CRTC the server does not have: it answers BadRRCrtc.
        crtc = None;
    }
    return __real_XRRSetCrtcConfig(display, resources, crtc, timestamp, x, y, mode, rotation,
                                   outputs, outputCount);
}

extern "C" void __wrap_XRRSetScreenSize(Display* display, Window window, int width, int height,
                                        int widthMm, int heightMm) {
    // A screen of no width: the server answers BadValue.
    if (CallRefused("size", sizeCalls)) width = 0;
    __real_XRRSetScreenSize(display, window, width, height, widthMm, heightMm);
}

int main() {
    const char* refusal = std::getenv("KORVINTASEL_REFUSE");
    char request[16] = "", how[16] = "";
    if (!refusal || std::sscanf(refusal, "%15[a-z]:%d:%15[a-z]", request, &refusedCall, how) != 3) {
        std::fprintf(stderr, "output-refusals: KORVINTASEL_REFUSE is not REQUEST:N:HOW\n");
        return 2;
    }
    refusedRequest = request;
    refusedHow = how;
    return AppMain(nullptr, nullptr, "", 0);
}
