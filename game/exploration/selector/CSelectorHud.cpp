/*
 * Builds, wires up and tears down the heads-up display that the selector cursor draws with. Create
 * loads two screens, hands their databases and two engine render targets to Bind, and publishes
 * the result as the shared current instance. Bind looks up nodes, shaders and textures by name and
 * makes a camera and a blank mask of its own. Unbind undoes Bind and has to run while the screens'
 * databases are still loaded, which is why Destroy calls it before releasing them.
 */
#include "game/exploration/selector/CSelectorHud.h"

#include <cstdio>

#include "app/render/CRenderEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/extras/PProceduralTextures.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"

namespace {

constexpr char kMaskDatabase[] = "UVLampMask.ZAVZ";
constexpr char kMaskTexture[] = "UVLampMask.dds";
constexpr char kCameraName[] = "reflectionCamera";
constexpr uint32_t kCameraNameSize = 64;

// Only the node's first render instance is considered; a null node or one without instances gives
// null, which SetFloat accepts.
Zaviz::PShaderInstance* FirstShader(Zaviz::PRenderNode* node)
{
    Zaviz::PRenderInstance* instance = node ? node->getFirstRenderInstance() : nullptr;
    return instance ? instance->getShaderInstance() : nullptr;
}

// A null shader or an unknown parameter gives a negative index, and the write is skipped.
void SetFloat(Zaviz::PShaderInstance* shader, const char* name, float value)
{
    const int32_t index = shader ? shader->findParameter(name, 0) : -1;
    if (index >= 0)
        shader->setFloatParameterAt(uint32_t(index), value);
}

void SetSubtree(Zaviz::PNode* node, bool enabled)
{
    if (node)
        SetNodeEnabledRecursive(node, enabled);
}

Zaviz::PTexture* FindTexture(Zaviz::PDatabase* database, const char* name)
{
    // The lookup goes by name alone, so the type is checked before the cast.
    Zaviz::PObject* object = database ? database->findObject(name) : nullptr;
    return object && object->isA(Zaviz::PTexture::classDescriptor()) ? static_cast<Zaviz::PTexture*>(object)
                                                                     : nullptr;
}

Zaviz::PDatabase* FindDatabase(const char* name)
{
    uint32_t id = 0;
    if (Zaviz::PDatabase::findDatabase(&id, name, nullptr, false) != Zaviz::P_OK)
        return nullptr;
    return Zaviz::PDatabase::lookupDatabase(id);
}

} // namespace

// Draws nothing while hidden, without a UI manager or render interface, or when the screen has no
// database.
void CHSelectorUV::Render()
{
    if (!IsVisible())
        return;
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    if (!renderInterface || !GetDatabase())
        return;
    Zaviz::renderDatabase(GetDatabaseId(), renderInterface, uint32_t(kWidth), uint32_t(kHeight), 1,
                          GetCamera(), nullptr);
}

CSelectorHud::~CSelectorHud()
{
    Unbind();
    // Covers an instance deleted directly; Destroy has already cleared the pointer by then.
    if (s_current == this)
        s_current = nullptr;
}

void CSelectorHud::Create()
{
    // A second Create therefore replaces the earlier HUD instead of leaking it.
    Destroy();
    auto* hud = new CSelectorHud;
    hud->selectorScreen = new CHSelector;
    hud->uvScreen = new CHSelectorUV;
    // A failed load is only logged: the HUD is still bound and published.
    if (!hud->selectorScreen->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CSelector: the screen \"HSelector\" is not loaded; the selector shows no cursor");
    if (!hud->uvScreen->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CSelector: the screen \"HSelectorUV\" is not loaded; the lamp shows no handle");
    CRenderEngine* engine = CRenderEngine::GetInstance();
    hud->Bind(hud->selectorScreen->GetDatabase(), hud->uvScreen->GetDatabase(),
              engine ? engine->GetRenderTarget(kColourTarget) : nullptr,
              engine ? engine->GetRenderTarget(kDepthTarget) : nullptr);
    s_current = hud;
    KdLog::Info("CSelector", "the selector HUD is loaded");
}

void CSelectorHud::Destroy()
{
    CSelectorHud* hud = s_current;
    if (!hud)
        return;
    s_current = nullptr;
    // The camera hangs in the selector screen's scene and the blank mask was created from its
    // database, so both go before the screens.
    hud->Unbind();
    for (KdResourceUserInterface* screen : {static_cast<KdResourceUserInterface*>(hud->uvScreen),
                                            static_cast<KdResourceUserInterface*>(hud->selectorScreen)}) {
        if (screen) {
            screen->Release();
            delete screen;
        }
    }
    hud->uvScreen = nullptr;
    hud->selectorScreen = nullptr;
    delete hud;
    KdLog::Info("CSelector", "the selector HUD is released");
}

void CSelectorHud::Bind(Zaviz::PDatabase* selector, Zaviz::PDatabase* uv, Zaviz::PTexture* colour,
                        Zaviz::PTexture* depth)
{
    // Makes rebinding possible without losing the camera and mask of the previous Bind.
    Unbind();
    normalNode = FindRenderNodeByColladaName(selector, "NormalNode");
    magnifyZone = FindRenderNodeByColladaName(selector, "MagnifyZone");
    magnifyNode = FindRenderNodeByColladaName(selector, "MagnifyNode");
    uvLampNode = FindRenderNodeByColladaName(selector, "UVLampNode");
    normalShader = FirstShader(normalNode);
    magnifyZoneShader = FirstShader(magnifyZone);
    magnifyNodeShader = FirstShader(magnifyNode);
    uvLampHandle = FindNodeByColladaName(uv, "UVLampHandle");
    iconRoot = FindNodeByColladaName(selector, "IconRoot");

    // Only the normal cursor starts enabled, in line with the selector's initial tool, kToolNone.
    SetSubtree(normalNode, true);
    SetSubtree(magnifyZone, false);
    SetSubtree(magnifyNode, false);
    SetSubtree(iconRoot, false);
    SetSubtree(uvLampNode, false);

    // The separate mask database is preferred; the selector's own database is the fallback, and
    // the mask stays null if neither has the texture.
    uvLampMask = FindTexture(FindDatabase(kMaskDatabase), kMaskTexture);
    if (!uvLampMask)
        uvLampMask = FindTexture(selector, kMaskTexture);

    SetFloat(magnifyZoneShader, "fScaleU", 1.0f);
    SetFloat(magnifyZoneShader, "fScaleV", 1.0f);
    SetFloat(magnifyZoneShader, "fOffsetU", 0.0f);
    SetFloat(magnifyZoneShader, "fOffsetV", 0.0f);

    if (Zaviz::PNode* root = selector ? Zaviz::getFirstSceneRoot(selector) : nullptr) {
        char name[kCameraNameSize];
        // The database may already hold an object called reflectionCamera, so a free name is
        // derived first.
        if (selector->makeUniqueName(name, kCameraName, kCameraNameSize, -1) == Zaviz::P_OK) {
            auto* camera = static_cast<Zaviz::PCameraNode*>(
                selector->createObject(Zaviz::PCameraNode::classDescriptor(), name, nullptr));
            // The camera is kept only once the database has accepted it; otherwise it is deleted
            // and magnifyCamera stays null.
            if (camera && selector->addObject(camera) == Zaviz::P_OK) {
                root->addChild(camera);
                magnifyCamera = camera;
            } else {
                delete camera;
            }
        }
    }
    // Both targets are borrowed, so Unbind merely forgets them.
    colourTarget = colour;
    depthTarget = depth;
    if (selector)
        blankMask = Zaviz::Extra::createCheckerTexture(selector, 1, 1, 0);
}

// Deletes only the blank mask and the camera, which Bind created; everything else is just dropped.
// Repeated calls are harmless because each pointer is nulled, and Destroy relies on this when the
// destructor calls it again.
void CSelectorHud::Unbind()
{
    delete blankMask;
    blankMask = nullptr;
    if (magnifyCamera) {
        // Detached first so that the scene root keeps no pointer to a deleted child.
        if (Zaviz::PNode* parent = magnifyCamera->getParent())
            parent->detachChild(magnifyCamera);
        delete magnifyCamera;
        magnifyCamera = nullptr;
    }
    colourTarget = nullptr;
    depthTarget = nullptr;
    normalNode = magnifyZone = magnifyNode = uvLampNode = nullptr;
    normalShader = magnifyZoneShader = magnifyNodeShader = nullptr;
    iconRoot = uvLampHandle = nullptr;
    uvLampMask = nullptr;
}
