/*
 * Draws a book of tabs and a row of state slots on the nodes of a loaded scene. OnInit finds the
 * nodes and acquires the pictures, and the other methods write to what it found. The tabs live in
 * m_tabs, which decides the visible row and each widget's state; changes to it show only once
 * RefreshTabs copies them to the widgets. The slots have no such model: LayoutStateSlots writes
 * the caller's arrays straight to the nodes. OnRelease restores the background and gives the
 * acquired pictures back.
 */
#include "game/components/hud/CHBook.h"

#include <cstdio>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"
#include "game/components/manager/CComponentManager.h"

using HudPicture::SetTexBase;
using HudPicture::TexBase;

namespace {

// How far below its slot the current-slot marker stands.
constexpr float kMarkerDrop = -10.0f;

// Null without a component manager; OnInit then acquires no pictures and ReleaseTextures only
// forgets its pointers.
KdDatabaseLoaderTexture* TextureLoader()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

void EnableNode(Zaviz::PNode* node, bool enabled)
{
    if (node)
        node->setEnabled(enabled);
}

} // namespace

const char* const CHBook::kTextureNames[kTextureCount] = {"TabSelected",       "TabUnselected",
                                                          "TabLocked",         "SlotNotPlayed",
                                                          "SlotAlreadyPlayed", "SlotAlreadyPlayedElimin"};

CHBook::CHBook(const char* variant)
    : KdResourceUserInterface((std::string("HBook-") + (variant ? variant : "")).c_str(), 0, 1280, 1280),
      m_variant(variant ? variant : "")
{
}

CHBook::~CHBook()
{
    // Covers a book destroyed with pictures still held. After OnRelease the entries are already
    // null and this does nothing.
    ReleaseTextures();
}

bool CHBook::Load(KdLoadOptions options)
{
    const std::string file = "HBook-" + m_variant + ".ZAVZ";
    return LoadFromFolder(kFolder, file.c_str(), options);
}

// ---- tabs ----

void CHBook::ClearTabs()
{
    m_tabs.Clear();
    // The table pointer stays set, but with a count of zero no entry of it is read. A user who
    // refills the book has to set the count again.
    m_backgroundCount = 0;
}

bool CHBook::AddTab(const char* name, const char* text, int32_t background, bool locked)
{
    if (m_tabs.Add(name, text, background, locked))
        return true;
    KdLog::Printf("CHBook::AddTab: the book \"%s\" holds %d tabs, \"%s\" is refused\n", m_variant.c_str(),
                  CBookTabs::kTabCount, name ? name : "");
    return false;
}

void CHBook::RefreshTabs()
{
    // Widgets are positions in the visible row, not tab indices; m_tabs maps one to the other. A
    // widget without a tab is hidden and keeps its old text and picture.
    for (int32_t widget = 0; widget < CBookTabs::kWidgetCount; ++widget) {
        const SBookTab* tab = m_tabs.GetWidgetTab(widget);
        ShowTab(widget, tab != nullptr);
        if (!tab)
            continue;
        SetTabText(widget, tab->text);
        SetTabState(widget, m_tabs.GetWidgetState(widget));
    }
    const SBookTab* current = m_tabs.GetTab(m_tabs.GetCurrent());
    // An index outside the table, such as the -1 used when there is no current tab, gives no
    // picture and hides the background node. With a count of 3, indices 0 to 2 can show one.
    const int32_t index = current ? current->background : -1;
    Zaviz::PTexture* picture =
        m_backgrounds && index >= 0 && index < m_backgroundCount ? m_backgrounds[index] : nullptr;
    SetTexBase(m_background, picture);
    EnableNode(m_background, picture != nullptr);
    if (m_counter) {
        char counter[32];
        m_tabs.FormatCounter(counter, sizeof counter);
        m_counter->SetText(counter);
    }
}

void CHBook::SetTabState(int32_t widget, int32_t state)
{
    // Checked here because m_widgets is indexed directly below, while the other tab setters go
    // through the checked getters.
    if (widget < 0 || widget >= CBookTabs::kWidgetCount)
        return;
    TabWidget& tab = m_widgets[widget];
    Zaviz::PTexture* picture = nullptr;
    switch (state) {
    case CBookTabs::kWidgetSelected:
        picture = m_textures[kTabSelected];
        if (tab.text)
            tab.text->SetColor(0, 0, 0, 255);
        break;
    case CBookTabs::kWidgetUnselected:
        picture = m_textures[kTabUnselected];
        if (tab.text)
            tab.text->SetColor(64, 64, 64, 255);
        break;
    case CBookTabs::kWidgetLocked:
        picture = m_textures[kTabLocked];
        break;
    default:
        break;
    }
    SetTexBase(tab.node, picture);
}

void CHBook::SetTabText(int32_t widget, const char* text)
{
    KdUIText* control = GetTabText(widget);
    if (!control)
        return;
    control->SetText(text ? text : "");
    control->SetVisible(true);
}

void CHBook::ShowTab(int32_t widget, bool shown)
{
    EnableNode(GetTabNode(widget), shown);
}

// ---- state slots ----

void CHBook::ShowStateSlots(int32_t mode)
{
    if (mode == 0 || mode == 2) {
        // The slots are only ever hidden here. Going from mode 0 to mode 1 brings the marker back,
        // but the slots stay hidden until LayoutStateSlots or ShowSlot shows them.
        for (Zaviz::PRenderNode* slot : m_slots)
            EnableNode(slot, false);
        EnableNode(m_currentMarker, false);
    } else {
        EnableNode(m_currentMarker, true);
    }
    EnableNode(m_activeArea, true);
}

void CHBook::LayoutStateSlots(int32_t count, const bool* played, const bool* special, int32_t current)
{
    // The clamped count also bounds the reads of played and special, so each array that is passed
    // needs at least that many entries. A null array counts as all false.
    const int32_t shown = BookStateSlots::ClampCount(count);
    if (shown != count)
        KdLog::Printf("CHBook::LayoutStateSlots: the book \"%s\" lays out %d slots of %d asked\n",
                      m_variant.c_str(), int(shown), int(count));
    // Every slot is hidden first, so that a row going from eight slots to five does not leave
    // slots 5 to 7 on screen.
    for (int32_t slot = 0; slot < BookStateSlots::kSlotCount; ++slot)
        ShowSlot(slot, false);
    Zaviz::PNode* handle = FindNode("HBook_StateSlotHandle");
    // The first two slots are the ruler for the row: with slot 0 at x 0 and slot 1 at x 40 the
    // spacing is 40, and bounds from -15 to 15 give a width of 30. Without the handle or either
    // slot the row stays where it is, but its slots are still shown.
    if (handle && m_slots[0] && m_slots[1]) {
        const float width = m_slots[0]->getBoundsMax().x - m_slots[0]->getBoundsMin().x;
        const float spacing = m_slots[1]->getLocalTransform().getTranslation().x -
                              m_slots[0]->getLocalTransform().getTranslation().x;
        Matrix4 local = handle->getLocalTransform();
        Vector3 translation = local.getTranslation();
        // Only x is replaced, so the handle keeps the height and depth it has in the scene.
        translation.x = BookStateSlots::CenterOffset(shown, spacing, width);
        local.setTranslation(translation);
        handle->setLocalTransform(local);
        handle->updateWorldMatrix();
    }
    for (int32_t slot = 0; slot < shown; ++slot) {
        ShowSlot(slot, true);
        SetSlotState(slot, played && played[slot] ? kSlotPlayed : kSlotToPlay, special && special[slot]);
    }
    PlaceCurrentMarker(current);
}

void CHBook::SetSlotState(int32_t slot, int32_t kind, bool flag)
{
    Zaviz::PTexture* picture = nullptr;
    // The flag picks a different picture for each kind: the special one for a slot to play, the
    // eliminated one for a played slot. Any other kind leaves the picture null, which clears the
    // slot.
    if (kind == kSlotToPlay)
        picture = flag ? m_specialTexture : m_textures[kSlotNotPlayed];
    else if (kind == kSlotPlayed)
        picture = m_textures[flag ? kSlotAlreadyPlayedElimin : kSlotAlreadyPlayed];
    SetTexBase(GetSlotNode(slot), picture);
}

void CHBook::ShowSlot(int32_t slot, bool shown)
{
    EnableNode(GetSlotNode(slot), shown);
}

void CHBook::PlaceCurrentMarker(int32_t slot)
{
    Zaviz::PRenderNode* node = GetSlotNode(slot);
    // A slot outside the row, such as -1 for no current step, leaves the marker where it was; it
    // is not hidden.
    if (!node || !m_currentMarker)
        return;
    Vector3 translation = node->getLocalTransform().getTranslation();
    // The slot's local translation goes into the marker's local transform, so the two line up only
    // while both nodes share the same parent space. A slot at (40, 5, 0) puts the marker at (40,
    // -5, 0).
    translation.y += kMarkerDrop;
    Matrix4 local = m_currentMarker->getLocalTransform();
    local.setTranslation(translation);
    m_currentMarker->setLocalTransform(local);
    m_currentMarker->updateWorldMatrix();
}

void CHBook::SetResponsePanelEnabled(bool enabled)
{
    if (m_responsePanel)
        SetNodeEnabledRecursive(m_responsePanel, enabled);
}

// ---- parts ----

Zaviz::PTexture* CHBook::GetTexture(ETexture texture) const
{
    return texture >= 0 && texture < kTextureCount ? m_textures[texture] : nullptr;
}

Zaviz::PRenderNode* CHBook::GetTabNode(int32_t widget) const
{
    return widget >= 0 && widget < CBookTabs::kWidgetCount ? m_widgets[widget].node : nullptr;
}

KdUIText* CHBook::GetTabText(int32_t widget) const
{
    return widget >= 0 && widget < CBookTabs::kWidgetCount ? m_widgets[widget].text : nullptr;
}

Zaviz::PRenderNode* CHBook::GetSlotNode(int32_t slot) const
{
    return slot >= 0 && slot < BookStateSlots::kSlotCount ? m_slots[slot] : nullptr;
}

// ---- the element's hooks ----

void CHBook::OnInit()
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    KdFileManager* files = KdFileManager::GetInstance();
    int32_t pictures = 0;
    for (int32_t texture = 0; texture < kTextureCount; ++texture) {
        const std::string file = std::string(kTextureNames[texture]) + ".ZAVZ";
        // A path is looked up only when the loader exists too, so a non-null path also proves that
        // the loader can be used on the next line. A missing file leaves the entry null and the
        // book runs without that picture.
        const char* path = files && loader ? files->FindFile(kFolder, file.c_str(), true) : nullptr;
        m_textures[texture] = path && *path ? loader->AcquireTexture(path) : nullptr;
        pictures += m_textures[texture] != nullptr;
    }
    m_responsePanel = FindNode("ReponsePanel");
    // This picture is borrowed from a node of the scene, not acquired from the loader, so
    // ReleaseTextures leaves it alone and OnRelease just drops the pointer. It is looked up only
    // in scenes that have the response panel.
    m_specialTexture = m_responsePanel ? TexBase(FindRenderNode("StateSlotSpecial")) : nullptr;
    m_currentMarker = FindRenderNode("StateSlotCurrent");
    int32_t slots = 0;
    for (int32_t slot = 0; slot < BookStateSlots::kSlotCount; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "StateSlot%02d", int(slot));
        m_slots[slot] = FindRenderNode(name);
        slots += m_slots[slot] != nullptr;
        // Needs the pictures loaded above, since SetSlotState reads them from m_textures. The
        // names run from StateSlot00 to StateSlot11.
        SetSlotState(slot, kSlotToPlay, false);
    }
    int32_t tabs = 0;
    for (int32_t widget = 0; widget < CBookTabs::kWidgetCount; ++widget) {
        char name[32];
        std::snprintf(name, sizeof name, "Tab%02d", int(widget));
        m_widgets[widget].node = FindRenderNode(name);
        std::snprintf(name, sizeof name, "Tab%02d_Txt", int(widget));
        m_widgets[widget].text = FindHudText(*this, name);
        if (m_widgets[widget].text)
            m_widgets[widget].text->SetColor(0, 0, 0, 255);
        tabs += m_widgets[widget].node != nullptr;
        SetTabState(widget, CBookTabs::kWidgetSelected);
    }
    m_counter = FindHudText(*this, "TabCounter");
    m_background = FindRenderNode("Background");
    // Read before RefreshTabs can replace it; OnDisappearExit and OnRelease put this picture back.
    m_initialBackground = TexBase(m_background);
    m_activeArea = FindRenderNode("ActiveAreaCenter");
    SetResponsePanelEnabled(false);
    // Tabs added before the scene is bound are lost here, so a user adds them after loading.
    m_tabs.Clear();
    KdLog::Printf("CHBook::OnInit: the book \"%s\" has %d of %d tabs, %d of %d state slots and %d of %d "
                  "pictures\n",
                  m_variant.c_str(), int(tabs), int(CBookTabs::kWidgetCount), int(slots),
                  int(BookStateSlots::kSlotCount), int(pictures), int(kTextureCount));
}

void CHBook::ReleaseTextures()
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    for (Zaviz::PTexture*& texture : m_textures) {
        // Each acquired picture is given back once: the entry is cleared right after, which makes
        // a second call harmless.
        if (texture && loader)
            loader->ReleaseTexture(texture);
        texture = nullptr;
    }
}

void CHBook::OnRelease()
{
    // Done while m_background is still set, so the scene does not keep a picture from the user's
    // table.
    SetTexBase(m_background, m_initialBackground);
    for (TabWidget& widget : m_widgets)
        widget = TabWidget();
    for (Zaviz::PRenderNode*& slot : m_slots)
        slot = nullptr;
    m_background = nullptr;
    m_initialBackground = nullptr;
    m_responsePanel = nullptr;
    m_activeArea = nullptr;
    m_currentMarker = nullptr;
    m_counter = nullptr;
    m_specialTexture = nullptr;
    ReleaseTextures();
    KdLog::Printf("CHBook::OnRelease: the book \"%s\" gave its pictures back\n", m_variant.c_str());
}

void CHBook::OnAppear()
{
    // The tab is selected first, because RefreshTabs draws whichever tab is current at that
    // moment.
    m_tabs.Appear();
    RefreshTabs();
}

void CHBook::OnAppearEnter()
{
    // Stays set until OnAppearExit. The slots are reset and hidden as well, so a row laid out
    // before this point has to be laid out again.
    m_inTransition = true;
    for (int32_t slot = 0; slot < BookStateSlots::kSlotCount; ++slot) {
        SetSlotState(slot, kSlotToPlay, false);
        ShowSlot(slot, false);
    }
}

void CHBook::OnDisappearExit()
{
    m_inTransition = false;
    // The flag and the background are dealt with before the device check, so both are reset even
    // when there is no loader or device.
    SetTexBase(m_background, m_initialBackground);
    KdLoader* loader = KdLoader::GetInstance();
    Zaviz::PRenderInterface* device = loader ? loader->GetRenderInterface() : nullptr;
    if (!device)
        return;
    // Only the data bound to the device is released; the book keeps its pointers and can appear
    // again without loading. The user's table is read here, so it must still be alive when the
    // disappear phase ends, unless the count is zero or the table was set to null.
    for (int32_t index = 0; m_backgrounds && index < m_backgroundCount; ++index) {
        if (m_backgrounds[index])
            m_backgrounds[index]->releaseBoundData(device);
    }
    for (Zaviz::PTexture* texture : m_textures) {
        if (texture)
            texture->releaseBoundData(device);
    }
    if (m_specialTexture)
        m_specialTexture->releaseBoundData(device);
}
