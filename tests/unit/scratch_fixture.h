// Fixtures of the unit tests that work on files: a scratch working directory with an img/ folder,
// and a fresh Mesa context made current as the display window makes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_encoder.h"
#include "gl_context.h"
#include "platform/window_state.h"
#include "scratch_folder.h"
#include "window_system_substitute.h"

// Writes bytes to path, replacing the file.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

// A 2 x 2 24-bit bitmap file, bottom row red and green, top row blue and white, with an info
// header of headerSize bytes (40 is the one the reader takes).
inline std::vector<uint8_t> TwoByTwoBitmap(uint32_t headerSize = 40) {
    BitmapFields bitmap;
    bitmap.headerSize = headerSize;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.pixels = PackRows({{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}}, 24);
    return WriteBitmapFile(bitmap);
}

// Every test runs in a scratch folder of its own, holding an empty img/ folder, on a fresh
// substitute.
class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSubstitute();
        scratch = MakeScratchFolder("korvintasel-test");
        ASSERT_FALSE(scratch.empty());
        previousDirectory = std::filesystem::current_path();
        std::filesystem::create_directory(scratch / "img");
        std::filesystem::current_path(scratch);
    }

    void TearDown() override {
        if (!previousDirectory.empty()) std::filesystem::current_path(previousDirectory);
        RemoveScratchFolder(scratch);
    }

    std::filesystem::path scratch;
    std::filesystem::path previousDirectory;
};

// A scratch folder and a fresh Mesa context, current with a stand-in device context as the display
// window leaves them for the render resources.
class CurrentContextTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        ASSERT_TRUE(OpenContext());
    }

    void TearDown() override {
        CloseContext();
        ScratchFolderTest::TearDown();
    }

    bool OpenContext() {
        context = CreateTestGlContext();
        if (!context || !MakeTestGlContextCurrent(context)) return false;
        renderContextCurrent = true;
        deviceContext = reinterpret_cast<DeviceContextHandle>(&deviceContextStandIn);
        return true;
    }

    void CloseContext() {
        MakeTestGlContextCurrent(nullptr);
        DeleteTestGlContext(context);
        context = nullptr;
        renderContextCurrent = false;
        deviceContext = nullptr;
    }

    TestGlContext context = nullptr;
    int deviceContextStandIn = 0;
};
