/*
 * Builds and runs an ordered list of steps: steps are made by the component manager, set up with a
 * dialogue block and appended, then played, judged, saved or destroyed as a group. Two counters
 * drive the building: the step count gives each new step its id, and the dialogue counter numbers
 * the block it reads. They drift apart when companion steps are added, since those raise the first
 * and not the second. Saved results are matched to steps by position, so a group must be rebuilt
 * in the same order before it is loaded.
 */
#include "game/components/steps/CStepComponentGroup.h"

#include <cstdio>
#include <cstring>

#include "app/managers/CDialogManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializerSection.h"
#include "game/components/core/CComponent.h"
#include "game/components/core/CComponentPools.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"

namespace {

// The kinds FindResultStep looks for: "DialogResult" and "ProfilerResult".
constexpr int32_t kDialogResultType = 3;
constexpr int32_t kProfilerResultType = 8;

// A null text matches nothing, so a null component name passes by the special cases in
// AddStepWithCompanions.
bool IsNamed(const char* text, const char* name)
{
    return text && std::strcmp(text, name) == 0;
}

CStepComponent* MakeStep(const char* componentName)
{
    CComponentManager* manager = CComponentManager::GetInstance();
    if (!manager) {
        KdLog::Printf("CStepComponentGroup::AddStep: there is no component manager for \"%s\"\n",
                      componentName);
        return nullptr;
    }
    return manager->MakeStep(componentName);
}

void DestroyStep(CStepComponent* step)
{
    if (CComponentManager* manager = CComponentManager::GetInstance())
        manager->DestroyStep(step);
}

} // namespace

CStepComponentGroup* CStepComponentGroup::Allocate()
{
    CComponentPools* pools = CComponentPools::Get();
    return pools ? pools->TakeGroup() : nullptr;
}

void CStepComponentGroup::Free(CStepComponentGroup* group)
{
    if (CComponentPools* pools = CComponentPools::Get())
        pools->GiveGroup(group);
}

// Clears the whole array whatever the count says, and drops the pointers without destroying the
// steps; Clear is the call that destroys them.
void CStepComponentGroup::Reset()
{
    for (CStepComponent*& step : m_steps)
        step = nullptr;
    m_count = 0;
    m_current = -1;
    m_dialogCounter = 0;
}

// Forgets the steps without destroying them, so they must be owned elsewhere. Unlike Reset, it
// leaves m_current as it was.
void CStepComponentGroup::Empty()
{
    for (int32_t index = 0; index < m_count; ++index)
        m_steps[index] = nullptr;
    m_count = 0;
    m_dialogCounter = 0;
}

bool CStepComponentGroup::Push(CStepComponent* step)
{
    // Refusing null here keeps the first m_count entries non-null, which the loops below rely on
    // when they call into a step unchecked.
    if (!step)
        return false;
    if (m_count == kMaxSteps) {
        KdLog::Printf("CStepComponentGroup::Push: a group holds %d steps at most; the step is refused\n",
                      int(kMaxSteps));
        return false;
    }
    m_steps[m_count++] = step;
    return true;
}

CStepComponent* CStepComponentGroup::GetStep(int32_t index) const
{
    return index >= 0 && index < m_count ? m_steps[index] : nullptr;
}

CComponent* CStepComponentGroup::GetComponentOf(int32_t index) const
{
    const CStepComponent* step = GetStep(index);
    return step ? step->GetComponent() : nullptr;
}

void CStepComponentGroup::MakeDialogBlockName(const char* prefix, const char* name, int32_t n, char* out,
                                              uint32_t size)
{
    if (!out || size == 0)
        return;
    // With "a", "b" and 2 this gives "a_b_2". snprintf returns the full length without the
    // terminator, so in a 256-byte buffer 255 characters fit and a result of 256 means the name
    // was cut.
    const int written = std::snprintf(out, size, "%s_%s_%d", prefix ? prefix : "", name ? name : "", int(n));
    if (written < 0 || uint32_t(written) >= size)
        KdLog::Printf("CStepComponentGroup::MakeDialogBlockName: \"%s\" is cut to %u characters\n", out,
                      unsigned(size - 1));
    // Selects the block; whether it has a line matters only to LoadFromDialog.
    DialogLineRef line;
    if (CDialogManager* dialogs = CDialogManager::GetInstance())
        dialogs->FindFirstLine(out, line);
}

CStepComponent* CStepComponentGroup::AddStep(const char* prefix, const char* name, const char* componentName,
                                             const char* layout, float duration, bool flag,
                                             KdLSInstance* instance, const char* function)
{
    // Tested before the step is made: a step refused by Push afterwards would belong to no group
    // and never be given back.
    if (m_count == kMaxSteps) {
        KdLog::Printf("CStepComponentGroup::AddStep: a group holds %d steps at most; \"%s\" is refused\n",
                      int(kMaxSteps), componentName ? componentName : "");
        return nullptr;
    }
    char block[kNameSize];
    MakeDialogBlockName(prefix, name, m_dialogCounter, block, sizeof block);
    CStepComponent* step = MakeStep(componentName ? componentName : "");
    if (!step)
        return nullptr;
    // The id is the position the step is about to take, so it must be read before Push raises
    // m_count.
    step->SetId(m_count);
    step->SetFlag(flag ? 1 : 0);
    step->SetParamIn(block, layout, duration, instance, function);
    if (CComponentParamIn* in = step->GetParamIn())
        in->SetDialogIndex(m_dialogCounter);
    Push(step);
    // Raised only after a step was added, so a failed call leaves the same block number for the
    // next attempt.
    ++m_dialogCounter;
    return step;
}

// Surrounds one question with its companions. For a multiple choice added to an empty group, the
// dialogue gets id 0, the question id 1 and the answer id 2, all on block number 0, while the
// dialogue counter ends at 1. A false return does not take back steps that were already added.
bool CStepComponentGroup::AddStepWithCompanions(const char* prefix, const char* name,
                                                const char* componentName, const char* layout, float duration,
                                                bool flag)
{
    char block[kNameSize];
    // Before a carousel or multiple choice, a dialogue reads the question out:
    // the first line of the question's own block.
    if (IsNamed(componentName, "Carousel") || IsNamed(componentName, "MultipleChoice")) {
        if (m_count == kMaxSteps) {
            KdLog::Printf(
                "CStepComponentGroup::AddStepWithCompanions: a group holds %d steps at most; \"%s\" is "
                "refused\n",
                int(kMaxSteps), componentName);
            return false;
        }
        // The counter is not raised for this dialogue, so the AddStep below builds the same block
        // name for the question.
        MakeDialogBlockName(prefix, name, m_dialogCounter, block, sizeof block);
        CStepComponent* dialog = MakeStep("Dialog");
        if (!dialog)
            return false;
        dialog->SetId(m_count);
        dialog->SetFlag(0);
        dialog->SetParamIn(block, "", -1.0f, nullptr, "");
        if (CComponentParamIn* in = dialog->GetParamIn()) {
            in->SetDialogIndex(m_dialogCounter);
            // Lowers the count and never raises it: a block without lines stays at 0.
            if (in->GetLineCount() > 1)
                in->SetLineCount(1);
        }
        Push(dialog);
    }
    // The dialogue before a profiler waits for the player.
    if (IsNamed(componentName, "Profiler") && m_count > 0) {
        if (CComponentParamIn* in = m_steps[m_count - 1]->GetParamIn())
            in->SetAutoNext(false);
    }
    if (!AddStep(prefix, name, componentName, layout, duration, flag, nullptr, ""))
        return false;
    // After a multiple choice, the answer dialogue on the question's block.
    if (IsNamed(componentName, "MultipleChoice")) {
        if (m_count == kMaxSteps) {
            KdLog::Printf("CStepComponentGroup::AddStepWithCompanions: a group holds %d steps at most; "
                          "\"MultipleChoiceAnswer\" is refused\n",
                          int(kMaxSteps));
            return false;
        }
        // AddStep has already raised the counter, so minus 1 leads back to the question's own
        // block.
        MakeDialogBlockName(prefix, name, m_dialogCounter - 1, block, sizeof block);
        CStepComponent* answer = MakeStep("MultipleChoiceAnswer");
        if (!answer)
            return false;
        answer->SetId(m_count);
        answer->SetFlag(0);
        answer->SetParamIn(block, "", -1.0f, nullptr, "");
        if (CComponentParamIn* in = answer->GetParamIn())
            in->SetDialogIndex(m_dialogCounter);
        Push(answer);
    }
    return true;
}

bool CStepComponentGroup::LoadFromDialog(const char* owner, const char* groupName, const char* componentName,
                                         const char* layout, float duration, bool flag,
                                         KdLSInstance* instance, const char* function)
{
    char block[kNameSize];
    // AddStep builds this name again from the same counter, so the block checked here is the one
    // the step will use. When the block has no line, the counter stays put and a repeated call
    // tries the same block.
    MakeDialogBlockName(owner, groupName, m_dialogCounter, block, sizeof block);
    DialogLineRef line;
    CDialogManager* dialogs = CDialogManager::GetInstance();
    if (!dialogs || !dialogs->FindFirstLine(block, line)) {
        KdLog::Printf("CStepComponentGroup::LoadFromDialog: the dialogue \"%s\" has no line\n", block);
        return false;
    }
    return AddStep(owner, groupName, componentName, layout, duration, flag, instance, function) != nullptr;
}

// Destroys the steps, so pointers to them held elsewhere must not be used afterwards. The group
// itself can be filled again, starting from id 0 and block number 0.
void CStepComponentGroup::Clear()
{
    for (int32_t index = 0; index < m_count; ++index) {
        DestroyStep(m_steps[index]);
        m_steps[index] = nullptr;
    }
    m_count = 0;
    m_dialogCounter = 0;
}

void CStepComponentGroup::LoadPictures()
{
    for (int32_t index = 0; index < m_count; ++index)
        m_steps[index]->LoadPictures();
}

void CStepComponentGroup::UnloadPictures()
{
    for (int32_t index = 0; index < m_count; ++index)
        m_steps[index]->UnloadPictures();
}

void CStepComponentGroup::ResetResults()
{
    for (int32_t index = 0; index < m_count; ++index)
        m_steps[index]->ResetResult();
}

// Works on a list the caller may already have started, so several groups can be gathered into one.
// Steps using components A, B, A add A and B to an empty list and leave count at 2.
void CStepComponentGroup::CollectComponents(CComponent** list, int32_t& count, int32_t capacity) const
{
    for (int32_t index = 0; list && index < m_count; ++index) {
        CComponent* component = m_steps[index]->GetComponent();
        // A step without a component is treated as already held, which keeps null out of the list
        // that OpenComponents and CloseComponents call into unchecked.
        bool held = !component;
        for (int32_t i = 0; !held && i < count; ++i)
            held = list[i] == component;
        if (held)
            continue;
        // Tested after the search for duplicates, so a full list is reported only when a new
        // component really needs a place.
        if (count >= capacity) {
            KdLog::Printf("CStepComponentGroup::CollectComponents: the list holds %d components\n",
                          int(capacity));
            return;
        }
        list[count++] = component;
    }
}

void CStepComponentGroup::OpenComponents(CComponent* const* list, int32_t count)
{
    for (int32_t index = 0; list && index < count; ++index)
        list[index]->Open();
}

void CStepComponentGroup::CloseComponents(CComponent* const* list, int32_t count)
{
    for (int32_t index = 0; list && index < count; ++index)
        list[index]->Close();
}

// Stops at the first step that is lost or not played. A step that ended without being judged
// passes, as CStepComponent::GetWin counts it as won.
bool CStepComponentGroup::GetWin() const
{
    for (int32_t index = 0; index < m_count; ++index) {
        if (!m_steps[index]->GetWin())
            return false;
    }
    return true;
}

CStepComponent* CStepComponentGroup::FindStep(const char* componentName) const
{
    for (int32_t index = 0; componentName && index < m_count; ++index) {
        const CComponent* component = m_steps[index]->GetComponent();
        if (component && std::strcmp(component->GetName(), componentName) == 0)
            return m_steps[index];
    }
    return nullptr;
}

// Looks past further steps of the same kind for their shared result. With types 5, 5, 3, a search
// from index 0 skips index 1 and returns 2; with 5, 6, 3 it stops at index 1 and returns -1.
int32_t CStepComponentGroup::FindResultStep(int32_t index) const
{
    const CComponent* first = GetComponentOf(index);
    if (!first)
        return -1;
    const int32_t kind = first->GetType();
    for (int32_t next = index + 1; next < m_count; ++next) {
        const CComponent* component = GetComponentOf(next);
        const int32_t type = component ? component->GetType() : -1;
        // Tested before the change of kind, because a result step normally differs in type from
        // the question and would otherwise end the search.
        if (type == kDialogResultType || type == kProfilerResultType)
            return next;
        if (type != kind)
            return -1;
    }
    return -1;
}

// Each step adds one object, even when it was not played, so object i stays in line with step i.
// The first refusal ends the save, and objects added before it are not removed here.
bool CStepComponentGroup::Save(KdSerializerSection& section) const
{
    for (int32_t index = 0; index < m_count; ++index) {
        KdSerializerObject* object = section.AddObject("test");
        if (!object || !m_steps[index]->Save(*object))
            return false;
    }
    return true;
}

// The objects' shared name says nothing about which step they belong to; the index alone decides.
// If three objects were saved and the group now has five steps, steps 0 to 2 load and steps 3 and
// 4 are forgotten.
void CStepComponentGroup::Load(KdSerializerSection& section)
{
    for (int32_t index = 0; index < m_count; ++index) {
        const KdSerializerObject* object = section.GetObject(uint32_t(index));
        if (object)
            m_steps[index]->Load(*object);
        else
            m_steps[index]->Forget();
    }
}

void CStepComponentGroup::ForgetAll()
{
    for (int32_t index = 0; index < m_count; ++index)
        m_steps[index]->Forget();
}
