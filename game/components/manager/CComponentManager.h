// The component manager: the singleton that owns the 21 components (one of
// each kind, indexed by kind), the thirteen pools that steps, step groups and
// their parameters come from, the HUD elements that several components share
// (the timer, question, multiple-choice, carousel and photo-detail groups,
// the normal dialogue HUD and the two books) and the texture loader of the
// steps' pictures. The boot creates it with the game's managers; its HUD part
// lives from the application's load to its unload.
//
// The kinds come from a table that each library fills at start-up
// (SetKindFactory); a kind nobody has filled is a placeholder that shows
// nothing, is ready as soon as it starts and finishes when advanced.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/components/core/CComponentPools.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"

class CComponent;
class CHBook;
class CHCarousel;
class CHDialogNormal;
class CHMultipleChoice;
class CHPhotoDetail;
class CHQuestion;
class CHTimer;
class CStepComponent;
class KdDatabaseLoaderTexture;

namespace Zaviz {
class PTexture;
}

class CComponentManager : public KdSingleton<CComponentManager> {
public:
    static constexpr int32_t kComponentCount = 21;
    static constexpr uint32_t kTexturePoolSize = 100;
    // The books GetBook answers.
    static constexpr int32_t kBookNotepad = 0;
    static constexpr int32_t kBookHQ = 1;

    using KindFactory = CComponent* (*)();

    // The components in the order 0, 2, 1, 3 ... 20, each from its kind's
    // factory, then the pools, then the texture loader.
    CComponentManager();
    // The pools' elements left in use, the HUD part, the components in index
    // order, then the texture loader.
    ~CComponentManager() override;

    // The factory of the kind at the index for every manager made after the
    // call; null puts the placeholder back. An index outside 0..20 is
    // refused with a log line.
    static void SetKindFactory(int32_t index, KindFactory factory);
    static KindFactory GetKindFactory(int32_t index);
    // The table's name of the kind, "" outside 0..20.
    static const char* GetKindName(int32_t index);
    // Whether the component is a placeholder kind.
    static bool IsPlaceholder(const CComponent* component);

    // The component of the index 0..20; null outside.
    CComponent* GetComponent(int32_t index) const;
    // The first component, in index order, whose name equals the text; null when none.
    CComponent* FindComponent(const char* name) const;
    // Replaces the component at the index with one the manager then owns;
    // an index outside 0..20 is refused and the component deleted.
    void SetComponent(int32_t index, CComponent* component);
    // A step of the named component; null (logged) for a name of no
    // component or when a pool is out.
    CStepComponent* MakeStep(const char* name);
    // Gives the step back through its component.
    void DestroyStep(CStepComponent* step);

    // The shared HUD groups, the dialogue HUD and the books, then every
    // component's Load, then the carousel's empty picture. Run from the
    // application's load; a second call unloads first.
    void LoadInterfaces();
    // The reverse; every HUD pointer is null afterwards.
    void UnloadInterfaces();
    bool AreInterfacesLoaded() const { return m_timer != nullptr; }
    // The game area's load and unload, handed to the 21 components in index order.
    void OnAreaLoad();
    void OnAreaUnload();

    KdResourceGroupUserInterface<CHTimer>* GetTimerGroup() const { return m_timer; }
    KdResourceGroupUserInterface<CHQuestion>* GetQuestionGroup() const { return m_question; }
    KdResourceGroupUserInterface<CHMultipleChoice>* GetMultipleChoiceGroup() const
    {
        return m_multipleChoice;
    }
    KdResourceGroupUserInterface<CHCarousel>* GetCarouselGroup() const { return m_carousel; }
    KdResourceGroupUserInterface<CHPhotoDetail>* GetPhotoDetailGroup() const { return m_photoDetail; }
    CHDialogNormal* GetDialogNormal() const { return m_dialogNormal; }
    // 0 the notepad book, 1 the headquarters book, null for anything else.
    CHBook* GetBook(int32_t index) const;
    // The carousel's "HCarousel_Empty" picture while the interfaces are loaded.
    Zaviz::PTexture* GetEmptyCarouselPicture() const { return m_emptyCarousel; }

    CComponentPools& GetPools() { return m_pools; }
    KdDatabaseLoaderTexture* GetTextureLoader() const { return m_textureLoader; }

private:
    CComponent* m_components[kComponentCount] = {};
    KdResourceGroupUserInterface<CHTimer>* m_timer = nullptr;
    KdResourceGroupUserInterface<CHQuestion>* m_question = nullptr;
    KdResourceGroupUserInterface<CHMultipleChoice>* m_multipleChoice = nullptr;
    KdResourceGroupUserInterface<CHCarousel>* m_carousel = nullptr;
    CHDialogNormal* m_dialogNormal = nullptr;
    CHBook* m_notepad = nullptr;
    CHBook* m_hq = nullptr;
    KdResourceGroupUserInterface<CHPhotoDetail>* m_photoDetail = nullptr;
    CComponentPools m_pools;
    KdDatabaseLoaderTexture* m_textureLoader = nullptr;
    Zaviz::PTexture* m_emptyCarousel = nullptr;
};
