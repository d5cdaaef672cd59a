// The display-mode guardian's restore of a screen layout against the real X server of DISPLAY,
// with a CRTC's setting refused by the status of its answer, not by an X error: the refusal must
// be reported on standard error. The X servers of the tests take every setting that fits the
// screen (they no longer check the times a client sends), so the refusal is made here: while
// refuseSettings is set, a setting is not sent and is answered RRSetConfigFailed.
// GoogleTest comes before Xlib, whose macro None would rename one of its types.
#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/guardian/screen_layout.h"

static bool refuseSettings = false;

extern "C" Status __real_XRRSetCrtcConfig(Display* display, XRRScreenResources* resources,
                                          RRCrtc crtc, Time timestamp, int x, int y, RRMode mode,
                                          Rotation rotation, RROutput* outputs, int outputCount);

extern "C" Status __wrap_XRRSetCrtcConfig(Display* display, XRRScreenResources* resources,
                                          RRCrtc crtc, Time timestamp, int x, int y, RRMode mode,
                                          Rotation rotation, RROutput* outputs, int outputCount) {
    if (refuseSettings) return RRSetConfigFailed;
    return __real_XRRSetCrtcConfig(display, resources, crtc, timestamp, x, y, mode, rotation,
                                   outputs, outputCount);
}

class GuardianRestore : public testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "these tests need the X display of DISPLAY";
        ASSERT_TRUE(SaveScreenLayout(display, desktop)) << "the screen has no active CRTC";
    }
    void TearDown() override {
        refuseSettings = false;
        if (display) XCloseDisplay(display);
    }

    // The restore's result and what it wrote on standard error.
    bool Restore(std::string& said) {
        testing::internal::CaptureStderr();
        bool restored = RestoreScreenLayout(display, desktop);
        said = testing::internal::GetCapturedStderr();
        return restored;
    }

    Display* display = nullptr;
    SavedScreenLayout desktop = {};
};

TEST_F(GuardianRestore, SettingsTheServerTakesAreNotReported) {
    std::string said;
    EXPECT_TRUE(Restore(said));
    EXPECT_EQ(said, "");
}

// The layout stays as it was, since no setting was taken; each refused one is named, with the
// status and the layout being put back.
TEST_F(GuardianRestore, SettingRefusedByStatusIsReported) {
    refuseSettings = true;
    std::string said;
    EXPECT_TRUE(Restore(said));
    EXPECT_NE(said.find("putting back the desktop layout (screen "), std::string::npos) << said;
    EXPECT_NE(said.find("RRSetCrtcConfig of CRTC "), std::string::npos) << said;
    std::string status = "the server refused it with status " +
                         std::to_string(RRSetConfigFailed);
    EXPECT_NE(said.find(status), std::string::npos) << said;
    EXPECT_EQ(said.find("X error"), std::string::npos) << said;
}
