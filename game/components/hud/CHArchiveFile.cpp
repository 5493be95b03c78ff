/*
 * Binds the nodes of the record card when its scene is set up and writes values and pictures into
 * them on request. OnInit looks the controls up by name and remembers the pictures the scene came
 * with, the setters work through those stored pointers, and OnRelease puts the pictures back and
 * drops every pointer.
 */
#include "game/components/hud/CHArchiveFile.h"

#include "framework/core/KdString.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

using HudPicture::TexBase;

namespace {

Zaviz::PShaderInstance* FirstShader(const KdResourceUserInterface& hud, const char* node)
{
    return HudPicture::FirstShader(hud.FindRenderNode(node));
}

} // namespace

const char* const CHArchiveFile::kFieldNames[kFieldCount] = {
    "Name", "FirstName", "Age",  "Gender", "State",     "Spouse",     "Eyes",
    "Hair", "Weight",    "Size", "Type",   "PartSigns", "LastAdress", "Phone"};

void CHArchiveFile::OnInit()
{
    for (int32_t field = 0; field < kFieldCount; ++field) {
        KdStringStatic<64> name;
        name.Format("ARC_%s", kFieldNames[field]);
        m_controls[field] = FindHudText(*this, name.GetText());
        name.Format("ARC_%s_Text", kFieldNames[field]);
        // Labels fill the first half of the array and values the second: "Age" is field 2, so
        // ARC_Age goes to 2 and ARC_Age_Text to 16.
        m_controls[kFieldCount + field] = FindHudText(*this, name.GetText());
    }
    m_photo = FirstShader(*this, "ARC_Photo");
    m_fingerprints = FirstShader(*this, "ARC_Fingerprints");
    m_initialPhoto = TexBase(m_photo);
    m_initialFingerprints = TexBase(m_fingerprints);
}

void CHArchiveFile::OnRelease()
{
    // Must come first, as it needs the shader and picture pointers that are cleared below.
    RestorePictures();
    for (KdUIText*& control : m_controls)
        control = nullptr;
    m_photo = m_fingerprints = nullptr;
    m_initialPhoto = m_initialFingerprints = nullptr;
}

void CHArchiveFile::OnAppearEnter()
{
    for (int32_t field = 0; field < kFieldCount; ++field)
        SetFieldValue(field, "");
}

KdUIText* CHArchiveFile::GetControl(int32_t index) const
{
    return index >= 0 && index < kFieldCount * 2 ? m_controls[index] : nullptr;
}

void CHArchiveFile::SetFieldValue(int32_t field, const char* text)
{
    // The range is checked before the offset is added, so field 13 reaches 27, the last entry.
    if (KdUIText* value = field >= 0 && field < kFieldCount ? m_controls[kFieldCount + field] : nullptr)
        value->SetText(text ? text : "");
}

void CHArchiveFile::SetPictures(Zaviz::PTexture* photo, Zaviz::PTexture* fingerprints)
{
    HudPicture::SetTexBase(m_photo, photo);
    HudPicture::SetTexBase(m_fingerprints, fingerprints);
}

Zaviz::PTexture* CHArchiveFile::GetPhoto() const
{
    return TexBase(m_photo);
}

Zaviz::PTexture* CHArchiveFile::GetFingerprints() const
{
    return TexBase(m_fingerprints);
}
