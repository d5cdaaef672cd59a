// The texture set on real Mesa contexts: crafted bitmap files in a scratch img/ folder, the
// textures they give, and the files that are skipped.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image_files.h"
#include "render/gl.h"
#include "render/texture_set.h"
#include "scratch_fixture.h"
#include "window_system_substitute.h"

namespace {

// A picture to write as a bitmap file: 24-bit colour or 4-bit palettised.
struct TestPicture {
    int32_t width;
    int32_t height;
    uint16_t bits;
    uint32_t headerSize; // 40; 124 for the later header version, which the reader refuses
};

constexpr TestPicture square24 = {64, 64, 24, 40};
constexpr TestPicture square4 = {64, 64, 4, 40};

// The 4-bit pictures' colour table, as 0xRRGGBB.
const uint32_t palette[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF,
                              0x00FFFF, 0xFFFFFF, 0x804020, 0x208040, 0x402080, 0x808080,
                              0x123456, 0x654321, 0xABCDEF, 0xFEDCBA};

// For x and y from 0 up the result stays within 0 to 15, a valid index into the table. Pixel (3,
// 2) gives 7, and (15, 1) gives 17 % 16 = 1. Each row starts two entries further on than the one
// below it, so shifted or flipped rows change the colours.
int PaletteIndex(int x, int y) { return (x + 2 * y) % 16; }

// The colour of pixel (x, y), y counted from the bottom row, as 0xRRGGBB.
uint32_t PixelColour(const TestPicture& picture, int x, int y) {
    // For 24-bit pictures red holds x and green holds y, so the value in a failure message tells
    // which pixel was really read. Blue mixes both: pixel (3, 2) has 3 * 7 + 2 * 13 = 47, which
    // makes 0x03022F.
    if (picture.bits == 4) return palette[PaletteIndex(x, y)];
    return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x * 7 + y * 13) & 0xFF));
}

// Builds the file from the same formulas that ExpectTexels checks against, so a picture needs no
// stored reference data. The colour table is filled only for 4-bit pictures.
std::vector<uint8_t> BitmapFileBytes(const TestPicture& picture) {
    BitmapFields bitmap;
    bitmap.headerSize = picture.headerSize;
    bitmap.width = picture.width;
    bitmap.height = picture.height;
    bitmap.bitsPerPixel = picture.bits;
    if (picture.bits == 4) {
        for (uint32_t colour : palette)
            bitmap.palette.push_back({static_cast<uint8_t>(colour >> 16),
                                      static_cast<uint8_t>(colour >> 8),
                                      static_cast<uint8_t>(colour)});
    }
    // Row 0 is the bottom row, which keeps y here equal to the y of PixelColour and of the texture
    // read back.
    std::vector<std::vector<uint32_t>> rows(static_cast<size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        // A 4-bit pixel is packed as its index into the table, a 24-bit one as the colour itself.
        for (int x = 0; x < picture.width; ++x)
            rows[y].push_back(picture.bits == 4 ? PaletteIndex(x, y) : PixelColour(picture, x, y));
    }
    bitmap.pixels = PackRows(rows, picture.bits);
    return WriteBitmapFile(bitmap);
}

// The slot a file fills: its place in the loading order.
int SlotOfFile(const std::string& file) {
    // Gives -1 for a name outside viewerImageFiles. The tests index arrays with the result
    // unchecked, so file names in their case tables must come from that list.
    for (int i = 0; i < viewerImageCount; ++i) {
        if (file == viewerImageFiles[i]) return i;
    }
    return -1;
}

// A fresh context in a scratch folder with an empty img/ folder, and empty texture slots.
class TextureSetTest : public CurrentContextTest {
protected:
    void SetUp() override {
        // The slots are program-wide and closing a context does not clear them, so ids left by an
        // earlier test would otherwise still be here.
        for (uint32_t& id : textureIds) id = 0;
        CurrentContextTest::SetUp();
    }

    // The path is relative to the scratch folder that the set-up made the working directory. The
    // img/ folder must exist, or WriteBytes fails the test.
    void WritePicture(const std::string& file, const TestPicture& picture) {
        WriteBytes("img/" + file, BitmapFileBytes(picture));
    }

    void WriteAllSix() {
        for (const char* file : viewerImageFiles) WritePicture(file, square24);
    }

    // Reads from the texture bound at the moment, so callers bind first. A level that was never
    // defined reports width 0, which is how the tests tell a texture without mipmaps.
    static GLint LevelWidth(GLint level) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        return width;
    }

    static GLint LevelHeight(GLint level) {
        GLint height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        return height;
    }

    static GLint Filter(GLenum which) {
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, which, &filter);
        return filter;
    }

    // Compares level 0 of the bound texture, side x side, with the picture's bottom-left square.
    static void ExpectTexels(const TestPicture& picture, int side) {
        // Three bytes per texel with no row padding. The bound texture's level 0 must really be
        // side x side, because glGetTexImage writes the whole level whatever the buffer holds.
        std::vector<uint8_t> texels(static_cast<size_t>(side) * side * 3);
        // With the default alignment of 4, rows of 7 texels would be padded from 21 to 24 bytes,
        // shifting the later rows and running past the end of the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        int wrong = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const uint8_t* texel = &texels[(static_cast<size_t>(y) * side + x) * 3];
                const uint32_t got = texel[0] << 16 | texel[1] << 8 | texel[2];
                const uint32_t expected = PixelColour(picture, x, y);
                // The counter moves only on a mismatch, because && skips its right side otherwise.
                // All wrong texels are counted, but only the first five are printed.
                if (got != expected && wrong++ < 5) {
                    ADD_FAILURE() << "texel (" << x << ", " << y << "): got " << std::hex << got
                                  << ", expected " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(TextureSetTest, EverySlotGetsItsTextureSizeAndFilters) {
    WriteAllSix();
    ASSERT_TRUE(LoadTextureSet());
    struct SlotCase {
        int slot;
        GLint minFilter;
        bool mipmapped;
    };
    // Slots 4 and 5 have the same minifying filter as slots 0 to 2, so the filter alone does not
    // show their mipmaps. The presence of level 1 does.
    const SlotCase cases[] = {
        {0, GL_LINEAR, false},  {1, GL_LINEAR, false}, {2, GL_LINEAR, false},
        {3, GL_NEAREST, false}, {4, GL_LINEAR, true},  {5, GL_LINEAR, true},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        ASSERT_NE(textureIds[c.slot], 0u);
        EXPECT_TRUE(glIsTexture(textureIds[c.slot]));
        // Comparing with the lower slots only is enough: over the whole loop each pair is compared
        // once.
        for (int other = 0; other < c.slot; ++other)
            EXPECT_NE(textureIds[other], textureIds[c.slot]);
        glBindTexture(GL_TEXTURE_2D, textureIds[c.slot]);
        EXPECT_EQ(LevelWidth(0), 64);
        EXPECT_EQ(LevelHeight(0), 64);
        // Level 1 of a 64-texel texture is half as wide, 32; without mipmaps it is undefined and
        // reads 0.
        EXPECT_EQ(LevelWidth(1), c.mipmapped ? 32 : 0);
        EXPECT_EQ(Filter(GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(Filter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        ExpectTexels(square24, 64);
    }
    EXPECT_TRUE(SubstituteBoxes().empty());
}

// Each file's slot, checked by giving each file a picture of its own width.
TEST_F(TextureSetTest, FilesFillTheirOwnSlots) {
    // The widths double from slot to slot, 8 for slot 0 and 64 for slot 3, so two files loaded
    // into each other's slots show up as wrong widths.
    for (int i = 0; i < viewerImageCount; ++i)
        WritePicture(viewerImageFiles[i], {8 << i, 8 << i, 24, 40});
    ASSERT_TRUE(LoadTextureSet());
    for (int i = 0; i < viewerImageCount; ++i) {
        SCOPED_TRACE(viewerImageFiles[i]);
        glBindTexture(GL_TEXTURE_2D, textureIds[i]);
        EXPECT_EQ(LevelWidth(0), 8 << i);
    }
}

TEST_F(TextureSetTest, PicturesBecomeSquareTexturesOfTheirBottomRows) {
    struct ShapeCase {
        const char* name;
        const char* file;
        TestPicture picture;
        // The smaller of width and height: 256 x 128 gives 128, and 7 x 3 gives 3.
        int side;
    };
    const ShapeCase cases[] = {
        {"palettised colours", "img.bmp", square4, 64},
        {"taller than wide", "img.bmp", {128, 256, 24, 40}, 128},
        {"taller than wide, mipmapped", "pir.bmp", {128, 256, 24, 40}, 128},
        {"wider than tall, cropped", "img.bmp", {256, 128, 24, 40}, 128},
        {"wider than tall, mipmapped", "mir.bmp", {256, 128, 24, 40}, 128},
        // Rows of 21 and 9 bytes: only an unpack alignment of 1 reads them right.
        {"odd width", "img.bmp", {7, 7, 24, 40}, 7},
        {"odd size wider than tall", "img4.bmp", {7, 3, 24, 40}, 3},
        {"odd width taller than wide", "img2.bmp", {3, 5, 24, 40}, 3},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the folder leaves the case's own file as the only one, so a picture from the
        // case before cannot make the load succeed.
        std::filesystem::remove_all("img");
        std::filesystem::create_directory("img");
        WritePicture(c.file, c.picture);
        ASSERT_TRUE(LoadTextureSet());
        glBindTexture(GL_TEXTURE_2D, textureIds[SlotOfFile(c.file)]);
        EXPECT_EQ(LevelWidth(0), c.side);
        EXPECT_EQ(LevelHeight(0), c.side);
        ExpectTexels(c.picture, c.side);
    }
}

TEST_F(TextureSetTest, UnpackAlignmentIsRestored) {
    WritePicture("img.bmp", {7, 7, 24, 40});
    // 8 is neither the default of 4 nor the 1 that odd rows need, so the check fails both if the
    // loader leaves its own value and if it merely sets the default again.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    ASSERT_TRUE(LoadTextureSet());
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
}

// Files present, by kind; every other file is missing.
enum class FileKind { Valid, Empty, LaterHeader };

struct PresentFile {
    const char* file;
    FileKind kind;
};

struct SkipCase {
    const char* name;
    // When false, files must be empty, since there is no folder to write them into.
    bool imageFolder;
    std::vector<PresentFile> files;
    // True as soon as one file gives a texture, even if others are broken.
    bool loaded;
    // The boxes in the order shown. A missing file shows none; one that exists but cannot be read
    // shows one.
    std::vector<std::string> boxTexts;
};

TEST_F(TextureSetTest, MissingAndBrokenFilesAreSkipped) {
    const std::vector<PresentFile> allButImg2 = {{"img.bmp", FileKind::Valid},
                                                 {"img6.bmp", FileKind::Valid},
                                                 {"img4.bmp", FileKind::Valid},
                                                 {"mir.bmp", FileKind::Valid},
                                                 {"pir.bmp", FileKind::Valid}};
    std::vector<PresentFile> emptyImg2 = allButImg2;
    emptyImg2.push_back({"img2.bmp", FileKind::Empty});
    std::vector<PresentFile> laterHeaderImg2 = allButImg2;
    laterHeaderImg2.push_back({"img2.bmp", FileKind::LaterHeader});
    const SkipCase cases[] = {
        {"no img folder", false, {}, false, {}},
        {"empty img folder", true, {}, false, {}},
        {"only pir.bmp", true, {{"pir.bmp", FileKind::Valid}}, true, {}},
        {"img2.bmp missing", true, allButImg2, true, {}},
        {"img2.bmp empty", true, emptyImg2, true, {"Failed to open DIB file img/img2.bmp.\n"}},
        {"img2.bmp with a 124-byte header",
         true,
         laterHeaderImg2,
         true,
         {"Unknown DIB file format."}},
        {"only a broken file",
         true,
         {{"img.bmp", FileKind::Empty}},
         false,
         {"Failed to open DIB file img/img.bmp.\n"}},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the substitute leaves no context current.
        ResetSubstitute();
        ASSERT_TRUE(MakeTestGlContextCurrent(context));
        std::filesystem::remove_all("img");
        if (c.imageFolder) std::filesystem::create_directory("img");
        bool expectTexture[6] = {};
        for (const PresentFile& present : c.files) {
            if (present.kind == FileKind::Valid) {
                WritePicture(present.file, square24);
                expectTexture[SlotOfFile(present.file)] = true;
            } else if (present.kind == FileKind::Empty) {
                WriteBytes(std::string("img/") + present.file, {});
            } else {
                // Same size and depth as the valid picture, so the header size is the only reason
                // for refusing it.
                WritePicture(present.file, {64, 64, 24, 124});
            }
        }
        EXPECT_EQ(LoadTextureSet(), c.loaded);
        for (int slot = 0; slot < 6; ++slot) {
            // The ids are not cleared between cases, so an expected empty slot also proves that
            // LoadTextureSet drops the ids of the load before.
            EXPECT_EQ(textureIds[slot] != 0, expectTexture[slot]) << "slot " << slot;
        }
        std::vector<std::string> texts;
        for (const SubstituteBox& box : SubstituteBoxes()) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Error");
        }
        EXPECT_EQ(texts, c.boxTexts);
    }
}

TEST_F(TextureSetTest, NewContextStartsWithEmptySlots) {
    WriteAllSix();
    ASSERT_TRUE(LoadTextureSet());
    // textureIds still holds the six ids of the deleted context after this. The next load must
    // zero those whose files are gone, or they would be taken for textures of the new context.
    CloseContext();
    ASSERT_TRUE(OpenContext());
    std::filesystem::remove_all("img");
    std::filesystem::create_directory("img");
    WritePicture("pir.bmp", square24);
    ASSERT_TRUE(LoadTextureSet());
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(textureIds[slot], 0u) << "slot " << slot;
    EXPECT_TRUE(glIsTexture(textureIds[5]));
}

TEST_F(TextureSetTest, LoadBitmapImageWithoutAFile) {
    // A null name and a missing file both give null quietly, unlike an empty file, which shows an
    // error box.
    EXPECT_EQ(LoadBitmapImage(nullptr), nullptr);
    EXPECT_EQ(LoadBitmapImage("img/none.bmp"), nullptr);
    EXPECT_TRUE(SubstituteBoxes().empty());
}

TEST_F(TextureSetTest, LoadBitmapImageDecodesAFile) {
    // Taller than wide on purpose: the record keeps all 32 rows, while the texture made from such
    // a picture is cut to a square.
    WritePicture("img.bmp", {16, 32, 24, 40});
    ImageRecord* image = LoadBitmapImage("img/img.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 32);
    // Second row's first pixel, red-green-blue.
    const uint32_t colour = PixelColour({16, 32, 24, 40}, 0, 1);
    // Rows are stored bottom first, so the second row starts at byte 16 * 3 = 48. Pixel (0, 1) is
    // 0x00010D, bytes 0, 1 and 13, so swapped red and blue would be noticed.
    EXPECT_EQ(image->pixels[16 * 3], colour >> 16);
    EXPECT_EQ(image->pixels[16 * 3 + 1], (colour >> 8) & 0xFF);
    EXPECT_EQ(image->pixels[16 * 3 + 2], colour & 0xFF);
    // The caller owns the record and has to release it.
    FreeImageRecord(image);
}

} // namespace
