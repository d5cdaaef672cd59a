// The scene on a real Mesa context: pixels read back from whole frames, and the geometry one frame
// submits, captured through OpenGL's feedback mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "call_trace.h"
#include "gl_context.h"
#include "platform/display_window.h"
#include "platform/viewport.h"
#include "render/banner_font.h"
#include "render/gl.h"
#include "render/render_state.h"
#include "render/texture_set.h"
#include "scene/scene.h"
#include "scene/view.h"

namespace {

struct Rgb {
    float r, g, b;
};

// One solid colour per texture slot, so that the picture tells the elements apart: the texture
// is modulated by each element's own grey.
const Rgb slotColours[6] = {
    {0.0f, 1.0f, 0.0f}, // ground
    {1.0f, 0.0f, 0.0f}, // posts, top panel, axle
    {0.0f, 0.0f, 1.0f}, // hanging triangles
    {1.0f, 1.0f, 0.0f}, // rotors
    {1.0f, 0.0f, 1.0f}, // never bound
    {0.0f, 1.0f, 1.0f}, // pyramid
};

const Rgb background = {0.2f, 0.2f, 0.5f};

GLuint SolidTexture(const Rgb& colour) {
    const uint8_t texel[4] = {static_cast<uint8_t>(colour.r * 255),
                              static_cast<uint8_t>(colour.g * 255),
                              static_cast<uint8_t>(colour.b * 255), 255};
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    return name;
}

// Glyphs of a test font: each character a solid block 10 pixels wide and 16 high standing on the
// baseline, advancing 12 pixels.
constexpr int glyphWidth = 10;
constexpr int glyphHeight = 16;
constexpr int glyphAdvance = 12;

void BuildBlockFont() {
    // Rows of 10 bits take 2 bytes, padded to the unpack alignment of 4.
    static const std::vector<GLubyte> block(4 * glyphHeight, 0xFF);
    fontListBase = glGenLists(96);
    for (GLuint k = 0; k < 96; ++k) {
        glNewList(fontListBase + k, GL_COMPILE);
        glBitmap(glyphWidth, glyphHeight, 0.0f, 0.0f, glyphAdvance, 0.0f, block.data());
        glEndList();
    }
}

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = CreateTestGlContext();
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(MakeTestGlContextCurrent(context));
        ResizeViewport(windowWidth, windowHeight);
        fogModeIndex = 0;
        SetFixedRenderState();
        for (int slot = 0; slot < 6; ++slot) textureIds[slot] = SolidTexture(slotColours[slot]);
        BuildBlockFont();
        viewDistance = -4.0f;
        viewYaw = 0.0f;
        viewPitch = 0.0f;
        spinAngle = 0.0f;
    }
    void TearDown() override {
        MakeTestGlContextCurrent(nullptr);
        DeleteTestGlContext(context);
    }
    TestGlContext context = nullptr;
};

// The back buffer, bottom row first, as RGB floats.
struct Picture {
    std::vector<float> rgb;
    Rgb At(int x, int y) const {
        size_t i = 3 * (static_cast<size_t>(y) * windowWidth + x);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture ReadPicture() {
    Picture picture;
    picture.rgb.resize(3 * static_cast<size_t>(windowWidth) * windowHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowWidth, windowHeight, GL_RGB, GL_FLOAT, picture.rgb.data());
    return picture;
}

// Writes the picture as a PNG beside the test binary, for a look by eye.
void SavePicture(const Picture& picture, const std::string& name) {
    std::string ppm = name + ".ppm";
    FILE* file = std::fopen(ppm.c_str(), "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%d %d\n255\n", windowWidth, windowHeight);
    for (int y = windowHeight - 1; y >= 0; --y) {
        for (int x = 0; x < windowWidth; ++x) {
            Rgb c = picture.At(x, y);
            unsigned char bytes[3] = {static_cast<unsigned char>(std::lround(c.r * 255)),
                                      static_cast<unsigned char>(std::lround(c.g * 255)),
                                      static_cast<unsigned char>(std::lround(c.b * 255))};
            std::fwrite(bytes, 1, 3, file);
        }
    }
    std::fclose(file);
    std::string command = "convert " + ppm + " " + name + ".png && rm -f " + ppm;
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "kept %s\n", ppm.c_str());
}

bool Near(const Rgb& got, const Rgb& want, float tolerance = 0.02f) {
    return std::fabs(got.r - want.r) <= tolerance && std::fabs(got.g - want.g) <= tolerance &&
           std::fabs(got.b - want.b) <= tolerance;
}

std::string Describe(const Rgb& c) {
    char text[64];
    std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", c.r, c.g, c.b);
    return text;
}

// One primitive of a captured frame, its vertices in scene space (yaw and pitch at 0).
struct FeedbackVertex {
    float x, y, z, r, g, b, a, s, t;
};
struct FeedbackPrimitive {
    GLenum token;
    std::vector<FeedbackVertex> vertices;
};

// The projection shrinks eye space by this much into the clip volume, so that nothing is clipped.
constexpr float feedbackScale = 0.05f;

std::vector<FeedbackPrimitive> CaptureFrame() {
    static std::vector<GLfloat> buffer(1 << 16);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(feedbackScale, feedbackScale, feedbackScale);
    glMatrixMode(GL_MODELVIEW);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    RenderFrame();
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GT(used, 0) << "feedback buffer overflowed";
    std::vector<FeedbackPrimitive> primitives;
    auto vertexAt = [&](GLint& i) {
        FeedbackVertex v;
        v.x = (buffer[i] / (windowWidth / 2.0f) - 1.0f) / feedbackScale;
        v.y = (buffer[i + 1] / (windowHeight / 2.0f) - 1.0f) / feedbackScale;
        // Window depth 0..1 back to eye z, then into scene space by undoing the view distance.
        v.z = (buffer[i + 2] * 2.0f - 1.0f) / feedbackScale - viewDistance;
        v.r = buffer[i + 3];
        v.g = buffer[i + 4];
        v.b = buffer[i + 5];
        v.a = buffer[i + 6];
        v.s = buffer[i + 7];
        v.t = buffer[i + 8];
        i += 11;
        return v;
    };
    for (GLint i = 0; i < used;) {
        FeedbackPrimitive primitive;
        primitive.token = static_cast<GLenum>(buffer[i++]);
        int count = 0;
        switch (primitive.token) {
        case GL_POLYGON_TOKEN:
            count = static_cast<int>(buffer[i++]);
            break;
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            count = 1;
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            count = 2;
            break;
        default: // GL_PASS_THROUGH_TOKEN and its value
            i += 1;
            break;
        }
        for (int k = 0; k < count; ++k) primitive.vertices.push_back(vertexAt(i));
        primitives.push_back(primitive);
    }
    return primitives;
}

// The window pixel that a scene-space point falls on under the current view.
struct Pixel {
    int x, y;
};

Pixel ProjectScenePoint(float x, float y, float z) {
    GLdouble modelview[16], projection[16];
    GLint viewport[4];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    ApplyViewTransform();
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glPopMatrix();
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble wx = 0, wy = 0, wz = 0;
    gluProject(x, y, z, modelview, projection, viewport, &wx, &wy, &wz);
    return {static_cast<int>(std::floor(wx)), static_cast<int>(std::floor(wy))};
}

Rgb Modulated(float grey, const Rgb& texture) {
    return {grey * texture.r, grey * texture.g, grey * texture.b};
}

constexpr float pi = 3.14159265f;

// A point of the front rotor's plane at a radius from the hub and an angle from the X axis.
Pixel FrontRotorPoint(float radius, float degrees) {
    float a = degrees * pi / 180.0f;
    return ProjectScenePoint(radius * std::cos(a), radius * std::sin(a), 0.4f);
}

TEST_F(SceneTest, FirstFrameOfAContextIsBlackThenBackground) {
    const Rgb black = {0.0f, 0.0f, 0.0f};
    const Rgb expected[3] = {black, background, background};
    for (int frame = 0; frame < 3; ++frame) {
        RenderFrame();
        Picture picture = ReadPicture();
        for (Pixel corner : {Pixel{1000, 740}, Pixel{20, 740}, Pixel{512, 760}}) {
            Rgb got = picture.At(corner.x, corner.y);
            EXPECT_TRUE(Near(got, expected[frame])) << "frame " << frame + 1 << " at " << corner.x
                                                    << "," << corner.y << ": " << Describe(got);
        }
    }
}

TEST_F(SceneTest, InitialViewShowsGroundBelowAndStructureCentred) {
    RenderFrame();
    RenderFrame();
    Picture picture = ReadPicture();
    SavePicture(picture, "scene_initial");
    const Rgb ground = Modulated(0.8f, slotColours[0]);
    for (int x : {60, 200, 850, 1000}) {
        for (int y : {60, 150, 250}) {
            EXPECT_TRUE(Near(picture.At(x, y), ground))
                << "ground at " << x << "," << y << ": " << Describe(picture.At(x, y));
        }
        EXPECT_TRUE(Near(picture.At(x, 500), background)) << "sky at " << x << ",500";
    }
    // The ground's far edge, 9.2 in front of the eye and 1 below it, is the horizon.
    Pixel horizon = ProjectScenePoint(0.0f, -1.0f, -5.2f);
    EXPECT_TRUE(Near(picture.At(1000, horizon.y - 2), ground));
    EXPECT_TRUE(Near(picture.At(1000, horizon.y + 2), background));
    // Across the front posts the structure reaches as far left of the centre as right of it.
    const Rgb post = Modulated(0.5f, slotColours[1]);
    int row = ProjectScenePoint(0.0f, -0.4f, 0.3f).y;
    int left = -1, right = -1;
    for (int x = 0; x < windowWidth; ++x) {
        if (!Near(picture.At(x, row), post)) continue;
        if (left < 0) left = x;
        right = x;
    }
    ASSERT_GE(left, 0) << "no post in row " << row;
    EXPECT_NEAR((left + right) / 2.0, (windowWidth - 1) / 2.0, 1.5) << left << " to " << right;
    EXPECT_GT(right - left, 400);
}

// The blades are wedges from their axes counter-clockwise (seen from +Z) to 8.1 degrees past
// them, a quarter turn apart, turned by the angle the frame is drawn at.
TEST_F(SceneTest, RotorBladesFollowTheSpinAngle) {
    const Rgb rotor = Modulated(0.9f, slotColours[3]);
    for (float angle : {0.0f, 30.0f, 90.0f, 135.0f, 200.0f, 359.5f}) {
        spinAngle = angle;
        RenderFrame();
        Picture picture = ReadPicture();
        struct Probe {
            float offset;
            bool covered;
        };
        for (Probe probe :
             {Probe{4.0f, true}, Probe{94.0f, true}, Probe{184.0f, true}, Probe{274.0f, true},
              Probe{-4.0f, false}, Probe{45.0f, false}, Probe{20.0f, false}}) {
            Pixel p = FrontRotorPoint(0.25f, angle + probe.offset);
            Rgb got = picture.At(p.x, p.y);
            EXPECT_EQ(Near(got, rotor), probe.covered)
                << "spin " << angle << ", probe at +" << probe.offset
                << " degrees: " << Describe(got);
        }
        if (angle == 30.0f) SavePicture(picture, "scene_spin30");
    }
}

TEST_F(SceneTest, SpinAdvancesHalfADegreeAndWrapsAtAFullTurn) {
    struct Case {
        float before, after;
    };
    for (Case c :
         {Case{0.0f, 0.5f}, Case{123.5f, 124.0f}, Case{359.0f, 359.5f}, Case{359.5f, 0.0f}}) {
        spinAngle = c.before;
        RenderFrame();
        EXPECT_EQ(spinAngle, c.after) << "from " << c.before;
    }
}

// 725 frames from 0 turn the rotors by 362.5 degrees: where 2.5 degrees puts them.
TEST_F(SceneTest, RotorsStandWhereTheUnwrappedAngleWouldPutThem) {
    for (int frame = 0; frame < 725; ++frame) RenderFrame();
    EXPECT_EQ(spinAngle, 2.5f);
    RenderFrame();
    Picture picture = ReadPicture();
    const Rgb rotor = Modulated(0.9f, slotColours[3]);
    float drawnAt = 362.5f;
    EXPECT_TRUE(Near(picture.At(FrontRotorPoint(0.25f, drawnAt + 4.0f).x,
                                FrontRotorPoint(0.25f, drawnAt + 4.0f).y),
                     rotor));
    EXPECT_FALSE(Near(picture.At(FrontRotorPoint(0.25f, drawnAt - 4.0f).x,
                                 FrontRotorPoint(0.25f, drawnAt - 4.0f).y),
                      rotor));
}

// A slot without a texture (0) binds the default texture: its elements show their own grey,
// while the others stay textured.
TEST_F(SceneTest, ElementOfAnEmptySlotShowsItsOwnColour) {
    struct Element {
        const char* name;
        int slot;
        float grey;
        float x, y, z;
    };
    const Element elements[] = {
        {"ground", 0, 0.8f, 3.0f, -1.0f, 1.0f},
        {"post 1", 1, 0.5f, -0.9f, -0.4f, 0.3f},
        {"front hanging triangle", 2, 1.0f, -0.25f, 0.12f, 0.3f},
        {"front rotor", 3, 0.9f, 0.25f * std::cos(4.0f * pi / 180),
         0.25f * std::sin(4.0f * pi / 180), 0.4f},
        {"pyramid", 5, 0.5f, 0.05f, 0.47f, -0.28f},
    };
    for (const Element& empty : elements) {
        GLuint saved = textureIds[empty.slot];
        textureIds[empty.slot] = 0;
        spinAngle = 0.0f;
        RenderFrame();
        Picture picture = ReadPicture();
        textureIds[empty.slot] = saved;
        for (const Element& element : elements) {
            Pixel p = ProjectScenePoint(element.x, element.y, element.z);
            Rgb want = element.slot == empty.slot
                           ? Rgb{element.grey, element.grey, element.grey}
                           : Modulated(element.grey, slotColours[element.slot]);
            EXPECT_TRUE(Near(picture.At(p.x, p.y), want))
                << element.name << " with slot " << empty.slot
                << " empty: " << Describe(picture.At(p.x, p.y)) << ", want " << Describe(want);
        }
        if (empty.slot == 1) SavePicture(picture, "scene_slot1_empty");
    }
}

// A texture whose texels carry their own coordinates: red counts columns (s), green rows (t), and
// blue is full, so that a pixel tells where in the texture it was taken and that it was taken from
// this texture.
GLuint CoordinateTexture() {
    constexpr int side = 256;
    std::vector<uint8_t> texels;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            texels.insert(texels.end(),
                          {static_cast<uint8_t>(column), static_cast<uint8_t>(row), 255, 255});
        }
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
    return name;
}

// A corner of a face in scene space (first view) with the texture coordinates it must carry.
struct TexturedCorner {
    float x, y, z, s, t;
};

// A point of a face: origin + along * (toward - origin) + across * (side - origin).
struct FacePoint {
    float along, across;
};

// A flat element with a slot's texture: a corner and the two next to it along its edges (a quad's
// fourth corner lies at the sum of their offsets), and points of it that the first view shows
// unoccluded, spread so that every corner weighs on one of them.
struct TexturedFace {
    const char* name;
    int slot;
    float grey;
    TexturedCorner origin, toward, side;
    std::vector<FacePoint> points;
};

float Between(float origin, float toward, float side, FacePoint point) {
    return origin + point.along * (toward - origin) + point.across * (side - origin);
}

// Each face wears its slot's texture at the coordinates its corners carry: the texture coordinate
// read back at each point is the one its place between the corners gives.
TEST_F(SceneTest, FacesWearTheirTexturesAtTheCoordinatesOfTheirCorners) {
    const TexturedFace faces[] = {
        {"ground",
         0,
         0.8f,
         {-5.2f, -1.0f, 3.0f, 0.0f, 0.0f},  // near left
         {-5.2f, -1.0f, -5.2f, 0.0f, 1.0f}, // far left
         {5.5f, -1.0f, 3.0f, 1.0f, 0.0f},   // near right; far right (1, 1)
         {{0.35f, 0.35f}, {0.3f, 0.65f}, {0.85f, 0.2f}, {0.85f, 0.75f}}},
        {"front of the front left post",
         1,
         0.5f,
         {-0.7f, -1.0f, 0.3f, 0.0f, 0.0f}, // bottom right
         {-1.1f, -1.0f, 0.3f, 0.0f, 1.0f}, // bottom left
         {-0.7f, 0.2f, 0.3f, 1.0f, 0.0f},  // top right; top left (1, 1)
         {{0.2f, 0.1f}, {0.8f, 0.1f}, {0.2f, 0.8f}, {0.8f, 0.8f}}},
        {"front hanging triangle",
         2,
         1.0f,
         {-0.9f, 0.2f, 0.3f, 1.0f, 0.0f}, // top left
         {0.0f, -0.8f, 0.3f, 1.0f, 1.0f}, // bottom
         {0.9f, 0.2f, 0.3f, 0.0f, 0.0f},  // top right
         {{0.1f, 0.1f}, {0.75f, 0.1f}, {0.1f, 0.75f}}},
        {"front face of the pyramid",
         5,
         0.5f,
         {-0.8f, 0.2f, 0.0f, 0.0f, 0.0f},   // base left
         {0.05f, 1.0f, -0.85f, 1.0f, 1.0f}, // apex
         {0.9f, 0.2f, 0.0f, 0.0f, 1.0f},    // base right
         {{0.15f, 0.15f}, {0.8f, 0.1f}, {0.15f, 0.7f}}},
    };
    for (const TexturedFace& face : faces) {
        SCOPED_TRACE(face.name);
        GLuint saved = textureIds[face.slot];
        textureIds[face.slot] = CoordinateTexture();
        spinAngle = 0.0f;
        RenderFrame();
        Picture picture = ReadPicture();
        glDeleteTextures(1, &textureIds[face.slot]);
        textureIds[face.slot] = saved;
        for (FacePoint point : face.points) {
            const TexturedCorner& a = face.origin;
            const TexturedCorner& b = face.toward;
            const TexturedCorner& c = face.side;
            Pixel p =
                ProjectScenePoint(Between(a.x, b.x, c.x, point), Between(a.y, b.y, c.y, point),
                                  Between(a.z, b.z, c.z, point));
            ASSERT_TRUE(p.x >= 0 && p.x < windowWidth && p.y >= 0 && p.y < windowHeight);
            Rgb got = picture.At(p.x, p.y);
            ASSERT_NEAR(got.b, face.grey, 0.01f) << "not the face's texture at " << point.along
                                                 << ", " << point.across << ": " << Describe(got);
            // Texel k of 256 holds k / 255; its centre lies at (k + 0.5) / 256.
            float s = (got.r / face.grey * 255.0f + 0.5f) / 256.0f;
            float t = (got.g / face.grey * 255.0f + 0.5f) / 256.0f;
            EXPECT_NEAR(s, Between(a.s, b.s, c.s, point), 0.02f)
                << "s at " << point.along << ", " << point.across;
            EXPECT_NEAR(t, Between(a.t, b.t, c.t, point), 0.02f)
                << "t at " << point.along << ", " << point.across;
        }
    }
}

// The switches the controls can reach, set as they set them.
struct Switches {
    bool lighting, fog, blending;
};

void SetSwitches(const Switches& switches) {
    if (switches.lighting) glEnable(GL_LIGHTING);
    if (switches.fog) glEnable(GL_FOG);
    if (switches.blending) {
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    }
}

const Switches allSwitches[] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true},
    {true, true, false},   {true, false, true},  {false, true, true},  {true, true, true},
};

std::string Name(const Switches& s) {
    return std::string("lighting ") + (s.lighting ? "on" : "off") + ", fog " +
           (s.fog ? "on" : "off") + ", blending " + (s.blending ? "on" : "off");
}

// The banner's glyph k is a white block at its fixed place: its baseline 12 pixels above the
// bottom, the line 8 pixels from the left.
bool GlyphIsWhite(const Picture& picture, int k) {
    for (int y = 12; y < 12 + glyphHeight; ++y) {
        for (int x = 8 + k * glyphAdvance; x < 8 + k * glyphAdvance + glyphWidth; ++x) {
            if (!Near(picture.At(x, y), {1.0f, 1.0f, 1.0f}, 0.01f)) return false;
        }
    }
    return true;
}

constexpr int bannerLength = 44; // characters of "[Korvintasel 1.4b - brimtone software devel]"

TEST_F(SceneTest, BannerStaysWhiteInPlaceInEverySwitchState) {
    for (const Switches& switches : allSwitches) {
        SetSwitches(switches);
        for (int frame = 0; frame < 30; ++frame) {
            RenderFrame();
            if (frame % 10 != 1) continue;
            Picture picture = ReadPicture();
            EXPECT_TRUE(GlyphIsWhite(picture, 0)) << Name(switches) << ", frame " << frame + 1;
            EXPECT_TRUE(GlyphIsWhite(picture, bannerLength - 1))
                << Name(switches) << ", frame " << frame + 1;
            EXPECT_FALSE(Near(picture.At(8 + bannerLength * glyphAdvance + 2, 20), {1, 1, 1}))
                << "the line ends after its last glyph";
            EXPECT_FALSE(Near(picture.At(4, 20), {1, 1, 1})) << "the line starts at 8 pixels";
            if (frame == 1 && switches.lighting && switches.fog && switches.blending) {
                SavePicture(picture, "scene_all_switches_on");
            }
        }
        TearDown();
        SetUp();
    }
}

TEST_F(SceneTest, BannerIgnoresTheView) {
    viewYaw = 35.0f;
    viewPitch = -20.0f;
    viewDistance = -1.3f;
    RenderFrame();
    RenderFrame();
    Picture picture = ReadPicture();
    SavePicture(picture, "scene_turned");
    EXPECT_TRUE(GlyphIsWhite(picture, 0));
    EXPECT_TRUE(GlyphIsWhite(picture, bannerLength - 1));
}

// What the frame leaves behind for the rest of the program: the switches as they were, the
// model-view matrix selected, the projection untouched and no matrix left pushed.
TEST_F(SceneTest, FrameLeavesTheSwitchesAndMatricesAsItFoundThem) {
    const GLenum switchNames[] = {GL_TEXTURE_2D, GL_LIGHTING, GL_FOG, GL_BLEND, GL_DEPTH_TEST};
    for (const Switches& switches : allSwitches) {
        SetSwitches(switches);
        GLboolean before[5];
        for (int i = 0; i < 5; ++i) before[i] = glIsEnabled(switchNames[i]);
        GLfloat projectionBefore[16], projectionAfter[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);
        RenderFrame();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(glIsEnabled(switchNames[i]), before[i]) << Name(switches) << ", switch " << i;
        }
        glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(projectionAfter[i], projectionBefore[i]);
        GLint mode = 0, modelviewDepth = 0, projectionDepth = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_EQ(modelviewDepth, 1);
        EXPECT_EQ(projectionDepth, 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        TearDown();
        SetUp();
    }
}

// A blade of a captured rotor: which of the four it is (1 to 4, counted counter-clockwise from
// the spin angle) and whether its texture runs round it the other way than its corners do.
struct Blade {
    int number;
    bool mirrored;
    FeedbackPrimitive triangle;
};

bool Close(float a, float b) { return std::fabs(a - b) < 1e-3f; }

// The rotor triangles in the plane z (colour 0.9, a corner on the hub), in drawing order.
std::vector<Blade> RotorBlades(const std::vector<FeedbackPrimitive>& frame, float z) {
    std::vector<Blade> blades;
    for (const FeedbackPrimitive& p : frame) {
        if (p.token != GL_POLYGON_TOKEN || p.vertices.size() != 3) continue;
        bool inPlane = true;
        for (const FeedbackVertex& v : p.vertices) {
            inPlane = inPlane && Close(v.z, z) && Close(v.r, 0.9f);
        }
        const FeedbackVertex& hub = p.vertices[0];
        if (!inPlane || !Close(hub.x, 0.0f) || !Close(hub.y, 0.0f)) continue;
        // The tip corner on the blade's axis lies 0.35 from the hub; the other 0.354.
        const FeedbackVertex& a = p.vertices[1];
        const FeedbackVertex& b = p.vertices[2];
        const FeedbackVertex& axis = Close(std::hypot(a.x, a.y), 0.35f) ? a : b;
        float degrees = std::atan2(axis.y, axis.x) * 180.0f / pi - spinAngle + 0.5f;
        int quarter = static_cast<int>(std::lround(degrees / 90.0f));
        float positionTurn = a.x * b.y - a.y * b.x;
        float textureTurn = (a.s - hub.s) * (b.t - hub.t) - (a.t - hub.t) * (b.s - hub.s);
        blades.push_back({((quarter % 4) + 4) % 4 + 1, positionTurn * textureTurn > 0, p});
    }
    return blades;
}

// spinAngle has moved on by 0.5 once the captured frame is drawn; RotorBlades undoes that.
TEST_F(SceneTest, RotorsDrawTheirBladesInTheirPlanes) {
    for (float angle : {0.0f, 30.0f, 100.0f, 250.0f, 359.5f}) {
        spinAngle = angle;
        std::vector<FeedbackPrimitive> frame = CaptureFrame();
        std::vector<Blade> front = RotorBlades(frame, 0.4f);
        std::vector<Blade> rear = RotorBlades(frame, -2.1f);
        ASSERT_EQ(front.size(), 4u) << "spin " << angle;
        ASSERT_EQ(rear.size(), 5u) << "spin " << angle;
        const int frontOrder[4] = {1, 2, 3, 4};
        const int rearOrder[5] = {1, 2, 3, 4, 1};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(front[i].number, frontOrder[i]) << "spin " << angle;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(rear[i].number, rearOrder[i]) << "spin " << angle;
        // Only blade 2 wears its texture mirrored, on both rotors.
        for (const std::vector<Blade>* rotor : {&front, &rear}) {
            for (const Blade& blade : *rotor) {
                EXPECT_EQ(blade.mirrored, blade.number == 2)
                    << "spin " << angle << ", blade " << blade.number;
            }
        }
        // The rear rotor's second blade 1 covers exactly the first.
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(Close(rear[4].triangle.vertices[k].x, rear[0].triangle.vertices[k].x));
            EXPECT_TRUE(Close(rear[4].triangle.vertices[k].y, rear[0].triangle.vertices[k].y));
        }
        // Blade 1's axis corner stands at the spin angle, counter-clockwise from +X.
        float a = angle * pi / 180.0f;
        const FeedbackVertex& axisCorner = front[0].triangle.vertices[2];
        EXPECT_NEAR(axisCorner.x, 0.35f * std::cos(a), 1e-3f) << "spin " << angle;
        EXPECT_NEAR(axisCorner.y, 0.35f * std::sin(a), 1e-3f) << "spin " << angle;
    }
}

// The axle: a 0.02 by 0.02 rod from z = -2.1 to 0.4 with one long edge on the Z axis, its
// cross-section turned by the spin angle.
TEST_F(SceneTest, AxleRunsAlongTheZAxisTurnedByTheSpin) {
    for (float angle : {0.0f, 30.0f, 200.0f}) {
        spinAngle = angle;
        std::vector<FeedbackPrimitive> frame = CaptureFrame();
        int triangles = 0;
        bool nearOnAxis = false, farOnAxis = false, cornerFound = false;
        float a = (angle + 45.0f) * pi / 180.0f;
        float diagonal = 0.02f * std::sqrt(2.0f);
        for (const FeedbackPrimitive& p : frame) {
            if (p.token != GL_POLYGON_TOKEN || !Close(p.vertices[0].r, 0.7f)) continue;
            ++triangles;
            for (const FeedbackVertex& v : p.vertices) {
                EXPECT_TRUE(Close(v.z, -2.1f) || Close(v.z, 0.4f)) << v.z;
                EXPECT_LE(std::hypot(v.x, v.y), diagonal + 1e-3f);
                bool onAxis = Close(v.x, 0.0f) && Close(v.y, 0.0f);
                nearOnAxis = nearOnAxis || (onAxis && Close(v.z, 0.4f));
                farOnAxis = farOnAxis || (onAxis && Close(v.z, -2.1f));
                cornerFound = cornerFound || (Close(v.x, diagonal * std::cos(a)) &&
                                              Close(v.y, diagonal * std::sin(a)));
            }
        }
        EXPECT_EQ(triangles, 12) << "six faces of two triangles each";
        EXPECT_TRUE(nearOnAxis && farOnAxis) << "spin " << angle;
        EXPECT_TRUE(cornerFound) << "spin " << angle;
    }
}

// Drawn under apitrace by the test below: two frames of an unusual view, each presented; a swap
// before them ends the set-up.
TEST_F(SceneTest, DISABLED_DrawFramesForTrace) {
    viewDistance = -4.25f;
    viewYaw = 12.5f;
    viewPitch = -7.5f;
    spinAngle = 10.0f;
    SwapTestGlWindow();
    for (int frame = 0; frame < 2; ++frame) {
        RenderFrame();
        SwapTestGlWindow();
    }
}

// What one frame submits, as the calls show it: everything in immediate mode, every frame anew.
TEST_F(SceneTest, FrameSubmitsEverythingAnewInImmediateMode) {
    std::vector<std::vector<std::string>> frames =
        TraceTestCalls("SceneTest.DISABLED_DrawFramesForTrace");
    // Set-up, two frames ended by their swaps, and what follows the last swap.
    ASSERT_EQ(frames.size(), 4u) << "apitrace trace and dump must run";
    for (int f = 1; f <= 2; ++f) {
        const std::vector<std::string>& calls = frames[f];
        EXPECT_EQ(CountCalls(calls, "glBegin"), 19u) << "frame " << f;
        EXPECT_EQ(CountCalls(calls, "glEnd"), 19u) << "frame " << f;
        EXPECT_EQ(CountCalls(calls, "glVertex3f"), 173u) << "frame " << f;
        EXPECT_EQ(CountCalls(calls, "glTexCoord2f"), 173u) << "frame " << f;
        EXPECT_EQ(CountCalls(calls, "glBindTexture"), 7u) << "frame " << f;
        EXPECT_EQ(CountCalls(calls, "glCallLists"), 1u) << "the banner line only";
        for (const char* cached : {"glCallList", "glNewList", "glVertexPointer", "glDrawArrays",
                                   "glDrawElements", "glGenBuffers"}) {
            EXPECT_EQ(CountCalls(calls, cached), 0u) << cached;
        }
        std::vector<std::string> bound;
        size_t viewTransforms = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].rfind("glBindTexture(", 0) == 0) bound.push_back(calls[i]);
            if (i + 3 < calls.size() && calls[i] == "glLoadIdentity()" &&
                calls[i + 1] == "glTranslatef(x = 0, y = 0, z = -4.25)" &&
                calls[i + 2] == "glRotatef(angle = 12.5, x = 0, y = 1, z = 0)" &&
                calls[i + 3] == "glRotatef(angle = -7.5, x = 1, y = 0, z = 0)") {
                ++viewTransforms;
            }
        }
        EXPECT_EQ(viewTransforms, 8u) << "frame " << f;
        const int slots[7] = {0, 1, 1, 2, 1, 3, 5};
        ASSERT_EQ(bound.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(bound[i], "glBindTexture(target = GL_TEXTURE_2D, texture = " +
                                    std::to_string(textureIds[slots[i]]) + ")")
                << "bind " << i + 1;
        }
    }
    // Frame for frame the same calls; only the spin has moved on by half a degree.
    ASSERT_EQ(frames[1].size(), frames[2].size());
    size_t differing = 0;
    for (size_t i = 0; i < frames[1].size(); ++i) {
        if (frames[1][i] == frames[2][i]) continue;
        ++differing;
        EXPECT_EQ(frames[1][i], "glRotatef(angle = 10, x = 0, y = 0, z = 1)");
        EXPECT_EQ(frames[2][i], "glRotatef(angle = 10.5, x = 0, y = 0, z = 1)");
    }
    EXPECT_EQ(differing, 3u) << "the axle and the two rotors";
}

} // namespace
