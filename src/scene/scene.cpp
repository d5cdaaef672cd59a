// The scene drawn every frame, in immediate mode: nothing is cached between frames.
#include "scene/scene.h"

#include <cstddef>
#include <iterator>

#include "render/banner_font.h"
#include "render/gl.h"
#include "render/texture_set.h"
#include "scene/view.h"

float spinAngle = 0.0f;

// A vertex with the texture coordinate set just before it.
struct TexturedVertex {
    float x, y, z, s, t;
};

const TexturedVertex groundQuad[] = {
    {-2.2f, -1.0f, 3.0f, 0.0f, 0.0f},
    {-2.2f, -1.0f, -5.2f, 0.0f, 1.0f},
    {8.5f, -1.0f, -5.2f, 1.0f, 1.0f},
    {8.5f, -1.0f, 3.0f, 1.0f, 0.0f},
};

const TexturedVertex topPanel[] = {
    {0.0f, 1.2f, 0.0f, 0.0f, 0.0f},
    {2.2f, 1.2f, 0.0f, 0.0f, 1.0f},
    {2.2f, 1.2f, 2.3f, 1.0f, 1.0f},
    {0.0f, 1.2f, 2.3f, 1.0f, 0.0f},
};

const TexturedVertex hangingTriangle[] = {
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.9f, -1.0f, 0.0f, 1.0f, 1.0f},
    {1.8f, 0.0f, 0.0f, 0.0f, 0.0f},
};

// Four thin blades a quarter turn apart. Blade 2 gives its tip corners in the opposite order, so
// its texture lies mirrored.
const TexturedVertex bladeOne[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.35f, 0.05f, 0.0f, 1.0f, 1.0f},
    {0.35f, 0.0f, 0.0f, 0.0f, 1.0f},
};
const TexturedVertex bladeTwo[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.35f, 0.0f, 1.0f, 1.0f},
    {-0.05f, 0.35f, 0.0f, 0.0f, 1.0f},
};
const TexturedVertex bladeThree[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {-0.35f, -0.05f, 0.0f, 1.0f, 1.0f},
    {-0.35f, 0.0f, 0.0f, 0.0f, 1.0f},
};
const TexturedVertex bladeFour[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.05f, -0.35f, 0.0f, 1.0f, 1.0f},
    {0.0f, -0.35f, 0.0f, 0.0f, 1.0f},
};

// The four side faces of the pyramid, sharing the apex; it has no base.
// One vertex a line, three to a face, which clang-format would lay out in columns.
// clang-format off
const TexturedVertex pyramidFaces[] = {
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.85f, 0.8f, -0.85f, 1.0f, 1.0f},
    {1.7f, 0.0f, 0.0f, 0.0f, 1.0f},
    {1.7f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.85f, 0.8f, -0.85f, 1.0f, 1.0f},
    {1.7f, 0.0f, -1.7f, 0.0f, 1.0f},
    {1.7f, 0.0f, -1.7f, 0.0f, 0.0f},
    {0.85f, 0.8f, -0.85f, 1.0f, 1.0f},
    {0.0f, 0.0f, -1.7f, 0.0f, 1.0f},
    {0.0f, 0.0f, -1.7f, 0.0f, 0.0f},
    {0.85f, 0.8f, -0.85f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
};
// clang-format on

// A box corner as 0 or 1 times the width (x), height (y) and depth (z); the texture coordinates
// go (0, 0), (0, 1), (1, 1), (1, 0) round every face.
const TexturedVertex boxCorners[] = {
    {0, 0, 0, 0, 0}, {0, 0, 1, 0, 1}, {1, 0, 1, 1, 1}, {1, 0, 0, 1, 0}, // y = 0
    {0, 0, 0, 0, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {1, 0, 0, 1, 0}, // z = 0
    {0, 1, 0, 0, 0}, {0, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, 1, 0, 1, 0}, // y = height
    {1, 0, 0, 0, 0}, {1, 1, 0, 0, 1}, {1, 1, 1, 1, 1}, {1, 0, 1, 1, 0}, // x = width
    {1, 0, 1, 0, 0}, {0, 0, 1, 0, 1}, {0, 1, 1, 1, 1}, {1, 1, 1, 1, 0}, // z = depth
    {0, 0, 1, 0, 0}, {0, 1, 1, 0, 1}, {0, 1, 0, 1, 1}, {0, 0, 0, 1, 0}, // x = 0
};

const char* const bannerText = "[Korvintasel 1.4b - brimtone software devel]";
// Where the banner's baseline starts, in pixels from the window's lower-left corner.
const float bannerLeft = 8.0f;
const float bannerBaseline = 12.0f;

// One begin/end pair around a vertex list.
static void DrawVertexList(GLenum mode, const TexturedVertex* vertices, size_t count) {
    glBegin(mode);
    for (size_t i = 0; i < count; ++i) {
        glTexCoord2f(vertices[i].s, vertices[i].t);
        glVertex3f(vertices[i].x, vertices[i].y, vertices[i].z);
    }
    glEnd();
}

static void BindSlot(int slot) { glBindTexture(GL_TEXTURE_2D, textureIds[slot]); }

// Prints the banner line at a fixed place of its own, white and in front of everything. The
// raster position is set under identity matrices at the near side of the depth range, with
// texturing, lighting and fog off so that the current colour (white) reaches the glyphs as it is;
// the matrices, the matrix mode and the switches are restored before the scene goes on.
static void PrintBannerLine() {
    glPushAttrib(GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos3f(-1.0f, -1.0f, -1.0f);
    // An empty bitmap moves the raster position by whole pixels from the corner, whatever the
    // window size.
    glBitmap(0, 0, 0.0f, 0.0f, bannerLeft, bannerBaseline, nullptr);
    PrintText(bannerText);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

static void DrawRotorBlades() {
    DrawVertexList(GL_TRIANGLES, bladeOne, std::size(bladeOne));
    DrawVertexList(GL_TRIANGLES, bladeTwo, std::size(bladeTwo));
    DrawVertexList(GL_TRIANGLES, bladeThree, std::size(bladeThree));
    DrawVertexList(GL_TRIANGLES, bladeFour, std::size(bladeFour));
}

// Adds half a degree, wrapping at a full turn so that the steps stay exact however long it runs.
static void AdvanceSpin() {
    spinAngle += 0.5f;
    if (spinAngle >= 360.0f) spinAngle -= 360.0f;
}

// DrawScene clears and loads the identity again as it starts, so this translation reaches nothing
// that is drawn.
bool RenderFrame() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -2.0f);
    DrawScene();
    return true;
}

void DrawTexturedBox(float width, float depth, float height) {
    glBegin(GL_QUADS);
    for (const TexturedVertex& corner : boxCorners) {
        glTexCoord2f(corner.s, corner.t);
        glVertex3f(corner.x * width, corner.y * height, corner.z * depth);
    }
    glEnd();
}

void DrawScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    // Takes effect from the next frame's clears on; the first frame of a context stays black.
    glClearColor(0.2f, 0.2f, 0.5f, 0.0f);

    glColor3f(1.0f, 1.0f, 1.0f);
    glTranslatef(1.0f, 0.0f, 0.1f);
    PrintBannerLine();

    ApplyViewTransform();
    glTranslatef(-3.0f, 0.0f, 0.0f);
    glColor3f(0.8f, 0.8f, 0.8f);
    BindSlot(0);
    DrawVertexList(GL_QUADS, groundQuad, std::size(groundQuad));

    // Each post stands relative to the previous post's corner.
    glLoadIdentity();
    ApplyViewTransform();
    glColor3f(0.5f, 0.5f, 0.5f);
    BindSlot(1);
    glTranslatef(-1.1f, -1.0f, 0.0f);
    DrawTexturedBox(0.4f, 0.3f, 1.2f);
    glTranslatef(1.8f, 0.0f, 0.0f);
    DrawTexturedBox(0.4f, 0.3f, 1.2f);
    glTranslatef(0.0f, 0.0f, -2.0f);
    DrawTexturedBox(0.4f, 0.3f, 1.2f);
    glTranslatef(-1.8f, 0.0f, 0.0f);
    DrawTexturedBox(0.4f, 0.3f, 1.2f);

    ApplyViewTransform();
    BindSlot(1);
    glTranslatef(-1.1f, -1.0f, -2.0f);
    glColor3f(0.9f, 0.9f, 0.9f);
    DrawVertexList(GL_QUADS, topPanel, std::size(topPanel));

    // The back triangle, then the front one 2.3 nearer.
    ApplyViewTransform();
    BindSlot(2);
    glColor3f(1.0f, 1.0f, 1.0f);
    glTranslatef(-0.9f, 0.2f, -2.0f);
    DrawVertexList(GL_TRIANGLES, hangingTriangle, std::size(hangingTriangle));
    glTranslatef(0.0f, 0.0f, 2.3f);
    DrawVertexList(GL_TRIANGLES, hangingTriangle, std::size(hangingTriangle));

    ApplyViewTransform();
    glRotatef(spinAngle, 0.0f, 0.0f, 1.0f);
    glTranslatef(0.0f, 0.0f, -2.1f);
    BindSlot(1);
    glColor3f(0.7f, 0.7f, 0.7f);
    DrawTexturedBox(0.02f, 2.5f, 0.02f);

    ApplyViewTransform();
    BindSlot(3);
    glColor3f(0.9f, 0.9f, 0.9f);
    glTranslatef(0.0f, 0.0f, 0.4f);
    glRotatef(spinAngle, 0.0f, 0.0f, 1.0f);
    DrawRotorBlades();

    // The rear rotor keeps the front rotor's texture and draws blade 1 a second time.
    ApplyViewTransform();
    glColor3f(0.9f, 0.9f, 0.9f);
    glTranslatef(0.0f, 0.0f, -2.1f);
    glRotatef(spinAngle, 0.0f, 0.0f, 1.0f);
    DrawRotorBlades();
    DrawVertexList(GL_TRIANGLES, bladeOne, std::size(bladeOne));

    ApplyViewTransform();
    glTranslatef(-0.8f, 0.2f, 0.0f);
    BindSlot(5);
    glColor3f(0.5f, 0.5f, 0.5f);
    DrawVertexList(GL_TRIANGLES, pyramidFaces, std::size(pyramidFaces));

    AdvanceSpin();
}
