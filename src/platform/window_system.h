// The window-system layer: every service the viewer needs from the platform, with Win32's
// semantics under names of our own. Each backend implements all of it in a folder of its own,
// one file per topic: src/platform/sdl/ (SDL2 with Xlib, XRandR, fontconfig, FreeType and POSIX)
// and src/platform/win32/ (user32, GDI, WGL). The build picks one by linking: whatever defines
// these names is the backend. The services have C linkage, so that each is one plain symbol that
// the linker binds, and can interpose, by its name.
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
constexpr uint32_t MessageSize = 0x0005;       // lParam: client width (low), height (high word)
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

// Win32 virtual-key codes, the values that index keyDown and that every backend's key table
// yields. Letters and digits are their upper-case characters.
constexpr uint32_t KeyBackspace = 8, KeyTab = 9, KeyClear = 12, KeyReturn = 13;
constexpr uint32_t KeyShift = 16, KeyControl = 17, KeyAlt = 18, KeyPause = 19, KeyCapsLock = 20;
constexpr uint32_t KeyEscape = 27, KeySpace = 32;
constexpr uint32_t KeyPageUp = 33, KeyPageDown = 34, KeyEnd = 35, KeyHome = 36;
constexpr uint32_t KeyLeft = 37, KeyUp = 38, KeyRight = 39, KeyDown = 40;
constexpr uint32_t KeyPrintScreen = 44, KeyInsert = 45, KeyDelete = 46;
constexpr uint32_t Key0 = '0', Key1 = '1', Key2 = '2', Key3 = '3', Key4 = '4';
constexpr uint32_t Key5 = '5', Key6 = '6', Key7 = '7', Key8 = '8', Key9 = '9';
constexpr uint32_t KeyA = 'A', KeyB = 'B', KeyC = 'C', KeyD = 'D', KeyE = 'E', KeyF = 'F';
constexpr uint32_t KeyG = 'G', KeyH = 'H', KeyI = 'I', KeyJ = 'J', KeyK = 'K', KeyL = 'L';
constexpr uint32_t KeyM = 'M', KeyN = 'N', KeyO = 'O', KeyP = 'P', KeyQ = 'Q', KeyR = 'R';
constexpr uint32_t KeyS = 'S', KeyT = 'T', KeyU = 'U', KeyV = 'V', KeyW = 'W', KeyX = 'X';
constexpr uint32_t KeyY = 'Y', KeyZ = 'Z';
constexpr uint32_t KeyLeftWindows = 91, KeyRightWindows = 92, KeyApplications = 93;
constexpr uint32_t KeyNumpad0 = 96, KeyNumpad1 = 97, KeyNumpad2 = 98, KeyNumpad3 = 99;
constexpr uint32_t KeyNumpad4 = 100, KeyNumpad5 = 101, KeyNumpad6 = 102, KeyNumpad7 = 103;
constexpr uint32_t KeyNumpad8 = 104, KeyNumpad9 = 105;
constexpr uint32_t KeyMultiply = 106, KeyAdd = 107, KeySubtract = 109, KeyDecimal = 110;
constexpr uint32_t KeyDivide = 111;
constexpr uint32_t KeyF1 = 112, KeyF2 = 113, KeyF3 = 114, KeyF4 = 115, KeyF5 = 116;
constexpr uint32_t KeyF6 = 117, KeyF7 = 118, KeyF8 = 119, KeyF9 = 120, KeyF10 = 121;
constexpr uint32_t KeyF11 = 122, KeyF12 = 123;
constexpr uint32_t KeyNumLock = 144, KeyScrollLock = 145;
// The US layout's punctuation keys: ; = , - . / ` [ \ ] '
constexpr uint32_t KeySemicolon = 186, KeyEquals = 187, KeyComma = 188, KeyMinus = 189;
constexpr uint32_t KeyPeriod = 190, KeySlash = 191, KeyBackquote = 192, KeyLeftBracket = 219;
constexpr uint32_t KeyBackslash = 220, KeyRightBracket = 221, KeyQuote = 222;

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

// The class's icon and cursor, taken from the system's stock set.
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

extern "C" {

// Module and window classes: sdl/sdl_window.cpp, win32/win32_window.cpp.
// The program's own instance, under which window classes are registered.
InstanceHandle GetProgramInstance();
// Registers a class by name; fails while the name is registered already.
bool RegisterWindowClass(const WindowClassDesc& windowClass);
// Unregisters a class; fails for an unknown name or while one of its windows exists.
bool UnregisterWindowClass(const char* className, InstanceHandle instance);

// Display mode and cursor: sdl/sdl_modes.cpp (the outputs it switches through XRandR:
// sdl/sdl_outputs.cpp), win32/win32_modes.cpp.
// Switches the display for a fullscreen window; true only when the display offers the mode.
bool ChangeDisplayMode(const DisplayModeRequest& mode);
// Returns the display to its default (desktop) mode.
void RestoreDisplayMode();
// Hides the mouse cursor (while fullscreen) or shows it again (at teardown).
void SetCursorVisible(bool visible);

// Windows and focus: sdl/sdl_window.cpp (its registry of live windows and of the focus:
// sdl/sdl_registry.cpp), win32/win32_window.cpp.
// Grows a client rectangle to the outer rectangle of a window with these styles (no menu).
void AdjustWindowFrame(ScreenRect& rect, uint32_t style, uint32_t exStyle);
// Makes a hidden top-level window of a registered class; null on failure.
WindowHandle CreateDisplayWindow(uint32_t exStyle, const char* className, const char* title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width,
                                 int32_t height, InstanceHandle instance);
// Shows the window; a fullscreen window switches the display to the mode asked for.
void ShowDisplayWindow(WindowHandle window);
// Puts the window in front of every other; false when that is refused.
bool BringWindowToFront(WindowHandle window);
// Gives the window the keyboard focus.
void GiveKeyboardFocus(WindowHandle window);
// The window of this program that has the keyboard focus, or null.
WindowHandle GetFocusedWindow();
// Destroys the window with the messages still queued for it (a key release may be kept for the
// window that follows).
bool DestroyDisplayWindow(WindowHandle window);

// Drawing surface, OpenGL context and presenting: sdl/sdl_opengl.cpp, win32/win32_opengl.cpp.
// The window's device context, or null.
DeviceContextHandle GetWindowDeviceContext(WindowHandle window);
// Releases the device context GetWindowDeviceContext gave for the window.
bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext);
// The index of a surface format that meets the request, 0 when none does.
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request);
// Gives the surface that format; a surface's format is set once.
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format,
                      const PixelFormatRequest& request);
// Creates an OpenGL context on the surface, not yet current; null on failure.
RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext);
// Makes the context current on the calling thread; a null context makes none current.
bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context);
// Deletes a context that is not current.
bool DeleteRenderContext(RenderContextHandle context);
// Makes the finished back buffer visible.
bool PresentFrame(DeviceContextHandle deviceContext);

// Events: sdl/sdl_events.cpp, win32/win32_events.cpp, both polling through message_poll.cpp; the
// keys, held in the record of held keys (key_record.cpp), which makes each key's release undo its
// press: sdl/sdl_keys.cpp (on SDL's Wayland driver sdl/sdl_wayland_keys.cpp), win32/win32_keys.cpp;
// key codes: sdl/sdl_key_table.cpp (Win32's are the platform's own).
// Takes the oldest pending message of the thread's windows without waiting; false when none. A
// key's release waits for one such false after its press, so that an idle pass sees every press.
bool PollMessage(WindowMessage& message);
// Turns key messages into character messages where the platform has them.
void TranslateKeyMessage(const WindowMessage& message);
// Runs the window procedure of the message's window and returns its result.
intptr_t DispatchWindowMessage(const WindowMessage& message);
// Does what the platform does with a message the program does not handle.
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam);
// Posts the quit message with the exit code in its wParam.
void PostQuit(int exitCode);
// Waits, with no time-out, until the platform has input for the thread's windows (a message may
// or may not come of it); returns at once while a message is pending.
void WaitForMessage();

// Message boxes: sdl/sdl_messagebox.cpp, win32/win32_messagebox.cpp.
// A modal box owned by owner (or none); returns the button pressed, or AnswerNone when the box
// cannot be shown (its caption and text then go to standard error).
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags);

// Bitmap font: sdl/sdl_font.cpp, win32/win32_font.cpp.
// Compiles count display lists from listBase on, one per character code from firstChar on, each
// drawing its glyph's bitmap at the raster position and advancing it by the glyph's width. Needs
// the rendering context current on deviceContext.
bool BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font,
                          uint32_t firstChar, uint32_t count, uint32_t listBase);

// Files: sdl/sdl_files.cpp (POSIX), win32/win32_files.cpp.
// Opens the file for reading and closes it again: true when it opens. The open never waits, not
// even for the writer of a FIFO.
bool FileOpensForReading(const char* path);
// Maps a whole regular file read-only, shared with other readers; false when it cannot be
// opened or mapped (an empty file cannot be mapped) and, without waiting, for anything that is
// not a regular file. One mapping at a time: a second one while the first is open may fail.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size);
// Releases a mapping MapFileReadOnly made; false when the file shrank (or, where the platform
// lets a mapped file change, was changed) while it was mapped, so that what was read of it may
// have been zeros, not the file.
bool UnmapFile(const uint8_t* data, size_t size);

} // extern "C"
