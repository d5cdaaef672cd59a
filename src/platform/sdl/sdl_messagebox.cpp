// SDL backend: message boxes (ShowMessageBox) on SDL2's own boxes.
#include "platform/sdl/sdl_backend.h"

#include <cstdio>

static uint32_t MessageBoxIconFlag(uint32_t flags) {
    switch (flags & 0xF0) {
    case BoxIconExclamation:
        return SDL_MESSAGEBOX_WARNING;
    case BoxIconStop:
        return SDL_MESSAGEBOX_ERROR;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

// As on Win32, the owner is active again once its modal box has gone.
static void ReactivateOwner(WindowHandle owner) {
    WsWindow* ownerWindow = LiveWindow(owner);
    if (!ownerWindow || !ownerWindow->sdlWindow) return;
    SDL_RaiseWindow(ownerWindow->sdlWindow);
    GiveKeyboardFocus(ownerWindow);
}

// Return chooses Yes (or OK) and Escape No (or OK); a box closed without a button counts as No
// (or OK). A box that cannot be shown writes its caption and text on standard error.
int ShowMessageBox(WindowHandle owner, const char* text, const char* caption, uint32_t flags) {
    const SDL_MessageBoxButtonData okButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
         AnswerOk, "OK"}};
    const SDL_MessageBoxButtonData yesNoButtons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, AnswerYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, AnswerNo, "No"}};
    bool yesNo = (flags & 0x0F) == BoxYesNo;
    WsWindow* ownerWindow = LiveWindow(owner);
    SDL_MessageBoxData box = {};
    box.flags = MessageBoxIconFlag(flags) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = ownerWindow ? ownerWindow->sdlWindow : nullptr;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = yesNo ? 2 : 1;
    box.buttons = yesNo ? yesNoButtons : okButtons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "%s: %s\n", box.title, box.message);
        return AnswerNone;
    }
    ReactivateOwner(owner);
    if (pressed < 0) return yesNo ? AnswerNo : AnswerOk;
    return pressed;
}
