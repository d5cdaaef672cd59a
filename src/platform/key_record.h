// The record of held keys that every backend keeps: by physical key, the message each key's press
// made, so that its repeats and its release are the messages its press made whatever modifiers,
// locks or layout changed meanwhile, and so that keys the keyboard shows up can be released.
#pragma once

#include "platform/window_system.h"

// One key of the keyboard, opaque to the record: whatever tells the backend one key from another
// whatever the modifiers, locks and layout (an X keycode; a Win32 scan code with the extended-key
// bit as 0x100; an SDL scancode). Keys of physicalKeyLimit or more are not recorded.
using PhysicalKey = uint32_t;
constexpr PhysicalKey physicalKeyLimit = 512;

// A key message for the backend to hand out: MessageKeyDown, MessageSysKeyDown, MessageKeyUp or
// MessageSysKeyUp, its virtual key, and whether the key was down before it (key-message lParam
// bit 30: set on every repeat and every release).
struct KeyMessage {
    uint32_t message;
    uint32_t virtualKey;
    bool wasDown;
};

// A press or repeat of key, which the platform names virtualKey now, as a system key (F10, or a
// key pressed with Alt) or not: the message to hand out. A key held as a key-down keeps the
// virtual key it was pressed as, its repeat under Alt being a system key-down of it. A key held as
// a system key is named as the platform names it now, until a repeat comes as a key-down (Alt let
// go): from then on the key is held as that press. A virtualKey of 0 names no key: unless the key
// is held as a key-down, the message's key is 0, nothing is recorded, and nothing is handed out.
KeyMessage RecordKeyPress(PhysicalKey key, uint32_t virtualKey, bool system);

// A release of key: the release of its recorded press (the key-up of the virtual key it is held
// as, a system key-up for a system key), and the key is up; false when no press of key is held.
bool RecordKeyRelease(PhysicalKey key, KeyMessage& release);

// Whether the keyboard holds key now; the record holds it as virtualKey.
using KeyboardHoldsKey = bool (*)(PhysicalKey key, uint32_t virtualKey);

// The release of the first held key, in the order of physical keys, that keyboardHolds says is
// up, and that key is up; false when the keyboard holds every held key. Releases only, never a
// press: a key the keyboard holds but the record does not stays up.
bool TakeKeyLetGo(KeyboardHoldsKey keyboardHolds, KeyMessage& release, PhysicalKey& key);

// Every key up, as at the start.
void ForgetHeldKeys();

// The lParam of such a message as Win32 makes it, without a scan code: repeat count 1, Alt held
// (bit 29), the key was down before (bit 30), a release (bit 31).
intptr_t KeyMessageParameter(const KeyMessage& message, bool altHeld);
