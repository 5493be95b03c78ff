/*
 * Finds contexts by role and turns the answers into transition flags, bulk settings and request
 * handling. Two kinds of number run through the code: a child slot, which names a child whether or
 * not it is active, and a stack position, which is negative while the context is off the stack.
 * Lookups go from role to child to one of these numbers, with -1 for no match. The three requests
 * are members reached through one pointer array, and they call back into the manager to learn
 * whether they may run.
 */
#include "app/context/CQORVContextManager.h"

#include <algorithm>
#include <initializer_list>

#include "app/context/CContext.h"

namespace {

bool IsOneOf(CContextRole role, std::initializer_list<CContextRole> roles)
{
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

} // namespace

// The requests are built while the manager is still under construction, so their constructors may
// only store the reference. The order of the pointer array is what the public request indexes
// refer to.
CQORVContextManager::CQORVContextManager()
    : m_signOutRequest(*this), m_systemRequest(*this),
      m_systemMessageRequest(*this), m_requests{&m_signOutRequest, &m_systemRequest, &m_systemMessageRequest}
{
}

CQORVContextManager* CQORVContextManager::GetInstance()
{
    // The cast is unchecked: it holds only while the singleton was created as this class, as
    // CreateContextManager does.
    return static_cast<CQORVContextManager*>(CContextManager::GetInstance());
}

CContext* CQORVContextManager::FindChildByRole(CContextRole role) const
{
    // The highest child is itself a valid slot, hence the inclusive bound; slots below it may be
    // empty.
    for (int32_t slot = 0; slot <= GetHighestChild(); ++slot) {
        CContext* child = GetChild(slot);
        if (child && child->GetContextRole() == role)
            return child;
    }
    return nullptr;
}

int32_t CQORVContextManager::ActivePositionOf(CContextRole role) const
{
    CContext* context = FindChildByRole(role);
    // A missing child and an inactive one both give a negative result, so callers need a single
    // test.
    return context ? context->GetStackPosition() : -1;
}

CContextRole CQORVContextManager::RoleAtSlot(int32_t slot) const
{
    CContext* context = GetChild(slot);
    // An empty slot reads as Other, which none of the role lists here contain, so every role test
    // on it fails.
    return context ? context->GetContextRole() : CContextRole_Other;
}

void CQORVContextManager::FilterStartAfter(ContextCommand& command)
{
    command.transitionFlags[0] = WantsTransitionIn(command.child, command.after);
    // Index 1 is the transition-out flag, the same one that is cleared below on the context being
    // replaced.
    command.transitionFlags[1] = 1;
    // The new context takes over the sounds of an interruptible one, which
    // therefore ends without its own transition-out.
    if (IsInterruptible(command.after))
        GetChild(command.after)->SetTransitionFlag(1, false);
}

bool CQORVContextManager::IsInterruptible(int32_t slot) const
{
    // -1 is what a start that waits for nothing carries. A true result also implies that the slot
    // holds a child, which FilterStartAfter relies on when it dereferences it.
    if (slot == -1 || !GetChild(slot))
        return false;
    return IsOneOf(RoleAtSlot(slot), {CContextRole_MiniGameInteraction, CContextRole_MiniGamePlayer,
                                      CContextRole_WorldInteraction, CContextRole_CutscenePlayer,
                                      CContextRole_ConclusionBookPlayer, CContextRole_NewspaperReward,
                                      CContextRole_HQToolPlayer});
}

bool CQORVContextManager::WantsTransitionIn(int32_t child, int32_t after) const
{
    if (IsOneOf(RoleAtSlot(child), {CContextRole_CutscenePlayer, CContextRole_WorldInteraction}))
        return false;
    // A context that waits for another plays its transition-in unless the other is interruptible:
    // a mini-game player after a scenario gets true, after a cutscene player false.
    if (after != -1)
        return !IsInterruptible(after);
    CContext* world = FindChildByRole(CContextRole_WorldInteraction);
    // With nothing to wait for, the transition-in is dropped only while the world interaction is
    // on top in play mode 1.
    return !(world && world->IsOnTop() && world->GetPlayMode() == 1);
}

int32_t CQORVContextManager::GetTopToChainAfter() const
{
    CContext* top = GetTop();
    if (!top)
        return -1;
    CContextRole role = top->GetContextRole();
    // An HQToolPlayer on top counts only once its finish has been asked for; until then the result
    // is -1.
    bool chain =
        IsOneOf(role, {CContextRole_Scenario, CContextRole_MiniGameInteraction, CContextRole_MiniGamePlayer,
                       CContextRole_PopupMenuInteraction, CContextRole_NewspaperReward}) ||
        (role == CContextRole_HQToolPlayer && top->IsFinishedWanted());
    return chain ? top->GetChildIndex() : -1;
}

int32_t CQORVContextManager::GetTopScenarioOrMiniGame() const
{
    CContext* top = GetTop();
    if (top && IsOneOf(top->GetContextRole(), {CContextRole_Scenario, CContextRole_MiniGameInteraction,
                                               CContextRole_MiniGamePlayer}))
        return top->GetChildIndex();
    return -1;
}

int32_t CQORVContextManager::GetContextAboveGameArea(int32_t count) const
{
    int32_t area = ActivePositionOf(CContextRole_AreaGame);
    int32_t top = GetTopPosition();
    if (area >= top)
        return -1;
    // The count is cut to what the stack holds. With the area at position 2 and the top at 5, a
    // count of 2 gives position 4 and a count of 9 gives 5. Without a game area child the count
    // starts from -1, so 1 means position 0.
    CContext* context = GetActive(area + std::min(count, top - area));
    return context ? context->GetChildIndex() : -1;
}

const char* CQORVContextManager::GetCurrentArea(int32_t* childIndex) const
{
    struct Area {
        CContextRole role;
        const char* name;
    };
    // The scan order decides when several areas are active at once: with both Pause and Game on
    // the stack, Pause is returned.
    static constexpr Area kAreas[] = {
        {CContextRole_AreaMenu, "Menu"}, {CContextRole_AreaPause, "Pause"}, {CContextRole_AreaGame, "Game"}};
    for (const Area& area : kAreas) {
        CContext* context = FindChildByRole(area.role);
        if (context && context->GetStackPosition() >= 0) {
            if (childIndex)
                *childIndex = context->GetChildIndex();
            return area.name;
        }
    }
    // The output is written on failure too, so a caller never reads a stale slot; callers that
    // need only the name pass null.
    if (childIndex)
        *childIndex = -1;
    return "None";
}

int32_t CQORVContextManager::GetContextAboveCurrentArea() const
{
    int32_t slot = -1;
    GetCurrentArea(&slot);
    CContext* area = GetChild(slot);
    int32_t position = area ? area->GetStackPosition() : -1;
    if (position >= GetTopPosition())
        return -1;
    // The test above keeps position + 1 within the stack. With no active area, position is -1 and
    // the bottom context is returned.
    return GetActive(position + 1)->GetChildIndex();
}

int32_t CQORVContextManager::FirstPositionAboveGameArea() const
{
    int32_t area = ActivePositionOf(CContextRole_AreaGame);
    // With the area at 2 and the top at 4 the result is 3; with the area on top it is -1. Without
    // an active game area the bulk setters start at position 0 and so cover the whole stack.
    return area < GetTopPosition() ? area + 1 : -1;
}

void CQORVContextManager::SetFinishedWantedAboveGameArea(bool flag)
{
    if (int32_t from = FirstPositionAboveGameArea(); from >= 0)
        SetFinishedWantedFrom(from, flag);
}

void CQORVContextManager::SetExitWantedAboveGameArea(bool flag)
{
    if (int32_t from = FirstPositionAboveGameArea(); from >= 0)
        SetExitWantedFrom(from, flag);
}

void CQORVContextManager::SetCloseWantedAboveGameArea(bool flag)
{
    if (int32_t from = FirstPositionAboveGameArea(); from >= 0)
        SetCloseWantedFrom(from, flag);
}

void CQORVContextManager::SetTransitionFlagAboveGameArea(bool value)
{
    if (int32_t from = FirstPositionAboveGameArea(); from >= 0)
        SetTransitionFlagFrom(from, 1, value);
}

bool CQORVContextManager::IsPlayerAboveWorld() const
{
    CContext* world = FindChildByRole(CContextRole_WorldInteraction);
    // Only the direct neighbour above is looked at; a player further up does not count.
    CContext* above = world ? world->GetContextAbove() : nullptr;
    return above &&
           IsOneOf(above->GetContextRole(), {CContextRole_MiniGameInteraction, CContextRole_MiniGamePlayer,
                                             CContextRole_HQToolPlayer, CContextRole_ConclusionBookPlayer});
}

bool CQORVContextManager::IsPlayerAboveHQTool() const
{
    CContext* tool = FindChildByRole(CContextRole_HQToolPlayer);
    CContext* above = tool ? tool->GetContextAbove() : nullptr;
    return above &&
           IsOneOf(above->GetContextRole(), {CContextRole_MiniGameInteraction, CContextRole_MiniGamePlayer,
                                             CContextRole_ConclusionBookPlayer});
}

void CQORVContextManager::PollRequests()
{
    for (CQORVRequest* request : m_requests)
        request->IsShown();
    // Array order is also priority: a request applied here counts as in progress, which holds back
    // the ones after it in the same pass.
    for (CQORVRequest* request : m_requests)
        request->Process();
}

void CQORVContextManager::SetRequestWanted(int32_t index, bool flag)
{
    if (CQORVRequest* request = GetRequest(index))
        request->SetWanted(flag);
}

bool CQORVContextManager::IsRequestWanted(int32_t index) const
{
    CQORVRequest* request = GetRequest(index);
    return request && request->IsWanted();
}

// The asking request is left out, or its own progress would block it; passing null checks all of
// them.
bool CQORVContextManager::NoOtherRequestInProgress(const CQORVRequest* request) const
{
    for (CQORVRequest* other : m_requests) {
        if (other != request && other->IsInProgress())
            return false;
    }
    return true;
}

CQORVRequest* CQORVContextManager::GetRequest(int32_t index) const
{
    // Out-of-range indexes become null here, which the two callers above turn into no action and
    // false.
    return index >= 0 && index < kRequestCount ? m_requests[index] : nullptr;
}

void CreateContextManager()
{
    // The pointer is not kept: later access goes through GetInstance, and DestroyContextManager
    // ends the object's life.
    if (!CContextManager::GetInstance())
        new CQORVContextManager();
}

void DestroyContextManager()
{
    KdDestroySingleton<CContextManager>();
}
