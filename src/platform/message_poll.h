// The part of the window-system layer's poll that every backend shares: the rule that lets an
// idle pass see each key press before its release counts.
#pragma once

#include "platform/window_system.h"

// Takes the platform's oldest pending message into message; false when none is pending.
using PlatformMessageTaker = bool (*)(WindowMessage& message);

// PollMessage on top of a backend's own taker: hands out the messages in the platform's order,
// but for the release of a key whose press no idle pass has seen yet (no poll has said "nothing
// pending" since the press was handed out): that release waits for one such poll.
bool PollMessageSeeingPresses(WindowMessage& message, PlatformMessageTaker takePlatformMessage);
// True while a release is held back, a message pending that the platform no longer holds.
bool ReleaseHeldBack();
