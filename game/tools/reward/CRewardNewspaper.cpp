/*
 * Shows a newspaper page whose text and picture depend on how the conclusion ended. FillResults
 * settles the page name in m_page, writes the matching text into the HUD and takes the picture
 * from m_loader; GivePictureBack or FadeOutExit later returns it. The HUD is told to drop the
 * picture before the texture goes back to the loader, so it is not left showing a released one.
 */
#include "game/tools/reward/CRewardNewspaper.h"

#include <cstdio>
#include <cstring>

#include "app/episode/CEpisode.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdLoader.h"
#include "game/tools/reward/CHReward.h"

CRewardNewspaper::CRewardNewspaper() : CRewardLoaded(kName)
{
}

CRewardNewspaper::~CRewardNewspaper()
{
    // The loading thread is waited for first, so that it is no longer at work when the HUD and the
    // texture are touched.
    WaitForLoadingThread();
    GivePictureBack();
}

bool CRewardNewspaper::LoadHUD()
{
    if (GetHud())
        return true;
    auto* hud = new CHNewspaper();
    SetHud(hud);
    if (hud->Load(KdLoader::DefaultLoadOptions))
        return true;
    KdLog::Printf("CRewardNewspaper::LoadHUD: the HUD \"HNewspaper\" cannot be loaded\n");
    return false;
}

void CRewardNewspaper::ReleaseHUD()
{
    // This has to come before the base call, while GetHud still gives the HUD that shows the
    // picture.
    GivePictureBack();
    CReward::ReleaseHUD();
}

void CRewardNewspaper::GivePictureBack()
{
    if (auto* hud = static_cast<CHNewspaper*>(GetHud()))
        hud->RestorePicture();
    if (m_pageTexture)
        m_loader.ReleaseTexture(m_pageTexture);
    m_pageTexture = nullptr;
}

void CRewardNewspaper::FadeOutExit()
{
    auto* hud = static_cast<CHNewspaper*>(GetHud());
    // The texture is released here only if RestorePicture reports success; otherwise m_pageTexture
    // stays set and GivePictureBack releases it later.
    if (hud && hud->RestorePicture() && m_pageTexture) {
        m_loader.ReleaseTexture(m_pageTexture);
        m_pageTexture = nullptr;
    }
    CRewardLoaded::FadeOutExit();
}

void CRewardNewspaper::FillResults()
{
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const bool won = miniGames && miniGames->GetWin(miniGames->FindMiniGame("Conclusion"));
    const CEpisode* episode = GetEpisode();
    if (won)
        std::snprintf(m_page, sizeof m_page, "Win_Level%s", episode ? episode->GetFinalNote() : "");
    else
        std::snprintf(m_page, sizeof m_page, "Loose");
    SetFadeInSound("Conclusion_NewspaperAppear");

    auto* hud = static_cast<CHNewspaper*>(GetHud());
    // The prefix takes 11 characters and the page at most 127, so with the terminator 139 of the
    // 144 bytes are used.
    char key[kPageSize + 16];
    std::snprintf(key, sizeof key, "HNewspaper_%s", m_page);
    if (hud)
        hud->SetField("HNewspaper_Text", UIText(key));

    // A page shown again gives its earlier picture back first.
    GivePictureBack();
    // The page name comes from data: it must stay one file of the folder.
    if (!IsPathComponent(m_page) || std::strstr(m_page, "..")) {
        KdLog::Printf("CRewardNewspaper::FillResults: the page \"%.64s\" is not a file name; no picture\n",
                      m_page);
        return;
    }
    char file[kPageSize + 8];
    std::snprintf(file, sizeof file, "%s.ZAVZ", m_page);
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile(kPictureFolder, file) : nullptr;
    if (!path || !*path) {
        KdLog::Printf("CRewardNewspaper::FillResults: no picture \"%s\" in \"%s\"\n", file, kPictureFolder);
        return;
    }
    m_pageTexture = m_loader.AcquireTexture(path);
    if (m_pageTexture && hud)
        hud->BindPicture(m_pageTexture);
}
