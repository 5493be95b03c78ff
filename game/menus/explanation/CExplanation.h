// The explanation screen ("Explanation"): over the running game, a small 3D
// model of the controller plays the animation of the input to use,
// optionally with a dialogue box showing one line with the speaker's
// picture. A script plays it, may change the wanted explanation or dialogue
// while it runs, and asks it to finish. The game area holds it as a child
// while it is loaded; the players that run over the game move it along with
// them. States: dialogIn (the box appears), explain (the model plays),
// dialogOut (the box leaves).
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"

class CHDialogExplanation;
class CHExplanation;
class KdAnimatedObject;
class KdLSVirtualMachineQORV;
template <class T> class KdResourceGroupUserInterface;

namespace Zaviz {
class PAnimation;
class PRenderInterface;
} // namespace Zaviz

class CExplanation : public KdSingleton<CExplanation>, public CContext, public KdStateGraph {
public:
    static constexpr const char* kName = "Explanation";
    static constexpr const char* kDialogGroupName = "HDialogExplanation";
    static constexpr const char* kDialogVariants = "Down,Up";
    // Ids and dialogues longer than their buffers are cut (logged).
    static constexpr int32_t kIdSize = 128;
    static constexpr int32_t kDialogSize = 256;
    static constexpr int32_t kVariantSize = 64;

    // Named "Explanation"; it belongs to no node until the game area takes it.
    CExplanation();
    ~CExplanation() override;
    // The context's state word and the graph's state share their names.
    using CContext::GetState;
    using CContext::SetState;
    using KdStateGraph::SetState;

    // ---- the context ----
    void Update() override { UpdateState(); }
    // The box while a dialogue is shown, then the controller view.
    void Render() override;
    // On: Begin. Off: the box let go, the state left.
    void Activate(bool flag) override;
    // The model's animation and the box's animations paused or resumed.
    void Suspend(bool flag) override;

    // ---- resources and place in the tree, driven by the game area ----
    // The controller view of the device in use and the dialogue boxes
    // "HDialogExplanation-Down" and "-Up". Loading only: safe on the loading thread.
    void LoadResources();
    void UnloadResources();
    // Becomes a child of the node (main thread), leaving any other parent.
    void AttachTo(CContextNode* parent);
    // Leaves its parent (main thread); off the stack first when it is on it.
    void Detach();

    // ---- script ----
    // The calling machine kept for the events; the id, variant and dialogue
    // wanted; pushed on top of its parent's stack.
    bool Play(KdLSVirtualMachineQORV* machine, const char* explanationId, const char* dialogName,
              const char* variant);
    // The dialogue id built from the name (empty for an empty name).
    void SetWantedDialog(const char* dialogName);
    const char* GetWantedDialog() const { return m_wantedDialog.GetText(); }
    void SetWantedUID(const char* explanationId);
    const char* GetWantedUID() const { return m_wantedUID.GetText(); }
    bool IsPlaying() const { return GetStackPosition() >= 0; }

    // The dialogue changes while the explanation stays.
    bool IsDialogChangeOnly() const;
    // Whether the explanation stands at or above the context in its
    // parent's stack, active and finishing: the scene interactions are not
    // idle while it goes.
    static bool IsBusyOver(const CContext* context);

    // ---- what it shows ----
    const char* GetExplanationId() const { return m_explanationId.GetText(); }
    const char* GetDialogId() const { return m_dialogId.GetText(); }
    const char* GetVariant() const { return m_variant.GetText(); }
    CHExplanation* GetPadView() const { return m_padView; }
    CHDialogExplanation* GetCurrentDialog() const { return m_currentDialog; }
    KdResourceGroupUserInterface<CHDialogExplanation>* GetDialogGroup() const { return m_dialogGroup; }
    Zaviz::PAnimation* GetAnimation() const { return m_animation; }
    KdAnimatedObject* GetAnimatedObject() const { return m_animatedObject; }
    bool IsInDialogIn() const { return KdStateGraph::GetState() == &m_dialogIn; }
    bool IsInExplain() const { return KdStateGraph::GetState() == &m_explain; }
    bool IsInDialogOut() const { return KdStateGraph::GetState() == &m_dialogOut; }
    // The controller view drawn into that device and window size.
    void RenderView(Zaviz::PRenderInterface* renderInterface, int32_t windowWidth, int32_t windowHeight);

private:
    void Begin();
    // Pops itself from its parent's stack at its own depth.
    void Close();
    void ShowDialogLine();
    void FindAnimation();
    void RaiseExplanationEvent(const char* eventName);
    void UpdateDialog();
    // Copies at most size - 1 characters; a longer text is cut and logged.
    static void CopyCut(KdString& target, int32_t size, const char* text, const char* what);

    void DialogInEnter();
    void DialogInUpdate();
    void ExplainEnter();
    void ExplainUpdate();
    void ExplainExit();
    void DialogOutEnter();
    void DialogOutUpdate();

    KdState m_dialogIn;
    KdState m_explain;
    KdState m_dialogOut;
    CHExplanation* m_padView = nullptr;
    CHDialogExplanation* m_currentDialog = nullptr;
    KdStringStatic<kIdSize> m_explanationId;
    KdStringStatic<kIdSize> m_wantedUID;
    KdStringStatic<kDialogSize> m_dialogId;
    KdStringStatic<kDialogSize> m_wantedDialog;
    KdStringStatic<kVariantSize> m_variant;
    Zaviz::PAnimation* m_animation = nullptr;
    KdAnimatedObject* m_animatedObject = nullptr;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    KdResourceGroupUserInterface<CHDialogExplanation>* m_dialogGroup = nullptr;
};
