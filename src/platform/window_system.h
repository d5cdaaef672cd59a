// The window-system layer: every service the viewer needs from the platform, with Win32's
// semantics under names of our own. Each backend (window_system_sdl.cpp, window_system_win32.cpp,
// and the tests' substitute) implements all of it in one file; the build picks one by linking.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque handles; null means "none". Each backend defines the structs behind them.
using InstanceHandle = struct WsInstance*;
using WindowHandle = struct WsWindow*;
using DeviceContextHandle = struct WsDeviceContext*;
using RenderContextHandle = struct WsRenderContext*;

// A window procedure: (window, message, wParam, lParam) -> result, as the platform calls it.
using WindowProcedureFunction = intptr_t (*)(WindowHandle, uint32_t, uintptr_t, intptr_t);

// Message codes, with Win32's values so that the Win32 backend passes them through unchanged.
constexpr uint32_t MessageSize = 0x0005;       // lParam: client width (low word), height (high word)
constexpr uint32_t MessageActivate = 0x0006;   // wParam high word: nonzero while minimised
constexpr uint32_t MessageClose = 0x0010;      // the user or the system asks the window to close
constexpr uint32_t MessageQuit = 0x0012;       // posted by PostQuit; wParam: the exit code
constexpr uint32_t MessageKeyDown = 0x0100;    // wParam: virtual-key code
constexpr uint32_t MessageKeyUp = 0x0101;      // wParam: virtual-key code
constexpr uint32_t MessageSysKeyDown = 0x0104; // F10 and keys pressed with Alt held
constexpr uint32_t MessageSysKeyUp = 0x0105;
constexpr uint32_t MessageSysCommand = 0x0112; // wParam: one of the SysCommand codes

constexpr uintptr_t SysCommandClose = 0xF060;
constexpr uintptr_t SysCommandScreenSave = 0xF140;
constexpr uintptr_t SysCommandMonitorPower = 0xF170;

// Win32 virtual-key codes that index keyDown.
constexpr uint32_t KeyEscape = 27;
constexpr uint32_t KeyLeft = 37;
constexpr uint32_t KeyUp = 38;
constexpr uint32_t KeyRight = 39;
constexpr uint32_t KeyDown = 40;
constexpr uint32_t KeyF1 = 112;

// Window class styles, window styles and extended styles, with Win32's values.
constexpr uint32_t ClassStyleVerticalRedraw = 0x0001;
constexpr uint32_t ClassStyleHorizontalRedraw = 0x0002;
constexpr uint32_t ClassStyleOwnDeviceContext = 0x0020;
constexpr uint32_t StylePopup = 0x80000000;
constexpr uint32_t StyleOverlappedWindow = 0x00CF0000;
constexpr uint32_t StyleClipSiblings = 0x04000000;
constexpr uint32_t StyleClipChildren = 0x02000000;
constexpr uint32_t ExStyleWindowEdge = 0x00000100;
constexpr uint32_t ExStyleAppWindow = 0x00040000;

// Message box buttons and icons (combined with |), and the answers, with Win32's values.
constexpr uint32_t BoxOk = 0x00;
constexpr uint32_t BoxYesNo = 0x04;
constexpr uint32_t BoxIconStop = 0x10;
constexpr uint32_t BoxIconQuestion = 0x20;
constexpr uint32_t BoxIconExclamation = 0x30;
constexpr uint32_t BoxIconInformation = 0x40;
constexpr int AnswerNone = 0; // the box could not be shown
constexpr int AnswerOk = 1;
constexpr int AnswerYes = 6;
constexpr int AnswerNo = 7;

enum class SystemIcon { WinLogo };
enum class SystemCursor { Arrow };

struct WindowClassDesc {
    uint32_t style;
    WindowProcedureFunction procedure;
    InstanceHandle instance;
    SystemIcon icon;
    SystemCursor cursor;
    const char* className;
};

struct ScreenRect {
    int32_t left, top, right, bottom;
};

// The display mode asked for by a fullscreen open.
struct DisplayModeRequest {
    int32_t width, height, bitsPerPixel;
};

// The drawing surface asked for; the flags and types carry Win32's values.
constexpr uint32_t PixelFormatDrawToWindow = 0x04;
constexpr uint32_t PixelFormatSupportOpenGL = 0x20;
constexpr uint32_t PixelFormatDoubleBuffer = 0x01;
constexpr uint8_t PixelTypeRgba = 0;
constexpr uint8_t LayerMainPlane = 0;

struct PixelFormatRequest {
    uint16_t size;
    uint16_t version;
    uint32_t flags;
    uint8_t pixelType;
    uint8_t colorBits;
    uint8_t depthBits;
    uint8_t stencilBits;
    uint8_t auxBuffers;
    uint8_t layerType;
};

// A TrueType font asked for by name, with the platform's font-request arguments.
struct FontRequest {
    int32_t height; // negative: character height without internal leading
    int32_t width;  // average character width; 0 lets the font mapper choose
    int32_t escapement, orientation, weight;
    bool italic, underline, strikeOut;
    uint32_t charset, outputPrecision, clipPrecision, quality, pitchAndFamily;
    const char* faceName;
};

struct WindowMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Module: the program's own instance, under which window classes are registered.
InstanceHandle GetProgramInstance();

// Window classes: registering a name that is registered already fails until it is unregistered.
bool RegisterWindowClass(const WindowClassDesc& windowClass);
bool UnregisterWindowClass(const char* className, InstanceHandle instance);

// Display mode: switches the display for a fullscreen window; true only when the display offers
// the mode. RestoreDisplayMode returns the display to its default (desktop) mode.
bool ChangeDisplayMode(const DisplayModeRequest& mode);
void RestoreDisplayMode();

// Cursor: hidden while fullscreen, shown again at teardown.
void SetCursorVisible(bool visible);

// Windows. AdjustWindowFrame grows a client rectangle to the outer rectangle of a window with the
// given styles (no menu). CreateDisplayWindow makes a hidden top-level window; null on failure.
void AdjustWindowFrame(ScreenRect& rect, uint32_t style, uint32_t exStyle);
WindowHandle CreateDisplayWindow(uint32_t exStyle, const char* className, const char* title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width,
                                 int32_t height, InstanceHandle instance);
void ShowDisplayWindow(WindowHandle window);
bool BringWindowToFront(WindowHandle window);
void GiveKeyboardFocus(WindowHandle window);
WindowHandle GetFocusedWindow();
bool DestroyDisplayWindow(WindowHandle window);

// Drawing surface and OpenGL rendering context. ChooseSurfaceFormat returns a format index, 0 on
// failure; a context created on the surface is made current on the calling thread.
DeviceContextHandle GetWindowDeviceContext(WindowHandle window);
bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext);
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request);
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format,
                      const PixelFormatRequest& request);
RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext);
bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context);
bool DeleteRenderContext(RenderContextHandle context);

// Presenting: the finished back buffer becomes visible.
bool PresentFrame(DeviceContextHandle deviceContext);

// Events. PollMessage never waits: it takes the oldest pending message of the thread's windows
// and returns true, or returns false when none is pending. DispatchWindowMessage runs the window
// procedure of the message's window. DefaultWindowProcedure does what the platform does with a
// message the program does not handle.
bool PollMessage(WindowMessage& message);
void TranslateKeyMessage(const WindowMessage& message);
intptr_t DispatchWindowMessage(const WindowMessage& message);
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
void PostQuit(int exitCode);

// Message boxes: modal, owned by owner (or by none), returning the button pressed, or AnswerNone
// when the box cannot be shown (its caption and text then go to standard error).
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags);

// Bitmap font: count display lists from listBase on, one per character code from firstChar on,
// each drawing its glyph's bitmap at the raster position and advancing it by the glyph's width.
// Needs the rendering context current on deviceContext.
bool BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font,
                          uint32_t firstChar, uint32_t count, uint32_t listBase);

// Files: maps a whole file read-only, shared with other readers. False when it cannot be opened
// or mapped (an empty file cannot be mapped); UnmapFile releases a successful mapping.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size);
void UnmapFile(const uint8_t* data, size_t size);
