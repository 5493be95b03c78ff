// The screen the button guide draws on ("UI/HGuide/HGuide.ZAVZ"): one hint
// template per slot layout (GuideSlotTemplateNames; children "Icon",
// "Gesture", "Selection", "Text" and "BottomRight"), one node per anchor
// ("Group_BottomRight" ...). At load it measures the templates, makes six
// copies of each and sixteen anchor nodes, and acquires the gesture
// pictures; the on-screen hints borrow and give back copies and nodes.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdResourceUserInterface.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/guide/CGuideSlotUIInst.h"
#include "game/menus/guide/IGuideHud.h"

// An anchor template: the node a group of that anchor hangs where.
struct GuideAnchorTemplate {
    Zaviz::PNode* node = nullptr;
    int32_t anchor = -1;
};

// A node of the screen's root that one group hangs from, placed as the
// anchor template it copies.
struct GuideAnchorInstance : IGuideHudAnchor, KdAllocationPoolElement<GuideAnchorInstance> {
    Zaviz::PNode* GetNode() override { return node; }

    Zaviz::PNode* node = nullptr;
    const GuideAnchorTemplate* anchorTemplate = nullptr;
};

class CHGuide : public KdResourceUserInterface, public IGuideHud {
public:
    static constexpr int32_t kSlotInstanceCount = 6;
    static constexpr int32_t kAnchorInstanceCount = 16;
    static constexpr uint32_t kTextureLoaderEntries = 64;
    static constexpr const char* kFolder = "UI/HGuide";
    static constexpr const char* kSceneFile = "HGuide.ZAVZ";
    static constexpr const char* kTexturePack = "GuideTexturePack.ZAVZ";

    CHGuide();
    ~CHGuide() override;

    // The scene, the templates, the textures, six copies per slot layout and
    // the anchor nodes. False when the scene cannot be loaded: the guide
    // then draws nothing; a missing template or anchor only leaves its
    // hints or groups off the screen.
    bool LoadHud() override;
    void UnloadHud() override;
    void UpdateHud() override { UpdateAnimations(true); }
    void RenderHud() override { KdResourceUserInterface::Render(); }
    void SetHudVisible(bool visible) override { SetVisible(visible); }

    IGuideHudSlot* TakeSlotInstance(int32_t slotLayout) override;
    void ReleaseSlotInstance(IGuideHudSlot* slot) override;
    IGuideHudAnchor* TakeAnchorInstance(int32_t anchor) override;
    void ReleaseAnchorInstance(IGuideHudAnchor* anchor) override;
    void SetAnchorPosition(IGuideHudAnchor* anchor, const Vector3& position) override;
    Vector3 GetAnchorTemplatePosition(IGuideHudAnchor* anchor) override;
    // "AdditionalGesture_<input><gesture>" when there is one (it shows the
    // input too), else "HGuide_<gesture>".
    Zaviz::PTexture* GetGestureTexture(int32_t gesture, int32_t command, bool& iconReplaced) override;
    // The UI manager's "Medium" icon of the command's input.
    Zaviz::PTexture* GetCommandIconTexture(int32_t command) override;

    const GuideSlotTemplate& GetSlotTemplate(int32_t slotLayout) const { return m_slotTemplates[slotLayout]; }
    const GuideAnchorTemplate& GetAnchorTemplate(int32_t anchor) const { return m_anchorTemplates[anchor]; }
    KdDatabaseLoaderTexture& GetTextureLoader() { return m_textureLoader; }
    bool IsLoaded() const { return m_loaded; }

private:
    // The template's node, text control and size; false without the node.
    bool InitSlotTemplate(int32_t slotLayout);
    void LoadTextures();
    void ReleaseTextures();
    // The input's display name of the guide command; "" when none.
    static const char* GetInputName(int32_t command);

    GuideSlotTemplate m_slotTemplates[kGuideSlotLayoutCount];
    GuideAnchorTemplate m_anchorTemplates[kGuideAnchorCount];
    KdDatabaseLoaderTexture m_textureLoader{kTextureLoaderEntries};
    KdAllocationPool<CGuideSlotUIInst>* m_slotPools[kGuideSlotLayoutCount] = {};
    KdAllocationPool<GuideAnchorInstance>* m_anchorPool = nullptr;
    bool m_packed = false;
    bool m_loaded = false;
};

// The boot's maker of the guide's HUD.
IGuideHud* MakeGuideHud();
