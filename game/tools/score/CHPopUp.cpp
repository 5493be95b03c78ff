/*
 * Drives the pop-up elements of the score and the mini reward. Play and Hide run the root object's
 * animation and the visibility together, and IsFinished is what the players poll to know when to
 * take a pop-up down. The score element adds a text that OnInit looks up, and the reward element
 * adds placement, turning a scene node's position into a screen position through the scene's
 * camera.
 */
#include "game/tools/score/CHPopUp.h"

#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudText.h"
#include "game/scene/scene/CScene.h"

// ---- CHPopUp ----

void CHPopUp::Play()
{
    KdAnimatedObject* root = GetRootAnimatedObject();
    // Rewound while still hidden, so that the last frame of an earlier run is not seen.
    if (root)
        root->RewindCurrent();
    SetVisible(true);
    if (root)
        root->PlayAnimation(root->FindAnimation("Play"), false, false);
}

void CHPopUp::Hide()
{
    SetVisible(false);
    KdAnimatedObject* root = GetRootAnimatedObject();
    if (!root)
        return;
    if (!root->IsAnimationFinished())
        root->Stop();
    root->RewindCurrent();
}

bool CHPopUp::IsFinished() const
{
    const KdAnimatedObject* root = GetRootAnimatedObject();
    // A missing root or animation counts as finished, so that a player waiting for the end does
    // not wait forever.
    return !root || !root->GetCurrentAnimation() || root->IsAnimationFinished();
}

// ---- CHScore ----

void CHScore::OnInit()
{
    m_score = FindHudText(*this, "Score");
}

void CHScore::SetText(const char* text)
{
    if (m_score)
        m_score->SetText(text);
}

const char* CHScore::GetText() const
{
    // The text, its layout and the line are checked in turn; callers get an empty string instead
    // of null.
    const char* line = m_score && m_score->GetLayout() ? m_score->GetLayout()->GetLine(0) : nullptr;
    return line ? line : "";
}

float CHScore::GetAnimationTime() const
{
    const KdAnimatedObject* root = GetRootAnimatedObject();
    return root ? root->GetCurrentTime() : 0.0f;
}

void CHScore::Hide()
{
    CHPopUp::Hide();
    ReleaseTextTextures();
}

// ---- CHMiniReward ----

void CHMiniReward::PlaceAt(const char* nodeName)
{
    Zaviz::PNode* root = FindNode("Root");
    // An empty name is a normal request for the centre and is not logged, unlike a node or camera
    // that cannot be found below.
    if (!nodeName || !*nodeName) {
        KdUIManager::SetNodeScreenPosition(root, 0.0f, 0.0f);
        return;
    }
    CScene* scene = CScene::GetCurrentScene();
    KdMultiAnimObject* animated = scene ? scene->GetAnimatedObject() : nullptr;
    Zaviz::PNode* node = scene ? FindNodeByColladaName(scene->GetDatabase(), nodeName) : nullptr;
    Zaviz::PCameraNode* camera = animated ? animated->GetCamera() : nullptr;
    if (!node || !camera) {
        KdLog::Printf("CHMiniReward::PlaceAt: %s \"%.64s\"; the reward stands at the centre\n",
                      !scene  ? "no scene is shown for"
                      : !node ? "the current scene has no node"
                              : "the current scene has no camera for",
                      nodeName);
        KdUIManager::SetNodeScreenPosition(root, 0.0f, 0.0f);
        return;
    }
    PlaceOver(node, camera);
}

void CHMiniReward::PlaceOver(Zaviz::PNode* node, Zaviz::PCameraNode* camera)
{
    if (!node || !camera)
        return;
    // The matrices are brought up to date before they are read below, the camera's world matrix
    // ahead of its view and projection.
    node->updateWorldMatrix();
    camera->updateWorldMatrix();
    camera->updateViewProjection();
    // A point at x = 0.25 here, halfway from the centre to the edge, is placed at 0.5.
    const Vector4 point = ProjectToScreen(node->getWorldMatrix(), camera->getView(), camera->getProjection());
    // The projection gives -0.5..0.5 across the screen; the UI places in -1..1.
    KdUIManager::SetNodeScreenPosition(FindNode("Root"), point.x * 2.0f, point.y * 2.0f);
}

void CHMiniReward::GetPlace(float& x, float& y) const
{
    KdUIManager::GetNodeScreenPosition(FindNode("Root"), x, y);
}
