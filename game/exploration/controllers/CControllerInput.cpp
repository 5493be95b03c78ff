/*
 * Watches the player's input for gestures and tells the scripts about them through events. Script
 * natives copy their arguments off the stack and call the controller. Add, remove, start and stop
 * pass through a small request table that is emptied at once, except while the references are
 * being checked, when it waits for the loop to end so that the list cannot shift beneath it.
 * Setters and queries skip the table and act immediately. References are borrowed from a fixed
 * pool inside the controller and must go back to it. A start leads through an idle state to a
 * watching state, whose update steps the references and raises the events.
 */
#include "game/exploration/controllers/CControllerInput.h"

#include <cstring>

#include "app/managers/CManagerNatives.h"
#include "app/platform/KdUserManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/CGuideGestureSet.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// Gives an empty string for null, since a null handed to a %s in the log lines below would be
// undefined behaviour.
const char* Text(const char* text)
{
    return text ? text : "";
}

} // namespace

// ---- the pool ----

CInputPatternRefPool::CInputPatternRefPool()
{
    // Handed out from index 0 upwards.
    for (int32_t i = 0; i < kSize; ++i)
        m_free[i] = kSize - 1 - i;
}

// Takes from the top of a stack of free indices. With all twenty free the count drops to 19 and
// m_free[19] holds 0, so the first call gives reference 0 and the next reference 1. The reference
// given back last is handed out first.
CInputPatternRef* CInputPatternRefPool::Acquire()
{
    if (m_freeCount == 0)
        return nullptr;
    return &m_references[m_free[--m_freeCount]];
}

void CInputPatternRefPool::Release(CInputPatternRef* reference)
{
    // The index is found by comparing addresses, so a pointer from elsewhere, or null, matches no
    // slot and the loop ends without a change.
    for (int32_t i = 0; i < kSize; ++i) {
        if (&m_references[i] != reference)
            continue;
        // A second release of the same reference must change nothing: a doubled index would lend
        // one reference to two holders and could push m_freeCount past the end of the array.
        for (int32_t f = 0; f < m_freeCount; ++f)
            if (m_free[f] == i)
                return; // free already
        m_free[m_freeCount++] = i;
        return;
    }
}

// ---- the controller ----

CControllerInput::CControllerInput()
{
    // Each state is given its update and no other callback, so the work lies in the updates and
    // not in the switch from one state to the other.
    m_idle.Init(this, nullptr, &CControllerInput::OnIdleUpdate, nullptr);
    m_watching.Init(this, nullptr, &CControllerInput::OnWatchingUpdate, nullptr);
}

CControllerInput::~CControllerInput()
{
    // The pool is a member and still alive in this body, so the held references can be cleared and
    // handed back before it is destroyed.
    ReleaseAll();
}

void CControllerInput::Start()
{
    // The active user is read afresh at each start; this controller does not follow a change of
    // user while it is already watching.
    CInputPatternManager* patterns = CInputPatternManager::GetInstance();
    KdUserManager* users = KdUserManager::GetInstance();
    if (patterns && users)
        patterns->SetActiveUser(users->GetActiveUser());
    for (int32_t i = 0; i < m_referenceCount; ++i)
        m_references[i].reference->Start();
    // Idle comes first even on a restart while watching. Start may itself run at the end of a
    // check, from ProcessRequests, and this way the next check begins from a later update and not
    // inside this call.
    SetState(&m_idle);
    m_started = true;
}

// Undoes Start but keeps the references and their order, so a later Start goes on with the same
// set.
void CControllerInput::Stop()
{
    for (int32_t i = 0; i < m_referenceCount; ++i)
        m_references[i].reference->Stop();
    LeaveState();
    m_started = false;
    // -1 stands for no user here; GetCurrentUserNative answers the same value when there is no
    // pattern manager.
    if (CInputPatternManager* patterns = CInputPatternManager::GetInstance())
        patterns->SetActiveUser(-1);
}

void CControllerInput::SetForeground(bool foreground)
{
    // The flag is turned over on the way: NotifyActivity receives true when the controller loses
    // the foreground.
    for (int32_t i = 0; i < m_referenceCount; ++i)
        m_references[i].reference->NotifyActivity(!foreground);
}

void CControllerInput::SetModeActive(bool active)
{
    // Only the end of a mode whose scene wants its owner finished has an effect; a mode that
    // begins, or a controller without a scene, changes nothing.
    if (active || !m_scene || !m_scene->IsOwnerFinishedWanted())
        return;
    // Given back directly: twenty removes would not fit the request table.
    ReleaseAll();
    // The list is empty by now, so Stop has just the state, the started flag and the active user
    // left to reset.
    if (m_started)
        Stop();
}

void CControllerInput::Update()
{
    UpdateState();
}

// The command comes from the earliest added reference that has one, while the gesture of every
// reference goes into the set. If three references answer (-1, 2), (5, -1) and (7, 3), the command
// is 5 and the set is given 2, -1 and 3.
void CControllerInput::GetGuideSlot(int& commandIndex, int& gestureIndex)
{
    commandIndex = -1;
    CGuideGestureSet gestures;
    for (int32_t i = 0; i < m_referenceCount; ++i) {
        int32_t input = -1;
        int32_t gesture = -1;
        m_references[i].reference->GetGuideIcon(input, gesture);
        if (commandIndex == -1 && input != -1)
            commandIndex = input;
        gestures.Add(gesture);
    }
    gestureIndex = gestures.GetGesture();
}

// The result says whether the request was accepted, not whether it worked: an add that
// AddReference later refuses for want of a free reference still gives true here.
bool CControllerInput::PushRequest(int32_t kind, const char* kindName, const char* directionName,
                                   const char* commandName)
{
    // Outside a check each push empties the table again, so it can fill only with requests made by
    // the events of a single check.
    if (m_requestCount >= kMaxRequests) {
        KdLog::Printf("CControllerInput::PushRequest: %d requests wait already; request %d (\"%s\", \"%s\", "
                      "\"%s\") is refused",
                      kMaxRequests, kind, Text(kindName), Text(directionName), Text(commandName));
        return false;
    }
    // The names are copied because the caller's text, such as the local strings of the natives,
    // may be gone before a waiting request runs.
    CControllerInputRequest& request = m_requests[m_requestCount++];
    request.kind = kind;
    request.kindName.Assign(Text(kindName));
    request.directionName.Assign(Text(directionName));
    request.commandName.Assign(Text(commandName));
    // When no check is running the table holds just this request, and its effect is in place
    // before the call returns.
    if (m_applyNow)
        ProcessRequests();
    return true;
}

bool CControllerInput::QueueAdd(const char* kind, const char* direction, const char* command)
{
    return PushRequest(CControllerInputRequest::kAdd, kind, direction, command);
}

bool CControllerInput::QueueRemove(const char* kind, const char* direction, const char* command)
{
    return PushRequest(CControllerInputRequest::kRemove, kind, direction, command);
}

// Start and stop share the table with add and remove so that they keep their place among them: an
// event handler that adds and then starts gets the two in that order after the check.
bool CControllerInput::QueueStart()
{
    return PushRequest(CControllerInputRequest::kStart, "", "", "");
}

bool CControllerInput::QueueStop()
{
    return PushRequest(CControllerInputRequest::kStop, "", "", "");
}

void CControllerInput::ProcessRequests()
{
    // A request run here may not queue another (none raises an event), so
    // the count only falls.
    for (int32_t i = 0; i < m_requestCount; ++i) {
        const CControllerInputRequest& request = m_requests[i];
        switch (request.kind) {
        case CControllerInputRequest::kAdd:
            AddReference(request);
            break;
        case CControllerInputRequest::kRemove:
            RemoveReference(request);
            break;
        case CControllerInputRequest::kStart:
            Start();
            break;
        case CControllerInputRequest::kStop:
            Stop();
            break;
        default:
            break;
        }
    }
    // Reset only after the loop, since each request is read in place from the table.
    m_requestCount = 0;
}

// The same three names may be added twice. Each add takes its own reference and entry, and later
// lookups find the earlier one until it is removed.
void CControllerInput::AddReference(const CControllerInputRequest& request)
{
    // The list is tested before the pool is asked, so no reference is taken that would have no
    // entry to hold it.
    CInputPatternRef* reference = m_referenceCount < kMaxReferences ? m_pool.Acquire() : nullptr;
    if (!reference) {
        KdLog::Printf(
            "CControllerInput::ProcessRequests: %d references are held; (\"%s\", \"%s\", \"%s\") is "
            "not added",
            m_referenceCount, request.kindName.GetText(), request.directionName.GetText(),
            request.commandName.GetText());
        return;
    }
    reference->Set(request.kindName.GetText(), request.directionName.GetText(),
                   request.commandName.GetText());
    // The names are kept beside the reference because FindReference compares these copies and does
    // not ask the reference for its own.
    Held& held = m_references[m_referenceCount++];
    held.reference = reference;
    held.kindName = request.kindName;
    held.directionName = request.directionName;
    held.commandName = request.commandName;
}

void CControllerInput::RemoveReference(const CControllerInputRequest& request)
{
    const int32_t index = FindReference(request.kindName.GetText(), request.directionName.GetText(),
                                        request.commandName.GetText());
    if (index < 0) {
        KdLog::Printf("CControllerInput::ProcessRequests: no reference (\"%s\", \"%s\", \"%s\") to remove",
                      request.kindName.GetText(), request.directionName.GetText(),
                      request.commandName.GetText());
        return;
    }
    // Read out before the shift below, which overwrites this entry.
    CInputPatternRef* reference = m_references[index].reference;
    reference->Clear();
    // Closing the gap keeps the order of adding, on which FindReference and GetGuideSlot depend.
    // With three held and index 0 removed, entries 1 and 2 move to 0 and 1, entry 2 is blanked and
    // the count becomes 2.
    for (int32_t i = index + 1; i < m_referenceCount; ++i)
        m_references[i - 1] = m_references[i];
    m_references[--m_referenceCount] = Held();
    // Given back only when it is cleared and off the list, so that no entry still points at a
    // reference the pool may lend again.
    m_pool.Release(reference);
}

// All three names must match, and the first match in the order of adding wins.
int32_t CControllerInput::FindReference(const char* kind, const char* direction, const char* command) const
{
    for (int32_t i = 0; i < m_referenceCount; ++i) {
        const Held& held = m_references[i];
        if (held.kindName.IsEqual(Text(kind)) && held.directionName.IsEqual(Text(direction)) &&
            held.commandName.IsEqual(Text(command)))
            return i;
    }
    return -1;
}

// Shared lookup of the setters. The operation is the setter's own name and serves the log line, so
// that a miss can be traced to the call that caused it.
CInputPatternRef* CControllerInput::FindForSetting(const char* kind, const char* direction,
                                                   const char* command, const char* operation) const
{
    const int32_t index = FindReference(kind, direction, command);
    if (index < 0) {
        KdLog::Printf("CControllerInput::%s: no reference (\"%s\", \"%s\", \"%s\")", operation, Text(kind),
                      Text(direction), Text(command));
        return nullptr;
    }
    return m_references[index].reference;
}

// Like the other setters this acts at once and is not queued. Called from an event handler for a
// reference added in that same handler, it does not find it, because the add still waits for the
// check to end.
bool CControllerInput::SetTimeRequired(const char* kind, const char* direction, const char* command,
                                       float seconds)
{
    CInputPatternRef* reference = FindForSetting(kind, direction, command, "SetTimeRequired");
    if (reference)
        reference->SetTimeRequired(seconds);
    return reference != nullptr;
}

bool CControllerInput::SetAccelerationRequired(const char* kind, const char* direction, const char* command,
                                               float value)
{
    CInputPatternRef* reference = FindForSetting(kind, direction, command, "SetAccelerationRequired");
    if (reference)
        reference->SetAccelerationRequired(value);
    return reference != nullptr;
}

bool CControllerInput::SetSpeedLimit(const char* kind, const char* direction, const char* command,
                                     float value)
{
    CInputPatternRef* reference = FindForSetting(kind, direction, command, "SetSpeedLimit");
    if (reference)
        reference->SetSpeedLimit(value);
    return reference != nullptr;
}

bool CControllerInput::SetAngleRequired(const char* kind, const char* direction, const char* command,
                                        float degrees)
{
    CInputPatternRef* reference = FindForSetting(kind, direction, command, "SetAngleRequired");
    // Scripts speak in degrees and the patterns are given radians: 90 becomes about 1.5708.
    if (reference)
        reference->SetAngleRequired(degrees * kDegreesToRadians);
    return reference != nullptr;
}

bool CControllerInput::SetTolerance(const char* kind, const char* direction, const char* command, float value)
{
    CInputPatternRef* reference = FindForSetting(kind, direction, command, "SetTolerance");
    if (reference)
        reference->SetTolerance(value);
    return reference != nullptr;
}

// Borrows a free reference just to ask the question, so the held ones and their gestures are left
// alone. With all twenty held there is none to borrow and the answer is -1, the same as for no
// direction.
int32_t CControllerInput::GetCurrentDirection(const char* kindName)
{
    CInputPatternRef* reference = m_pool.Acquire();
    if (!reference) {
        KdLog::Printf(
            "CControllerInput::GetCurrentDirection: every reference is held; no direction for \"%s\"",
            Text(kindName));
        return -1;
    }
    const int32_t direction = reference->GetHeldDirection(Text(kindName));
    // Handed back straight after the question; otherwise each call would use up one of the twenty.
    m_pool.Release(reference);
    return direction;
}

CInputPatternRef* CControllerInput::GetReference(int32_t index) const
{
    return index >= 0 && index < m_referenceCount ? m_references[index].reference : nullptr;
}

// Lasts for a single update, then hands over to watching.
void CControllerInput::OnIdleUpdate()
{
    SetState(&m_watching);
}

// When interaction is blocked this returns before m_applyNow is cleared, so requests made in the
// meantime still run at once.
void CControllerInput::OnWatchingUpdate()
{
    // Under a pop-up nothing is stepped, so a gesture begun before it goes on after.
    if (!CanInteract(true))
        return;
    // From here on requests only wait. A remove run inside the loop would move the later entries
    // down and the next reference would miss its check; an add would be checked in the very frame
    // it was made.
    m_applyNow = false;
    // Removes asked for by the events wait: every reference held when the
    // check began is checked this frame.
    for (int32_t i = 0; i < m_referenceCount; ++i)
        CheckReference(m_references[i].reference);
    // The waiting requests run before the flag is raised again, and thus ahead of anything asked
    // for later.
    ProcessRequests();
    m_applyNow = true;
}

// The reference is stepped first, so the three questions concern this frame. They are independent
// of each other: if several hold at once, the scripts hear matched, then begin, then end.
void CControllerInput::CheckReference(CInputPatternRef* reference)
{
    reference->Update();
    if (reference->IsSucceeded())
        RaiseReferenceEvent("OnInputMatched", reference);
    if (reference->HasBegun())
        RaiseReferenceEvent("OnInputBegin", reference);
    if (reference->HasEnded())
        RaiseReferenceEvent("OnInputEnd", reference);
}

// The event carries kind, direction and command in the same order as the natives take them, so a
// handler can pass them straight back to Remove or to a setter.
void CControllerInput::RaiseReferenceEvent(const char* eventName, const CInputPatternRef* reference)
{
    ControllerScriptTools::RaiseEvent(
        m_machine, eventName,
        {reference->GetKindName(), reference->GetDirectionName(), reference->GetCommandName()});
}

// Empties the whole list at once, without the request table and without the shifting of
// RemoveReference. Blanking each entry leaves no old pointer or name behind the new count.
void CControllerInput::ReleaseAll()
{
    for (int32_t i = 0; i < m_referenceCount; ++i) {
        m_references[i].reference->Clear();
        m_pool.Release(m_references[i].reference);
        m_references[i] = Held();
    }
    m_referenceCount = 0;
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;
using Names = KdStringStatic<64>;

// The three names at depths 0 to 2.
void CopyNames(KdLSValueStack* stack, Names& kind, Names& direction, Names& command)
{
    CManagerNatives::CopyText(stack, 0, kind);
    CManagerNatives::CopyText(stack, 1, direction);
    CManagerNatives::CopyText(stack, 2, command);
}

// The names are copied before the pop, while the arguments are still on the stack. The pop comes
// before the controller test, so the stack is cleared even when the instance has no controller.
// The other natives that pop follow the same order.
void AddNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Names kind, direction, command;
    CopyNames(stack, kind, direction, command);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerInput>(instance))
        controller->QueueAdd(kind.GetText(), direction.GetText(), command.GetText());
}

void RemoveNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Names kind, direction, command;
    CopyNames(stack, kind, direction, command);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerInput>(instance))
        controller->QueueRemove(kind.GetText(), direction.GetText(), command.GetText());
}

void StartNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerInput>(instance))
        controller->QueueStart();
}

void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerInput>(instance))
        controller->QueueStop();
}

using Setter = bool (CControllerInput::*)(const char*, const char*, const char*, float);

// Common body of the five setter natives, which differ only in the method they pass. The value
// lies at depth 3, after the three names, and is read before the pop. The setter's result is
// dropped, so a script learns of unknown names only through the log.
void Set(KdLSInstance* instance, KdLSValueStack* stack, Setter setter)
{
    Names kind, direction, command;
    CopyNames(stack, kind, direction, command);
    const float value = stack->PeekFloat(3);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerInput>(instance))
        (controller->*setter)(kind.GetText(), direction.GetText(), command.GetText(), value);
}

void SetTimeRequiredNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Set(instance, stack, &CControllerInput::SetTimeRequired);
}

void SetAccelerationRequiredNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                   KdLSVirtualMachine*)
{
    Set(instance, stack, &CControllerInput::SetAccelerationRequired);
}

void SetSpeedLimitNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Set(instance, stack, &CControllerInput::SetSpeedLimit);
}

void SetAngleRequiredNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Set(instance, stack, &CControllerInput::SetAngleRequired);
}

void SetToleranceNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Set(instance, stack, &CControllerInput::SetTolerance);
}

void GetStartedNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    auto* controller = ControllerOf<CControllerInput>(instance);
    stack->ReturnBool(controller && controller->IsStarted());
}

// Turns the direction number into its name. No direction, no free reference and no controller all
// give -1 and reach the script as an empty string.
void GetCurrentDirectionNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Names kind;
    CManagerNatives::CopyText(stack, 0, kind);
    auto* controller = ControllerOf<CControllerInput>(instance);
    const int32_t direction = controller ? controller->GetCurrentDirection(kind.GetText()) : -1;
    const char* name = direction >= 0 ? KdInputManager::GetDirectionName(direction) : "";
    CManagerNatives::ReturnString(stack, name ? name : "");
}

void GetCurrentUserNative(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CInputPatternManager* patterns = CInputPatternManager::GetInstance();
    stack->ReturnInt(patterns ? patterns->GetActiveUser() : -1);
}

// The two numbers belong to the factory signature and are not used; the caller takes over the new
// object.
CController* Create(int, int)
{
    return new CControllerInput();
}

} // namespace

void ControllerInputNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerInput::Add", AddNative},
        {"ControllerInput::Remove", RemoveNative},
        {"ControllerInput::Start", StartNative},
        {"ControllerInput::Stop", StopNative},
        {"ControllerInput::SetTimeRequired", SetTimeRequiredNative},
        {"ControllerInput::SetAccelerationRequired", SetAccelerationRequiredNative},
        {"ControllerInput::SetSpeedLimit", SetSpeedLimitNative},
        {"ControllerInput::SetAngleRequired", SetAngleRequiredNative},
        {"ControllerInput::SetTolerance", SetToleranceNative},
        {"ControllerInput::GetStarted", GetStartedNative},
        {"ControllerInput::GetCurrentDirection", GetCurrentDirectionNative},
        {"ControllerInput::GetCurrentUser", GetCurrentUserNative},
    };
    // The count is worked out from the array, so a new native needs only its row in the table.
    ControllerScriptTools::BindKindNatives(vm, ControllerKindInput, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

// Both slots are filled under ControllerKindInput, the value GetIndex also reports; the three must
// stay the same for the kind table to find this controller.
void CControllerInput::Install()
{
    ControllerKindTable::SetFactory(ControllerKindInput, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindInput, &ControllerInputNatives);
}
