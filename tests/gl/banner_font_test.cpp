// The banner font on a real Mesa context and the real font service: glyph lists, raster advance,
// cutting, the list base, and pixels on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl_context.h"
#include "platform/window_state.h"
#include "render/banner_font.h"
#include "render/gl.h"

namespace {

constexpr GLint startX = 10;
constexpr GLint startY = 100;

// Window coordinates as OpenGL reports them; x and y mean something only while valid is true.
struct RasterPosition {
    GLfloat x, y;
    bool valid;
};

// GL_CURRENT_RASTER_POSITION returns four floats (x, y, z, w), so the array must hold four
// although only the first two are kept.
RasterPosition CurrentRasterPosition() {
    GLfloat position[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
    GLint valid = 0;
    glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    return {position[0], position[1], valid == GL_TRUE};
}

// Starts from -1, which no list base can equal, so a query that writes nothing fails the
// comparison.
GLint ListBase() {
    GLint base = -1;
    glGetIntegerv(GL_LIST_BASE, &base);
    return base;
}

// A fresh context with a pixel-for-pixel projection, the font built and the raster position at
// (startX, startY).
class BannerFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = CreateTestGlContext();
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(MakeTestGlContextCurrent(context));
        // Set by hand because the context was made current here; DeleteTextFont goes by this flag
        // and not by the context itself.
        renderContextCurrent = true;
        // Any non-null address will do as the handle: it points at a member of this fixture, so
        // TearDown clears it before the fixture goes away.
        deviceContext = reinterpret_cast<DeviceContextHandle>(&deviceContextStandIn);
        glViewport(0, 0, 1024, 768);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The same 1024 by 768 as the viewport, so one unit is one pixel and a raster position
        // read back in window coordinates compares directly with startX and startY.
        glOrtho(0, 1024, 0, 768, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Display lists are created in the current context, so the font can be built only after
        // the context is made current.
        BuildTextFont();
        glRasterPos2i(startX, startY);
    }

    void TearDown() override {
        MakeTestGlContextCurrent(nullptr);
        DeleteTestGlContext(context);
        renderContextCurrent = false;
        deviceContext = nullptr;
    }

    // The raster advance of one call of the glyph list for code, from (startX, startY).
    static GLfloat GlyphAdvance(uint32_t code) {
        glRasterPos2i(startX, startY);
        // List 0 of the font belongs to code 32: 'M' is 77, so its list is fontListBase + 45.
        glCallList(fontListBase + code - 32);
        const GLfloat advance = CurrentRasterPosition().x - startX;
        glRasterPos2i(startX, startY);
        return advance;
    }

    // The raster advance of PrintText("%s", text) from (startX, startY).
    static GLfloat PrintedAdvance(const std::string& text) {
        glRasterPos2i(startX, startY);
        PrintText("%s", text.c_str());
        const GLfloat advance = CurrentRasterPosition().x - startX;
        glRasterPos2i(startX, startY);
        return advance;
    }

    TestGlContext context = nullptr;
    int deviceContextStandIn = 0;
};

TEST_F(BannerFontTest, EveryCodeHasAGlyphListThatAdvancesByWholePixels) {
    const GLfloat advance = GlyphAdvance('M');
    ASSERT_GT(advance, 0.0f);
    EXPECT_EQ(advance, std::floor(advance));
    for (uint32_t code = 32; code < 128; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_TRUE(glIsList(fontListBase + code - 32));
        const GLfloat glyphAdvance = GlyphAdvance(code);
        EXPECT_EQ(glyphAdvance, std::floor(glyphAdvance));
        // "Courier New" is monospaced: every printable code advances alike.
        if (code < 127) {
            // Code 127 is left out of this comparison; it needs only a list and a whole-pixel
            // advance.
            EXPECT_EQ(glyphAdvance, advance);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BannerFontTest, PrintTextKeepsTheListBaseAndEndsAfterItsLastGlyph) {
    const GLfloat advance = GlyphAdvance('M');
    // An arbitrary base, so that a base left behind by PrintText would show.
    glListBase(7);
    PrintText("%s %d", "Korvintasel", 14);
    EXPECT_EQ(ListBase(), 7);
    const RasterPosition end = CurrentRasterPosition();
    EXPECT_TRUE(end.valid);
    // "Korvintasel 14" is 11 letters, a space and 2 digits: 14 glyphs.
    EXPECT_FLOAT_EQ(end.x, startX + 14 * advance);
    EXPECT_FLOAT_EQ(end.y, startY);
    GLint attribDepth = -1;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribDepth);
    // Depth 0 means that every attribute push was matched by a pop.
    EXPECT_EQ(attribDepth, 0);
}

TEST_F(BannerFontTest, NullFormatTouchesNothing) {
    glListBase(7);
    PrintText(nullptr);
    EXPECT_EQ(ListBase(), 7);
    EXPECT_FLOAT_EQ(CurrentRasterPosition().x, startX);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct AdvanceCase {
    const char* name;
    std::string text;
    // Only codes that draw count: "a\x80z\x1fq" has five characters but gives 3, for a, z and q.
    int glyphs; // the raster advance in glyph widths
};

TEST_F(BannerFontTest, RasterAdvanceOfPrintedText) {
    const AdvanceCase cases[] = {
        {"empty", "", 0},
        {"one glyph", "A", 1},
        {"banner", "[Korvintasel 1.4b - brimtone software devel]", 44},
        {"255 characters", std::string(255, 'x'), 255},
        {"300 characters, cut at 255", std::string(300, 'x'), 255},
        {"control codes", "\x01\x09\x0a\x1f", 0},
        {"codes above 127", "\x80\xa0\xe9\xff", 0},
        {"control and high codes between glyphs", "a\x80z\x1fq", 3},
    };
    const GLfloat advance = GlyphAdvance('x');
    for (const AdvanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        glListBase(3);
        EXPECT_FLOAT_EQ(PrintedAdvance(c.text), c.glyphs * advance);
        EXPECT_EQ(ListBase(), 3);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BannerFontTest, LongFormattedTextIsCutAt255Characters) {
    const GLfloat advance = GlyphAdvance('0');
    // Formats to 399 zeros and a 7, so the 255 characters kept are all zeros.
    PrintText("%0400d", 7);
    EXPECT_FLOAT_EQ(CurrentRasterPosition().x, startX + 255 * advance);
}

TEST_F(BannerFontTest, SecondTextContinuesWhereTheFirstEnded) {
    PrintText("%s", "Korvin");
    PrintText("%s", "tasel");
    // Read before PrintedAdvance runs, since that moves the raster position back to the start.
    const GLfloat twoCalls = CurrentRasterPosition().x;
    EXPECT_FLOAT_EQ(twoCalls - startX, PrintedAdvance("Korvintasel"));
}

// The banner in white on black: lit pixels appear inside the text's box and nowhere else.
TEST_F(BannerFontTest, TextShowsOnTheScreen) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    // glRasterPos latches the current colour for bitmaps, so it must follow glColor3f; a colour
    // set afterwards would not reach the text.
    glRasterPos2i(startX, startY);
    PrintText("[Korvintasel %s]", "1.4b");
    glFinish();
    const int width = 400;
    const int height = 60;
    std::vector<GLubyte> pixels(width * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads window rows 80 to 139, which puts the text's baseline at row 20 of the block.
    glReadPixels(0, startY - 20, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Still the end of the text, since reading pixels does not move the raster position.
    const GLfloat endX = CurrentRasterPosition().x;
    int white = 0;
    int outside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const GLubyte* pixel = &pixels[(y * width + x) * 4];
            if (pixel[0] < 200 || pixel[1] < 200 || pixel[2] < 200) continue;
            ++white;
            // The box runs from startX up to but not including endX, the pen position after the
            // last glyph.
            if (x < startX || x >= endX) ++outside;
        }
    }
    EXPECT_GT(white, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(BannerFontTest, DeleteTextFontActsOnlyOnACurrentContext) {
    // The real context stays current throughout and only the flag changes, so glIsList can still
    // be asked whether the lists survived.
    renderContextCurrent = false;
    DeleteTextFont();
    EXPECT_TRUE(glIsList(fontListBase));
    renderContextCurrent = true;
    DeleteTextFont();
    // 96 lists, one for each code from 32 to 127.
    for (uint32_t k = 0; k < 96; ++k) EXPECT_FALSE(glIsList(fontListBase + k)) << "list " << k;
}

} // namespace
