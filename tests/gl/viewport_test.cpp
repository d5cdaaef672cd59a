// ResizeViewport on a real Mesa context: the viewport, the perspective projection read back from
// OpenGL, and the identity model-view matrix it leaves selected.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gl_context.h"
#include "platform/viewport.h"
#include "render/gl.h"

namespace {

struct ViewportCase {
    int32_t width, height;
    GLint viewportHeight;
    double aspect;
};

// A height of 0 is taken as 1. An aspect of 0 makes gluPerspective leave the matrix alone, so the
// projection stays the identity that was loaded before it.
const ViewportCase viewportCases[] = {
    {1024, 768, 768, 1024.0 / 768.0},
    {0, 0, 1, 0.0},
    {640, 0, 1, 640.0},
    {1280, 1024, 1024, 1.25},
};

void Identity(double matrix[16]) {
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
}

// The column-major matrix of gluPerspective(45, aspect, near, far) with the single-precision near
// plane widened to double.
void ExpectedProjection(double aspect, double matrix[16]) {
    Identity(matrix);
    if (aspect == 0.0) return;
    const double pi = std::acos(-1.0);
    const double nearPlane = static_cast<double>(0.1f);
    const double farPlane = 100.0;
    const double focal = 1.0 / std::tan(45.0 / 2.0 * pi / 180.0);
    matrix[0] = focal / aspect;
    matrix[5] = focal;
    matrix[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    matrix[11] = -1.0;
    matrix[14] = 2.0 * farPlane * nearPlane / (nearPlane - farPlane);
    matrix[15] = 0.0;
}

void ExpectMatrixNear(const double expected[16], const double got[16], const char* name) {
    for (int i = 0; i < 16; ++i) {
        double tolerance = 1e-6 * std::fmax(1.0, std::fabs(expected[i]));
        EXPECT_NEAR(expected[i], got[i], tolerance) << name << " element " << i;
    }
}

// Puts something other than the identity in both matrices and leaves the projection selected, so
// that every value read back afterwards is the function's own.
void DisturbMatrices() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1.0f, 2.0f, 3.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2.0f, 3.0f, 4.0f);
}

class ViewportTest : public ::testing::TestWithParam<ViewportCase> {
protected:
    static void SetUpTestSuite() {
        context = CreateTestGlContext();
        MakeTestGlContextCurrent(context);
    }
    static void TearDownTestSuite() {
        MakeTestGlContextCurrent(nullptr);
        DeleteTestGlContext(context);
        context = nullptr;
    }
    static TestGlContext context;
};

TestGlContext ViewportTest::context = nullptr;

TEST_P(ViewportTest, SetsViewportProjectionAndIdentityModelView) {
    ASSERT_NE(context, nullptr) << "no Mesa context (is DISPLAY set?)";
    const ViewportCase& sample = GetParam();
    DisturbMatrices();

    ResizeViewport(sample.width, sample.height);

    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], sample.width);
    EXPECT_EQ(viewport[3], sample.viewportHeight);

    double expected[16];
    double got[16];
    ExpectedProjection(sample.aspect, expected);
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    ExpectMatrixNear(expected, got, "projection");

    GLint matrixMode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    Identity(expected);
    glGetDoublev(GL_MODELVIEW_MATRIX, got);
    ExpectMatrixNear(expected, got, "model-view");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

std::string CaseName(const ::testing::TestParamInfo<ViewportCase>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

INSTANTIATE_TEST_SUITE_P(ClientSizes, ViewportTest, ::testing::ValuesIn(viewportCases), CaseName);

} // namespace
