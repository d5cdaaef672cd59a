// The record of held keys that every backend keeps, by physical key: what each key's press made,
// and the rules that make its repeats and its release follow that press.
#include "platform/key_record.h"

// Key-message lParam bits.
constexpr intptr_t keyRepeatCountOne = 1;
constexpr intptr_t keyAltContext = intptr_t(1) << 29;
constexpr intptr_t keyWasDown = intptr_t(1) << 30;
constexpr intptr_t keyReleased = intptr_t(1) << 31;

// By physical key: the virtual key it is held as (0 while up) and whether its press was a system
// key-down.
struct HeldKey {
    uint32_t virtualKey;
    bool system;
};
static HeldKey heldKeys[physicalKeyLimit] = {};

static uint32_t PressMessage(bool system) { return system ? MessageSysKeyDown : MessageKeyDown; }

// Win32 names a key's messages under the state of the moment: with Alt held the release of a key
// pressed alone is a system key-up, which leaves keyDown set, and with NumLock changed a keypad key
// comes up as another virtual key than it went down as. So a key held as a key-down keeps its
// virtual key; a system key-down sets nothing, so a key held as one takes each repeat's name until
// a repeat is a key-down, which it is then held as.
KeyMessage RecordKeyPress(PhysicalKey key, uint32_t virtualKey, bool system) {
    if (key >= physicalKeyLimit) return {PressMessage(system), virtualKey, false};
    HeldKey& held = heldKeys[key];
    bool wasDown = held.virtualKey != 0;
    if (wasDown && !held.system) return {PressMessage(system), held.virtualKey, true};
    if (virtualKey != 0 && (!wasDown || !system)) held = {virtualKey, system};
    return {PressMessage(system), virtualKey, wasDown};
}

static KeyMessage ReleaseOf(HeldKey& held) {
    KeyMessage release = {held.system ? MessageSysKeyUp : MessageKeyUp, held.virtualKey, true};
    held = {};
    return release;
}

bool RecordKeyRelease(PhysicalKey key, KeyMessage& release) {
    if (key >= physicalKeyLimit || heldKeys[key].virtualKey == 0) return false;
    release = ReleaseOf(heldKeys[key]);
    return true;
}

bool TakeKeyLetGo(KeyboardHoldsKey keyboardHolds, KeyMessage& release, PhysicalKey& key) {
    for (key = 0; key < physicalKeyLimit; ++key) {
        HeldKey& held = heldKeys[key];
        if (held.virtualKey == 0 || keyboardHolds(key, held.virtualKey)) continue;
        release = ReleaseOf(held);
        return true;
    }
    return false;
}

void ForgetHeldKeys() {
    for (HeldKey& held : heldKeys) held = {};
}

intptr_t KeyMessageParameter(const KeyMessage& message, bool altHeld) {
    intptr_t lParam = keyRepeatCountOne;
    if (altHeld) lParam |= keyAltContext;
    if (message.wasDown) lParam |= keyWasDown;
    if (message.message == MessageKeyUp || message.message == MessageSysKeyUp)
        lParam |= keyReleased;
    return lParam;
}
