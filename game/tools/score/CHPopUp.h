// The HUD elements of the two pop-ups: an element whose animated object
// "Root" plays "Play" once while it is shown. CHScore ("HScore") shows the
// counted score in its text "Score"; CHMiniReward ("HMiniReward") is placed
// over a node of the current scene.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

class KdUIText;

namespace Zaviz {
class PCameraNode;
class PNode;
} // namespace Zaviz

class CHPopUp : public KdResourceUserInterface {
public:
    explicit CHPopUp(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // Rewinds what played, shows the controls and plays "Play" from its start.
    virtual void Play();
    // In place of Disappear: hides the controls, stops an animation that has
    // not finished and rewinds it.
    virtual void Hide();
    // Whether "Play" has run to its end (true without an animation to run).
    bool IsFinished() const;
};

class CHScore : public CHPopUp {
public:
    CHScore() : CHPopUp("HScore") {}

    // The text of "Score", shown as written.
    void SetText(const char* text);
    // The first line it shows.
    const char* GetText() const;
    // Seconds since "Play" started; 0 when nothing plays.
    float GetAnimationTime() const;
    // Also gives the text textures back.
    void Hide() override;

    void OnInit() override;
    void OnRelease() override { m_score = nullptr; }

private:
    KdUIText* m_score = nullptr;
};

class CHMiniReward : public CHPopUp {
public:
    CHMiniReward() : CHPopUp("HMiniReward") {}

    // Places "Root" over the node of that COLLADA name in the current scene,
    // as the scene's camera sees it; at (0, 0) for an empty name, and (with
    // a log line) for a node the scene lacks or when no scene is shown.
    void PlaceAt(const char* nodeName);
    // Places "Root" where the camera shows the node's world position.
    void PlaceOver(Zaviz::PNode* node, Zaviz::PCameraNode* camera);
    // Where "Root" stands, in -1..1 of the screen; (0, 0) without a scene.
    void GetPlace(float& x, float& y) const;
};
