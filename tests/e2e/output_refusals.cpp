// The viewer on the real core and SDL backend, with the X server refusing one of the XRandR
// requests that switch an output, which a real server takes: KORVINTASEL_REFUSE is
// "REQUEST:N:HOW", the Nth call of REQUEST ("crtc" for XRRSetCrtcConfig, "size" for
// XRRSetScreenSize) refused by HOW: "status" (answered RRSetConfigFailed without being sent; a
// CRTC only) or "error" (sent with an argument the server answers with an X error); unset, no
// call is refused. The calls are defined here, in front of libXrandr's, so that they stand for
// the backend's calls and SDL's alike; each call is written to standard error with the library
// that made it, and so is any call of the older whole-screen request (XRRSetScreenConfig), which
// is passed on untouched.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_main.h"

// The refused call: its request, its number among that request's calls, and how.
static std::string refusedRequest, refusedHow;
static int refusedCall = 0;
static int crtcCalls = 0, sizeCalls = 0, configCalls = 0;

// libXrandr's own definition of a call.
template <typename Function>
static Function RealCall(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The file name of the library (or program) that holds the code at caller.
static const char* CallerFile(void* caller) {
    Dl_info info = {};
    if (!dladdr(caller, &info) || !info.dli_fname) return "?";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return slash ? slash + 1 : info.dli_fname;
}

// Counts and writes a call of the request; true when it is the one to refuse.
static bool CallRefused(const char* request, int& calls, void* caller) {
    ++calls;
    bool refused = refusedRequest == request && refusedCall == calls;
    std::fprintf(stderr, "output-refusals: %s call %d from %s%s\n", request, calls,
                 CallerFile(caller), refused ? ", refused" : "");
    return refused;
}

// Each is declared with libXrandr's own parameter names.
extern "C" Status XRRSetCrtcConfig(Display* dpy, XRRScreenResources* resources, RRCrtc crtc,
                                   Time timestamp, int x, int y, RRMode mode, Rotation rotation,
                                   RROutput* outputs, int noutputs) {
    using Call = Status (*)(Display*, XRRScreenResources*, RRCrtc, Time, int, int, RRMode, Rotation,
                            RROutput*, int);
    static Call real = RealCall<Call>("XRRSetCrtcConfig");
    if (CallRefused("crtc", crtcCalls, __builtin_return_address(0))) {
        if (refusedHow == "status") return RRSetConfigFailed;
        // A CRTC the server does not have: it answers BadRRCrtc.
        crtc = None;
    }
    return real(dpy, resources, crtc, timestamp, x, y, mode, rotation, outputs, noutputs);
}

extern "C" void XRRSetScreenSize(Display* dpy, Window window, int width, int height, int mmWidth,
                                 int mmHeight) {
    using Call = void (*)(Display*, Window, int, int, int, int);
    static Call real = RealCall<Call>("XRRSetScreenSize");
    // A screen of no width: the server answers BadValue.
    if (CallRefused("size", sizeCalls, __builtin_return_address(0))) width = 0;
    real(dpy, window, width, height, mmWidth, mmHeight);
}

extern "C" Status XRRSetScreenConfigAndRate(Display* dpy, XRRScreenConfiguration* config,
                                            Drawable draw, int size_index, Rotation rotation,
                                            short rate, Time timestamp) {
    using Call =
        Status (*)(Display*, XRRScreenConfiguration*, Drawable, int, Rotation, short, Time);
    static Call real = RealCall<Call>("XRRSetScreenConfigAndRate");
    CallRefused("config", configCalls, __builtin_return_address(0));
    return real(dpy, config, draw, size_index, rotation, rate, timestamp);
}

extern "C" Status XRRSetScreenConfig(Display* dpy, XRRScreenConfiguration* config, Drawable draw,
                                     int size_index, Rotation rotation, Time timestamp) {
    using Call = Status (*)(Display*, XRRScreenConfiguration*, Drawable, int, Rotation, Time);
    static Call real = RealCall<Call>("XRRSetScreenConfig");
    CallRefused("config", configCalls, __builtin_return_address(0));
    return real(dpy, config, draw, size_index, rotation, timestamp);
}

int main() {
    const char* refusal = std::getenv("KORVINTASEL_REFUSE");
    char request[16] = "", how[16] = "";
    if (refusal && std::sscanf(refusal, "%15[a-z]:%d:%15[a-z]", request, &refusedCall, how) != 3) {
        std::fprintf(stderr, "output-refusals: KORVINTASEL_REFUSE is not REQUEST:N:HOW\n");
        return 2;
    }
    refusedRequest = request;
    refusedHow = how;
    return AppMain(nullptr, nullptr, "", 0);
}
