// Win32 backend: the program instance, window classes, windows and the keyboard focus on user32.
#include "platform/win32/win32_backend.h"

InstanceHandle GetProgramInstance() {
    return reinterpret_cast<InstanceHandle>(GetModuleHandleA(nullptr));
}

// The procedure of the last class registered. The viewer registers one class at a time; the
// platform calls the backend's own procedure, which follows the keys and activations and hands
// every message to it.
static WindowProcedureFunction registeredProcedure = nullptr;

// Whether the last activation the procedure was told of said the window is minimised.
static bool toldMinimised = false;

// A window minimised while it is not active, or restored without being activated, gets no
// activation from the platform: under Wine a window manager takes the focus away before it
// minimises the window, so the minimising brings none, and without one the frame loop would go
// on drawing. The procedure is then told of the new state as an activation, the one the platform
// sends when it minimises the active window.
static void TellMinimisedState(HWND window, bool minimised) {
    if (minimised == toldMinimised) return;
    WORD state = GetActiveWindow() == window ? WA_ACTIVE : WA_INACTIVE;
    WPARAM wParam = MAKEWPARAM(state, minimised ? 1 : 0);
    FollowActivation(window, wParam);
    toldMinimised = minimised;
    registeredProcedure(reinterpret_cast<WindowHandle>(window), WM_ACTIVATE, wParam, 0);
}

static LRESULT CALLBACK BackendWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) FollowKeyMessage(message, wParam);
    if (message == WM_ACTIVATE) {
        FollowActivation(window, wParam);
        toldMinimised = HIWORD(wParam) != 0;
    }
    if (!registeredProcedure) return DefWindowProcA(window, message, wParam, lParam);
    LRESULT result =
        registeredProcedure(reinterpret_cast<WindowHandle>(window), message, wParam, lParam);
    if (message == WM_SIZE) TellMinimisedState(window, wParam == SIZE_MINIMIZED);
    return result;
}

// The stock icon and cursor the class description names.
static LPCSTR StockIconName(SystemIcon icon) {
    switch (icon) {
    case SystemIcon::WinLogo:
        return IDI_WINLOGO;
    }
    return nullptr;
}

static LPCSTR StockCursorName(SystemCursor cursor) {
    switch (cursor) {
    case SystemCursor::Arrow:
        return IDC_ARROW;
    }
    return nullptr;
}

bool RegisterWindowClass(const WindowClassDesc& windowClass) {
    WNDCLASSA platformClass = {};
    platformClass.style = windowClass.style;
    platformClass.lpfnWndProc = BackendWindowProcedure;
    platformClass.cbClsExtra = 0;
    platformClass.cbWndExtra = 0;
    platformClass.hInstance = ToInstance(windowClass.instance);
    platformClass.hIcon = LoadIconA(nullptr, StockIconName(windowClass.icon));
    platformClass.hCursor = LoadCursorA(nullptr, StockCursorName(windowClass.cursor));
    platformClass.hbrBackground = nullptr;
    platformClass.lpszMenuName = nullptr;
    platformClass.lpszClassName = windowClass.className;
    if (RegisterClassA(&platformClass) == 0) return false;
    registeredProcedure = windowClass.procedure;
    return true;
}

bool UnregisterWindowClass(const char* className, InstanceHandle instance) {
    return UnregisterClassA(className, ToInstance(instance)) != FALSE;
}

void AdjustWindowFrame(ScreenRect& rect, uint32_t style, uint32_t exStyle) {
    RECT platformRect = {rect.left, rect.top, rect.right, rect.bottom};
    AdjustWindowRectEx(&platformRect, style, FALSE, exStyle);
    rect = {platformRect.left, platformRect.top, platformRect.right, platformRect.bottom};
}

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

WindowHandle GetFocusedWindow() { return reinterpret_cast<WindowHandle>(GetFocus()); }

bool DestroyDisplayWindow(WindowHandle window) { return DestroyWindow(ToWindow(window)) != FALSE; }
