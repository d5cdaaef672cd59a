// The render state of a new context on real Mesa: what InitRenderState sets, what it leaves, and
// what a context gets when no image loads.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/banner_font.h"
#include "render/gl.h"
#include "render/render_state.h"
#include "render/texture_set.h"
#include "scratch_fixture.h"
#include "window_system_substitute.h"

namespace {

// An 8 x 8 grey 24-bit bitmap file: enough for the texture set to load.
void WriteGreyBitmap(const std::string& path) {
    // A row of eight 24-bit pixels is 24 bytes, already a multiple of four, so the bitmap format
    // asks for no padding. The three colour bytes are equal, so their order does not matter.
    BitmapFields grey;
    grey.width = 8;
    grey.height = 8;
    const std::vector<uint32_t> row(8, 0x808080);
    grey.pixels = PackRows(std::vector<std::vector<uint32_t>>(8, row), 24);
    WriteBytes(path, WriteBitmapFile(grey));
}

// A query that raises a GL error writes nothing, and the caller then gets 0.
GLint Integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The count must cover every number GL writes for the name, four for a colour, or the write runs
// past the vector. No expected value is negative, so an element GL left alone shows up as -1.
std::vector<GLfloat> Floats(GLenum name, int count) {
    std::vector<GLfloat> values(count, -1.0f);
    glGetFloatv(name, values.data());
    return values;
}

// A fresh context in a scratch folder whose img/ holds one image unless a test removes it.
class RenderStateTest : public CurrentContextTest {
protected:
    void SetUp() override {
        CurrentContextTest::SetUp();
        // The index is a global that outlives the fixture, and tests here set it as high as 5, so
        // it is put back in TearDown.
        savedFogModeIndex = fogModeIndex;
        WriteGreyBitmap("img/img.bmp");
    }

    void TearDown() override {
        fogModeIndex = savedFogModeIndex;
        CurrentContextTest::TearDown();
    }

    uint32_t savedFogModeIndex = 0;
};

TEST_F(RenderStateTest, SetsTheFixedState) {
    // The index picks the fog mode, so it is pinned to 0 for the GL_EXP row below.
    fogModeIndex = 0;
    ASSERT_TRUE(InitRenderState());

    struct IntegerCase {
        const char* name;
        GLenum state;
        GLint expected;
    };
    // The fog mode, fog hint and shade model rows equal a new context's initial values, so they
    // only catch a change to something else. The other rows differ from the initial values and
    // fail if the call setting them is dropped.
    const IntegerCase integers[] = {
        {"fog mode", GL_FOG_MODE, GL_EXP},
        {"fog hint", GL_FOG_HINT, GL_DONT_CARE},
        {"shade model", GL_SHADE_MODEL, GL_SMOOTH},
        {"depth function", GL_DEPTH_FUNC, GL_LEQUAL},
        {"perspective hint", GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
        {"blend source", GL_BLEND_SRC, GL_SRC_ALPHA},
        {"blend destination", GL_BLEND_DST, GL_ONE},
    };
    for (const IntegerCase& c : integers) EXPECT_EQ(Integer(c.state), c.expected) << c.name;

    struct EnabledCase {
        const char* name;
        GLenum capability;
        bool enabled;
    };
    // Light 1 is switched on by itself but has no effect until GL_LIGHTING is enabled as well,
    // which is expected to be off here.
    const EnabledCase capabilities[] = {
        {"texturing", GL_TEXTURE_2D, true},
        {"depth test", GL_DEPTH_TEST, true},
        {"light 1", GL_LIGHT1, true},
        {"light 0", GL_LIGHT0, false},
        {"fog", GL_FOG, false},
        {"lighting", GL_LIGHTING, false},
        {"blending", GL_BLEND, false},
    };
    for (const EnabledCase& c : capabilities) {
        EXPECT_EQ(glIsEnabled(c.capability) == GL_TRUE, c.enabled) << c.name;
    }

    struct FloatCase {
        const char* name;
        GLenum state;
        std::vector<GLfloat> expected;
    };
    // The length of each expected list is also the count passed to Floats. Density matters only to
    // the exponential fog modes, start and end only to GL_LINEAR.
    const FloatCase floats[] = {
        {"fog colour", GL_FOG_COLOR, {0.5f, 0.55f, 0.6f, 1.0f}},
        {"fog density", GL_FOG_DENSITY, {0.05f}},
        {"fog start", GL_FOG_START, {1.0f}},
        {"fog end", GL_FOG_END, {5.0f}},
        {"clear colour", GL_COLOR_CLEAR_VALUE, {0.0f, 0.0f, 0.0f, 0.5f}},
        {"clear depth", GL_DEPTH_CLEAR_VALUE, {1.0f}},
        {"current colour", GL_CURRENT_COLOR, {0.7f, 0.7f, 0.7f, 0.6f}},
    };
    for (const FloatCase& c : floats) {
        const std::vector<GLfloat> got = Floats(c.state, static_cast<int>(c.expected.size()));
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.name << " [" << i << "]";
        }
    }

    GLfloat diffuse[4] = {};
    // GL starts light 1 with a black diffuse colour, so ones in red, green and blue show that it
    // was set.
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    for (GLfloat component : diffuse) EXPECT_FLOAT_EQ(component, 1.0f);
    // Light 1 keeps the initial direction of a light other than light 0: from the viewer's side.
    GLfloat position[4] = {};
    // GL returns the position in eye coordinates; a fourth component of 0 marks a directional
    // light.
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_FLOAT_EQ(position[2], 1.0f);
    EXPECT_FLOAT_EQ(position[3], 0.0f);

    // A name that was only generated is not yet a texture to GL; it must have been bound once.
    EXPECT_TRUE(glIsTexture(textureIds[0]));
}

TEST_F(RenderStateTest, BuildsTheBannerFontLast) {
    ASSERT_TRUE(InitRenderState());
    // The 96 lists start at character 32, so the last, for character 127, is base + 95. Checking
    // both ends covers the reserved range.
    EXPECT_TRUE(glIsList(fontListBase));
    EXPECT_TRUE(glIsList(fontListBase + 95));
    const std::vector<SubstituteCall>& calls = SubstituteCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().service, "BuildFontBitmapLists");
    const std::string request = calls.back().arguments;
    const std::string expected =
        "height=-24 width=1 escapement=0 orientation=0 weight=700 italic=0 underline=0 "
        "strikeOut=1 charset=0 outputPrecision=4 clipPrecision=0 quality=4 pitchAndFamily=0 "
        "face=Courier New first=32 count=96 base=" +
        std::to_string(fontListBase);
    // The first field is left out of the comparison. Without a space, npos + 1 would wrap to 0 and
    // the whole string would be compared.
    ASSERT_NE(request.find(' '), std::string::npos);
    EXPECT_EQ(request.substr(request.find(' ') + 1), expected);
}

TEST_F(RenderStateTest, WithoutImagesSetsNothing) {
    std::filesystem::remove_all("img");
    // Index 2 would select GL_LINEAR, so finding GL_EXP afterwards shows the fog mode was not
    // touched; index 0 could not tell the two apart.
    fogModeIndex = 2;
    // A marker value: the failing path must neither clear the base nor store a new one.
    fontListBase = 4242;
    EXPECT_FALSE(InitRenderState());
    EXPECT_EQ(Integer(GL_FOG_MODE), GL_EXP);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT1));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(Integer(GL_BLEND_DST), GL_ZERO);
    EXPECT_EQ(fontListBase, 4242u);
    // No list names were reserved: the first free name is still 1.
    EXPECT_EQ(glGenLists(1), 1u);
    for (const std::string& service : SubstituteServiceNames()) {
        EXPECT_NE(service, "BuildFontBitmapLists");
    }
    EXPECT_TRUE(SubstituteBoxes().empty());
}

// The fog control leaves the index anywhere from 0 to 4; a new context always gets a mode from
// the table, wrapping past its end.
TEST_F(RenderStateTest, FogModeForEveryIndex) {
    // The modes repeat after three entries: index 3 gives GL_EXP again and index 4 gives GL_EXP2.
    const GLint expected[] = {GL_EXP, GL_EXP2, GL_LINEAR, GL_EXP, GL_EXP2, GL_LINEAR};
    for (uint32_t index = 0; index < 6; ++index) {
        SCOPED_TRACE("fog index " + std::to_string(index));
        // Each index gets its own context, so a mode set in the previous pass cannot satisfy this
        // one.
        CloseContext();
        ASSERT_TRUE(OpenContext());
        fogModeIndex = index;
        EXPECT_EQ(FogModeForIndex(index), expected[index]);
        ASSERT_TRUE(InitRenderState());
        EXPECT_EQ(Integer(GL_FOG_MODE), expected[index]);
        // Only the lookup wraps; an index of 4 is still 4 afterwards.
        EXPECT_EQ(fogModeIndex, index);
    }
}

} // namespace
