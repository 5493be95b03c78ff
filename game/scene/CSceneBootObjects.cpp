#include "game/scene/CSceneBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "framework/core/KdLog.h"
#include "game/scene/characters/CCharacterEpisodeServices.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CCharacterManagerNatives.h"
#include "game/scene/characters/CSceneCharacter.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/cutscene/CQORVCutscenePlayerNatives.h"
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CItemManagerNatives.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/natives/CSceneNatives.h"
#include "game/scene/postrender/IPostRender.h"
#include "game/scene/scene/CSceneMenu.h"

namespace CSceneBootObjects {
namespace {

constexpr const char* kMenuItemGroup = "ItemMenu";

CCharacterEpisodeServices g_episodeServices;

// The item manager with the entity pools, and the menus' items, which stay
// loaded until shutdown.
void CreateItemManager()
{
    CreateSceneItemPools();
    CreateActorPool();
    if (CItemManager::GetInstance())
        return;
    CItemManager* items = new CItemManager();
    if (items->LoadGroup(kMenuItemGroup))
        items->ResetGroupState(items->FindGroup(kMenuItemGroup));
}

void DestroyItemManager()
{
    if (CItemManager* items = CItemManager::GetInstance()) {
        if (items->FindGroup(kMenuItemGroup) >= 0)
            items->UnloadGroup(kMenuItemGroup);
        delete items;
    }
    DestroyActorPool();
    DestroySceneItemPools();
}

// The cutscene player with its phase players, event callbacks and actor pools.
void CreateCutscenePlayer()
{
    CQORVCutscenePlayer::CreateAll();
}

void DestroyCutscenePlayer()
{
    CQORVCutscenePlayer::DestroyAll();
}

// The character manager with the pool of 16 characters.
void CreateCharacterManager()
{
    CreateCharacterPool();
    if (!CCharacterManager::GetInstance())
        new CCharacterManager();
}

void DestroyCharacterManager()
{
    // The manager gives its characters back to the pool first.
    delete CCharacterManager::GetInstance();
    DestroyCharacterPool();
}

// The post-render with its screen: its database, targets and camera are
// made as it is created, and given back before it is deleted.
void CreatePostRender()
{
    if (IPostRender::GetInstance())
        return;
    IPostRender* postRender = new IPostRender();
    if (!postRender->Init())
        KdLog::Printf("CSceneBootObjects: the post-render screen cannot be set up; no scene glows\n");
}

void DestroyPostRender()
{
    IPostRender* postRender = IPostRender::GetInstance();
    if (!postRender)
        return;
    postRender->Release();
    delete postRender;
}

} // namespace

void Install()
{
    CQORVBootObjects::Set("CCharacterManager", &CreateCharacterManager, &DestroyCharacterManager);
    CQORVBootObjects::Set("CItemManager", &CreateItemManager, &DestroyItemManager);
    CQORVBootObjects::Set("CQORVCutscenePlayer", &CreateCutscenePlayer, &DestroyCutscenePlayer);
    CQORVBootObjects::Set("IPostRender", &CreatePostRender, &DestroyPostRender);
    CItemManagerNatives::InstallRegistrar();
    CCharacterManagerNatives::InstallRegistrar();
    CSceneNatives::InstallRegistrar();
    CQORVCutscenePlayerNatives::InstallRegistrar();
    CEpisodeServices::Install(&g_episodeServices);
    CSceneMenu::InstallMaker();
}

} // namespace CSceneBootObjects
