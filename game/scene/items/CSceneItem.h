// The scene entities of items: a plain item (a node and its row of an item
// table) and an animated item, whose state machine follows the row's wanted
// animation state. Both show or hide their nodes as the row's Visible says.
// They come from two pools of 512, made at boot.
#pragma once

#include <cstdint>

#include "game/scene/entities/CEntityAnimState.h"
#include "game/scene/entities/CSceneEntity.h"
#include "game/scene/items/CItemManager.h"

class CSceneItem : public CSceneEntity {
public:
    CSceneItem() { m_kind = kKindItem; }
    ~CSceneItem() override = default;

    // Stores the row and the node, runs Init, finds the interactive node and
    // refreshes the visibility.
    void Setup(const ItemReference& item, Zaviz::PNode* node, CContext* context,
               KdLSVirtualMachineQORV* machine);
    // Shows or hides the node's subtree (its parent's for a "_PIVOT" node)
    // when its enabled flag differs from the row's Visible.
    void RefreshVisibility();
    const ItemReference& GetItemReference() const { return m_item; }

    void Update() override { RefreshVisibility(); }
    void RenderWithCamera(Zaviz::PNode*) override {}
    void Start() override {}
    void Stop() override {}
    void SetPaused(bool) override {}
    Zaviz::PNode* GetNode() override { return m_node; }
    bool IsVisible() override;
    void SetVisible(bool visible) override;
    bool IsInteractive() override;
    void SetInteractive(bool interactive) override;
    const char* GetInteractionTypeName() override;
    bool IsInteractiveLock() override;
    void SetInteractiveLock(bool locked) override;
    bool IsAlwaysAnimated() override;
    bool IsIdle() override { return true; }

protected:
    ItemReference m_item;
    Zaviz::PNode* m_node = nullptr;
};

class CSceneItemListElement : public CSceneItem {
public:
    // The pool's link.
    CSceneItemListElement* m_poolNext = nullptr;
};

class CSceneItemAnimState : public CEntityAnimState, public CSceneItem {
public:
    CSceneItemAnimState();
    ~CSceneItemAnimState() override = default;

    void Setup(const ItemReference& item, Zaviz::PNode* node, KdAnimatedObject* object, CContext* context,
               KdLSVirtualMachineQORV* machine);

    // The machine's answers, from the row.
    KdAnimatedObject* GetAnimatedObject() override { return m_object; }
    const char* GetEntityName() override;
    const char* GetInitialState() override;
    const char* GetWantedState() override;
    bool IsStableState(const char* name) override;
    int32_t GetVariantCount(const char* name) override;
    bool IsLoopingState(const char* name) override;
    KdLSVirtualMachineQORV* GetScriptMachine() override { return GetMachine(); }
    // The row's wanted state becomes empty.
    void OnOneShotFinished() override;

    // The entity's operations (Start, Stop and Update serve the machine too).
    // The visibility, then the machine, unless the item's context is
    // covered and the item is not always animated.
    void Update() override;
    // Posed for the wanted state, then started.
    void Start() override;
    void Stop() override { CEntityAnimState::Stop(); }
    void SetPaused(bool paused) override;
    // Always stable, or resting in a stable state that is the wanted one.
    bool IsIdle() override;
    void GetAnimatedObjects(KdAnimatedObject** out, int32_t& count, int32_t capacity) override;

    // The pool's link.
    CSceneItemAnimState* m_poolNext = nullptr;

private:
    KdAnimatedObject* m_object = nullptr;
};

// The two item pools, made at boot and destroyed at shutdown. Take answers
// null (logged) when the pool is used up or was not made.
void CreateSceneItemPools();
void DestroySceneItemPools();
bool AreSceneItemPoolsCreated();
CSceneItemListElement* TakeSceneItem();
void GiveSceneItem(CSceneItemListElement* item);
CSceneItemAnimState* TakeSceneItemAnimState();
void GiveSceneItemAnimState(CSceneItemAnimState* item);
// The entities in use, most recently taken first (null at the end).
CSceneItemListElement* GetFirstSceneItem();
CSceneItemListElement* GetNextSceneItem(const CSceneItemListElement* item);
CSceneItemAnimState* GetFirstSceneItemAnimState();
CSceneItemAnimState* GetNextSceneItemAnimState(const CSceneItemAnimState* item);
