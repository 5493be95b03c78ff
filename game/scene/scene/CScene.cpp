#include "game/scene/scene/CScene.h"

#include <cstdio>

#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PTraversalTransform.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdUIManager.h"

namespace {

// A resource screen's virtual screen: 1280 wide, rendered square as every
// screen of the game is.
constexpr int32_t kScreenSize = 1280;

} // namespace

CScene::CScene() = default;

CScene::~CScene()
{
    Unload();
}

const char* CScene::GetFolderFormat(int32_t kind)
{
    switch (kind) {
    case kKindMiniGame:
        return "MiniGame/%s";
    case kKindWorld:
        return "World/%s";
    case kKindUserInterface:
        return "UI/%s";
    default:
        return nullptr;
    }
}

bool CScene::Load(int32_t kind, const char* name, CContext* context, KdLSVirtualMachineQORV* machine)
{
    Unload();
    m_context = context;
    m_machine = machine;
    m_kind = kind;
    SetName(name);
    if (kind != kKindUserInterface) {
        KdLog::Printf("CScene::Load: \"%s\": scenes of kind %d cannot be loaded yet", GetName(), int(kind));
        return false;
    }
    if (!name || !IsPathComponent(name)) {
        KdLog::Printf("CScene::Load: refused: a scene name that is no path component");
        return false;
    }
    char folder[kNameSize + 16];
    char file[kNameSize + 16];
    std::snprintf(folder, sizeof folder, GetFolderFormat(kind), GetName());
    std::snprintf(file, sizeof file, "%s.ZAVZ", GetName());

    auto* screen = new KdResourceUserInterface(GetName(), 0, kScreenSize, kScreenSize);
    if (!screen->LoadFromFolder(folder, file, KdLoader::DefaultLoadOptions)) {
        KdLog::Printf("CScene::Load: \"%s/%s\" did not load", folder, file);
        delete screen;
        return false;
    }
    m_userInterface = screen;
    m_animatedObject = screen;
    // World matrices only: user-interface scenes carry no picking data.
    if (Zaviz::PNode* root = Zaviz::getFirstSceneRoot(screen->GetDatabase())) {
        Zaviz::PTraversalTransform transform;
        transform.traverse(root);
    }
    return true;
}

void CScene::Unload()
{
    StopEntities();
    m_animatedCount = 0;
    if (m_animatedObject) {
        m_animatedObject->Unload();
        delete m_userInterface;
    }
    m_animatedObject = nullptr;
    m_userInterface = nullptr;
    m_context = nullptr;
    m_machine = nullptr;
    SetName(nullptr);
}

void CScene::StartEntities()
{
    // Every animated object of the scene, without an entity: the scene's
    // entities come with the item and character scenes.
    m_animatedCount = 0;
    if (!m_animatedObject)
        return;
    for (uint32_t i = 0;
         i < m_animatedObject->GetAnimatedObjectCount() && m_animatedCount < kMaxAnimatedObjects; ++i)
        m_animated[m_animatedCount++] = m_animatedObject->GetAnimatedObject(i);
}

void CScene::StopEntities()
{
}

void CScene::Update()
{
    if (!m_animatedObject)
        return;
    // The screen's own update (its Appear, Idle and Disappear) comes with
    // the animation update of its embedded object.
    m_animatedObject->UpdateAnimations(false);
    UpdateAnimations();
}

void CScene::UpdateAnimations()
{
    Zaviz::PAnimationNetworkInstance* batch[kBatchSize];
    uint32_t i = 0;
    while (i < m_animatedCount) {
        Zaviz::resetAnimationNetworkScratch();
        uint32_t queued = 0;
        while (i < m_animatedCount && queued < kBatchSize) {
            KdAnimatedObject* object = m_animated[i];
            if (!object->NeedsUpdate()) {
                ++i;
                continue;
            }
            Zaviz::PAnimationNetworkInstance* network = object->GetCurrentNetwork();
            const Zaviz::PResult begun = network->beginUpdate();
            if (begun == Zaviz::P_OK) {
                batch[queued++] = network;
                ++i;
            } else if (begun == Zaviz::P_OUT_OF_MEMORY && queued > 0) {
                // The batch is full for the pool: this object opens the next.
                break;
            } else {
                // Refused on its own: passed over this frame.
                ++i;
            }
        }
        if (queued == 0)
            continue;
        Zaviz::kickAnimationNetworkJobs();
        for (uint32_t k = 0; k < queued; ++k)
            batch[k]->endUpdate();
    }
    Zaviz::resetAnimationNetworkScratch();
}

void CScene::SetPaused(bool paused)
{
    if (m_userInterface)
        m_userInterface->SetRootPaused(paused);
}

bool CScene::RenderScene(bool)
{
    if (!m_userInterface)
        return false;
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    KdEmbedAnimObject* animated = m_userInterface;
    animated->BeginRender(renderInterface);
    // No owning context draws a user-interface scene of its own: the
    // screen renders through its camera.
    animated->Render(renderInterface);
    animated->EndRender(renderInterface);
    return true;
}
