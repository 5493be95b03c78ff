/*
 * Adapts a resource screen to the narrow interface the loading screens work with. A call is either
 * forwarded to the one screen object held by value, or first looks up the scene's root animated
 * object, a node or a text control and acts on what it finds. Lookups are repeated at every call
 * and their results are not kept, so no stale pointer is left here when the screen is released. A
 * missing item makes a setter do nothing and a query answer false, or -1 for the animation count.
 */
#include "app/screens/CScreenLoadResourceServices.h"

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManager.h"

namespace {

// The kind is tested before the static_cast because a control found by name may be of another
// kind, and casting that to a text would be undefined behaviour. An unknown name and a wrong kind
// both give null.
KdUIText* FindText(KdResourceUserInterface& screen, const char* name)
{
    KdUIControl* control = screen.FindControl(name);
    return control && control->GetKind() == KdUIControl::kKindText ? static_cast<KdUIText*>(control)
                                                                   : nullptr;
}

} // namespace

CScreenLoadResourceUserInterface::CScreenLoadResourceUserInterface(const char* name)
    : m_screen(name, 0, 1280, 1280)
{
}

CScreenLoadResourceUserInterface::~CScreenLoadResourceUserInterface() = default;

bool CScreenLoadResourceUserInterface::Load()
{
    return m_screen.Load(KdLoader::DefaultLoadOptions);
}

void CScreenLoadResourceUserInterface::Release()
{
    m_screen.Release();
}

void CScreenLoadResourceUserInterface::Show()
{
    m_screen.Appear();
}

void CScreenLoadResourceUserInterface::Hide()
{
    m_screen.Disappear();
}

void CScreenLoadResourceUserInterface::UpdateAnimations()
{
    m_screen.UpdateAnimations(true);
}

void CScreenLoadResourceUserInterface::Render()
{
    m_screen.Render();
}

int32_t CScreenLoadResourceUserInterface::GetAnimationCount() const
{
    const KdAnimatedObject* root = m_screen.GetRootAnimatedObject();
    // -1 keeps a missing root apart from an empty animation set, which counts 0.
    return root ? root->GetAnimationCount() : -1;
}

bool CScreenLoadResourceUserInterface::HasAnimation(const char* name) const
{
    const KdAnimatedObject* root = m_screen.GetRootAnimatedObject();
    return root && root->FindAnimation(name);
}

void CScreenLoadResourceUserInterface::PlayAnimation(const char* name, bool loop)
{
    KdAnimatedObject* root = m_screen.GetRootAnimatedObject();
    Zaviz::PAnimation* animation = root ? root->FindAnimation(name) : nullptr;
    if (animation)
        root->PlayAnimation(animation, loop, false);
}

bool CScreenLoadResourceUserInterface::IsAnimationFinished() const
{
    const KdAnimatedObject* root = m_screen.GetRootAnimatedObject();
    // Without a root the answer is false, the same as for an animation still running, so a caller
    // must not wait on this unless the root exists.
    return root && root->IsAnimationFinished();
}

bool CScreenLoadResourceUserInterface::GetNodeTranslation(const char* node, float translation[3]) const
{
    Zaviz::PNode* found = m_screen.FindNode(node);
    // The output array is left untouched on failure, so the caller must test the result before
    // reading it.
    if (!found)
        return false;
    const Vector3 at = found->getLocalTransform().getTranslation();
    translation[0] = at.x;
    translation[1] = at.y;
    translation[2] = at.z;
    return true;
}

void CScreenLoadResourceUserInterface::SetNodeTranslation(const char* node, const float translation[3])
{
    Zaviz::PNode* found = m_screen.FindNode(node);
    if (!found)
        return;
    // The copy starts from the node's current transform so that only the translation changes when
    // it is written back.
    Matrix4 transform = found->getLocalTransform();
    transform.setTranslation(Vector3::constructXYZ(translation[0], translation[1], translation[2]));
    found->setLocalTransform(transform);
}

void CScreenLoadResourceUserInterface::SetTextEnabled(const char* control, bool enabled)
{
    if (KdUIText* text = FindText(m_screen, control)) {
        text->SetEnabled(enabled);
        text->SetNodeEnabled(enabled);
    }
}

void CScreenLoadResourceUserInterface::SetText(const char* control, const char* text)
{
    if (KdUIText* found = FindText(m_screen, control))
        found->SetText(text);
}

CScreenLoadUserInterface* CScreenLoadResourceServices::CreateUserInterface(const char* name)
{
    return new CScreenLoadResourceUserInterface(name);
}

bool CScreenLoadResourceServices::IsValidationPressed() const
{
    KdUserCommandManager* commands = KdUserCommandManager::GetInstance();
    KdInputManager* input = KdInputManager::GetInstance();
    if (!commands || !input)
        return false;
    const int32_t channel = commands->GetBinding(0);
    // The unbound value is ruled out first, so it is never passed to the input manager as a
    // channel.
    return channel != KdUserCommandManager::kUnbound && input->IsPressed(channel);
}
