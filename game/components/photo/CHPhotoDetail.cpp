/*
 * Binds the photo detail's element to the named nodes of its scene and passes the photo, the
 * selector's colour and the back node's visibility on to them. OnInit looks the nodes up and
 * OnRelease forgets them, so the setters have something to act on between those two calls.
 */
#include "game/components/photo/CHPhotoDetail.h"

#include "engine/core/scene/PNode.h"
#include "game/components/hud/CHudPicture.h"

void CHPhotoDetail::SetPhoto(Zaviz::PTexture* texture)
{
    HudPicture::SetTexBase(m_photo, texture);
}

Zaviz::PTexture* CHPhotoDetail::GetPhoto() const
{
    return HudPicture::TexBase(m_photo);
}

void CHPhotoDetail::SetSelectorValidated(bool validated)
{
    m_validated = validated;
    const Vector4 colour = validated ? Vector4::constructXYZW(1.0f, 0.6f, 0.0f, 1.0f)
                                     : Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f);
    HudPicture::SetVector(m_selector, "colEmissive", colour);
}

void CHPhotoDetail::ShowBack(bool show)
{
    if (m_back)
        m_back->setEnabled(show);
}

bool CHPhotoDetail::IsBackShown() const
{
    return m_back && m_back->isEnabled();
}

void CHPhotoDetail::OnInit()
{
    m_photo = FindRenderNode("Photo");
    m_selector = FindRenderNode("Selector");
    m_frameCentre = FindNode("PhotoScale");
    m_frameUp = FindNode("PhotoScaleUp");
    m_frameRight = FindNode("PhotoScaleRight");
    m_back = FindNode("Back");
    m_validated = false;
}

void CHPhotoDetail::OnRelease()
{
    m_photo = nullptr;
    m_selector = nullptr;
    m_frameCentre = nullptr;
    m_frameUp = nullptr;
    m_frameRight = nullptr;
    m_back = nullptr;
}

void CHPhotoDetail::OnAppear()
{
    // Hidden at the start of an appearance; nothing here shows it again, so the user of
    // GetSelector has to enable it.
    if (m_selector)
        m_selector->setEnabled(false);
}

void CHPhotoDetail::OnDisappearExit()
{
    // Takes the texture off the node once the element has left.
    SetPhoto(nullptr);
}
