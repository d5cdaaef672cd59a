// The F1 rebuild path and images that go bad at run time, on the real core, the real SDL backend
// and Mesa, on a private X server, driven through the frame loop's own functions. The program's
// calls of ShowMessageBox and PresentFrame go through wrappers (ld --wrap) that record each box
// and count each frame, and call the real services; a helper process answers the real boxes
// with Return.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "image_files.h"
#include "platform/display_window.h"
#include "platform/window_state.h"
#include "render/banner_font.h"
#include "render/gl.h"
#include "render/render_state.h"
#include "render/texture_set.h"
#include "scene/controls.h"
#include "scene/scene.h"
#include "scene/view.h"

// The real services and their wrappers, typed after the services so that they follow their
// signatures.
extern "C" decltype(ShowMessageBox) __real_ShowMessageBox;
extern "C" decltype(ShowMessageBox) __wrap_ShowMessageBox;
extern "C" decltype(PresentFrame) __real_PresentFrame;
extern "C" decltype(PresentFrame) __wrap_PresentFrame;

struct ShownBox {
    std::string caption;
    std::string text;
};
static std::vector<ShownBox> shownBoxes;

int __wrap_ShowMessageBox(WindowHandle owner, const char* text, const char* caption,
                          uint32_t flags) {
    shownBoxes.push_back({caption ? caption : "", text ? text : ""});
    return __real_ShowMessageBox(owner, text, caption, flags);
}

static long framesPresented = 0;
// Where the next frame's back buffer goes before it is presented, when a test asks for it.
static std::vector<unsigned char>* nextFramePicture = nullptr;

bool __wrap_PresentFrame(DeviceContextHandle context) {
    if (nextFramePicture) {
        nextFramePicture->resize(static_cast<size_t>(windowWidth) * windowHeight * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, windowWidth, windowHeight, GL_RGB, GL_UNSIGNED_BYTE,
                     nextFramePicture->data());
        nextFramePicture = nullptr;
    }
    ++framesPresented;
    return __real_PresentFrame(context);
}

// A scratch directory holding a fresh copy of the viewer's images, made the working directory.
static void EnterFreshImageDirectory(const std::string& name) {
    std::string directory = std::string(SOAK_SCRATCH_DIR) + "/" + name;
    std::string command = "rm -rf '" + directory + "' && mkdir -p '" + directory + "' && cp -r '" +
                          SOAK_IMAGE_DIR + "' '" + directory + "/img'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(chdir(directory.c_str()), 0) << directory;
}

// The program's own open, in the mode asked for.
static bool OpenViewerWindow(bool fullscreen) {
    fullscreenMode = fullscreen;
    return OpenProgramWindow();
}

// F1 as the frame loop takes it: the window closed and opened again in the other mode.
static bool RebuildWindow() {
    keyDown[KeyF1] = true;
    return ApplyFullscreenKey();
}

// Passes of the frame loop until one has drawn and presented a frame: the messages waiting are
// handled first, one a pass, as in the program. Nothing here asks the loop to end.
static void DrawAndPresent() {
    const long presented = framesPresented;
    bool done = false;
    int exitCode = 0;
    for (int pass = 0; framesPresented == presented; ++pass) {
        ASSERT_LT(pass, 1000) << "no frame presented";
        ASSERT_TRUE(RunLoopPass(done, exitCode));
        ASSERT_FALSE(done) << "the loop was told to end, with " << exitCode;
    }
}

// Holds a key for one controls pass and releases it for the next, as one press does.
static void PressKey(uint32_t virtualKey) {
    keyDown[virtualKey] = true;
    ApplyControlKeys();
    keyDown[virtualKey] = false;
    ApplyControlKeys();
}

// Every per-context resource of a freshly built context exists there: the loaded textures, the
// 96 glyph lists, and no OpenGL error is pending.
static void ExpectContextResources(int rebuild) {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "after rebuild " << rebuild;
    for (int slot = 0; slot < 6; ++slot) {
        if (textureIds[slot] == 0) continue;
        EXPECT_TRUE(glIsTexture(textureIds[slot])) << "slot " << slot << ", rebuild " << rebuild;
    }
    for (uint32_t glyph = 0; glyph < 96; ++glyph)
        EXPECT_TRUE(glIsList(fontListBase + glyph)) << "glyph " << glyph << ", rebuild " << rebuild;
}

struct ViewAndToggles {
    float distance, yaw, pitch;
    uint32_t fogMode;
    bool lightingFlag, blendingFlag;
    GLboolean fog, lighting, blending;
};

static ViewAndToggles CurrentViewAndToggles() {
    return {viewDistance,         viewYaw,    viewPitch,           fogModeIndex,
            lightingOn,           blendingOn, glIsEnabled(GL_FOG), glIsEnabled(GL_LIGHTING),
            glIsEnabled(GL_BLEND)};
}

TEST(RebuildSoak, FiveHundredRebuildsAlternatingModesKeepTheViewAndRebuildEveryResource) {
    EnterFreshImageDirectory("rebuilds");
    shownBoxes.clear();
    ASSERT_TRUE(OpenViewerWindow(true));
    // A view and fog index away from the start values, lighting and blending switched on.
    for (int pass = 0; pass < 20; ++pass) {
        keyDown[KeyRight] = keyDown[KeyUp] = keyDown[KeyZ] = true;
        ApplyControlKeys();
    }
    keyDown[KeyRight] = keyDown[KeyUp] = keyDown[KeyZ] = false;
    PressKey(KeyG);
    PressKey(KeyG);
    PressKey(KeyL);
    PressKey(KeyB);
    const ViewAndToggles before = CurrentViewAndToggles();
    ASSERT_TRUE(before.lighting && before.blending && before.fog);

    for (int rebuild = 1; rebuild <= 500; ++rebuild) {
        DrawAndPresent();
        bool wasFullscreen = fullscreenMode;
        ASSERT_TRUE(RebuildWindow()) << "rebuild " << rebuild;
        ASSERT_EQ(fullscreenMode, !wasFullscreen) << "rebuild " << rebuild;
        ExpectContextResources(rebuild);
        for (int slot = 0; slot < 6; ++slot)
            ASSERT_NE(textureIds[slot], 0u) << "slot " << slot << ", rebuild " << rebuild;
        // The view and the fog index carry over; the new context starts with the toggles off.
        ViewAndToggles after = CurrentViewAndToggles();
        ASSERT_EQ(after.distance, before.distance) << "rebuild " << rebuild;
        ASSERT_EQ(after.yaw, before.yaw) << "rebuild " << rebuild;
        ASSERT_EQ(after.pitch, before.pitch) << "rebuild " << rebuild;
        ASSERT_EQ(after.fogMode, before.fogMode) << "rebuild " << rebuild;
        ASSERT_TRUE(after.lightingFlag && after.blendingFlag) << "rebuild " << rebuild;
        ASSERT_FALSE(after.fog || after.lighting || after.blending) << "rebuild " << rebuild;
        DrawAndPresent();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame after " << rebuild;
    }
    // The flags carried over: the next L and B presses switch off what they hold on, so the
    // context's lighting and blending stay off.
    PressKey(KeyL);
    PressKey(KeyB);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    CloseDisplayWindow();
    EXPECT_TRUE(shownBoxes.empty())
        << shownBoxes.front().caption << ": " << shownBoxes.front().text;
}

enum class Spoil { Garbage, TruncatedHeader, TruncatedPixels, Empty, Removed };

// Spoils an image file in place, as another program could between two rebuilds.
static void SpoilFile(const char* path, Spoil spoil) {
    if (spoil == Spoil::Removed) {
        ASSERT_EQ(std::remove(path), 0) << path;
        return;
    }
    std::vector<unsigned char> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        int byte;
        while ((byte = std::fgetc(file)) != EOF) bytes.push_back(static_cast<unsigned char>(byte));
        std::fclose(file);
    }
    ASSERT_GT(bytes.size(), 54u) << path;
    unsigned seed = 12345;
    switch (spoil) {
    case Spoil::Garbage:
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(rand_r(&seed));
        break;
    case Spoil::TruncatedHeader:
        bytes.resize(30);
        break;
    case Spoil::TruncatedPixels:
        bytes.resize(54 + (bytes.size() - 54) / 2);
        break;
    case Spoil::Empty:
        bytes.clear();
        break;
    case Spoil::Removed:
        break;
    }
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// The second frame of the current context from a spin angle of 0, read back before presenting.
static std::vector<unsigned char> SecondFramePicture() {
    spinAngle = 0.0f;
    DrawAndPresent();
    std::vector<unsigned char> picture;
    nextFramePicture = &picture;
    DrawAndPresent();
    nextFramePicture = nullptr;
    EXPECT_FALSE(picture.empty()) << "no frame was read back";
    return picture;
}

static size_t DifferingBytes(const std::vector<unsigned char>& a,
                             const std::vector<unsigned char>& b) {
    size_t differing = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) differing += a[i] != b[i];
    return differing;
}

// A file cut in its pixel data may be refused or decoded from what is left; either is sound.
enum class Box { Never, Once, AtMostOnce };

struct SpoiledImageCase {
    const char* name;
    int slot; // the image's slot, which is also its place in the loading order
    Spoil spoil;
    Box box;
};

class SpoiledImage : public testing::TestWithParam<SpoiledImageCase> {};

// The caption and the texts the BMP reader's boxes may carry for a file that cannot be decoded.
static bool IsReaderFailureBox(const ShownBox& box, const char* path) {
    if (box.caption != "Error") return false;
    std::string openFailure = std::string("Failed to open DIB file ") + path + ".\n";
    return box.text == openFailure || box.text == BitmapFailureText(BitmapFailure::UnknownFormat) ||
           box.text == BitmapFailureText(BitmapFailure::OutOfMemory) ||
           box.text == BitmapFailureText(BitmapFailure::ConversionError);
}

TEST_P(SpoiledImage, IsReportedOrSkippedWhileTheOtherImagesStillLoadAndTheRunGoesOn) {
    const SpoiledImageCase& spoiled = GetParam();
    const std::string file = viewerImageFiles[spoiled.slot];
    const std::string imagePath = "img/" + file;
    const char* path = imagePath.c_str();
    EnterFreshImageDirectory(spoiled.name);
    ASSERT_TRUE(OpenViewerWindow(false));
    for (int frame = 0; frame < 3; ++frame) DrawAndPresent();

    SpoilFile(path, spoiled.spoil);
    shownBoxes.clear();
    ASSERT_TRUE(RebuildWindow());
    size_t boxesAllowed = spoiled.box == Box::Never ? 0 : 1;
    ASSERT_LE(shownBoxes.size(), boxesAllowed) << shownBoxes.front().text;
    if (spoiled.box == Box::Once) {
        ASSERT_EQ(shownBoxes.size(), 1u);
    }
    for (const ShownBox& box : shownBoxes)
        EXPECT_TRUE(IsReaderFailureBox(box, path)) << box.caption << ": " << box.text;
    ExpectContextResources(1);
    for (int slot = 0; slot < 6; ++slot) {
        if (slot != spoiled.slot) {
            EXPECT_NE(textureIds[slot], 0u) << "slot " << slot;
        } else if (spoiled.spoil != Spoil::TruncatedPixels) {
            EXPECT_EQ(textureIds[slot], 0u) << "the spoiled slot draws untextured";
        }
    }
    std::vector<unsigned char> spoiledPicture = SecondFramePicture();

    // The same picture as a context built where the spoiled file was never there (unless the
    // reader took what was left of a file cut in its pixel data).
    if (spoiled.spoil != Spoil::TruncatedPixels) {
        CloseDisplayWindow();
        std::remove(path);
        ASSERT_TRUE(OpenViewerWindow(fullscreenMode));
        std::vector<unsigned char> reference = SecondFramePicture();
        EXPECT_EQ(DifferingBytes(spoiledPicture, reference), 0u);
    }

    // With the file back, the next rebuild loads all six again and shows no box.
    ASSERT_EQ(
        std::system((std::string("cp '") + SOAK_IMAGE_DIR + "/" + file + "' " + path).c_str()), 0);
    shownBoxes.clear();
    ASSERT_TRUE(RebuildWindow());
    EXPECT_TRUE(shownBoxes.empty());
    for (int slot = 0; slot < 6; ++slot) EXPECT_NE(textureIds[slot], 0u) << "slot " << slot;
    ExpectContextResources(2);
    DrawAndPresent();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    CloseDisplayWindow();
}

INSTANTIATE_TEST_SUITE_P(
    RunTime, SpoiledImage,
    testing::Values(SpoiledImageCase{"garbage", 1, Spoil::Garbage, Box::Once},
                    SpoiledImageCase{"truncated_header", 2, Spoil::TruncatedHeader, Box::Once},
                    SpoiledImageCase{"truncated_pixels", 3, Spoil::TruncatedPixels,
                                     Box::AtMostOnce},
                    SpoiledImageCase{"empty", 4, Spoil::Empty, Box::Once},
                    SpoiledImageCase{"removed", 0, Spoil::Removed, Box::Never}),
    [](const testing::TestParamInfo<SpoiledImageCase>& info) { return info.param.name; });
