// The viewer, on the real core and SDL backend, with the three releases of its teardown that come
// while the display window still exists made to fail after they have released what they name:
// every teardown raises its three "SHUTDOWN ERROR" boxes over the window.
#include "app/app_main.h"
#include "platform/window_system.h"

extern "C" decltype(MakeRenderContextCurrent) __real_MakeRenderContextCurrent;
extern "C" decltype(MakeRenderContextCurrent) __wrap_MakeRenderContextCurrent;
extern "C" decltype(DeleteRenderContext) __real_DeleteRenderContext;
extern "C" decltype(DeleteRenderContext) __wrap_DeleteRenderContext;
extern "C" decltype(ReleaseWindowDeviceContext) __real_ReleaseWindowDeviceContext;
extern "C" decltype(ReleaseWindowDeviceContext) __wrap_ReleaseWindowDeviceContext;

bool __wrap_MakeRenderContextCurrent(DeviceContextHandle deviceContext,
                                     RenderContextHandle context) {
    bool made = __real_MakeRenderContextCurrent(deviceContext, context);
    return context ? made : false;
}

bool __wrap_DeleteRenderContext(RenderContextHandle context) {
    __real_DeleteRenderContext(context);
    return false;
}

bool __wrap_ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) {
    __real_ReleaseWindowDeviceContext(window, deviceContext);
    return false;
}

int main() { return AppMain(nullptr, nullptr, "", 0); }
