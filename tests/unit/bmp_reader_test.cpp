// The bitmap file reader on the substitute backend: real files in a scratch folder, the one
// message box each failure shows (text, caption, flags, owner), and no box on success.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window_system.h"
#include "render/bmp_reader.h"
#include "scratch_fixture.h"
#include "window_system_substitute.h"

namespace {

// The 2 x 2 file with the given info header size; cut drops bytes from its end.
std::vector<uint8_t> SmallBitmap(uint32_t headerSize, size_t cut = 0) {
    std::vector<uint8_t> bytes = TwoByTwoBitmap(headerSize);
    bytes.resize(bytes.size() - cut);
    return bytes;
}

intptr_t IgnoreMessages(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DefaultWindowProcedure(window, message, wParam, lParam);
}

// A scratch working directory with an img/ folder, and a focused window to own the boxes.
class BmpReaderTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        OpenFocusedWindow();
    }

    void OpenFocusedWindow() {
        WindowClassDesc windowClass = {0,
                                       IgnoreMessages,
                                       GetProgramInstance(),
                                       SystemIcon::WinLogo,
                                       SystemCursor::Arrow,
                                       "BmpReaderTest"};
        ASSERT_TRUE(RegisterWindowClass(windowClass));
        window = CreateDisplayWindow(0, "BmpReaderTest", "test", StylePopup, 0, 0, 64, 64,
                                     GetProgramInstance());
        ASSERT_NE(window, nullptr);
        GiveKeyboardFocus(window);
    }

    void TearDown() override {
        ScratchFolderTest::TearDown();
        ResetSubstitute();
    }

    // Reads the path and expects a null result with exactly one error box of that text.
    void ExpectOneBox(const std::string& path, const std::string& text) {
        SCOPED_TRACE(path);
        ImageRecord* image = ReadBitmapFile(path.c_str());
        EXPECT_EQ(image, nullptr);
        FreeImageRecord(image);
        ASSERT_EQ(SubstituteBoxes().size(), 1u);
        const SubstituteBox& box = SubstituteBoxes()[0];
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.flags, BoxOk);
        EXPECT_EQ(box.owner, GetFocusedWindow());
        EXPECT_EQ(box.owner, window);
        EXPECT_EQ(SubstituteOpenMappings(), 0);
    }

    WindowHandle window = nullptr;
};

TEST_F(BmpReaderTest, EachFailureShowsOneBoxOwnedByTheFocusedWindow) {
    struct Case {
        const char* path;
        bool exists;
        std::vector<uint8_t> contents;
        const char* text;
    } cases[] = {
        {"img/x.bmp", false, {}, "Failed to open DIB file img/x.bmp.\n"},
        {"img/empty.bmp", true, {}, "Failed to open DIB file img/empty.bmp.\n"},
        {"img/v5.bmp", true, SmallBitmap(124), "Unknown DIB file format."},
        {"img/cut.bmp", true, SmallBitmap(40, 9), "Image file conversion error."},
        {"img/text.bmp", true, {'h', 'e', 'l', 'l', 'o'}, "Unknown DIB file format."},
    };
    for (const Case& c : cases) {
        ResetSubstitute();
        OpenFocusedWindow();
        if (c.exists) WriteBytes(c.path, c.contents);
        ExpectOneBox(c.path, c.text);
    }
}

TEST_F(BmpReaderTest, FailedMappingOfAGoodFileIsAnOpenFailure) {
    WriteBytes("img/good.bmp", SmallBitmap(40));
    FailService("MapFileReadOnly");
    ExpectOneBox("img/good.bmp", "Failed to open DIB file img/good.bmp.\n");
}

// The open-failure text has a fixed buffer: a longer path is cut, and the sentence still ends.
TEST_F(BmpReaderTest, OverlongPathIsCutInTheText) {
    std::string path = "img/" + std::string(700, 'a') + ".bmp";
    std::string text = "Failed to open DIB file " + path.substr(0, 485) + ".\n";
    ASSERT_EQ(text.size(), 511u);
    ExpectOneBox(path, text);
}

TEST_F(BmpReaderTest, SuccessShowsNoBoxAndReleasesTheMapping) {
    WriteBytes("img/good.bmp", SmallBitmap(40));
    ImageRecord* image = ReadBitmapFile("img/good.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    const uint8_t expected[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(image->pixels, image->pixels + 12),
              std::vector<uint8_t>(expected, expected + 12));
    FreeImageRecord(image);
    EXPECT_TRUE(SubstituteBoxes().empty());
    EXPECT_EQ(SubstituteCallCount("MapFileReadOnly"), 1);
    EXPECT_EQ(SubstituteCallCount("UnmapFile"), 1);
    EXPECT_EQ(SubstituteOpenMappings(), 0);
}

TEST_F(BmpReaderTest, BoxBelongsToWhicheverWindowHasTheFocus) {
    WindowHandle other = CreateDisplayWindow(0, "BmpReaderTest", "other", StylePopup, 0, 0, 64, 64,
                                             GetProgramInstance());
    ASSERT_NE(other, nullptr);
    GiveKeyboardFocus(other);
    EXPECT_EQ(ReadBitmapFile("img/none.bmp"), nullptr);
    ASSERT_EQ(SubstituteBoxes().size(), 1u);
    EXPECT_EQ(SubstituteBoxes()[0].owner, other);
}

} // namespace
