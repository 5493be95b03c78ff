#include "game/common/controllers/CController.h"

#include "game/common/controllers/IControllerScene.h"

#include <cstring>

// Must stay in the order of the ControllerKind enum: FindControllerKind returns the position found
// here as the kind, so "ControllerInput" at position 3 gives ControllerKindInput.
const std::array<const char*, ControllerKindCount> ControllerKindNames = {
    "ControllerFocus",
    "ControllerDiscreteTranslation",
    "ControllerDiscreteRotation",
    "ControllerInput",
    "ControllerTexture",
    "ControllerRumble",
    "ControllerContinuousTranslation",
    "ControllerContinuousRotation",
    "ControllerContinuousFree",
    "ControllerUpdate",
    "ControllerPicking",
    "ControllerTimer",
};

void CController::Init(IControllerScene* scene, KdLSVirtualMachineQORV* machine)
{
    m_scene = scene;
    m_machine = machine;
}

// Leaves m_started as it is, so a running controller has to be stopped separately, as
// CControllerSet::StopAndUninitAll does.
void CController::Uninit()
{
    m_scene = nullptr;
}

void CController::Start()
{
    m_started = true;
}

void CController::Stop()
{
    m_started = false;
}

void CController::GetGuideSlot(int& commandIndex, int& gestureIndex)
{
    commandIndex = -1;
    gestureIndex = -2;
}

bool CController::CanInteract(bool allowWhileBusy)
{
    return m_scene != nullptr && m_scene->CanInteract(allowWhileBusy);
}

// The comparison is exact and case-sensitive: "ControllerTimer" gives 11, "Timer" gives -1.
int FindControllerKind(const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        if (std::strcmp(name, ControllerKindNames[kind]) == 0) {
            return kind;
        }
    }
    return -1;
}

namespace {
// A static inside a function is built on first use, so a slot can be filled even during another
// file's static initialisation.
std::array<KdLSNativeRegistrar, ControllerKindCount>& Registrars()
{
    static std::array<KdLSNativeRegistrar, ControllerKindCount> registrars{};
    return registrars;
}

std::array<ControllerFactory, ControllerKindCount>& Factories()
{
    static std::array<ControllerFactory, ControllerKindCount> factories{};
    return factories;
}
} // namespace

// An unknown kind is ignored, and a second call for the same kind replaces the first factory.
void ControllerKindTable::SetFactory(int kind, ControllerFactory factory)
{
    if (kind >= 0 && kind < ControllerKindCount) {
        Factories()[kind] = factory;
    }
}

ControllerFactory ControllerKindTable::GetFactory(int kind)
{
    if (kind < 0 || kind >= ControllerKindCount) {
        return nullptr;
    }
    return Factories()[kind];
}

void ControllerKindTable::SetRegistrar(int kind, KdLSNativeRegistrar registrar)
{
    if (kind >= 0 && kind < ControllerKindCount)
        Registrars()[kind] = registrar;
}

KdLSNativeRegistrar ControllerKindTable::GetRegistrar(int kind)
{
    return kind >= 0 && kind < ControllerKindCount ? Registrars()[kind] : nullptr;
}

void ControllerKindTable::Clear()
{
    Factories().fill(nullptr);
    Registrars().fill(nullptr);
}

CController* ControllerKindTable::Create(int kind, int focusColumns, int focusRows)
{
    if (kind < 0 || kind >= ControllerKindCount) {
        return nullptr;
    }
    ControllerFactory factory = Factories()[kind];
    // A factory may also answer null; the stub then takes its place, so a valid kind yields an
    // object either way. The caller owns the result.
    if (factory != nullptr) {
        if (CController* controller = factory(focusColumns, focusRows)) {
            return controller;
        }
    }
    return new CControllerStub(kind);
}
