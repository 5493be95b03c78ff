// The newspaper page ("RewardNewspaper"): a front page chosen by the outcome
// of the conclusion: "Win_Level" followed by the rank when the conclusion
// was won, "Loose" otherwise. The page's text comes from the UI text table
// ("HNewspaper_<page>") and its picture from "UI/HNewspaper/<page>.ZAVZ",
// taken with the screen's own texture loader and given back as the page
// fades out. Scripts start it with "RewardNewspaper::Play".
#pragma once

#include "framework/core/KdSingleton.h"
#include "framework/media/KdDatabaseLoader.h"
#include "game/tools/reward/CRewardLoaded.h"

namespace Zaviz {
class PTexture;
}

class CRewardNewspaper : public KdSingleton<CRewardNewspaper>, public CRewardLoaded {
public:
    static constexpr const char* kName = "RewardNewspaper";
    static constexpr const char* kPictureFolder = "UI/HNewspaper";
    static constexpr uint32_t kTextureCount = 16;
    static constexpr int32_t kPageSize = 128;

    CRewardNewspaper();
    // The page's picture is given back.
    ~CRewardNewspaper() override;

    CContextRole GetContextRole() const override { return CContextRole_NewspaperReward; }
    bool LoadHUD() override;
    void ReleaseHUD() override;
    void FillResults() override;
    void FadeOutExit() override;

    // The page the last FillResults chose ("" before).
    const char* GetPage() const { return m_page; }
    Zaviz::PTexture* GetPageTexture() const { return m_pageTexture; }
    KdDatabaseLoaderTexture& GetTextureLoader() { return m_loader; }

private:
    // The page's picture off the HUD and back to the loader.
    void GivePictureBack();

    KdDatabaseLoaderTexture m_loader{kTextureCount};
    Zaviz::PTexture* m_pageTexture = nullptr;
    char m_page[kPageSize] = {};
};
