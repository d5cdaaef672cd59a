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
#include "render/banner_font.h"
#include "render/render_state.h"
#include "render/texture_set.h"
#include "scene/controls.h"
#include "scene/scene.h"
#include "scene/view.h"
#include "scratch_fixture.h"
#include "window_system_substitute.h"

// A 2 x 2 uncompressed 24-bit bitmap file: rows of 6 pixel bytes padded to 8, bottom row first.
inline std::vector<uint8_t> TinyBitmapBytes() {
    std::vector<uint8_t> bytes = {'B', 'M'};
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(14 + 40 + 16, 4); // file size
    put(0, 4);            // reserved
    put(14 + 40, 4);      // pixel data offset
    put(40, 4);           // info header size
    put(2, 4);            // width
    put(2, 4);            // height
    put(1, 2);            // planes
    put(24, 2);           // bits per pixel
    put(0, 4);            // uncompressed
    put(16, 4);           // pixel data size
    put(2835, 4);         // horizontal resolution
    put(2835, 4);         // vertical resolution
    put(0, 4);            // colours used
    put(0, 4);            // important colours
    const uint8_t rows[16] = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0, 0,
                              0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0, 0};
    bytes.insert(bytes.end(), rows, rows + sizeof rows);
    return bytes;
}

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
        WriteBytes("img/img.bmp", TinyBitmapBytes());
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
