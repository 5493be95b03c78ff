/*
 * Reads and changes HUD controls by name, skipping those the scene lacks, and lets the newspaper
 * page show another texture on its picture node. OnInit must find that node before BindPicture has
 * an effect. BindPicture saves the node's texture, and RestorePicture puts it back.
 */
#include "game/tools/reward/CHReward.h"

#include "engine/core/scene/PNode.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

// ---- CHReward ----

void CHReward::SetField(const char* control, const char* text)
{
    if (KdUIText* field = FindHudText(*this, control))
        field->SetText(text ? text : "");
}

const char* CHReward::GetField(const char* control)
{
    const KdUIText* field = FindHudText(*this, control);
    const char* line = field && field->GetLayout() ? field->GetLayout()->GetLine(0) : nullptr;
    return line ? line : "";
}

void CHReward::ShowNode(const char* name, bool show)
{
    if (Zaviz::PNode* node = FindNode(name))
        node->setEnabled(show);
}

bool CHReward::IsNodeShown(const char* name) const
{
    const Zaviz::PNode* node = FindNode(name);
    return node && node->isEnabled();
}

// ---- CHNewspaper ----

void CHNewspaper::OnInit()
{
    m_picture = FindRenderNode("HNewspaper_Picture");
    m_ownTexture = nullptr;
    m_bound = false;
}

void CHNewspaper::OnRelease()
{
    // Comes before the node is dropped, since the restore writes through m_picture.
    RestorePicture();
    m_picture = nullptr;
    CHReward::OnRelease();
}

void CHNewspaper::OnAppearEnter()
{
    CHReward::OnAppearEnter();
    SetField("HNewspaper_Text", "");
}

void CHNewspaper::BindPicture(Zaviz::PTexture* texture)
{
    if (!m_picture)
        return;
    // Binding A and then B still leaves the scene's texture in m_ownTexture, not A.
    if (!m_bound) {
        m_ownTexture = HudPicture::TexBase(m_picture);
        m_bound = true;
    }
    HudPicture::SetTexBase(m_picture, texture);
}

bool CHNewspaper::RestorePicture()
{
    // A second restore in a row changes nothing and returns false.
    if (!m_bound)
        return false;
    HudPicture::SetTexBase(m_picture, m_ownTexture);
    m_bound = false;
    return true;
}

Zaviz::PTexture* CHNewspaper::GetPicture() const
{
    return HudPicture::TexBase(m_picture);
}
