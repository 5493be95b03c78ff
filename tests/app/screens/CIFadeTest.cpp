// The fade screen on a running engine with the loader and the shader
// manager: its own database "IFade" with the UI camera and the full-screen
// instance drawing with the fade shader, whose colour and alpha follow the
// fade, and the database given back when the fade goes.
#include "app/screens/CIFade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens/CFade.h"
#include "app/screens/CFadeRenderer.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/media/KdShaderManager.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/framework/media/MediaDataRoot.h"

// This file's own names, apart from those of the files built with it.
namespace cifadetest {

namespace {

// Registered from construction to destruction, so it has to outlive the drawing that the test
// counts.
struct CountingRenderer : CFadeRenderer {
    CountingRenderer() { CFade::SetRenderer(this); }
    ~CountingRenderer() override { CFade::SetRenderer(nullptr); }
    void DrawFade(const float[4], float alpha) override
    {
        ++draws;
        lastAlpha = alpha;
    }
    int draws = 0;
    float lastAlpha = -1.0f;
};

class CIFadeTest : public qorvtest::MediaDataRoot {
protected:
    // The order matters: the base prepares the data root, the shader file is saved into it, and
    // only then can the manager load it and the group be found. The returned list is kept for
    // TearDown to unload.
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        m_shaders = KdCreateSingleton<KdShaderManager>();
        SaveShaders("Shader/Material", "ScreenSpacePrelitUntexturedAlpha.ZAVZ", {CIFade::kShaderGroup});
        m_list = m_shaders->LoadShaders("Material");
        Zaviz::PShaderGroup* group = m_shaders->FindShaderGroup(CIFade::kShaderGroup);
        ASSERT_NE(group, nullptr);
        // The fade shader's colour and alpha.
        ASSERT_EQ(group->setParameterCount(2), 0);
        // Index 0 is the colour and index 1 the alpha; the test reads the values back by these
        // same indexes, so the two must change together.
        ASSERT_EQ(group->setParameterDefinition(0, "colColor", 1, int32_t(Zaviz::getDataTypeIndex("float4"))),
                  0);
        ASSERT_EQ(group->setParameterDefinition(1, "fAlpha", 0, int32_t(Zaviz::getDataTypeIndex("float"))),
                  0);
    }
    // Undoes SetUp backwards: the shaders are unloaded while their manager still exists, and the
    // base goes last.
    void TearDown() override
    {
        m_shaders->UnloadShaders(m_list);
        KdDestroySingleton<KdShaderManager>();
        MediaDataRoot::TearDown();
    }
    // Reads one float of a parameter: component 1 of index 0 is the green of the colour, and the
    // single float of the alpha is component 0. A shader without the value gives -1, which no
    // check expects, so it fails the comparison instead of dereferencing null.
    static float Parameter(Zaviz::PShaderInstance* shader, uint32_t index, uint32_t component)
    {
        const Zaviz::PShaderParameterValue* value = shader->getParameterValue(index);
        return value ? value->payload.f[component] : -1.0f;
    }

    KdShaderManager* m_shaders = nullptr;
    KdShaderManager::DatabaseList* m_list = nullptr;
};

} // namespace

TEST_F(CIFadeTest, TheFadeDrawsItsFullScreenInstanceWithTheFadeShader)
{
    StepClock clock{100.0f};
    // Lives outside the inner block, so it is still registered when the fade is destroyed at the
    // block's end.
    CountingRenderer renderer;
    {
        CFade fade;
        const CIFade& screen = fade.GetScreen();
        ASSERT_NE(screen.GetRootNode(), nullptr);
        EXPECT_NE(FindDatabase("IFade.ZAVZ"), 0u);
        ASSERT_NE(screen.GetCamera(), nullptr);
        EXPECT_STREQ(screen.GetCamera()->getName(), "UICamera");
        ASSERT_NE(screen.GetFullScreenInstance(), nullptr);
        EXPECT_STREQ(screen.GetFullScreenInstance()->getName(), "fullScreenInstance");
        Zaviz::PShaderInstance* shader = screen.GetShaderInstance();
        ASSERT_NE(shader, nullptr);
        // The shared instance is what lets the parameter checks below speak for the quad that is
        // drawn.
        EXPECT_EQ(screen.GetFullScreenInstance()->getShaderInstance(), shader);

        const float red[3] = {1.0f, 0.0f, 0.0f};
        fade.PrepareFadeOut(1000.0f, red);
        fade.Start();
        EXPECT_TRUE(screen.IsInIdle()) << "an internal screen is idle as soon as it appears";
        // Five steps of 100 ms are 500 of 1000 ms, hence an alpha of 0.5 both at the renderer and
        // in the shader, with one draw a frame.
        for (int i = 0; i < 5; ++i) {
            fade.Update();
            fade.Render();
        }
        EXPECT_EQ(renderer.draws, 5);
        EXPECT_NEAR(renderer.lastAlpha, 0.5f, 1e-4f);
        EXPECT_EQ(Parameter(shader, 0, 0), 1.0f);
        EXPECT_EQ(Parameter(shader, 0, 1), 0.0f);
        EXPECT_NEAR(Parameter(shader, 1, 0), 0.5f, 1e-4f);

        fade.Stop();
        EXPECT_EQ(screen.GetState(), nullptr) << "gone as soon as it disappears";
        // Rendering after the stop must add nothing, so the count stays at 5.
        fade.Render();
        EXPECT_EQ(renderer.draws, 5);
    }
    // Checked after the block because it is the destruction of the fade, not Stop, that is
    // expected to give the database back.
    EXPECT_EQ(FindDatabase("IFade.ZAVZ"), 0u) << "the fade's database goes with it";
}

} // namespace cifadetest
