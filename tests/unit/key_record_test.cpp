// The record of held keys every backend keeps (key_record.cpp), on its own: presses, repeats and
// releases of physical keys as a platform names them, and the scan that releases keys let go out
// of the program's sight, each row from every key up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/key_record.h"

namespace {

// Physical keys as the Win32 backend names them, scan codes with the extended-key bit as 0x100;
// to the record they are only numbers.
constexpr PhysicalKey keypad4 = 0x4B, left = 0x14B, right = 0x14D, keyX = 0x2D;
// The two Enters differ only in the 0x100 bit: 0x1C and 0x11C. beyondTheLimit is computed from
// physicalKeyLimit, so it stays out of the record's range if the limit changes.
constexpr PhysicalKey enter = 0x1C, keypadEnter = 0x11C, beyondTheLimit = physicalKeyLimit + 3;

// What the keyboard holds when the scan reads it: physical keys, or virtual keys held as.
struct Keyboard {
    std::vector<PhysicalKey> keys;
    std::vector<uint32_t> virtualKeys;
};
// Shared with KeyboardHolds, which is handed to the scan as a callback and receives only the two
// key numbers. Play replaces it before each scan.
Keyboard keyboard;

// Either list is enough to count a key as held, so a row fills one and leaves the other empty.
// With {{right}, {}}, Left and keypad 4 both read as up though they share KeyLeft; with KeyLeft in
// the second list, both would read as held.
bool KeyboardHolds(PhysicalKey key, uint32_t virtualKey) {
    const std::vector<PhysicalKey>& keys = keyboard.keys;
    const std::vector<uint32_t>& virtualKeys = keyboard.virtualKeys;
    return std::find(keys.begin(), keys.end(), key) != keys.end() ||
           std::find(virtualKeys.begin(), virtualKeys.end(), virtualKey) != virtualKeys.end();
}

// Marks only what is notable: a press that repeats, or a release whose wasDown flag is missing. A
// first press and an ordinary release get no suffix.
std::string Describe(const KeyMessage& message) {
    std::string kind = message.message == MessageKeyDown      ? "down "
                       : message.message == MessageSysKeyDown ? "sysdown "
                       : message.message == MessageKeyUp      ? "up "
                       : message.message == MessageSysKeyUp   ? "sysup "
                                                              : "other ";
    bool press = message.message == MessageKeyDown || message.message == MessageSysKeyDown;
    std::string wasDown = press && message.wasDown ? " again" : "";
    // Up and SysUp never write this suffix, so a release that arrives without wasDown fails its
    // row.
    if (!press && !message.wasDown) wasDown = " (not down before)";
    return kind + std::to_string(message.virtualKey) + wasDown;
}

// The messages as Describe writes them.
std::string Down(uint32_t key) { return "down " + std::to_string(key); }
std::string DownAgain(uint32_t key) { return Down(key) + " again"; }
std::string SysDown(uint32_t key) { return "sysdown " + std::to_string(key); }
std::string SysDownAgain(uint32_t key) { return SysDown(key) + " again"; }
std::string Up(uint32_t key) { return "up " + std::to_string(key); }
std::string SysUp(uint32_t key) { return "sysup " + std::to_string(key); }
// A release the scan took, and of which physical key.
std::string Of(const std::string& release, PhysicalKey key) {
    return release + " of " + std::to_string(key);
}

// One thing the platform reports, and what the record gives for it, as text.
enum class Event { Press, SystemPress, Release, Scan };
// virtualKey is 0 for releases and scans, and keyboardAtScan is read for a scan alone.
struct Step {
    Event event;
    PhysicalKey key;
    uint32_t virtualKey;
    Keyboard keyboardAtScan;
};
Step Press(PhysicalKey key, uint32_t virtualKey) { return {Event::Press, key, virtualKey, {}}; }
Step SystemPress(PhysicalKey key, uint32_t virtualKey) {
    return {Event::SystemPress, key, virtualKey, {}};
}
// Names the physical key only. The virtual key in the resulting message has to come from what the
// record kept since the press.
Step Release(PhysicalKey key) { return {Event::Release, key, 0, {}}; }
// Without an argument the keyboard holds nothing, so the scan is expected to let go of every key
// on record.
Step Scan(const Keyboard& holds = {}) { return {Event::Scan, 0, 0, holds}; }

// A release with no press recorded is "none"; the scan gives each release it takes with its key.
std::vector<std::string> Play(const Step& step) {
    // Filled in by RecordKeyRelease or TakeKeyLetGo, and described only after the call has
    // returned true.
    KeyMessage message = {};
    switch (step.event) {
    case Event::Press:
    case Event::SystemPress:
        // A press gives exactly one message, even for a key the record does not keep, such as one
        // with virtual key 0.
        return {
            Describe(RecordKeyPress(step.key, step.virtualKey, step.event == Event::SystemPress))};
    case Event::Release:
        return {RecordKeyRelease(step.key, message) ? Describe(message) : "none"};
    case Event::Scan:
        break;
    }
    // Has to be set before the first TakeKeyLetGo, which asks KeyboardHolds about it.
    keyboard = step.keyboardAtScan;
    std::vector<std::string> releases;
    PhysicalKey key = 0;
    // Each call takes one release, until false says none is left. The limit of ten turns a scan
    // that keeps releasing the same key into a failed row instead of an endless loop; no row
    // expects more than two releases from one scan.
    while (TakeKeyLetGo(KeyboardHolds, message, key) && releases.size() < 10)
        releases.push_back(Of(Describe(message), key));
    // Empty when nothing was let go, so such a scan adds no entry at all, unlike a release without
    // a press, which adds "none".
    return releases;
}

struct RecordCase {
    const char* what;
    std::vector<Step> steps;
    // The output of all steps joined in order. It can be shorter or longer than steps, since a
    // scan gives any number of entries.
    std::vector<std::string> messages;
};

// Order counts, also within one scan: Left (0x14B) is pressed before keypad 4 (0x4B), yet keypad
// 4's release is expected first. The naming rule is easiest to follow in the system key row:
// keypad 4 starts as KeyNumpad4, its system repeat renames it KeyLeft, the plain press fixes that
// name, and the later KeyNumpad4 presses still come out as KeyLeft.
const RecordCase recordCases[] = {
    {"a press, its repeat and its release",
     {Press(left, KeyLeft), Press(left, KeyLeft), Release(left)},
     {Down(KeyLeft), DownAgain(KeyLeft), Up(KeyLeft)}},
    {"a release of a key not held gives nothing",
     {Release(right), Press(right, KeyRight), Release(right), Release(right)},
     {"none", Down(KeyRight), Up(KeyRight), "none"}},
    {"a key that names no virtual key is not recorded",
     {Press(keyX, 0), Release(keyX)},
     {"down 0", "none"}},
    {"a system key, and its release",
     {SystemPress(keyX, KeyX), SystemPress(keyX, KeyX), Release(keyX)},
     {SysDown(KeyX), SysDownAgain(KeyX), SysUp(KeyX)}},
    {"keypad 4 pressed as Left stays Left through NumLock, repeats and release",
     {Press(keypad4, KeyLeft), Press(keypad4, KeyNumpad4), Release(keypad4)},
     {Down(KeyLeft), DownAgain(KeyLeft), Up(KeyLeft)}},
    {"a key pressed plainly repeats under Alt as a system key-down of itself, and comes up plainly",
     {Press(right, KeyRight), SystemPress(right, KeyRight), Release(right)},
     {Down(KeyRight), SysDownAgain(KeyRight), Up(KeyRight)}},
    {"a system key takes its repeats' names until one is a key-down, then is held as that",
     {SystemPress(keypad4, KeyNumpad4), SystemPress(keypad4, KeyLeft), Press(keypad4, KeyLeft),
      SystemPress(keypad4, KeyNumpad4), Press(keypad4, KeyNumpad4), Release(keypad4)},
     {SysDown(KeyNumpad4), SysDownAgain(KeyLeft), DownAgain(KeyLeft), SysDownAgain(KeyLeft),
      DownAgain(KeyLeft), Up(KeyLeft)}},
    {"Alt+Right, Alt let go, Alt taken again, Right let go: Right comes up plainly",
     {SystemPress(right, KeyRight), Press(right, KeyRight), SystemPress(right, KeyRight),
      Release(right)},
     {SysDown(KeyRight), DownAgain(KeyRight), SysDownAgain(KeyRight), Up(KeyRight)}},
    {"a release ends the record: keypad 4 let go, then pressed with NumLock on, is keypad 4",
     {Press(keypad4, KeyLeft), Release(keypad4), Press(keypad4, KeyNumpad4), Release(keypad4)},
     {Down(KeyLeft), Up(KeyLeft), Down(KeyNumpad4), Up(KeyNumpad4)}},
    {"keypad 4 and Left, one scan code apart by the extended bit, are two keys",
     {Press(keypad4, KeyNumpad4), Press(left, KeyLeft), Release(keypad4), Press(left, KeyLeft),
      Release(left)},
     {Down(KeyNumpad4), Down(KeyLeft), Up(KeyNumpad4), DownAgain(KeyLeft), Up(KeyLeft)}},
    {"Enter and keypad Enter, one virtual key, are two keys",
     {Press(enter, KeyReturn), Press(keypadEnter, KeyReturn), Release(enter), Release(keypadEnter)},
     {Down(KeyReturn), Down(KeyReturn), Up(KeyReturn), Up(KeyReturn)}},
    {"the scan releases the keys the keyboard shows up, by physical key, and only those",
     {Press(right, KeyRight), Press(left, KeyLeft), Press(keypad4, KeyLeft), Scan({{right}, {}}),
      Release(right)},
     {Down(KeyRight), Down(KeyLeft), Down(KeyLeft), Of(Up(KeyLeft), keypad4), Of(Up(KeyLeft), left),
      Up(KeyRight)}},
    {"the scan may read the keyboard by the virtual key a key is held as",
     {Press(keypad4, KeyLeft), Scan({{}, {KeyLeft}}), Release(keypad4)},
     {Down(KeyLeft), Up(KeyLeft)}},
    {"the scan releases each key once",
     {Press(left, KeyLeft), Scan(), Scan(), Release(left)},
     {Down(KeyLeft), Of(Up(KeyLeft), left), "none"}},
    {"a key let go by the scan is named anew at its next press",
     {Press(keypad4, KeyLeft), Scan(), Press(keypad4, KeyNumpad4)},
     {Down(KeyLeft), Of(Up(KeyLeft), keypad4), Down(KeyNumpad4)}},
    {"the scan releases a system key too, and its next press is a first press",
     {SystemPress(keyX, KeyX), Scan(), Press(keyX, KeyX)},
     {SysDown(KeyX), Of(SysUp(KeyX), keyX), Down(KeyX)}},
    {"the scan makes up no press: a key the keyboard holds and the record never saw stays up",
     {Scan({{keyX}, {}}), Release(keyX)},
     {"none"}},
    {"a key beyond the limit passes as it is named, unrecorded",
     {Press(beyondTheLimit, KeyLeft), Press(beyondTheLimit, KeyNumpad4), Scan(),
      Release(beyondTheLimit)},
     {Down(KeyLeft), Down(KeyNumpad4), "none"}},
};

TEST(KeyRecord, EachSequenceGivesItsMessages) {
    for (const RecordCase& row : recordCases) {
        // The record outlives a row, and some rows end with a key down. The "named anew" row
        // leaves keypad 4 held; without this call the next row's scan would release it too and add
        // an entry.
        ForgetHeldKeys();
        std::vector<std::string> messages;
        for (const Step& step : row.steps)
            for (const std::string& message : Play(step)) messages.push_back(message);
        // Whole lists are compared, so a missing, extra or swapped message fails the row, and the
        // remaining rows still run.
        EXPECT_EQ(messages, row.messages) << row.what;
    }
    // The last row's keys must not stay held for other tests in the same process.
    ForgetHeldKeys();
}

// altHeld stands beside the message because KeyMessageParameter takes the state of Alt as an
// argument of its own.
struct ParameterCase {
    const char* what;
    KeyMessage message;
    bool altHeld;
    intptr_t lParam;
};

// Win32 keeps the repeat count in the low 16 bits of the parameter, hence the 1 in every expected
// value.
constexpr intptr_t altBit = intptr_t(1) << 29, wasDownBit = intptr_t(1) << 30;
// The cast comes before the shift, so with 64-bit pointers this is the positive 0x80000000.
// Shifting a plain int and widening it would set the upper half as well, and the comparison would
// differ.
constexpr intptr_t releaseBit = intptr_t(1) << 31;

// Worked out, the rows expect 0x1, 0x40000001, 0x20000001, 0xC0000001 and 0xE0000001. A release
// carries the was-down bit as a repeat does; bit 31 tells them apart.
const ParameterCase parameterCases[] = {
    {"a first press", {MessageKeyDown, KeyLeft, false}, false, 1},
    {"a repeat", {MessageKeyDown, KeyLeft, true}, false, 1 | wasDownBit},
    {"a system key with Alt", {MessageSysKeyDown, KeyX, false}, true, 1 | altBit},
    {"a release", {MessageKeyUp, KeyLeft, true}, false, 1 | wasDownBit | releaseBit},
    {"a system key's release with Alt",
     {MessageSysKeyUp, KeyX, true},
     true,
     1 | altBit | wasDownBit | releaseBit},
};

TEST(KeyRecord, MessagesCarryWin32sParameterBits) {
    for (const ParameterCase& row : parameterCases)
        EXPECT_EQ(KeyMessageParameter(row.message, row.altHeld), row.lParam) << row.what;
}

} // namespace
