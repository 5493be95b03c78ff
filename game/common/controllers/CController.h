// A controller: a small script-driven behaviour acting on the scene of a
// scene-interaction context. Twelve kinds exist; each kind's index indexes a
// controller set and its name is both its script class and the name of the
// script global bound to set 0's controller of that kind.
#pragma once

#include <array>

#include "framework/script/KdLSNativeRegistrars.h"

class IControllerScene;
class KdLSVirtualMachineQORV;

class CController {
public:
    virtual ~CController() = default;

    virtual void Init(IControllerScene* scene, KdLSVirtualMachineQORV* machine);
    // Forgets the scene; the machine is kept.
    virtual void Uninit();
    virtual void Start();
    virtual void Stop();
    virtual void Suspend(bool /*suspended*/) {}
    virtual void SetForeground(bool /*foreground*/) {}
    virtual void SetModeActive(bool /*active*/) {}
    virtual void Update() = 0;
    virtual void Render() {}
    virtual bool IsIdle() { return true; }
    // No hint by default: command -1, gesture -2.
    virtual void GetGuideSlot(int& commandIndex, int& gestureIndex);
    virtual int GetIndex() const = 0;

    // The owning context's CanInteract answer; false without a scene.
    bool CanInteract(bool allowWhileBusy);
    IControllerScene* GetScene() const { return m_scene; }
    KdLSVirtualMachineQORV* GetMachine() const { return m_machine; }
    bool IsStarted() const { return m_started; }

protected:
    bool m_started = false;
    IControllerScene* m_scene = nullptr;
    KdLSVirtualMachineQORV* m_machine = nullptr;
};

// The kinds, in index order.
enum ControllerKind : int {
    ControllerKindFocus = 0,
    ControllerKindDiscreteTranslation,
    ControllerKindDiscreteRotation,
    ControllerKindInput,
    ControllerKindTexture,
    ControllerKindRumble,
    ControllerKindContinuousTranslation,
    ControllerKindContinuousRotation,
    ControllerKindContinuousFree,
    ControllerKindUpdate,
    ControllerKindPicking,
    ControllerKindTimer,
    ControllerKindCount
};

extern const std::array<const char*, ControllerKindCount> ControllerKindNames;

// The index of the kind of that exact name; -1 for any other name or null.
int FindControllerKind(const char* name);

// Makes a controller of one kind; the focus controller takes the size of its
// focus grid, the other kinds ignore it.
using ControllerFactory = CController* (*)(int focusColumns, int focusRows);

// The kind table: the library that builds a kind fills its slot at boot. An
// empty slot makes a stand-in that does nothing, is always idle and answers
// false to its script calls.
class ControllerKindTable {
public:
    static void SetFactory(int kind, ControllerFactory factory);
    static ControllerFactory GetFactory(int kind);
    // The natives of the kind's script class; empty, the kind's objects have
    // only a constructor and a destructor.
    static void SetRegistrar(int kind, KdLSNativeRegistrar registrar);
    static KdLSNativeRegistrar GetRegistrar(int kind);
    // Empties every slot (tests, shutdown).
    static void Clear();
    // A controller of that kind: from its factory, else the stand-in.
    static CController* Create(int kind, int focusColumns, int focusRows);
};

// The stand-in of a kind whose library has not filled its slot.
class CControllerStub : public CController {
public:
    explicit CControllerStub(int kind) : m_kind(kind) {}
    void Update() override {}
    int GetIndex() const override { return m_kind; }

private:
    int m_kind;
};
