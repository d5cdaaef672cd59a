// The substitute window-system backend of the unit tests: the whole of window_system.h without a
// real window system. It records every call with its arguments, fails the calls a test asks it to
// fail, plays scripted messages and answers message boxes from a queue; its OpenGL contexts are
// real Mesa contexts on the hidden test window (tests/support/gl_context.h), so it needs DISPLAY.
#include "window_system_substitute.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "gl_context.h"

struct WsInstance {
    int unused;
};

struct WsWindow {
    int number;
    std::string className;
    WindowProcedureFunction procedure;
    int32_t clientWidth, clientHeight;
    bool visible;
    bool alive;
};

struct WsDeviceContext {
    int number;
    WsWindow* window;
    int surfaceFormat;
    bool released;
};

struct WsRenderContext {
    int number;
    TestGlContext glContext;
    bool alive;
};

struct RegisteredClass {
    WindowProcedureFunction procedure;
    InstanceHandle instance;
};

struct FileMapping {
    uint8_t* data;
    size_t size;
};

static WsInstance programInstance = {0};

// Everything made since the last reset. Objects are never freed before the process ends: a stale
// handle from before a reset is only unknown, never a dangling pointer.
static std::vector<std::unique_ptr<WsWindow>> windows;
static std::vector<std::unique_ptr<WsDeviceContext>> deviceContexts;
static std::vector<std::unique_ptr<WsRenderContext>> renderContexts;
static std::vector<std::unique_ptr<WsWindow>> retiredWindows;
static std::vector<std::unique_ptr<WsDeviceContext>> retiredDeviceContexts;
static std::vector<std::unique_ptr<WsRenderContext>> retiredRenderContexts;

static std::vector<SubstituteCall> calls;
static std::vector<SubstituteBox> boxes;
static std::map<std::string, int> callCounts;
static std::map<std::string, std::set<int>> failingCalls;
static std::deque<int> boxAnswers;
static std::deque<WindowMessage> generatedMessages;
static std::deque<WindowMessage> scriptedMessages;
static bool quitPosted = false;
static int quitCode = 0;
static void (*pollHook)(int) = nullptr;
static intptr_t defaultResult = 0;
static std::map<std::string, RegisteredClass> windowClasses;
static bool displayModesRefused = false;
static bool displaySwitched = false;
static int cursorCount = 0;
static WsRenderContext* currentContext = nullptr;
static WsWindow* focusedWindow = nullptr;
static std::vector<FileMapping> fileMappings;

// Recording and injected failures

static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
static std::string Format(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// A handle's number, found without reading through the handle: tests may pass stand-ins.
template <typename T>
static std::string NumberOf(const T* handle, const std::vector<std::unique_ptr<T>>& made) {
    if (!handle) return "none";
    for (const auto& candidate : made)
        if (candidate.get() == handle) return std::to_string(candidate->number);
    return "unknown";
}

static std::string Name(const WsWindow* window) { return NumberOf(window, windows); }
static std::string Name(const WsDeviceContext* deviceContext) {
    return NumberOf(deviceContext, deviceContexts);
}
static std::string Name(const WsRenderContext* context) {
    return NumberOf(context, renderContexts);
}
static std::string Name(const WsInstance* instance) {
    if (!instance) return "none";
    return instance == &programInstance ? "program" : "unknown";
}
static std::string Text(const char* text) { return text ? text : "(null)"; }

// Records the call and tells whether it is one a test asked to fail.
static bool Record(const char* service, const std::string& arguments) {
    calls.push_back({service, arguments});
    int number = ++callCounts[service];
    std::set<int>& failing = failingCalls[service];
    return failing.erase(number) > 0;
}

void FailService(const std::string& service, int nth) {
    failingCalls[service].insert(callCounts[service] + nth);
}

const std::vector<SubstituteCall>& SubstituteCalls() { return calls; }

std::vector<std::string> SubstituteServiceNames() {
    std::vector<std::string> names;
    for (const SubstituteCall& call : calls) names.push_back(call.service);
    return names;
}

std::vector<std::string> SubstituteArguments(const std::string& service) {
    std::vector<std::string> arguments;
    for (const SubstituteCall& call : calls)
        if (call.service == service) arguments.push_back(call.arguments);
    return arguments;
}

int SubstituteCallCount(const std::string& service) {
    auto found = callCounts.find(service);
    return found == callCounts.end() ? 0 : found->second;
}

const std::vector<SubstituteBox>& SubstituteBoxes() { return boxes; }

// Handle lookup: only what was made since the last reset and not yet done away with counts.

static WsWindow* LiveWindow(WindowHandle window) {
    for (auto& candidate : windows)
        if (candidate.get() == window && candidate->alive) return candidate.get();
    return nullptr;
}

static WsDeviceContext* LiveDeviceContext(DeviceContextHandle deviceContext) {
    for (auto& candidate : deviceContexts)
        if (candidate.get() == deviceContext && !candidate->released) return candidate.get();
    return nullptr;
}

static WsRenderContext* LiveRenderContext(RenderContextHandle context) {
    for (auto& candidate : renderContexts)
        if (candidate.get() == context && candidate->alive) return candidate.get();
    return nullptr;
}

// Module

// Records "".
InstanceHandle GetProgramInstance() {
    if (Record("GetProgramInstance", "")) return nullptr;
    return &programInstance;
}

// Window classes

// Records "class=OpenGL style=0x23 procedure=set instance=program icon=WinLogo cursor=Arrow".
// Fails when the name is registered already, as on Win32.
bool RegisterWindowClass(const WindowClassDesc& windowClass) {
    if (Record("RegisterWindowClass",
               Format("class=%s style=0x%x procedure=%s instance=%s icon=%s cursor=%s",
                      Text(windowClass.className).c_str(), windowClass.style,
                      windowClass.procedure ? "set" : "none", Name(windowClass.instance).c_str(),
                      windowClass.icon == SystemIcon::WinLogo ? "WinLogo" : "other",
                      windowClass.cursor == SystemCursor::Arrow ? "Arrow" : "other")))
        return false;
    if (!windowClass.className || !windowClass.procedure) return false;
    if (windowClasses.count(windowClass.className)) return false;
    windowClasses[windowClass.className] = {windowClass.procedure, windowClass.instance};
    return true;
}

// Records "class=OpenGL instance=program". Fails, as on Win32, when the class is not registered
// under that instance or a window of the class still exists.
bool UnregisterWindowClass(const char* className, InstanceHandle instance) {
    if (Record("UnregisterWindowClass",
               Format("class=%s instance=%s", Text(className).c_str(), Name(instance).c_str())))
        return false;
    if (!className) return false;
    auto found = windowClasses.find(className);
    if (found == windowClasses.end() || found->second.instance != instance) return false;
    for (auto& window : windows)
        if (window->alive && window->className == className) return false;
    windowClasses.erase(found);
    return true;
}

bool SubstituteClassRegistered(const std::string& className) {
    return windowClasses.count(className) > 0;
}

// Display mode and cursor

// Records "width=1024 height=768 bits=16".
bool ChangeDisplayMode(const DisplayModeRequest& mode) {
    if (Record("ChangeDisplayMode",
               Format("width=%d height=%d bits=%d", mode.width, mode.height, mode.bitsPerPixel)))
        return false;
    if (displayModesRefused || mode.width <= 0 || mode.height <= 0 || mode.bitsPerPixel <= 0)
        return false;
    displaySwitched = true;
    return true;
}

// Records "".
void RestoreDisplayMode() {
    Record("RestoreDisplayMode", "");
    displaySwitched = false;
}

void RefuseDisplayModes(bool refuse) { displayModesRefused = refuse; }
bool SubstituteDisplaySwitched() { return displaySwitched; }

// Records "visible=1" or "visible=0".
void SetCursorVisible(bool visible) {
    Record("SetCursorVisible", Format("visible=%d", visible ? 1 : 0));
    cursorCount += visible ? 1 : -1;
}

bool SubstituteCursorVisible() { return cursorCount >= 0; }

// Windows

static bool HasCaption(uint32_t style) {
    return (style & StyleOverlappedWindow) == StyleOverlappedWindow;
}

// Records "rect=0,0,1024,768 style=0xcf0000 exStyle=0x40100" (the rectangle as passed in).
void AdjustWindowFrame(ScreenRect& rect, uint32_t style, uint32_t exStyle) {
    Record("AdjustWindowFrame", Format("rect=%d,%d,%d,%d style=0x%x exStyle=0x%x", rect.left,
                                       rect.top, rect.right, rect.bottom, style, exStyle));
    if (!HasCaption(style)) return;
    rect.left -= substituteFrameWidth;
    rect.top -= substituteFrameWidth + substituteCaptionHeight;
    rect.right += substituteFrameWidth;
    rect.bottom += substituteFrameWidth;
}

// Records "exStyle=0x40000 class=OpenGL title=Korvintasel 1.4 style=0x86000000 x=0 y=0
// width=1024 height=768 instance=program". Fails, as on Win32, when the class is not registered.
WindowHandle CreateDisplayWindow(uint32_t exStyle, const char* className, const char* title,
                                 uint32_t style, int32_t x, int32_t y, int32_t width,
                                 int32_t height, InstanceHandle instance) {
    if (Record("CreateDisplayWindow",
               Format("exStyle=0x%x class=%s title=%s style=0x%x x=%d y=%d width=%d height=%d "
                      "instance=%s",
                      exStyle, Text(className).c_str(), Text(title).c_str(), style, x, y, width,
                      height, Name(instance).c_str())))
        return nullptr;
    if (!className) return nullptr;
    auto found = windowClasses.find(className);
    if (found == windowClasses.end()) return nullptr;
    auto window = std::make_unique<WsWindow>();
    window->number = static_cast<int>(windows.size()) + 1;
    window->className = className;
    window->procedure = found->second.procedure;
    window->clientWidth = width;
    window->clientHeight = height;
    if (HasCaption(style)) {
        window->clientWidth -= 2 * substituteFrameWidth;
        window->clientHeight -= 2 * substituteFrameWidth + substituteCaptionHeight;
    }
    window->visible = false;
    window->alive = true;
    windows.push_back(std::move(window));
    return windows.back().get();
}

static intptr_t SizeParameter(int32_t width, int32_t height) {
    uint32_t low = static_cast<uint32_t>(width) & 0xFFFF;
    uint32_t high = static_cast<uint32_t>(height) & 0xFFFF;
    return static_cast<intptr_t>((high << 16) | low);
}

// Records "window=1". Showing a hidden window activates it (not minimised) and reports its client
// size, as the platform does: both messages are queued for PollMessage.
void ShowDisplayWindow(WindowHandle window) {
    Record("ShowDisplayWindow", "window=" + Name(window));
    WsWindow* shown = LiveWindow(window);
    if (!shown || shown->visible) return;
    shown->visible = true;
    generatedMessages.push_back({shown, MessageActivate, 1, 0});
    generatedMessages.push_back(
        {shown, MessageSize, 0, SizeParameter(shown->clientWidth, shown->clientHeight)});
}

// Records "window=1".
bool BringWindowToFront(WindowHandle window) {
    if (Record("BringWindowToFront", "window=" + Name(window))) return false;
    return LiveWindow(window) != nullptr;
}

// Records "window=1".
void GiveKeyboardFocus(WindowHandle window) {
    Record("GiveKeyboardFocus", "window=" + Name(window));
    focusedWindow = LiveWindow(window);
}

// Records "".
WindowHandle GetFocusedWindow() {
    if (Record("GetFocusedWindow", "")) return nullptr;
    return focusedWindow;
}

static void DropMessagesOf(WsWindow* window) {
    for (std::deque<WindowMessage>* queue : {&generatedMessages, &scriptedMessages}) {
        for (auto it = queue->begin(); it != queue->end();)
            it = it->window == window ? queue->erase(it) : it + 1;
    }
}

// Records "window=1". Fails for a window that does not exist (any more).
bool DestroyDisplayWindow(WindowHandle window) {
    if (Record("DestroyDisplayWindow", "window=" + Name(window))) return false;
    WsWindow* destroyed = LiveWindow(window);
    if (!destroyed) return false;
    destroyed->alive = false;
    destroyed->visible = false;
    if (focusedWindow == destroyed) focusedWindow = nullptr;
    DropMessagesOf(destroyed);
    return true;
}

WindowHandle SubstituteWindow() { return windows.empty() ? nullptr : windows.back().get(); }
bool SubstituteWindowAlive(WindowHandle window) { return LiveWindow(window) != nullptr; }

bool SubstituteWindowVisible(WindowHandle window) {
    WsWindow* found = LiveWindow(window);
    return found && found->visible;
}

// Drawing surface and rendering contexts

// Records "window=1". Null for a window that does not exist.
DeviceContextHandle GetWindowDeviceContext(WindowHandle window) {
    if (Record("GetWindowDeviceContext", "window=" + Name(window))) return nullptr;
    WsWindow* owner = LiveWindow(window);
    if (!owner) return nullptr;
    auto deviceContext = std::make_unique<WsDeviceContext>();
    deviceContext->number = static_cast<int>(deviceContexts.size()) + 1;
    deviceContext->window = owner;
    deviceContext->surfaceFormat = 0;
    deviceContext->released = false;
    deviceContexts.push_back(std::move(deviceContext));
    return deviceContexts.back().get();
}

// Records "window=1 dc=1". Fails unless the device context is the window's and not released.
bool ReleaseWindowDeviceContext(WindowHandle window, DeviceContextHandle deviceContext) {
    if (Record("ReleaseWindowDeviceContext",
               "window=" + Name(window) + " dc=" + Name(deviceContext)))
        return false;
    WsDeviceContext* released = LiveDeviceContext(deviceContext);
    if (!released || released->window != window) return false;
    released->released = true;
    return true;
}

static std::string RequestText(const PixelFormatRequest& request) {
    return Format("size=%u version=%u flags=0x%x pixelType=%u colorBits=%u depthBits=%u "
                  "stencilBits=%u auxBuffers=%u layerType=%u",
                  request.size, request.version, request.flags, request.pixelType,
                  request.colorBits, request.depthBits, request.stencilBits, request.auxBuffers,
                  request.layerType);
}

// The one surface format the substitute offers.
constexpr int substituteSurfaceFormat = 1;

// Records "dc=1 size=40 version=1 flags=0x25 pixelType=0 colorBits=16 depthBits=16
// stencilBits=0 auxBuffers=0 layerType=0".
int ChooseSurfaceFormat(DeviceContextHandle deviceContext, const PixelFormatRequest& request) {
    if (Record("ChooseSurfaceFormat", "dc=" + Name(deviceContext) + " " + RequestText(request)))
        return 0;
    return LiveDeviceContext(deviceContext) ? substituteSurfaceFormat : 0;
}

// Records "dc=1 format=1 " followed by the request as ChooseSurfaceFormat records it. Fails for a
// format the substitute does not offer.
bool SetSurfaceFormat(DeviceContextHandle deviceContext, int format,
                      const PixelFormatRequest& request) {
    if (Record("SetSurfaceFormat",
               "dc=" + Name(deviceContext) + Format(" format=%d ", format) + RequestText(request)))
        return false;
    WsDeviceContext* surface = LiveDeviceContext(deviceContext);
    if (!surface || format != substituteSurfaceFormat) return false;
    surface->surfaceFormat = format;
    return true;
}

// Records "dc=1". A fresh real Mesa context; fails, as on Win32, before the surface has a format.
RenderContextHandle CreateRenderContext(DeviceContextHandle deviceContext) {
    if (Record("CreateRenderContext", "dc=" + Name(deviceContext))) return nullptr;
    WsDeviceContext* surface = LiveDeviceContext(deviceContext);
    if (!surface || surface->surfaceFormat == 0) return nullptr;
    TestGlContext glContext = CreateTestGlContext();
    if (!glContext) return nullptr;
    auto context = std::make_unique<WsRenderContext>();
    context->number = static_cast<int>(renderContexts.size()) + 1;
    context->glContext = glContext;
    context->alive = true;
    renderContexts.push_back(std::move(context));
    return renderContexts.back().get();
}

// Records "dc=1 rc=1", or "dc=none rc=none" to make no context current.
bool MakeRenderContextCurrent(DeviceContextHandle deviceContext, RenderContextHandle context) {
    if (Record("MakeRenderContextCurrent", "dc=" + Name(deviceContext) + " rc=" + Name(context)))
        return false;
    if (!context) {
        MakeTestGlContextCurrent(nullptr);
        currentContext = nullptr;
        return true;
    }
    WsRenderContext* made = LiveRenderContext(context);
    if (!made || !LiveDeviceContext(deviceContext)) return false;
    if (!MakeTestGlContextCurrent(made->glContext)) return false;
    currentContext = made;
    return true;
}

static void DeleteGlContext(WsRenderContext& context) {
    if (currentContext == &context) {
        MakeTestGlContextCurrent(nullptr);
        currentContext = nullptr;
    }
    DeleteTestGlContext(context.glContext);
    context.glContext = nullptr;
    context.alive = false;
}

// Records "rc=1". Deleting the current context leaves none current, as on Win32.
bool DeleteRenderContext(RenderContextHandle context) {
    if (Record("DeleteRenderContext", "rc=" + Name(context))) return false;
    WsRenderContext* deleted = LiveRenderContext(context);
    if (!deleted) return false;
    DeleteGlContext(*deleted);
    return true;
}

RenderContextHandle SubstituteCurrentContext() { return currentContext; }

int SubstituteLiveContexts() {
    int live = 0;
    for (auto& context : renderContexts)
        if (context->alive) ++live;
    return live;
}

// Presenting

// Records "dc=1". Swaps the hidden test window.
bool PresentFrame(DeviceContextHandle deviceContext) {
    if (Record("PresentFrame", "dc=" + Name(deviceContext))) return false;
    if (!LiveDeviceContext(deviceContext)) return false;
    SwapTestGlWindow();
    return true;
}

// Events

static std::string MessageText(const WindowMessage& message) {
    return Format("window=%s message=0x%x wParam=%llu lParam=%lld", Name(message.window).c_str(),
                  message.message, static_cast<unsigned long long>(message.wParam),
                  static_cast<long long>(message.lParam));
}

void QueueMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, WindowHandle window) {
    scriptedMessages.push_back({window, message, wParam, lParam});
}

void SetPollHook(void (*hook)(int)) { pollHook = hook; }

int SubstitutePendingMessages() {
    return static_cast<int>(generatedMessages.size() + scriptedMessages.size()) +
           (quitPosted ? 1 : 0);
}

static WsWindow* CurrentDisplayWindow() {
    WsWindow* last = windows.empty() ? nullptr : windows.back().get();
    return last && last->alive ? last : nullptr;
}

// The queue the next message comes from: the substitute's own first, then the scripted ones;
// null when both are empty (the quit message may still be pending).
static std::deque<WindowMessage>* NextQueue() {
    if (!generatedMessages.empty()) return &generatedMessages;
    if (!scriptedMessages.empty()) return &scriptedMessages;
    return nullptr;
}

static bool PeekNextMessage(WindowMessage& message) {
    if (std::deque<WindowMessage>* queue = NextQueue()) {
        message = queue->front();
        if (!message.window) message.window = CurrentDisplayWindow();
        return true;
    }
    if (!quitPosted) return false;
    message = {nullptr, MessageQuit, static_cast<uintptr_t>(quitCode), 0};
    return true;
}

static void RemoveNextMessage() {
    if (std::deque<WindowMessage>* queue = NextQueue()) queue->pop_front();
    else quitPosted = false;
}

// Records the message taken as "window=1 message=0x100 wParam=27 lParam=0", or "none" when no
// message is pending. The poll hook runs first. A failed poll takes nothing and leaves the
// message pending.
bool PollMessage(WindowMessage& message) {
    if (pollHook) pollHook(SubstituteCallCount("PollMessage") + 1);
    WindowMessage next = {};
    bool pending = PeekNextMessage(next);
    bool failed = Record("PollMessage", pending ? MessageText(next) : "none");
    if (!pending || failed) return false;
    RemoveNextMessage();
    message = next;
    return true;
}

// Records the message as PollMessage does. The substitute makes no character messages.
void TranslateKeyMessage(const WindowMessage& message) {
    Record("TranslateKeyMessage", MessageText(message));
}

// Records the message as PollMessage does and runs the window procedure of the message's window;
// a message for no window, or for a destroyed one, goes nowhere and yields 0.
intptr_t DispatchWindowMessage(const WindowMessage& message) {
    if (Record("DispatchWindowMessage", MessageText(message))) return 0;
    WsWindow* target = LiveWindow(message.window);
    if (!target) return 0;
    return target->procedure(target, message.message, message.wParam, message.lParam);
}

void SetDefaultWindowResult(intptr_t result) { defaultResult = result; }

// Records the message as PollMessage does and yields the result set by SetDefaultWindowResult.
// The system close command sends the close request to the window procedure, as the platform does.
intptr_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam) {
    if (Record("DefaultWindowProcedure", MessageText({window, message, wParam, lParam}))) return 0;
    WsWindow* target = LiveWindow(window);
    if (target && message == MessageSysCommand && wParam == SysCommandClose)
        target->procedure(target, MessageClose, 0, 0);
    return defaultResult;
}

// Records "code=0". As on Win32 one quit is pending at most, with the code posted last.
void PostQuit(int exitCode) {
    Record("PostQuit", Format("code=%d", exitCode));
    quitPosted = true;
    quitCode = exitCode;
}

// Records "". The substitute's messages are all scripted or made by its own services, so there is
// nothing to wait for: it returns at once.
void WaitForMessage() { Record("WaitForMessage", ""); }

// Message boxes

void QueueBoxAnswer(int answer) { boxAnswers.push_back(answer); }

// Records "owner=none text=Window Creation Error. caption=ERROR flags=0x30" and answers with the
// next queued answer, or AnswerNone. A failed box is not shown and takes no answer.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    if (Record("ShowMessageBox",
               Format("owner=%s text=%s caption=%s flags=0x%x", Name(owner).c_str(),
                      Text(text).c_str(), Text(caption).c_str(), flags)))
        return AnswerNone;
    boxes.push_back({owner, Text(text), Text(caption), flags});
    if (boxAnswers.empty()) return AnswerNone;
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

// Bitmap font

// Records "dc=1 height=-24 width=1 escapement=0 orientation=0 weight=700 italic=0 underline=0
// strikeOut=1 charset=0 outputPrecision=4 clipPrecision=0 quality=4 pitchAndFamily=0
// face=Courier New first=32 count=96 base=1" and succeeds; the lists are left as they are.
bool BuildFontBitmapLists(DeviceContextHandle deviceContext, const FontRequest& font,
                          uint32_t firstChar, uint32_t count, uint32_t listBase) {
    return !Record(
        "BuildFontBitmapLists",
        "dc=" + Name(deviceContext) +
            Format(" height=%d width=%d escapement=%d orientation=%d weight=%d italic=%d "
                   "underline=%d strikeOut=%d charset=%u outputPrecision=%u clipPrecision=%u "
                   "quality=%u pitchAndFamily=%u face=%s first=%u count=%u base=%u",
                   font.height, font.width, font.escapement, font.orientation, font.weight,
                   font.italic ? 1 : 0, font.underline ? 1 : 0, font.strikeOut ? 1 : 0,
                   font.charset, font.outputPrecision, font.clipPrecision, font.quality,
                   font.pitchAndFamily, Text(font.faceName).c_str(), firstChar, count, listBase));
}

// Files

// Records "path=img/img.bmp". Whether the file opens for reading; anything that is not a regular
// file counts as opening without being opened, as the platform's open would not wait for it.
bool FileOpensForReading(const char* path) {
    if (Record("FileOpensForReading", "path=" + Text(path))) return false;
    if (!path) return false;
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) return false;
    if (!std::filesystem::is_regular_file(status)) return true;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Records "path=img/img.bmp". Reads the whole file into a heap block; fails for a file that
// cannot be opened or read, for an empty file, which the platform cannot map, and, without
// opening it, for anything that is not a regular file.
bool MapFileReadOnly(const char* path, const uint8_t*& data, size_t& size) {
    if (Record("MapFileReadOnly", "path=" + Text(path))) return false;
    if (!path) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::vector<uint8_t> contents;
    uint8_t buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.insert(contents.end(), buffer, buffer + got);
    bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    if (readFailed || contents.empty()) return false;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(contents.size()));
    if (!block) return false;
    std::copy(contents.begin(), contents.end(), block);
    fileMappings.push_back({block, contents.size()});
    data = block;
    size = contents.size();
    return true;
}

// Records "size=123". Releasing something that is not a mapping, or with another size, aborts:
// on the platform it would unmap the wrong pages. A failed call releases the mapping all the
// same and reports the file as shrunk while it was mapped.
bool UnmapFile(const uint8_t* data, size_t size) {
    bool shrank = Record("UnmapFile", Format("size=%zu", size));
    for (auto it = fileMappings.begin(); it != fileMappings.end(); ++it) {
        if (it->data != data) continue;
        if (it->size != size) break;
        std::free(it->data);
        fileMappings.erase(it);
        return !shrank;
    }
    std::fprintf(stderr, "substitute: UnmapFile of something that is not a mapping\n");
    std::abort();
}

int SubstituteOpenMappings() { return static_cast<int>(fileMappings.size()); }

// Reset

template <typename T>
static void Retire(std::vector<std::unique_ptr<T>>& live,
                   std::vector<std::unique_ptr<T>>& retired) {
    for (auto& object : live) retired.push_back(std::move(object));
    live.clear();
}

void ResetSubstitute() {
    for (auto& context : renderContexts)
        if (context->alive) DeleteGlContext(*context);
    MakeTestGlContextCurrent(nullptr);
    currentContext = nullptr;
    for (auto& window : windows) window->alive = false;
    for (auto& deviceContext : deviceContexts) deviceContext->released = true;
    Retire(windows, retiredWindows);
    Retire(deviceContexts, retiredDeviceContexts);
    Retire(renderContexts, retiredRenderContexts);
    for (FileMapping& mapping : fileMappings) std::free(mapping.data);
    fileMappings.clear();
    calls.clear();
    boxes.clear();
    callCounts.clear();
    failingCalls.clear();
    boxAnswers.clear();
    generatedMessages.clear();
    scriptedMessages.clear();
    quitPosted = false;
    quitCode = 0;
    pollHook = nullptr;
    defaultResult = 0;
    windowClasses.clear();
    displayModesRefused = false;
    displaySwitched = false;
    cursorCount = 0;
    focusedWindow = nullptr;
}
