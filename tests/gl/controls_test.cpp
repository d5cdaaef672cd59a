// The keyboard controls on a real Mesa context: keys pressed and released through the window
// procedure, the switches read back with glIsEnabled and glGet, the view state compared exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "call_trace.h"
#include "gl_context.h"
#include "platform/window_procedure.h"
#include "platform/window_state.h"
#include "render/gl.h"
#include "render/render_state.h"
#include "scene/controls.h"
#include "scene/view.h"

namespace {

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = CreateTestGlContext();
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(MakeTestGlContextCurrent(context));
        // The switches as a new context starts: fog, lighting and blending off, depth test on.
        glFogi(GL_FOG_MODE, GL_EXP);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        for (bool& held : keyDown) held = false;
        windowActive = true;
        lightingOn = lightKeyLatch = blendingOn = blendKeyLatch = fogKeyLatch = false;
        fogModeIndex = 0;
        viewDistance = -4.0f;
        viewYaw = 0.0f;
        viewPitch = 0.0f;
    }
    void TearDown() override {
        MakeTestGlContextCurrent(nullptr);
        DeleteTestGlContext(context);
        context = nullptr;
    }
    // A fresh context and start state for the next case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }
    TestGlContext context = nullptr;
};

void Press(uint32_t key) { WindowProcedure(nullptr, MessageKeyDown, key, 0); }
void Release(uint32_t key) { WindowProcedure(nullptr, MessageKeyUp, key, 0); }

// One idle pass with exactly these keys held.
void PassHolding(std::initializer_list<uint32_t> keys) {
    for (uint32_t key = 0; key < 256; ++key) Release(key);
    for (uint32_t key : keys) Press(key);
    ApplyControlKeys();
}

GLint FogMode() {
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    return mode;
}

// A held toggle key, pass by pass: it acts in the first pass of each press only.
TEST_F(ControlsTest, LightingAndBlendingToggleOncePerPress) {
    struct Toggle {
        uint32_t key;
        GLenum capability;
        bool* flag;
    };
    const bool held[] = {true, true, true, true, false, true, true, false, false, true};
    const bool on[] = {true, true, true, true, true, false, false, false, false, true};
    for (Toggle toggle :
         {Toggle{KeyL, GL_LIGHTING, &lightingOn}, Toggle{KeyB, GL_BLEND, &blendingOn}}) {
        Restart();
        for (size_t pass = 0; pass < std::size(held); ++pass) {
            if (held[pass]) {
                PassHolding({toggle.key});
            } else {
                PassHolding({});
            }
            EXPECT_EQ(glIsEnabled(toggle.capability), on[pass] ? GL_TRUE : GL_FALSE)
                << static_cast<char>(toggle.key) << ", pass " << pass + 1;
            EXPECT_EQ(*toggle.flag, on[pass]);
        }
    }
}

TEST_F(ControlsTest, FogStepsOncePerPress) {
    const bool held[] = {true, true, true, false, true, true, false, true};
    const uint32_t index[] = {1, 1, 1, 1, 2, 2, 2, 3};
    for (size_t pass = 0; pass < std::size(held); ++pass) {
        if (held[pass]) {
            PassHolding({KeyG});
        } else {
            PassHolding({});
        }
        EXPECT_EQ(fogModeIndex, index[pass]) << "pass " << pass + 1;
        EXPECT_TRUE(glIsEnabled(GL_FOG));
    }
}

// Key-up and key-down arriving between two passes: the next pass still finds the key held.
TEST_F(ControlsTest, ReleaseAndPressBetweenTwoPassesCountAsOnePress) {
    for (uint32_t key : {KeyL, KeyB, KeyG}) {
        Restart();
        Press(key);
        ApplyControlKeys();
        Release(key);
        Press(key);
        ApplyControlKeys();
        EXPECT_EQ(lightingOn, key == KeyL);
        EXPECT_EQ(blendingOn, key == KeyB);
        EXPECT_EQ(fogModeIndex, key == KeyG ? 1u : 0u);
    }
}

TEST_F(ControlsTest, LightingAndBlendingHeldTogetherToggleOnceEach) {
    for (int pass = 0; pass < 4; ++pass) PassHolding({KeyL, KeyB});
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    PassHolding({});
    PassHolding({KeyL, KeyB});
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

// The fog step runs first and F switches fog off in the same pass; the index moves on once.
TEST_F(ControlsTest, FogStepAndFogOffHeldTogether) {
    for (int pass = 0; pass < 3; ++pass) {
        PassHolding({KeyG, KeyF});
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        EXPECT_EQ(fogModeIndex, 1u);
        EXPECT_EQ(FogMode(), GL_EXP2);
    }
    PassHolding({KeyG});
    EXPECT_FALSE(glIsEnabled(GL_FOG)) << "G still held from the same press";
    PassHolding({});
    PassHolding({KeyG});
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(fogModeIndex, 2u);
    PassHolding({KeyF});
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_EQ(fogModeIndex, 2u) << "F never moves the index";
}

// The index runs 1, 2, 3, 4 and round again; every mode set is one of the three, the index taken
// round the table.
TEST_F(ControlsTest, FogStepsCycleTheIndexAndTheMode) {
    struct Step {
        uint32_t index;
        GLint mode;
    };
    const Step steps[] = {{1, GL_EXP2},   {2, GL_LINEAR}, {3, GL_EXP},  {4, GL_EXP2}, {1, GL_EXP2},
                          {2, GL_LINEAR}, {3, GL_EXP},    {4, GL_EXP2}, {1, GL_EXP2}};
    for (const Step& step : steps) {
        PassHolding({KeyG});
        PassHolding({});
        EXPECT_EQ(fogModeIndex, step.index);
        EXPECT_EQ(FogMode(), step.mode) << "index " << step.index;
        EXPECT_EQ(FogModeForIndex(fogModeIndex), step.mode);
    }
}

TEST_F(ControlsTest, FogStepFromAnIndexPastTheCycleStartsAgainAtOne) {
    fogModeIndex = 1000;
    PassHolding({KeyG});
    EXPECT_EQ(fogModeIndex, 1u);
    EXPECT_EQ(FogMode(), GL_EXP2);
}

// Blending on always turns the depth test off and blending off always turns it on, whatever it
// was before.
TEST_F(ControlsTest, BlendingSwitchesTheDepthTestTheOtherWay) {
    for (bool depthBefore : {true, false}) {
        for (bool blendingBefore : {false, true}) {
            Restart();
            blendingOn = blendingBefore;
            if (depthBefore) {
                glEnable(GL_DEPTH_TEST);
            } else {
                glDisable(GL_DEPTH_TEST);
            }
            PassHolding({KeyB});
            EXPECT_EQ(glIsEnabled(GL_BLEND), blendingBefore ? GL_FALSE : GL_TRUE);
            EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), blendingBefore ? GL_TRUE : GL_FALSE)
                << "depth test " << depthBefore << ", blending " << blendingBefore;
        }
    }
}

// The reset comes first in a pass, so a view key held with O adds one step to the reset value.
TEST_F(ControlsTest, ResetWithAViewKeyEndsOneStepFromTheResetView) {
    struct Case {
        uint32_t key;
        float yaw, pitch, distance;
    };
    const Case cases[] = {
        {KeyLeft, static_cast<float>(0.0 - 0.6), 0.0f, -4.0f},
        {KeyRight, static_cast<float>(0.0 + 0.6), 0.0f, -4.0f},
        {KeyZ, 0.0f, -0.5f, -4.0f},
        {KeyA, 0.0f, 0.5f, -4.0f},
        {KeyUp, 0.0f, 0.0f, static_cast<float>(-4.0 + 0.3)},
        {KeyDown, 0.0f, 0.0f, static_cast<float>(-4.0 - 0.3)},
        {KeyC, 0.0f, 0.0f, -4.0f},
    };
    for (const Case& c : cases) {
        viewYaw = 123.25f;
        viewPitch = -41.0f;
        viewDistance = 2.5f;
        PassHolding({KeyO, c.key});
        EXPECT_EQ(viewYaw, c.yaw) << "key " << c.key;
        EXPECT_EQ(viewPitch, c.pitch) << "key " << c.key;
        EXPECT_EQ(viewDistance, c.distance) << "key " << c.key;
    }
    EXPECT_EQ(static_cast<float>(0.0 - 0.6), -0.6f);
}

// Each step is taken in double precision and stored in single precision, pass after pass.
TEST_F(ControlsTest, ViewKeysStepTheViewEveryPassTheyAreHeld) {
    struct Case {
        uint32_t key;
        float* value;
        float start;
        double step;
    };
    const Case cases[] = {
        {KeyLeft, &viewYaw, 0.0f, -0.6},    {KeyRight, &viewYaw, 0.0f, 0.6},
        {KeyZ, &viewPitch, 0.0f, -0.5},     {KeyA, &viewPitch, 0.0f, 0.5},
        {KeyUp, &viewDistance, -4.0f, 0.3}, {KeyDown, &viewDistance, -4.0f, -0.3},
    };
    for (const Case& c : cases) {
        Restart();
        float expected = c.start;
        for (int pass = 0; pass < 700; ++pass) {
            PassHolding({c.key});
            expected = static_cast<float>(static_cast<double>(expected) + c.step);
            ASSERT_EQ(*c.value, expected) << "key " << c.key << ", pass " << pass + 1;
        }
    }
}

TEST_F(ControlsTest, DownStopsOnceTheDistancePassesTheLimit) {
    for (int pass = 0; pass < 30; ++pass) PassHolding({KeyUp});
    EXPECT_EQ(viewDistance, 5.0f);
    PassHolding({KeyDown});
    EXPECT_EQ(viewDistance, static_cast<float>(5.0 - 0.3)) << "Down still acts at 5.0";
    PassHolding({KeyUp});
    PassHolding({KeyO});
    for (int pass = 0; pass < 31; ++pass) PassHolding({KeyUp});
    EXPECT_FLOAT_EQ(viewDistance, 5.3f);
    float stuck = viewDistance;
    for (int pass = 0; pass < 5; ++pass) PassHolding({KeyDown});
    EXPECT_EQ(viewDistance, stuck);
    PassHolding({KeyO});
    EXPECT_EQ(viewDistance, -4.0f);
}

// The controls do not look at the window: minimised, held keys go on acting every pass.
TEST_F(ControlsTest, KeysActWhileTheWindowIsMinimised) {
    WindowProcedure(nullptr, MessageActivate, 1u << 16, 0);
    ASSERT_FALSE(windowActive);
    for (int pass = 0; pass < 3; ++pass) PassHolding({KeyRight, KeyA, KeyUp, KeyL});
    float yaw = 0.0f;
    for (int pass = 0; pass < 3; ++pass) yaw = static_cast<float>(static_cast<double>(yaw) + 0.6);
    EXPECT_EQ(viewYaw, yaw);
    EXPECT_EQ(viewPitch, 1.5f);
    EXPECT_NE(viewDistance, -4.0f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
}

// Everything the controls can change, in the context and in the program's variables.
struct ControlState {
    GLboolean fog, lighting, blend, depthTest, texture;
    GLint fogMode;
    GLenum error;
    float yaw, pitch, distance;
    uint32_t fogIndex;
    bool flags[5];

    bool operator==(const ControlState& o) const {
        for (int i = 0; i < 5; ++i) {
            if (flags[i] != o.flags[i]) return false;
        }
        return fog == o.fog && lighting == o.lighting && blend == o.blend &&
               depthTest == o.depthTest && texture == o.texture && fogMode == o.fogMode &&
               error == o.error && yaw == o.yaw && pitch == o.pitch && distance == o.distance &&
               fogIndex == o.fogIndex;
    }
};

ControlState ReadControlState() {
    ControlState s;
    s.fog = glIsEnabled(GL_FOG);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.texture = glIsEnabled(GL_TEXTURE_2D);
    s.fogMode = FogMode();
    s.error = glGetError();
    s.yaw = viewYaw;
    s.pitch = viewPitch;
    s.distance = viewDistance;
    s.fogIndex = fogModeIndex;
    const bool flags[5] = {lightingOn, lightKeyLatch, blendingOn, blendKeyLatch, fogKeyLatch};
    for (int i = 0; i < 5; ++i) s.flags[i] = flags[i];
    return s;
}

// From a settled state (every toggle key released once), a pass with no control key held, or
// only keys the controls do not use, changes nothing.
TEST_F(ControlsTest, PassWithoutAControlKeyChangesNothing) {
    const std::vector<std::vector<uint32_t>> settings = {
        {}, {KeyG}, {KeyL, KeyB}, {KeyG, KeyL, KeyB}};
    for (const std::vector<uint32_t>& pressed : settings) {
        Restart();
        viewYaw = 10.0f;
        viewPitch = -3.5f;
        viewDistance = -2.2f;
        for (uint32_t key : pressed) PassHolding({key});
        PassHolding({});
        ControlState before = ReadControlState();
        for (std::initializer_list<uint32_t> keys :
             {std::initializer_list<uint32_t>{}, {KeyEscape}, {KeyF1}, {KeyC, KeyH, KeyX, ' '}}) {
            PassHolding(keys);
            EXPECT_TRUE(ReadControlState() == before) << pressed.size() << " toggles before";
        }
    }
}

// Groups of passes, each with the keys held through it (none: every key released) and the
// OpenGL calls the group must make, as apitrace dumps them. Each group starts from where the
// previous one left the keys and the switches.
struct TracedPasses {
    std::vector<uint32_t> held;
    int passes;
    std::vector<std::string> calls;
};

const std::vector<TracedPasses>& TracedPassTable() {
    static const std::vector<TracedPasses> table = {
        {{}, 3, {}},
        {{KeyL}, 1, {"glEnable(cap = GL_LIGHTING)"}},
        {{KeyL}, 2, {}},
        {{}, 1, {}},
        {{KeyF}, 1, {"glDisable(cap = GL_FOG)"}},
        {{KeyLeft, KeyRight, KeyZ, KeyA, KeyUp, KeyDown, KeyO}, 2, {}},
        {{KeyG}, 1, {"glEnable(cap = GL_FOG)", "glFogi(pname = GL_FOG_MODE, param = GL_EXP2)"}},
        {{KeyG}, 1, {}},
        {{KeyB}, 1, {"glEnable(cap = GL_BLEND)", "glDisable(cap = GL_DEPTH_TEST)"}},
        {{}, 1, {}},
        {{KeyB}, 1, {"glDisable(cap = GL_BLEND)", "glEnable(cap = GL_DEPTH_TEST)"}},
        {{KeyEscape, KeyF1, KeyC}, 2, {}},
    };
    return table;
}

// Run under apitrace by the test below: each group of passes ended by a buffer swap, and a swap
// before the first to end the set-up.
TEST_F(ControlsTest, DISABLED_PassesForTrace) {
    SwapTestGlWindow();
    for (const TracedPasses& group : TracedPassTable()) {
        for (int pass = 0; pass < group.passes; ++pass) {
            for (uint32_t key = 0; key < 256; ++key) Release(key);
            for (uint32_t key : group.held) Press(key);
            ApplyControlKeys();
        }
        SwapTestGlWindow();
    }
}

TEST_F(ControlsTest, PassesCallOpenGLOnlyForFAndForTogglesThatAct) {
    std::vector<std::vector<std::string>> groups =
        TraceTestCalls("ControlsTest.DISABLED_PassesForTrace");
    const std::vector<TracedPasses>& table = TracedPassTable();
    ASSERT_EQ(groups.size(), table.size() + 2) << "apitrace trace and dump must run";
    for (size_t g = 0; g < table.size(); ++g) {
        EXPECT_EQ(groups[g + 1], table[g].calls) << "group " << g + 1;
    }
}

} // namespace
