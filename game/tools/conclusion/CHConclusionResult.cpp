/*
 * Finds the rows, slots and pictures of the results HUD by node name and lets callers show them by
 * index. OnInit does the search and keeps plain pointers to scene nodes and textures, which
 * OnRelease forgets; only the row objects belong to the HUD and are deleted by DeleteThemes. Every
 * appearance starts with blank rows, and SetThemeText and SetSlot then switch on what is to be
 * seen. The appear and disappear callbacks raise and lower the transition flag, which the screen
 * polls before it moves on.
 */
#include "game/tools/conclusion/CHConclusionResult.h"

#include <cstdio>

#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

namespace {

// Node names are short; a longer one is cut and then simply not found.
constexpr size_t kNodeNameSize = 64;

void EnableNode(Zaviz::PNode* node, bool enabled)
{
    if (node)
        node->setEnabled(enabled);
}

// A name that does not fit is left empty, so that no other node is found by
// its cut form.
void FormatNodeName(char (&out)[kNodeNameSize], const char* prefix, int32_t index, const char* suffix)
{
    // The index takes at least two digits: "Theme", 3 and "_Txt" give "Theme03_Txt". snprintf
    // returns the length without the terminator, so a result equal to the buffer size already
    // means the name was cut.
    const int written = std::snprintf(out, sizeof out, "%s%02d%s", prefix, int(index), suffix);
    if (written < 0 || size_t(written) >= sizeof out)
        out[0] = '\0';
}

} // namespace

// ---- a theme row ----

Zaviz::PRenderNode* CThemeResultData::GetSlot(int32_t slot) const
{
    return slot >= 0 && slot < GetSlotCount() ? m_slots[size_t(slot)] : nullptr;
}

void CThemeResultData::SetSlot(int32_t slot, Zaviz::PRenderNode* node)
{
    if (slot >= 0 && slot < GetSlotCount())
        m_slots[size_t(slot)] = node;
}

// ---- the HUD ----

// The default picture is the one slot 0 of theme 0 has in the scene; its
// node name stands first.
const char* const CHConclusionResult::kTextureNodes[kTextureCount] = {
    "Theme00_Slot00", "ThemeOut", "ThemeWrong", "ThemeWrongY", "ThemeOk", "ThemeOkY"};

CHConclusionResult::CHConclusionResult() : KdResourceUserInterface(kName, 0, 1280, 1280)
{
}

CHConclusionResult::~CHConclusionResult()
{
    DeleteThemes();
}

const CThemeResultData* CHConclusionResult::GetTheme(int32_t theme) const
{
    return theme >= 0 && theme < GetThemeCount() ? m_themes[size_t(theme)] : nullptr;
}

int32_t CHConclusionResult::CountNodes(const char* prefix, const char* suffix) const
{
    int32_t count = 0;
    char name[kNodeNameSize];
    // Two digits name at most a hundred nodes.
    while (count < 100) {
        // Counting stops at the first gap: with nodes 00, 01 and 03 the result is 2 and node 03 is
        // not used.
        FormatNodeName(name, prefix, count, suffix);
        if (!FindNode(name))
            break;
        ++count;
    }
    return count;
}

void CHConclusionResult::DeleteThemes()
{
    for (CThemeResultData* theme : m_themes)
        delete theme;
    m_themes.clear();
    m_slotsPerTheme = 0;
}

void CHConclusionResult::OnInit()
{
    // Lets a repeated OnInit start from no rows instead of appending a second set.
    DeleteThemes();
    if (KdUIText* title = FindHudText(*this, "ResultBilan_Txt"))
        title->SetColor(0, 0, 0, 255);
    const int32_t themeCount = CountNodes("Theme", "_Txt");
    // The slots of row 00 set the size of all rows. Where another row lacks one of these nodes,
    // its entry stays null and SetSlot refuses it.
    m_slotsPerTheme = CountNodes("Theme00_Slot", "");
    char name[kNodeNameSize];
    for (int32_t theme = 0; theme < themeCount; ++theme) {
        auto* row = new CThemeResultData(m_slotsPerTheme);
        FormatNodeName(name, "Theme", theme, "_Txt");
        row->SetText(FindHudText(*this, name));
        if (row->GetText())
            row->GetText()->SetColor(0, 0, 0, 255);
        FormatNodeName(name, "Theme", theme, "_back");
        row->SetBack(FindNode(name));
        for (int32_t slot = 0; slot < m_slotsPerTheme; ++slot) {
            char slotName[kNodeNameSize];
            // The name is built in two steps because it holds two numbers: theme 2 and slot 5 give
            // "Theme02_Slot" first, which then serves as the prefix for "Theme02_Slot05".
            FormatNodeName(name, "Theme", theme, "_Slot");
            FormatNodeName(slotName, name, slot, "");
            row->SetSlot(slot, FindRenderNode(slotName));
        }
        m_themes.push_back(row);
    }
    // The textures are picked up before any slot is changed. "Theme00_Slot00" is both the source
    // of the default picture and a slot that SetSlot repaints, so reading it later could yield
    // another picture.
    for (int32_t texture = 0; texture < kTextureCount; ++texture)
        m_textures[texture] = HudPicture::TexBase(FindRenderNode(kTextureNodes[texture]));
    KdLog::Printf("CHConclusionResult::OnInit: %d theme rows of %d slots\n", int(themeCount),
                  int(m_slotsPerTheme));
}

void CHConclusionResult::OnRelease()
{
    DeleteThemes();
    // The textures are only forgotten, not deleted, as the HUD merely borrowed them from the
    // scene's nodes.
    for (Zaviz::PTexture*& texture : m_textures)
        texture = nullptr;
}

void CHConclusionResult::OnAppearEnter()
{
    m_inTransition = true;
    // Clears what an earlier showing left, so rows that are not filled this time stay empty.
    for (CThemeResultData* theme : m_themes) {
        if (theme->GetText())
            theme->GetText()->SetText("");
        EnableNode(theme->GetBack(), false);
        for (int32_t slot = 0; slot < theme->GetSlotCount(); ++slot)
            EnableNode(theme->GetSlot(slot), false);
    }
}

bool CHConclusionResult::SetThemeText(int32_t theme, const char* text)
{
    const CThemeResultData* row = GetTheme(theme);
    if (!row)
        return false;
    EnableNode(row->GetBack(), true);
    if (row->GetText())
        row->GetText()->SetText(text ? text : "");
    return true;
}

Zaviz::PTexture* CHConclusionResult::GetTexture(int32_t texture) const
{
    return texture >= 0 && texture < kTextureCount ? m_textures[texture] : nullptr;
}

Zaviz::PTexture* CHConclusionResult::GetSlotTexture(int32_t kind, bool eliminatory) const
{
    switch (kind) {
    case kSlotHidden:
        return GetTexture(eliminatory ? kTextureOut : kTextureDefault);
    case kSlotRight:
        return GetTexture(eliminatory ? kTextureOkY : kTextureOk);
    case kSlotWrong:
        return GetTexture(eliminatory ? kTextureWrongY : kTextureWrong);
    default:
        return nullptr;
    }
}

bool CHConclusionResult::SetSlot(int32_t theme, int32_t slot, int32_t kind, bool eliminatory)
{
    const CThemeResultData* row = GetTheme(theme);
    Zaviz::PRenderNode* node = row ? row->GetSlot(slot) : nullptr;
    // Covers a row or slot out of range as well as a slot within range whose node the scene does
    // not have.
    if (!node)
        return false;
    EnableNode(node, true);
    HudPicture::SetTexBase(node, GetSlotTexture(kind, eliminatory));
    return true;
}
