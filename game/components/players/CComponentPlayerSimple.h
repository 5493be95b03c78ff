// The simple component player: a context that plays one component for a
// script outside any book or mini-game (a dialogue, a multiple or
// true-or-false choice, a picture dialogue, a photo detail). A script native
// makes the step and posts the player's start; the player hands the step to
// the component, lets it play while the player is in front, asks it to close
// and, once it is idle, raises "OnEndComponentPlayerSimple" with the step's
// block and the component's result, posts its own stop and gives the step
// back. One player plays one step at a time: a second play while a step is
// held is refused, but for one play asked by the end event's handler, which
// is kept and played once the ended step is given back.
#pragma once

#include <cstdint>

#include "app/context/CContextGuided.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"

class CComponent;
class CStepComponent;
class KdLSVirtualMachine;
class KdLSVirtualMachineQORV;

class CComponentPlayerSimple : public CContextGuided, public KdStateGraph {
public:
    // The start layer of the players on the context manager.
    static constexpr int32_t kStartLayer = 2;
    static constexpr uint32_t kBlockIdSize = 256;

    // "ComponentPlayerSimple", playing dialogues with "Dialog".
    CComponentPlayerSimple();
    // Its guide groups and its step go back; it leaves the context tree.
    ~CComponentPlayerSimple() override;

    // The simple player, null without one.
    static CComponentPlayerSimple* GetInstance() { return s_instance; }
    // The player of that script class name ("ComponentPlayerSimple" or
    // "ComponentPlayerSimpleNotepad"); null for another name.
    static CComponentPlayerSimple* FindByName(const char* name);

    // The state graph, the component's update while a step is held, then the children.
    void Update() override;
    void Render() override;
    // On activation the start state, on deactivation the graph is left;
    // the explanation context follows the player either way.
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    void Suspend(bool flag) override;
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }

    // A step of the named component with the block id in its parameter in;
    // a dialogue played so never runs on by itself. Then the player's start
    // is posted. False (logged, nothing changed) while a step is held, for a
    // name of no component or when a pool is out. Asked while the end event
    // is raised, the play is kept (true) and plays after the player's stop.
    bool PlayStep(const char* blockId, const char* componentName);
    // The same with a layout letter and, when given, the picture id (the
    // parameter's text id); the auto-next flag keeps its default.
    bool PlayStep(const char* blockId, const char* componentName, const char* layout, const char* pictureId);
    // The manager's step of the named component becomes the player's; false
    // (logged) while a step is held or when none can be made.
    bool MakeStep(const char* componentName);
    // Gives the step back to the manager; no step afterwards.
    void DestroyStep();
    CStepComponent* GetStep() const { return m_step; }
    CComponent* GetComponent() const;
    // The component that plays PlayDialog's steps.
    const char* GetDialogComponentName() const { return m_dialogComponent.GetText(); }

    // The machine the end event is raised on: the one whose script started
    // the play (null: the game area's).
    void SetMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    KdLSVirtualMachineQORV* GetMachine() const { return m_machine; }
    // The context that moves between the player and the context below it.
    void SetExplanationContext(CContext* context) { m_explanation = context; }

    // "<class>::constructor", "destructor" and "PlayDialog" for both
    // players, and "PlayMultipleChoice", "PlayTrueFalseChoice",
    // "PlayDialogPicture" and "PlayPhotoDetail" for the simple player only.
    static void RegisterNatives(KdLSVirtualMachineQORV* vm);
    static void RegisterNotepadNatives(KdLSVirtualMachineQORV* vm);

    // The state graph's current state (the context's state word is GetState).
    const KdState* GetCurrentState() const { return KdStateGraph::GetState(); }
    const KdState* GetStartState() const { return &m_startState; }
    const KdState* GetPlayState() const { return &m_playState; }
    const KdState* GetEndState() const { return &m_endState; }

protected:
    CComponentPlayerSimple(const char* name, const char* dialogComponent);

private:
    void StartEnter();
    void StartUpdate();
    void PlayEnter();
    void PlayUpdate();
    void PlayExit();
    void EndEnter();
    void EndUpdate();
    void EndExit();
    // Raises the end event with the block and the component's result.
    void RaiseEnd();
    // Makes the step and fills its parameter in; false (logged) when refused.
    bool MakeFilledStep(const char* blockId, const char* componentName, const char* layout,
                        const char* pictureId, bool autoNextOff);
    bool Play(const char* blockId, const char* componentName, const char* layout, const char* pictureId,
              bool autoNextOff);
    // Keeps a play asked by the end event's handler; false (logged) when one is kept already.
    bool KeepNextPlay(const char* blockId, const char* componentName, const char* layout,
                      const char* pictureId, bool autoNextOff);

    static inline CComponentPlayerSimple* s_instance = nullptr;

    KdState m_startState;
    KdState m_playState;
    KdState m_endState;
    CStepComponent* m_step = nullptr;
    KdStringStatic<32> m_dialogComponent;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    CContext* m_explanation = nullptr;
    bool m_stopPosted = false;
    // True while the end event is raised: a play asked then is kept.
    bool m_raisingEnd = false;

    // The play asked by the end event's handler, made once the ended step
    // is given back and started after the player's own stop.
    struct NextPlay {
        bool kept = false;
        bool hasLayout = false;
        bool hasPicture = false;
        bool autoNextOff = false;
        KdStringStatic<kBlockIdSize> block;
        KdStringStatic<32> component;
        // As long as the parameter in keeps them.
        KdStringStatic<128> layout;
        KdStringStatic<128> picture;
    };
    NextPlay m_next;
};
