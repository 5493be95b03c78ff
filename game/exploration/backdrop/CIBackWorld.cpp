/*
 * Keeps one still picture of the world's scene and shares it among counted users. OnInit gathers
 * everything the drawing needs and sums it up in m_ready, without which neither Capture nor Render
 * does anything. The first AcquirePicture runs Capture, which passes the image from target to
 * target and ends in m_worldTarget, the only one Render reads. The last ReleasePicture drops the
 * picture, so the next first user makes a new one.
 */
#include "game/exploration/backdrop/CIBackWorld.h"

#include <cmath>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/render/CRenderEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/math/Vector4.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdShaderManager.h"
#include "framework/media/KdUIManager.h"
#include "game/scene/interaction/CSceneInteraction.h"
#include "game/scene/scene/CScene.h"

namespace {

constexpr uint32_t kClearColourAndDepth =
    Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth;

} // namespace

CIBackWorld::CIBackWorld(CSceneInteraction* world)
    : KdInternalUserInterface(kName, false, false, 0, 1280, 1280), m_world(world)
{
}

CIBackWorld::~CIBackWorld() = default;

void CIBackWorld::OnInit()
{
    m_ready = false;
    m_captured = false;
    KdLoader* loader = KdLoader::GetInstance();
    KdUIManager* ui = KdUIManager::GetInstance();
    // The loader's render interface is preferred; the UI manager's is only the fallback.
    m_renderInterface = loader ? loader->GetRenderInterface() : nullptr;
    if (!m_renderInterface && ui)
        m_renderInterface = ui->GetRenderInterface();
    if (const CRenderEngine* engine = CRenderEngine::GetInstance()) {
        m_worldTarget = engine->GetRenderTarget(CRenderEngine::kColorFull1);
        m_blurSource = engine->GetRenderTarget(CRenderEngine::kColorHalf0);
        m_blurTemp = engine->GetRenderTarget(CRenderEngine::kColorHalf1);
        m_depthTarget = engine->GetRenderTarget(CRenderEngine::kDepthFull0);
    }
    Zaviz::PDatabase* database = GetDatabase();
    if (KdShaderManager* shaders = KdShaderManager::GetInstance()) {
        m_prelit = shaders->CreateShaderInstance(kPrelitGroup, nullptr, database);
        m_blur = shaders->CreateShaderInstance(kBlurGroup, nullptr, database);
    }
    Zaviz::PResult result = Zaviz::P_OK;
    m_geometry = Zaviz::Extra::createFullscreenSegmentSet(database, 1.0f, 1.0f, &result, false);
    // The instance is made only when both the geometry and the shader exist, so the set-up below
    // can use them after testing the instance alone.
    if (m_geometry && m_prelit) {
        Zaviz::PUniqueObjectName name(database, Zaviz::PLiteralName{}, "fullScreenInstance");
        m_fullScreenInstance =
            Zaviz::createAndAddObject<Zaviz::PRenderStreamInstance>(database, name.getName(), &result);
    }
    if (m_fullScreenInstance) {
        result = m_fullScreenInstance->setSourceCount(1);
        // Each step runs only if the one before succeeded, so result keeps the first failure for
        // the readiness test and the log.
        if (result == Zaviz::P_OK)
            result = m_fullScreenInstance->setSource(0, m_geometry->getSegment(0), nullptr);
        if (result == Zaviz::P_OK)
            result = m_fullScreenInstance->setIndices(m_geometry->getSegment(0), nullptr);
        if (result == Zaviz::P_OK)
            result = m_fullScreenInstance->setShaderInstance(m_prelit, true);
    }
    m_camera = Zaviz::Extra::createSimpleFullScreenCamera(GetRootNode());
    float emissive = CConfigKeys::BackWorldEmissiveFactorDefault;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetFloat(CConfigKeys::BackWorldEmissiveFactor, emissive,
                         CConfigKeys::BackWorldEmissiveFactorDefault);
    // A configured value that is infinite or not a number gives way to the default, because the
    // factor goes straight into a shader parameter.
    m_emissive = std::isfinite(emissive) ? emissive : CConfigKeys::BackWorldEmissiveFactorDefault;
    // The width of m_blurSource and the height of m_blurTemp must be above zero because Capture
    // divides by exactly these two.
    m_ready = m_renderInterface && m_prelit && m_blur && m_fullScreenInstance && m_camera && m_worldTarget &&
              m_blurSource && m_blurTemp && m_blurSource->getWidth() > 0 && m_blurTemp->getHeight() > 0 &&
              result == Zaviz::P_OK;
    if (!m_ready)
        KdLog::Printf("CIBackWorld::OnInit: no render interface, render targets, shader group \"%s\" or "
                      "\"%s\", or full-screen geometry (%d); the world backdrop draws nothing\n",
                      kPrelitGroup, kBlurGroup, int(result));
}

void CIBackWorld::OnRelease()
{
    // The textures are the render engine's targets, not objects of this screen's database, so the
    // shaders let go of them before they disappear with it.
    if (m_prelit)
        m_prelit->setTextureParameter("texBase", nullptr, 0, nullptr);
    if (m_blur)
        m_blur->setTextureParameter("BlurTexture", nullptr, 0, nullptr);
    m_ready = false;
    m_captured = false;
    m_prelit = nullptr;
    m_blur = nullptr;
    m_geometry = nullptr;
    m_fullScreenInstance = nullptr;
    m_camera = nullptr;
    m_worldTarget = nullptr;
    m_blurSource = nullptr;
    m_blurTemp = nullptr;
    m_depthTarget = nullptr;
    // Only pointers are dropped here. m_refCount is kept, so users who still hold the picture can
    // release it later without upsetting the count.
    m_renderInterface = nullptr;
}

bool CIBackWorld::IsWorldOnStack() const
{
    return m_world && m_world->GetStackPosition() >= 0;
}

void CIBackWorld::AcquirePicture()
{
    ++m_refCount;
    // Only the step from 0 to 1 can make a picture. If the first user arrives while the world is
    // off the stack, a second one raises the count to 2 and makes none either; the count has to
    // fall to 0 first.
    if (m_refCount == 1 && IsWorldOnStack())
        Capture();
}

void CIBackWorld::ReleasePicture()
{
    // The count must not go below zero: from -1 the next AcquirePicture would reach 0 instead of 1
    // and make no picture.
    if (m_refCount <= 0) {
        KdLog::Printf("CIBackWorld::ReleasePicture: released more often than acquired; ignored\n");
        return;
    }
    --m_refCount;
    if (m_refCount > 0)
        return;
    // Cleared before the interface is tested, so the picture is also forgotten when OnRelease has
    // already dropped the interface.
    m_captured = false;
    if (!m_renderInterface)
        return;
    // After a completed Capture only m_worldTarget still holds the picture; the other three were
    // released there already.
    for (Zaviz::PTexture* target : {m_worldTarget, m_blurSource, m_blurTemp, m_depthTarget}) {
        if (target)
            target->releaseBoundData(m_renderInterface);
    }
}

void CIBackWorld::DrawFullScreen(Zaviz::PShaderInstance* shader)
{
    // The shader argument lets the tint and both blur passes share one instance, although that was
    // set up with m_prelit. A failed draw is logged and the caller carries on.
    const Zaviz::PResult result =
        Zaviz::drawInstanceAllPasses(m_fullScreenInstance, m_renderInterface, m_camera, ~0u, shader);
    if (result != Zaviz::P_OK)
        KdLog::Printf("CIBackWorld: the full-screen draw failed (%d)\n", int(result));
}

void CIBackWorld::RenderWorld()
{
    CScene* scene = m_world ? m_world->GetScene() : nullptr;
    Zaviz::PNode* root = scene ? Zaviz::getFirstSceneRoot(scene->GetDatabase()) : nullptr;
    // Without a scene nothing is drawn, but Capture goes on, so the picture is made from the black
    // it cleared the target to.
    if (!root)
        return;
    KdMultiAnimObject* animated = scene->GetAnimatedObject();
    Zaviz::PCameraNode* camera = animated ? animated->GetCamera() : nullptr;
    // No return may be added between the two visibility calls, or the characters would stay hidden
    // in the world itself.
    scene->SetCharactersVisible(false);
    Zaviz::renderSceneFromCamera(m_renderInterface, root, camera, 1, nullptr);
    scene->SetCharactersVisible(true);
}

void CIBackWorld::Capture()
{
    if (!m_ready)
        return;
    Zaviz::PRenderInterface* device = m_renderInterface;
    device->beginScene(0);
    {
        // Each pass has its own block, so that its scope ends before the next pass reads the
        // target it has just filled.
        Zaviz::PRenderPassScope pass(device, Zaviz::PRenderPassScope::kCopyColourTargets, "RenderWorld",
                                     m_depthTarget, m_worldTarget, nullptr, nullptr, nullptr, true);
        device->setDepthTarget(m_depthTarget, 0, 0, 0);
        device->setColorTarget(0, m_worldTarget, 0, 0, 0);
        device->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->setClearStencil(0);
        device->clear(kClearColourAndDepth);
        RenderWorld();
    }
    // The factor fills red, green and blue while alpha stays 1: 0.5 gives (0.5, 0.5, 0.5, 1).
    // Render sets the same factor again when it draws the finished picture.
    const Vector4 emissive = Vector4::constructXYZW(m_emissive, m_emissive, m_emissive, 1.0f);
    {
        Zaviz::PRenderPassScope pass(device, Zaviz::PRenderPassScope::kCopyColourTargets,
                                     "Create Blur Source", nullptr, m_blurSource, nullptr, nullptr, nullptr,
                                     true);
        device->setColorTarget(0, m_blurSource, 0, 0, 0);
        m_prelit->setVectorParameter("colEmissive", emissive, 0);
        m_prelit->setTextureParameter("texBase", m_worldTarget, 0, nullptr);
        device->clear(Zaviz::PRenderInterface::kClearColour);
        DrawFullScreen(m_prelit);
    }
    {
        Zaviz::PRenderPassScope pass(device, Zaviz::PRenderPassScope::kCopyColourTargets, "Render Blur X",
                                     nullptr, m_blurTemp, nullptr, nullptr, nullptr, true);
        device->setColorTarget(0, m_blurTemp, 0, 0, 0);
        m_blur->setTextureParameter("BlurTexture", m_blurSource, 0, nullptr);
        // One texel along x in texture coordinates: a source 640 wide gives 1 / 640 = 0.0015625,
        // and y stays 0 so that this pass blurs sideways only.
        m_blur->setVectorParameter(
            "TexelSize", Vector4::constructXYZW(1.0f / float(m_blurSource->getWidth()), 0.0f, 0.0f, 0.0f), 0);
        device->clear(Zaviz::PRenderInterface::kClearColour);
        DrawFullScreen(m_blur);
    }
    {
        Zaviz::PRenderPassScope pass(device, Zaviz::PRenderPassScope::kCopyColourTargets, "Render Blur Y",
                                     nullptr, m_worldTarget, nullptr, nullptr, nullptr, true);
        // The world image can be overwritten now: the tint pass has already read it, and this pass
        // samples only m_blurTemp.
        device->setColorTarget(0, m_worldTarget, 0, 0, 0);
        m_blur->setTextureParameter("BlurTexture", m_blurTemp, 0, nullptr);
        m_blur->setVectorParameter(
            "TexelSize", Vector4::constructXYZW(0.0f, 1.0f / float(m_blurTemp->getHeight()), 0.0f, 0.0f), 0);
        DrawFullScreen(m_blur);
    }
    device->endScene();
    // The targets are unbound before their device data is released below, so that none is freed
    // while still set on the device.
    device->setColorTarget(0, nullptr, 0, 0, 0);
    device->setDepthTarget(nullptr, 0, 0, 0);
    // Only the picture keeps memory while it is in use.
    for (Zaviz::PTexture* target : {m_blurSource, m_blurTemp, m_depthTarget}) {
        if (target)
            target->releaseBoundData(device);
    }
    // Set whatever the draws returned: a failed one is logged, but the picture still counts as
    // made.
    m_captured = true;
}

void CIBackWorld::Render()
{
    // While the world is off the stack the picture is merely not drawn. If the world comes back
    // before the last release, it shows again without a new capture.
    if (!m_ready || !m_captured || !IsWorldOnStack())
        return;
    m_renderInterface->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Depth is cleared along with colour, so what is drawn over the backdrop is not tested against
    // depth left from before.
    m_renderInterface->clear(kClearColourAndDepth);
    m_prelit->setVectorParameter("colEmissive",
                                 Vector4::constructXYZW(m_emissive, m_emissive, m_emissive, 1.0f), 0);
    m_prelit->setTextureParameter("texBase", m_worldTarget, 0, nullptr);
    DrawFullScreen(m_prelit);
}
