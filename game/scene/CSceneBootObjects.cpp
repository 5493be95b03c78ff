#include "game/scene/CSceneBootObjects.h"

#include "app/application/CQORVApplication.h"
#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "framework/core/KdLog.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CCharacterManagerNatives.h"
#include "game/scene/characters/CSceneCharacter.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/cutscene/CQORVCutscenePlayerNatives.h"
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "game/scene/items/CItemEpisodeServices.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CItemManagerNatives.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/natives/CSceneNatives.h"
#include "game/scene/postrender/IPostRender.h"
#include "game/scene/scene/CSceneMenu.h"

namespace CSceneBootObjects {
namespace {

constexpr const char* kMenuItemGroup = "ItemMenu";

CItemEpisodeServices g_episodeServices;

// The boot makes the entity pools before any manager and frees them after
// every manager has gone; a manager made without them (a tool, a test) makes
// the pools it needs and frees only those.
bool g_itemManagerOwnsPools = false;
bool g_characterManagerOwnsPool = false;

// The item manager and the menus' items, which stay loaded until shutdown.
void CreateItemManager()
{
    if (CItemManager::GetInstance())
        return;
    g_itemManagerOwnsPools = !AreSceneItemPoolsCreated() && !IsActorPoolCreated();
    if (g_itemManagerOwnsPools) {
        CreateSceneItemPools();
        CreateActorPool();
    }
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
    if (g_itemManagerOwnsPools) {
        DestroyActorPool();
        DestroySceneItemPools();
        g_itemManagerOwnsPools = false;
    }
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

// The character manager; its characters come from the pool of 16.
void CreateCharacterManager()
{
    if (CCharacterManager::GetInstance())
        return;
    g_characterManagerOwnsPool = !IsCharacterPoolCreated();
    if (g_characterManagerOwnsPool)
        CreateCharacterPool();
    new CCharacterManager();
}

void DestroyCharacterManager()
{
    // The manager gives its characters back to the pool first.
    delete CCharacterManager::GetInstance();
    if (g_characterManagerOwnsPool) {
        DestroyCharacterPool();
        g_characterManagerOwnsPool = false;
    }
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

// The character table "Feature/Character" lives with the game area, after
// the dialogue tables whose facial lines it reads; unloading it unloads
// every character still loaded.
void LoadCharacterTable()
{
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->LoadTable();
}

void UnloadCharacterTable()
{
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        characters->UnloadTable();
}

// The post-render's table lives with the game area, so that the menus'
// scenes never glow.
void LoadPostRenderTable()
{
    if (IPostRender* postRender = IPostRender::GetInstance())
        postRender->LoadTable();
}

void UnloadPostRenderTable()
{
    if (IPostRender* postRender = IPostRender::GetInstance())
        postRender->UnloadTable();
}

} // namespace

void Install()
{
    CQORVBootObjects::Set(CQORVBootObjects::kSceneItemPools, &CreateSceneItemPools, &DestroySceneItemPools);
    CQORVBootObjects::Set(CQORVBootObjects::kCharacterPool, &CreateCharacterPool, &DestroyCharacterPool);
    CQORVBootObjects::Set(CQORVBootObjects::kActorPool, &CreateActorPool, &DestroyActorPool);
    CQORVBootObjects::Set("CCharacterManager", &CreateCharacterManager, &DestroyCharacterManager);
    CQORVBootObjects::Set("CItemManager", &CreateItemManager, &DestroyItemManager);
    CQORVBootObjects::Set("CQORVCutscenePlayer", &CreateCutscenePlayer, &DestroyCutscenePlayer);
    CQORVBootObjects::Set("IPostRender", &CreatePostRender, &DestroyPostRender);
    CQORVBootObjects::Set(CAreaGame::kCharactersEntry, &LoadCharacterTable, &UnloadCharacterTable);
    CQORVBootObjects::Set(CAreaGame::kPostRenderEntry, &LoadPostRenderTable, &UnloadPostRenderTable);
    CQORVApplication::SetPostRenderToggle(&IPostRender::ToggleEffectOfInstance);
    CItemManagerNatives::InstallRegistrar();
    CCharacterManagerNatives::InstallRegistrar();
    CSceneNatives::InstallRegistrar();
    CQORVCutscenePlayerNatives::InstallRegistrar();
    CEpisodeServices::Install(&g_episodeServices);
    CSceneMenu::InstallMaker();
}

} // namespace CSceneBootObjects
