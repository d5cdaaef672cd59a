// What the unit tests of the display window, the window procedure and the frame loop share: a
// fresh program state and substitute for every test, run in a scratch folder whose img/ holds
// one valid image so that InitRenderState can succeed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display_window.h"
#include "platform/window_state.h"
#include "render/banner_font.h"
#include "render/render_state.h"
#include "render/texture_set.h"
#include "scene/controls.h"
#include "scene/scene.h"
#include "scene/view.h"
#include "scratch_fixture.h"
#include "window_system_substitute.h"

// The program-wide variables the shell reads and writes, back at their start values. The pixel
// format request is left alone: it is completed once per process, as in the program.
inline void ResetShellState() {
    for (bool& key : keyDown) key = false;
    windowActive = true;
    fullscreenMode = true;
    instanceHandle = nullptr;
    windowHandle = nullptr;
    deviceContext = nullptr;
    renderContext = nullptr;
    renderContextCurrent = false;
    teardownFailed = false;
    viewDistance = -4.0f;
    viewYaw = 0.0f;
    viewPitch = 0.0f;
    spinAngle = 0.0f;
    lightingOn = false;
    lightKeyLatch = false;
    blendingOn = false;
    blendKeyLatch = false;
    fogKeyLatch = false;
    fogModeIndex = 0;
    for (uint32_t& id : textureIds) id = 0;
    fontListBase = 0;
}

// Every test starts from a fresh program and substitute in a scratch folder of its own.
class ShellTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        ResetShellState();
        WriteBytes("img/img.bmp", TwoByTwoBitmap());
    }

    void TearDown() override {
        SetPollHook(nullptr);
        ResetSubstitute();
        ResetShellState();
        ScratchFolderTest::TearDown();
    }

    // No image can load: every open ends in "Initialization Failed.".
    static void RemoveImages() { std::filesystem::remove_all("img/img.bmp"); }
};

// The services called from the first call of service on (or from the first call when service is
// empty), in order.
inline std::vector<std::string> ServicesFrom(const std::string& service) {
    std::vector<std::string> names = SubstituteServiceNames();
    size_t first = 0;
    while (!service.empty() && first < names.size() && names[first] != service) ++first;
    return std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(first),
                                    names.end());
}

// The index of the first recorded call of service whose arguments are arguments (all of them when
// arguments is empty), or -1.
inline int IndexOfCall(const std::string& service, const std::string& arguments = "") {
    const std::vector<SubstituteCall>& calls = SubstituteCalls();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].service == service && (arguments.empty() || calls[i].arguments == arguments))
            return static_cast<int>(i);
    }
    return -1;
}

// The texts of the boxes shown, each as "caption|text|flags in hexadecimal|owner".
inline std::vector<std::string> BoxSummaries() {
    std::vector<std::string> summaries;
    for (const SubstituteBox& box : SubstituteBoxes()) {
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%x", box.flags);
        summaries.push_back(box.caption + "|" + box.text + "|" + flags + "|" +
                            (box.owner ? "owned" : "none"));
    }
    return summaries;
}

inline std::string Box(const std::string& caption, const std::string& text, uint32_t flags) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", flags);
    return caption + "|" + text + "|" + hex + "|none";
}
