/*
 * Puts a line's text, a speaker's portrait and the validation cross on the nodes of a dialogue
 * scene. OnInit looks the nodes up, and SetText and ShowCross do nothing while theirs is missing.
 * The portrait is a texture acquired from the component manager's loader and held in m_picto;
 * SetPicto, OnDisappearExit, Release and the destructor all go through ReleasePicto, so at most
 * one is held at a time.
 */
#include <cstdio>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHDialog.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"
#include "game/components/manager/CComponentManager.h"

namespace {

constexpr char kPictureFolder[] = "UI/HCarousel";
constexpr char kPicturePrefix[] = "HCarousel_";

KdDatabaseLoaderTexture* TextureLoader()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

} // namespace

CHDialog::~CHDialog()
{
    ReleasePicto();
}

void CHDialog::SetText(const char* text)
{
    if (m_text)
        m_text->SetText(text ? text : "");
}

void CHDialog::ShowCross(bool show)
{
    if (m_cross)
        m_cross->setEnabled(show);
}

bool CHDialog::IsCrossShown() const
{
    return m_cross && m_cross->isEnabled();
}

void CHDialog::SetPicto(const char* characterName)
{
    ReleasePicto();
    if (!characterName || !*characterName || !IsPathComponent(characterName))
        return;
    char file[256];
    const int length = std::snprintf(file, sizeof(file), "%s%s%s", kPicturePrefix, characterName, ".ZAVZ");
    // snprintf returns the length it needed, so 256 or more means a cut name, which is refused.
    // Prefix and extension take 15 characters, leaving 240 for the character's name.
    if (length < 0 || size_t(length) >= sizeof(file))
        return;
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile(kPictureFolder, file) : nullptr;
    KdDatabaseLoaderTexture* loader = TextureLoader();
    if (!path || !*path || !loader)
        return;
    m_picto = loader->AcquireTexture(path);
    if (m_picto)
        HudPicture::SetTexBase(m_pictoNode, m_picto);
}

void CHDialog::ReleasePicto()
{
    // The node is unbound before the loader gets the texture back, so that the shader is not left
    // pointing at a released texture.
    HudPicture::SetTexBase(m_pictoNode, nullptr);
    if (!m_picto)
        return;
    if (KdDatabaseLoaderTexture* loader = TextureLoader())
        loader->ReleaseTexture(m_picto);
    m_picto = nullptr;
}

bool CHDialog::GetExplanationRenderOffset(Vector3& position)
{
    Zaviz::PNode* node =
        IsLoaded() ? FindNodeByColladaName(GetDatabase(), "ExplanationRenderOffset") : nullptr;
    if (!node)
        return false;
    node->updateWorldMatrix();
    position = node->getWorldMatrix().getTranslation();
    position.z = 0.0f;
    return true;
}

void CHDialog::Release()
{
    // Must come before m_pictoNode is cleared, or the portrait would stay bound to the node.
    ReleasePicto();
    m_text = nullptr;
    m_cross = nullptr;
    m_pictoNode = nullptr;
    m_inTransition = false;
    KdResourceUserInterface::Release();
}

void CHDialog::OnInit()
{
    m_text = FindHudText(*this, "TextField");
    m_pictoNode = FindRenderNode("Picto");
    SetPicto("");
    m_cross = FindNode("Cross");
}

void CHDialog::OnAppear()
{
    SetText("");
}

void CHDialog::OnDisappearExit()
{
    m_inTransition = false;
    ReleasePicto();
}
