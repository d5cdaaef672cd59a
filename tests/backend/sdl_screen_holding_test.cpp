// The screen the SDL backend gives an output switch away from the origin, as a table of layouts:
// the least screen that holds every lit output, the switched one in its new mode, turned as it is.
// The dummy X driver of the end-to-end tests cannot turn an output, so the turned rows are here.
// GoogleTest comes before Xlib, whose macro None would rename one of its types.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sdl/guardian/crtc_setting.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// A lit CRTC by its ID, place, covered area and rotation.
SavedCrtc Crtc(RRCrtc id, int x, int y, unsigned width, unsigned height,
               Rotation rotation = RR_Rotate_0) {
    SavedCrtc crtc = {};
    crtc.crtc = id;
    crtc.x = x;
    crtc.y = y;
    crtc.width = width;
    crtc.height = height;
    crtc.rotation = rotation;
    return crtc;
}

struct HoldingCase {
    const char* name;
    std::vector<SavedCrtc> crtcs;
    // The switched CRTC is the list's first.
    int modeWidth, modeHeight;
    int width, height;
};

const HoldingCase holdingCases[] = {
    {"RightOfAnotherShrinks",
     {Crtc(2, 1280, 0, 1280, 1024), Crtc(1, 0, 0, 1280, 1024)},
     1024,
     768,
     2304,
     1024},
    {"BelowAnotherGrows",
     {Crtc(2, 0, 1024, 800, 600), Crtc(1, 0, 0, 1280, 1024)},
     1024,
     768,
     1280,
     1792},
    {"TurnedLeftHasItsSidesSwapped",
     {Crtc(2, 1280, 0, 1024, 1280, RR_Rotate_90), Crtc(1, 0, 0, 1280, 1024)},
     1024,
     768,
     2048,
     1024},
    {"TurnedRightHasItsSidesSwapped",
     {Crtc(2, 0, 1024, 1024, 1280, RR_Rotate_270), Crtc(1, 0, 0, 1280, 1024)},
     1024,
     768,
     1280,
     2048},
    {"UpsideDownKeepsItsSides",
     {Crtc(2, 1280, 0, 1280, 1024, RR_Rotate_180), Crtc(1, 0, 0, 1280, 1024)},
     1024,
     768,
     2304,
     1024},
    {"AnotherTurnedOutputKeepsItsArea",
     {Crtc(2, 0, 1280, 1280, 1024), Crtc(1, 0, 0, 1024, 1280, RR_Rotate_90)},
     1024,
     768,
     1024,
     2048},
};

void PrintTo(const HoldingCase& row, std::ostream* out) { *out << row.name; }

class ScreenHoldingTest : public testing::TestWithParam<HoldingCase> {};

TEST_P(ScreenHoldingTest, HoldsEveryOutputWithTheSwitchedOneInItsNewMode) {
    const HoldingCase& row = GetParam();
    int width = 0, height = 0;
    ScreenHoldingSwitch(row.crtcs, row.crtcs.front(), row.modeWidth, row.modeHeight, width, height);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScreenHoldingTest, testing::ValuesIn(holdingCases),
                         [](const testing::TestParamInfo<HoldingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
