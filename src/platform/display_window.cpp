// Opens and closes the display window with its rendering context, in the fixed order of the
// resources it acquires, reporting every failure in a message box.
#include "platform/display_window.h"

#include "platform/viewport.h"
#include "platform/window_procedure.h"
#include "platform/window_state.h"
#include "render/banner_font.h"
#include "render/render_state.h"

// Builds the window in stages, from window class and display mode to rendering context and render
// state, and takes it down again. The handles live in shared variables, so CloseDisplayWindow can
// clean up after a failure at any stage from window creation on: it releases the handles that are
// not null and clears them. Opens and closes have to alternate, because a second open would
// overwrite the handles of the first. fullscreenMode links the two: the open settles it, and the
// close reads it to decide whether the display must be restored.
bool fullscreenMode = true;
InstanceHandle instanceHandle = nullptr;
WindowHandle windowHandle = nullptr;
RenderContextHandle renderContext = nullptr;
bool teardownFailed = false;

// Size, version, flags and pixel type hold from the start; the rest is completed by the first
// open that gets past window creation and reused unchanged by every later one.
PixelFormatRequest pixelFormatRequest = {
    40,
    1,
    PixelFormatDrawToWindow | PixelFormatSupportOpenGL | PixelFormatDoubleBuffer,
    PixelTypeRgba,
    0,
    0,
    0,
    0,
    LayerMainPlane};
// Stays true across rebuilds, so the depth of the first completed request wins: after an open with
// 16 bits, a later one with 24 would still ask for 16.
static bool pixelFormatCompleted = false;

static const char* const windowClassName = "OpenGL";

static bool RegisterDisplayWindowClass() {
    WindowClassDesc windowClass = {};
    windowClass.style =
        ClassStyleHorizontalRedraw | ClassStyleVerticalRedraw | ClassStyleOwnDeviceContext;
    windowClass.procedure = WindowProcedure;
    windowClass.instance = instanceHandle;
    windowClass.icon = SystemIcon::WinLogo;
    windowClass.cursor = SystemCursor::Arrow;
    windowClass.className = windowClassName;
    return RegisterWindowClass(windowClass);
}

// The box has no owner, since at every call the window is either not created yet or already torn
// down.
static void ReportOpenFailure(const char* text, uint32_t icon) {
    ShowMessageBox(nullptr, text, "ERROR", BoxOk | icon);
}

// A failure at or after window creation: tear down what was built, then report.
static bool FailAfterTeardown(const char* text) {
    // Closing first brings back the desktop mode and the cursor, so a fullscreen failure is
    // reported on the normal desktop.
    CloseDisplayWindow();
    ReportOpenFailure(text, BoxIconExclamation);
    return false;
}

// Switches the display for fullscreen, or asks whether to go on windowed; false when the open
// must end.
static bool EnterFullscreenOrFallBack(int32_t width, int32_t height, int32_t bits) {
    if (ChangeDisplayMode({width, height, bits})) return true;
    int answer = ShowMessageBox(nullptr,
                                "The Requested Fullscreen Mode Is Not Supported By\n"
                                "Your Video Card. Use Windowed Mode Instead?",
                                "Vabu GL", BoxYesNo | BoxIconExclamation);
    // Only an explicit Yes goes on windowed; a box that cannot be shown ends the open.
    if (answer != AnswerYes) {
        ReportOpenFailure("Program Will Now Close.", BoxIconStop);
        return false;
    }
    // Clearing the mode makes OpenDisplayWindow choose the windowed styles and keeps the later
    // close from restoring a display that was never switched.
    fullscreenMode = false;
    return true;
}

static void CompletePixelFormatRequest(int32_t bits) {
    if (pixelFormatCompleted) return;
    // The field holds one byte, so bits must stay within 0 to 255.
    pixelFormatRequest.colorBits = static_cast<uint8_t>(bits);
    pixelFormatRequest.depthBits = 16;
    pixelFormatRequest.stencilBits = 0;
    pixelFormatRequest.auxBuffers = 0;
    pixelFormatRequest.layerType = LayerMainPlane;
    pixelFormatCompleted = true;
}

// Device context, pixel format and rendering context, made current; false once reported.
static bool CreateCurrentRenderContext() {
    // Each handle is stored before it is tested, so a failure further down finds it in
    // CloseDisplayWindow.
    deviceContext = GetWindowDeviceContext(windowHandle);
    if (!deviceContext) return FailAfterTeardown("Can't Create A GL Device Context.");
    int format = ChooseSurfaceFormat(deviceContext, pixelFormatRequest);
    if (format == 0) return FailAfterTeardown("Can't Find A Suitable PixelFormat.");
    if (!SetSurfaceFormat(deviceContext, format, pixelFormatRequest))
        return FailAfterTeardown("Can't Set The PixelFormat.");
    renderContext = CreateRenderContext(deviceContext);
    if (!renderContext) return FailAfterTeardown("Can't Create A GL Rendering Context.");
    if (!MakeRenderContextCurrent(deviceContext, renderContext))
        return FailAfterTeardown("Can't Activate The GL Rendering Context.");
    renderContextCurrent = true;
    return true;
}

bool OpenDisplayWindow(const char* title, int32_t width, int32_t height, int32_t bits,
                       bool fullscreen) {
    ScreenRect windowRect = {0, 0, width, height};
    fullscreenMode = fullscreen;
    instanceHandle = GetProgramInstance();
    if (!RegisterDisplayWindowClass()) {
        ReportOpenFailure("Failed To Register The Window Class.", BoxIconExclamation);
        return false;
    }
    // This has to come before the styles are chosen, because the fallback may change
    // fullscreenMode.
    if (fullscreenMode && !EnterFullscreenOrFallBack(width, height, bits)) return false;

    uint32_t exStyle = ExStyleAppWindow | ExStyleWindowEdge;
    uint32_t style = StyleOverlappedWindow;
    if (fullscreenMode) {
        exStyle = ExStyleAppWindow;
        style = StylePopup;
        SetCursorVisible(false);
    }
    // The rectangle grows by the frame, so that the drawing area keeps the requested size. If a
    // frame took 8 at the left, right and bottom and 31 at the top, 1024 by 768 would become -8,
    // -31, 1032, 776, and the differences below give 1040 by 807.
    AdjustWindowFrame(windowRect, style, exStyle);
    windowHandle = CreateDisplayWindow(
        exStyle, windowClassName, title, style | StyleClipSiblings | StyleClipChildren, 0, 0,
        windowRect.right - windowRect.left, windowRect.bottom - windowRect.top, instanceHandle);
    if (!windowHandle) return FailAfterTeardown("Window Creation Error.");
    CompletePixelFormatRequest(bits);
    if (!CreateCurrentRenderContext()) return false;

    ShowDisplayWindow(windowHandle);
    BringWindowToFront(windowHandle);
    GiveKeyboardFocus(windowHandle);
    // The viewport takes the requested size, not the enlarged windowRect, and the context is
    // already current by now.
    ResizeViewport(width, height);
    if (!InitRenderState()) return FailAfterTeardown("Initialization Failed.");
    return true;
}

static void ReportCloseFailure(const char* text) {
    // Nothing here resets the flag, so one failed release in any rebuild still makes RunFrameLoop
    // end with the failure status.
    teardownFailed = true;
    ShowMessageBox(nullptr, text, "SHUTDOWN ERROR", BoxOk | BoxIconInformation);
}

void CloseDisplayWindow() {
    // fullscreenMode must still describe the window being closed, which is why ApplyFullscreenKey
    // flips it only after this call.
    if (fullscreenMode) {
        RestoreDisplayMode();
        SetCursorVisible(true);
    }
    if (renderContext) {
        // The context is detached before it is deleted. A failure is only reported, and the handle
        // is cleared anyway, so no later close tries it again.
        if (!MakeRenderContextCurrent(nullptr, nullptr))
            ReportCloseFailure("Release Of DC And RC Failed.");
        if (!DeleteRenderContext(renderContext))
            ReportCloseFailure("Release Rendering Context Failed.");
        renderContextCurrent = false;
        renderContext = nullptr;
    }
    if (deviceContext) {
        // Releasing the device context needs its window, so it comes before the window is
        // destroyed.
        if (!ReleaseWindowDeviceContext(windowHandle, deviceContext))
            ReportCloseFailure("Release Device Context Failed.");
        deviceContext = nullptr;
    }
    if (windowHandle) {
        if (!DestroyDisplayWindow(windowHandle)) ReportCloseFailure("Could Not Release hWnd.");
        windowHandle = nullptr;
    }
    // A class can be unregistered only once its windows are gone; the next open registers the same
    // name again.
    if (!UnregisterWindowClass(windowClassName, instanceHandle)) {
        ReportCloseFailure("Could Not Unregister Class.");
        instanceHandle = nullptr;
    }
    DeleteTextFont();
}
