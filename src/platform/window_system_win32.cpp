// The Win32 backend of the window-system layer: all of window_system.h on user32, kernel32, GDI
// and WGL, passing the layer's Win32-valued constants through unchanged. Handles are the
// platform's own, behind the layer's opaque pointers.
#include "platform/window_system.h"

#include <windows.h>

#include <cstdio>

// These converters change only a handle's type: nothing is checked or referenced, so null stays
// null and the caller keeps ownership.
static HWND ToWindow(WindowHandle window) { return reinterpret_cast<HWND>(window); }
static HDC ToDeviceContext(DeviceContextHandle context) { return reinterpret_cast<HDC>(context); }
static HGLRC ToRenderContext(RenderContextHandle context) {
    return reinterpret_cast<HGLRC>(context);
}
static HINSTANCE ToInstance(InstanceHandle instance) {
    return reinterpret_cast<HINSTANCE>(instance);
}

InstanceHandle GetProgramInstance() {
    return reinterpret_cast<InstanceHandle>(GetModuleHandleA(nullptr));
}

// The procedure of the last class registered. The viewer registers one class at a time; the
// platform calls the backend's own procedure, which hands every message to it.
static WindowProcedureFunction registeredProcedure = nullptr;

// Carries the platform's calling convention and parameter types, so the layer's procedure needs
// neither.
static LRESULT CALLBACK BackendWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    // Null until the first successful registration. Default handling matters here because
    // answering WM_NCCREATE with 0 would make window creation fail.
    if (!registeredProcedure) return DefWindowProcA(window, message, wParam, lParam);
    return registeredProcedure(reinterpret_cast<WindowHandle>(window), message, wParam, lParam);
}

bool RegisterWindowClass(const WindowClassDesc& windowClass) {
    WNDCLASSA platformClass = {};
    platformClass.style = windowClass.style;
    platformClass.lpfnWndProc = BackendWindowProcedure;
    platformClass.cbClsExtra = 0;
    platformClass.cbWndExtra = 0;
    platformClass.hInstance = ToInstance(windowClass.instance);
    platformClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
    platformClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // Without a brush, default handling leaves the background unpainted, so the window is not
    // filled before a frame is drawn.
    platformClass.hbrBackground = nullptr;
    platformClass.lpszMenuName = nullptr;
    platformClass.lpszClassName = windowClass.className;
    if (RegisterClassA(&platformClass) == 0) return false;
    // Stored only after success, so a failed registration leaves the earlier procedure in place.
    // No window of the new class can exist yet, so none of its messages is missed.
    registeredProcedure = windowClass.procedure;
    return true;
}

// The platform refuses while a window of the class still exists, so windows must be destroyed
// first. The stored procedure is left as it is.
bool UnregisterWindowClass(const char* className, InstanceHandle instance) {
    return UnregisterClassA(className, ToInstance(instance)) != FALSE;
}

bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    DEVMODEA request = {};
    request.dmSize = sizeof(request);
    request.dmPelsWidth = static_cast<DWORD>(mode.width);
    request.dmPelsHeight = static_cast<DWORD>(mode.height);
    request.dmBitsPerPel = static_cast<DWORD>(mode.bitsPerPixel);
    // Only members flagged here are read from the request; refresh rate and the rest are left to
    // the platform.
    request.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    // CDS_FULLSCREEN makes the change temporary: it is not saved as the user's setting, which is
    // what lets RestoreDisplayMode go back to it.
    return ChangeDisplaySettingsA(&request, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
}

void RestoreDisplayMode() { ChangeDisplaySettingsA(nullptr, 0); }

// The platform keeps a counter, not a flag, and shows the cursor while it is at least 0. Calls
// must therefore balance: two hides need two shows.
void SetCursorVisible(bool visible) { ShowCursor(visible ? TRUE : FALSE); }

// Takes the wanted client area and replaces it with the outer window rectangle. With a framed
// style, 0, 0, 640, 480 comes back with a negative left and top, so use the differences as the
// window size. FALSE means no menu bar is counted.
void AdjustWindowFrame(ScreenRect& rect, uint32_t style, uint32_t exStyle) {
    RECT platformRect = {rect.left, rect.top, rect.right, rect.bottom};
    AdjustWindowRectEx(&platformRect, style, FALSE, exStyle);
    rect = {platformRect.left, platformRect.top, platformRect.right, platformRect.bottom};
}

// The class must be registered first. The window procedure already runs during this call, before
// the caller has the returned handle; null means creation failed.
WindowHandle CreateDisplayWindow(uint32_t exStyle, const char* className, const char* title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width,
                                 int32_t height, InstanceHandle instance) {
    HWND window = CreateWindowExA(exStyle, className, title, style, x, y, width, height, nullptr,
                                  nullptr, ToInstance(instance), nullptr);
    return reinterpret_cast<WindowHandle>(window);
}

void ShowDisplayWindow(WindowHandle window) { ShowWindow(ToWindow(window), SW_SHOW); }

bool BringWindowToFront(WindowHandle window) {
    return SetForegroundWindow(ToWindow(window)) != FALSE;
}

void GiveKeyboardFocus(WindowHandle window) { SetFocus(ToWindow(window)); }

// Null when no window of the calling thread's message queue has the focus, for example while
// another program is active.
WindowHandle GetFocusedWindow() { return reinterpret_cast<WindowHandle>(GetFocus()); }

bool DestroyDisplayWindow(WindowHandle window) { return DestroyWindow(ToWindow(window)) != FALSE; }

DeviceContextHandle GetWindowDeviceContext(WindowHandle window) {
    return reinterpret_cast<DeviceContextHandle>(GetDC(ToWindow(window)));
}

// Pairs with GetWindowDeviceContext; ReleaseDC answers 1 when the context was released and 0 when
// it was not.
bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) {
    return ReleaseDC(ToWindow(window), ToDeviceContext(deviceContext)) == 1;
}

// The platform's descriptor for a request: the request's fields, every other field 0.
static PIXELFORMATDESCRIPTOR ToPixelFormatDescriptor(const PixelFormatRequest& request) {
    PIXELFORMATDESCRIPTOR descriptor = {};
    descriptor.nSize = request.size;
    descriptor.nVersion = request.version;
    descriptor.dwFlags = request.flags;
    descriptor.iPixelType = request.pixelType;
    descriptor.cColorBits = request.colorBits;
    descriptor.cDepthBits = request.depthBits;
    descriptor.cStencilBits = request.stencilBits;
    descriptor.cAuxBuffers = request.auxBuffers;
    descriptor.iLayerType = request.layerType;
    return descriptor;
}

// Returns the 1-based index of the closest format, or 0 on failure. Closest need not mean that
// every requested value is met.
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request) {
    PIXELFORMATDESCRIPTOR descriptor = ToPixelFormatDescriptor(request);
    return ChoosePixelFormat(ToDeviceContext(deviceContext), &descriptor);
}

// Must precede CreateRenderContext, and a window's format can be set only once. The index selects
// the format; the descriptor does not alter it.
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format,
                      const PixelFormatRequest& request) {
    PIXELFORMATDESCRIPTOR descriptor = ToPixelFormatDescriptor(request);
    return SetPixelFormat(ToDeviceContext(deviceContext), format, &descriptor) != FALSE;
}

RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext) {
    return reinterpret_cast<RenderContextHandle>(
        wglCreateContext(ToDeviceContext(deviceContext)));
}

// A null context releases the thread's current one.
bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context) {
    return wglMakeCurrent(ToDeviceContext(deviceContext), ToRenderContext(context)) != FALSE;
}

bool DeleteRenderContext(RenderContextHandle context) {
    return wglDeleteContext(ToRenderContext(context)) != FALSE;
}

bool PresentFrame(DeviceContextHandle deviceContext) {
    return SwapBuffers(ToDeviceContext(deviceContext)) != FALSE;
}

// The platform's record for a message the layer handed back; time and cursor position are not
// kept by the layer and are not needed to translate or dispatch.
static MSG ToPlatformMessage(const WindowMessage& message) {
    MSG platformMessage = {};
    platformMessage.hwnd = ToWindow(message.window);
    platformMessage.message = message.message;
    platformMessage.wParam = message.wParam;
    platformMessage.lParam = message.lParam;
    return platformMessage;
}

// Never waits: false means the queue was empty and leaves the message untouched. WM_QUIT also
// returns true, so the caller has to look for it.
bool PollMessage(WindowMessage& message) {
    MSG platformMessage;
    if (!PeekMessageA(&platformMessage, nullptr, 0, 0, PM_REMOVE)) return false;
    message.window = reinterpret_cast<WindowHandle>(platformMessage.hwnd);
    message.message = platformMessage.message;
    message.wParam = platformMessage.wParam;
    message.lParam = platformMessage.lParam;
    return true;
}

// Leaves the message itself unchanged; a character message produced from a key press is posted to
// the queue and arrives through a later PollMessage.
void TranslateKeyMessage(const WindowMessage& message) {
    MSG platformMessage = ToPlatformMessage(message);
    TranslateMessage(&platformMessage);
}

// Runs the window procedure before returning and passes on its result.
intptr_t DispatchWindowMessage(const WindowMessage& message) {
    MSG platformMessage = ToPlatformMessage(message);
    return DispatchMessageA(&platformMessage);
}

intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    return DefWindowProcA(ToWindow(window), message, wParam, lParam);
}

// Returns at once; the loop later receives WM_QUIT with the exit code in wParam.
void PostQuit(int exitCode) { PostQuitMessage(exitCode); }

int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    int answer = MessageBoxA(ToWindow(owner), text, caption, flags);
    // An answer of 0 means the box could not be shown, so the text goes to stderr instead of being
    // lost.
    if (answer == 0) std::fprintf(stderr, "%s: %s\n", caption, text);
    return answer;
}

// The glyph lists do not refer to the GDI font once they are built, so the font is released at
// once: the stock system font takes its place in the device context, then it is deleted.
bool BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font,
                          uint32_t firstChar, uint32_t count, uint32_t listBase) {
    HDC context = ToDeviceContext(deviceContext);
    HFONT platformFont =
        CreateFontA(font.height, font.width, font.escapement, font.orientation, font.weight,
                    font.italic, font.underline, font.strikeOut, font.charset,
                    font.outputPrecision, font.clipPrecision, font.quality, font.pitchAndFamily,
                    font.faceName);
    if (!platformFont) return false;
    SelectObject(context, platformFont);
    // Uses the font selected in the context and needs a current rendering context. Character
    // firstChar + i goes to list listBase + i: with firstChar 32, 'A' (65) lands in listBase + 33.
    // The result is kept so that the cleanup runs either way.
    bool built = wglUseFontBitmapsA(context, firstChar, count, listBase) != FALSE;
    SelectObject(context, GetStockObject(SYSTEM_FONT));
    DeleteObject(platformFont);
    return built;
}

// The view keeps the file and its mapping alive, so both handles are closed once it exists.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER fileSize;
    // An empty file cannot be mapped. The upper bound protects the later cast: with a 32-bit
    // size_t, a 5 GiB file would otherwise be reported as 1 GiB.
    if (!GetFileSizeEx(file, &fileSize) || fileSize.QuadPart <= 0 ||
        static_cast<unsigned long long>(fileSize.QuadPart) > SIZE_MAX) {
        CloseHandle(file);
        return false;
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping) return false;
    // Zero length here, like the zero sizes given to the mapping, means the whole file.
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (!view) return false;
    // The outputs are written only on success, so after a false return they hold what the caller
    // put there.
    data = static_cast<const uint8_t*>(view);
    size = static_cast<size_t>(fileSize.QuadPart);
    return true;
}

// Needs the exact start address MapFileReadOnly gave; the platform knows the view's extent, so the
// size goes unused.
void UnmapFile(const uint8_t* data, size_t) { UnmapViewOfFile(data); }
