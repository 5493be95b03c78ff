// The HUD elements of the result screens. Each binds its text controls by
// name and keeps a transition flag, set while it comes in or goes out.
// CHRewardMiniGame ("HRewardMiniGame") shows a mini-game's result with its
// nodes "HReward_circle", "HReward_popup_win" and "HReward_popup_loose";
// CHRewardFinal ("HRewardFinal") the end-of-game result; CHNewspaper
// ("HNewspaper") a front page: its text "HNewspaper_Text" and the picture
// "HNewspaper_Picture", whose own texture comes back when the page goes.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

namespace Zaviz {
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHReward : public KdResourceUserInterface {
public:
    explicit CHReward(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    bool IsInTransition() const { return m_inTransition; }

    // The text of the control of that name, shown as written; nothing for
    // a control the scene lacks.
    void SetField(const char* control, const char* text);
    // The first line the control shows; "" for a control the scene lacks.
    const char* GetField(const char* control);
    // Shows or hides the node of that COLLADA name; nothing when missing.
    void ShowNode(const char* name, bool show);
    // Whether the node is there and shown.
    bool IsNodeShown(const char* name) const;

    void OnAppearEnter() override { m_inTransition = true; }
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnDisappearExit() override { m_inTransition = false; }
    void OnRelease() override { m_inTransition = false; }

private:
    bool m_inTransition = false;
};

class CHRewardMiniGame : public CHReward {
public:
    CHRewardMiniGame() : CHReward("HRewardMiniGame") {}
};

class CHRewardFinal : public CHReward {
public:
    CHRewardFinal() : CHReward("HRewardFinal") {}
};

class CHNewspaper : public CHReward {
public:
    CHNewspaper() : CHReward("HNewspaper") {}

    // The page's picture on "HNewspaper_Picture" (its own texture remembered
    // the first time).
    void BindPicture(Zaviz::PTexture* texture);
    // Puts the picture's own texture back; true when another one was bound.
    bool RestorePicture();
    Zaviz::PTexture* GetPicture() const;

    void OnInit() override;
    void OnRelease() override;
    // The text is emptied as the page starts to come in.
    void OnAppearEnter() override;

private:
    Zaviz::PRenderNode* m_picture = nullptr;
    Zaviz::PTexture* m_ownTexture = nullptr;
    bool m_bound = false;
};
