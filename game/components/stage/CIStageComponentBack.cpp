/*
 * Draws the stage's background through one full-screen mesh and camera, either straight into the
 * current target or by way of a blur. For the blurred path the caller runs BeginBlurCapture, draws
 * the scene parts that are to be soft, DrawBack among them, and ends with BlurAndComposite. The
 * capture lands in half target 0, passes through half target 1 to the full target, and is then
 * laid over a black screen. OnInit gathers the targets, shaders and geometry, and m_ready gates
 * the drawing until OnRelease lets go of them.
 */
#include "game/components/stage/CIStageComponentBack.h"

#include <cmath>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/render/CRenderEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/math/Vector4.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdShaderManager.h"
#include "framework/media/KdUIManager.h"

namespace {

constexpr uint32_t kClearColourAndDepth =
    Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth;

// A configuration factor; what is no finite number reads as the default.
float ReadFactor(const char* key, float defaultValue)
{
    float value = defaultValue;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetFloat(key, value, defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

} // namespace

CIStageComponentBack::CIStageComponentBack() : KdInternalUserInterface(kName, false, false, 0, 1280, 1280)
{
}

CIStageComponentBack::~CIStageComponentBack() = default;

// The factors are static: each plane that is initialised reads them anew for every plane, and they
// outlive OnRelease.
void CIStageComponentBack::ReadFactors()
{
    s_preBlurFactor = ReadFactor(CConfigKeys::StageComponentBackEmissivePreBlurFactor,
                                 CConfigKeys::StageComponentBackEmissivePreBlurFactorDefault);
    s_postBlurFactor = ReadFactor(CConfigKeys::StageComponentBackEmissivePostBlurBlurFactor,
                                  CConfigKeys::StageComponentBackEmissivePostBlurBlurFactorDefault);
}

void CIStageComponentBack::OnInit()
{
    m_ready = false;
    m_backTexture = nullptr;
    KdLoader* loader = KdLoader::GetInstance();
    KdUIManager* ui = KdUIManager::GetInstance();
    m_renderInterface = loader ? loader->GetRenderInterface() : nullptr;
    // The UI manager's render interface stands in when there is no loader or the loader has none.
    if (!m_renderInterface && ui)
        m_renderInterface = ui->GetRenderInterface();
    if (const CRenderEngine* engine = CRenderEngine::GetInstance()) {
        m_fullTarget = engine->GetRenderTarget(CRenderEngine::kColorFull0);
        m_halfTargets[0] = engine->GetRenderTarget(CRenderEngine::kColorHalf0);
        m_halfTargets[1] = engine->GetRenderTarget(CRenderEngine::kColorHalf1);
        m_depthTarget = engine->GetRenderTarget(CRenderEngine::kDepthFull0);
    }
    Zaviz::PDatabase* database = GetDatabase();
    if (KdShaderManager* shaders = KdShaderManager::GetInstance()) {
        m_planeShader = shaders->CreateShaderInstance(kPlaneGroup, nullptr, database);
        m_blurShader = shaders->CreateShaderInstance(kBlurGroup, nullptr, database);
    }
    // Carries the first failure through the setup below: each later step runs only while it is
    // still P_OK, and the final test of m_ready reads it once more.
    Zaviz::PResult result = Zaviz::P_OK;
    m_geometry = Zaviz::Extra::createFullscreenSegmentSet(database, 1.0f, 1.0f, &result, false);
    if (m_geometry && m_planeShader) {
        Zaviz::PUniqueObjectName name(database, Zaviz::PLiteralName{}, "fullScreenInstance");
        m_fullScreenInstance =
            Zaviz::createAndAddObject<Zaviz::PRenderStreamInstance>(database, name.getName(), &result);
    }
    if (m_fullScreenInstance) {
        result = m_fullScreenInstance->setSourceCount(1);
        if (result == Zaviz::P_OK)
            result = m_fullScreenInstance->setSource(0, m_geometry->getSegment(0), nullptr);
        // The one segment serves as both vertex source and index source of the instance.
        if (result == Zaviz::P_OK)
            result = m_fullScreenInstance->setIndices(m_geometry->getSegment(0), nullptr);
        if (result == Zaviz::P_OK)
            result = m_fullScreenInstance->setShaderInstance(m_planeShader, true);
    }
    m_camera = Zaviz::Extra::createSimpleFullScreenCamera(GetRootNode());
    // Only prepares the pass; BeginBlurCapture opens it.
    m_blurPass.init(m_renderInterface, Zaviz::PRenderPassScope::kCopyColourTargets, kBlurPassName,
                    m_depthTarget, m_halfTargets[0], nullptr, nullptr, nullptr);
    ReadFactors();
    // The render targets are left out of this test: without them DrawBack still works on the
    // current target, and BlurAndComposite checks the ones it needs itself.
    m_ready = m_renderInterface && m_planeShader && m_blurShader && m_fullScreenInstance && m_camera &&
              result == Zaviz::P_OK;
    if (!m_ready)
        KdLog::Printf("CIStageComponentBack::OnInit: no render interface, shader group \"%s\" or \"%s\", or "
                      "full-screen geometry (%d); the stage draws no background\n",
                      kPlaneGroup, kBlurGroup, int(result));
}

// The shader parameters are unlinked first, while the shader pointers are still held; after that
// the members are only forgotten, not deleted. Clearing m_ready turns later draw calls into
// no-ops.
void CIStageComponentBack::OnRelease()
{
    // The objects go with the database; the textures the shaders name are
    // the render engine's and the generator's.
    if (m_planeShader)
        m_planeShader->setTextureParameter("texBase", nullptr, 0, nullptr);
    if (m_blurShader)
        m_blurShader->setTextureParameter("BlurTexture", nullptr, 0, nullptr);
    m_blurPass.clear();
    m_ready = false;
    m_fullTarget = nullptr;
    m_backTexture = nullptr;
    m_depthTarget = nullptr;
    m_planeShader = nullptr;
    m_fullScreenInstance = nullptr;
    m_camera = nullptr;
    m_blurShader = nullptr;
    m_halfTargets[0] = nullptr;
    m_halfTargets[1] = nullptr;
    m_geometry = nullptr;
    m_renderInterface = nullptr;
}

// Frees only what the targets hold on the device. The texture pointers stay, since the render
// engine owns the textures.
void CIStageComponentBack::ReleaseRenderData()
{
    if (!m_renderInterface)
        return;
    for (Zaviz::PTexture* target : {m_halfTargets[0], m_halfTargets[1], m_fullTarget, m_depthTarget}) {
        if (target)
            target->releaseBoundData(m_renderInterface);
    }
}

Zaviz::PTexture* CIStageComponentBack::GetHalfTarget(int32_t index) const
{
    return index == 0 || index == 1 ? m_halfTargets[index] : nullptr;
}

// The shader passed in is used for this draw in place of the one set on the instance, which lets
// the blur share the plane's geometry. A failed draw is logged and the caller carries on.
void CIStageComponentBack::DrawFullScreen(Zaviz::PShaderInstance* shader)
{
    const Zaviz::PResult result =
        Zaviz::drawInstanceAllPasses(m_fullScreenInstance, m_renderInterface, m_camera, ~0u, shader);
    if (result != Zaviz::P_OK)
        KdLog::Printf("CIStageComponentBack: the full-screen draw failed (%d)\n", int(result));
}

// Sets no target of its own, so between BeginBlurCapture and BlurAndComposite the picture goes
// into half target 0, and otherwise to whatever target is bound.
void CIStageComponentBack::DrawBack()
{
    if (!m_ready)
        return;
    const float pre = s_preBlurFactor;
    m_planeShader->setVectorParameter("colEmissive", Vector4::constructXYZW(pre, pre, pre, 1.0f), 0);
    m_planeShader->setTextureParameter("texBase", m_backTexture, 0, nullptr);
    DrawFullScreen(m_planeShader);
    // Unlinks the picture so that the shader does not keep naming a texture that belongs to
    // someone else and may be replaced before the next draw.
    m_planeShader->setTextureParameter("texBase", nullptr, 0, nullptr);
}

void CIStageComponentBack::BeginBlurCapture()
{
    // A second call during an open capture does nothing; it would otherwise clear what has already
    // been drawn into it.
    if (!m_ready || m_blurPass.isOpen())
        return;
    m_blurPass.open();
    m_renderInterface->setDepthTarget(m_depthTarget, 0, 0, 0);
    m_renderInterface->setColorTarget(0, m_halfTargets[0], 0, 0, 0);
    m_renderInterface->clear(kClearColourAndDepth);
}

// The source must exist and have a non-zero size along the blur direction, because that size is
// the divisor below; BlurAndComposite checks this before calling. Source and target must be
// different textures, as one is read while the other is written.
void CIStageComponentBack::BlurPass(const char* name, Zaviz::PTexture* source, Zaviz::PTexture* target,
                                    bool alongX)
{
    Zaviz::PRenderPassScope pass(m_renderInterface, Zaviz::PRenderPassScope::kCopyColourTargets, name,
                                 nullptr, target, nullptr, nullptr, nullptr, true);
    m_renderInterface->setColorTarget(0, target, 0, 0, 0);
    m_blurShader->setTextureParameter("BlurTexture", source, 0, nullptr);
    // The step is one texel of the source, not of the target. A source 640 wide blurred along x
    // gives 1/640 = 0.0015625 and a TexelSize of (0.0015625, 0, 0, 0); along y the height is used
    // and the value moves to the second component.
    const float texel = alongX ? 1.0f / float(source->getWidth()) : 1.0f / float(source->getHeight());
    m_blurShader->setVectorParameter(
        "TexelSize", alongX ? Vector4::constructXYZW(texel, 0, 0, 0) : Vector4::constructXYZW(0, texel, 0, 0),
        0);
    DrawFullScreen(m_blurShader);
}

// Without an open capture nothing happens, not even the clear, so the screen keeps its content. An
// open capture also implies that OnInit succeeded, which is why m_ready is not tested again.
void CIStageComponentBack::BlurAndComposite()
{
    if (!m_blurPass.isOpen())
        return;
    // The capture has to end before the first blur pass reads half target 0 as a texture.
    m_blurPass.close();
    // A half target that is missing or empty has no texel size: the blur is
    // left out and the capture is composited as it stands.
    Zaviz::PTexture* half0 = m_halfTargets[0];
    Zaviz::PTexture* half1 = m_halfTargets[1];
    // Tests just the two sizes that BlurPass divides by: the width of half 0 for the x pass and
    // the height of half 1 for the y pass.
    const bool blurable = half0 && half1 && m_fullTarget && half0->getWidth() > 0 && half1->getHeight() > 0;
    if (blurable) {
        BlurPass("PostBlurX", half0, half1, true);
        BlurPass("PostBlurY", half1, m_fullTarget, false);
    } else {
        KdLog::Printf("CIStageComponentBack::BlurAndComposite: no half-size targets; the background is not "
                      "blurred\n");
    }
    // Leaves the off-screen targets before the clear, so that the clear and the composite reach
    // the screen and not the full target, which is about to be read.
    m_renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    m_renderInterface->setDepthTarget(nullptr, 0, 0, 0);
    m_renderInterface->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    m_renderInterface->clear(kClearColourAndDepth);
    const float post = s_postBlurFactor;
    // The fourth component is the opacity: at 0.8 over the black just cleared, the blurred picture
    // keeps four fifths of its brightness, on top of the post-blur factor.
    m_planeShader->setVectorParameter("colEmissive",
                                      Vector4::constructXYZW(post, post, post, kCompositeAlpha), 0);
    m_planeShader->setTextureParameter("texBase", blurable ? m_fullTarget : half0, 0, nullptr);
    DrawFullScreen(m_planeShader);
}

// Rebinds colour target 0 and leaves the plane shader's colour and texture as set here; DrawBack
// and BlurAndComposite set both again before they draw. The texture must not be the target itself.
void CIStageComponentBack::ApplyColorModulation(Zaviz::PTexture* texture, Zaviz::PTexture* target,
                                                const Vector4& colour)
{
    if (!m_ready)
        return;
    Zaviz::PRenderPassScope pass(m_renderInterface, Zaviz::PRenderPassScope::kCopyColourTargets,
                                 "ApplyColorModulation", nullptr, target, nullptr, nullptr, nullptr, true);
    m_renderInterface->setColorTarget(0, target, 0, 0, 0);
    m_planeShader->setVectorParameter("colEmissive", colour, 0);
    m_planeShader->setTextureParameter("texBase", texture, 0, nullptr);
    DrawFullScreen(m_planeShader);
}
