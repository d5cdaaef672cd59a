// Placeholder substitute backend.
#include "platform/window_system.h"

InstanceHandle GetProgramInstance() { return nullptr; }
// Fails without reading the descriptor or remembering a class, so UnregisterWindowClass has
// nothing to remove and fails too.
bool RegisterWindowClass(const WindowClassDesc& windowClass) { return false; }
bool UnregisterWindowClass(const char* className, InstanceHandle instance) { return false; }
bool ChangeDisplayMode(const DisplayModeRequest& mode) { return false; }
void RestoreDisplayMode() {}
void SetCursorVisible(bool visible) {}
// Leaves the rectangle as passed in: 0,0,1024,768 stays 0,0,1024,768 whatever the styles, with no
// room added for a frame or caption.
void AdjustWindowFrame(ScreenRect& rect, uint32_t style, uint32_t exStyle) {}
WindowHandle CreateDisplayWindow(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, InstanceHandle instance) { return nullptr; }
void ShowDisplayWindow(WindowHandle window) {}
bool BringWindowToFront(WindowHandle window) { return false; }
void GiveKeyboardFocus(WindowHandle window) {}
WindowHandle GetFocusedWindow() { return nullptr; }
bool DestroyDisplayWindow(WindowHandle window) { return false; }
DeviceContextHandle GetWindowDeviceContext(WindowHandle window) { return nullptr; }
bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) { return false; }
// Surface format numbers start at 1, as on Win32, so 0 tells the caller that no format was found.
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request) { return 0; }
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format, const PixelFormatRequest& request) { return false; }
RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext) { return nullptr; }
bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context) { return false; }
bool DeleteRenderContext(RenderContextHandle context) { return false; }
bool PresentFrame(DeviceContextHandle deviceContext) { return false; }
// False means no message is waiting. The argument is not written, so a caller must test the result
// before reading it.
bool PollMessage(WindowMessage& message) { return false; }
void TranslateKeyMessage(const WindowMessage& message) {}
intptr_t DispatchWindowMessage(const WindowMessage& message) { return 0; }
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) { return 0; }
// The exit code is dropped and PollMessage never delivers a quit message, so a loop cannot learn
// of the quit through it.
void PostQuit(int exitCode) {}
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) { return 0; }
bool BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font, uint32_t firstChar, uint32_t count, uint32_t listBase) { return false; }
// Fails for every path and leaves data and size untouched, so they hold whatever the caller put
// there.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) { return false; }
// Has nothing to release, because MapFileReadOnly hands out no block.
void UnmapFile(const uint8_t* data, size_t size) {}
