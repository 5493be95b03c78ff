/*
 * Binds a caller's texture to the frame node's shader and reads it back from there, so the class
 * keeps no texture pointer of its own to release.
 */
#include "game/components/hud/CHDialogPicture.h"

#include "game/components/hud/CHudPicture.h"

void CHDialogPicture::SetPicture(Zaviz::PTexture* texture)
{
    HudPicture::SetTexBase(m_frame, texture);
}

Zaviz::PTexture* CHDialogPicture::GetPicture() const
{
    return HudPicture::TexBase(m_frame);
}

void CHDialogPicture::Release()
{
    m_frame = nullptr;
    m_inTransition = false;
    KdResourceUserInterface::Release();
}

void CHDialogPicture::OnInit()
{
    m_frame = FindRenderNode("PhotoFrame");
}

void CHDialogPicture::OnAppearEnter()
{
    m_inTransition = true;
    if (m_frame)
        m_frame->setEnabled(true);
}

void CHDialogPicture::OnDisappearExit()
{
    m_inTransition = false;
    // Unbinds the picture once the frame has gone.
    SetPicture(nullptr);
}
