/*
 * Builds and owns one component for each row of a fixed table of kinds, and makes and frees steps
 * through them. MakeStep finds a component by name and lets it create the step from its row's
 * parameter kinds; DestroyStep goes back through the component the step itself names. Until
 * SetComponent replaces it, each slot holds a simple component that is ready on Start and finished
 * on Advance.
 */
#include "game/components/CComponentManager.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/media/KdDatabaseLoader.h"
#include "game/components/core/CComponent.h"
#include "game/components/steps/CStepComponent.h"

namespace {

using InKind = CComponentParamInKind;
using OutKind = CComponentParamOutKind;

// A kind's row: its name, what GetType answers and the parameter kinds of its steps.
struct KindRow {
    const char* name;
    // Not unique, so it cannot serve as an index: Carousel, Analyzer and Comparator all answer 4,
    // and DialogNotepad at index 20 answers 0 like Dialog.
    int32_t type;
    InKind in;
    OutKind out;
};

// A row's position is its component's index in the manager, so moving a row changes what
// GetComponent returns for that number.
const KindRow kKinds[CComponentManager::kComponentCount] = {
    {"Dialog", 0, InKind::kDialogID, OutKind::kNone},
    {"TrueFalseChoice", 1, InKind::kDialogID, OutKind::kResult},
    {"MultipleChoice", 2, InKind::kDialogID, OutKind::kResult},
    {"DialogResult", 3, InKind::kDialogID, OutKind::kNone},
    {"Carousel", 4, InKind::kCarousel, OutKind::kMultiResult},
    {"Analyzer", 4, InKind::kCarousel, OutKind::kMultiResult},
    {"Comparator", 4, InKind::kCarousel, OutKind::kMultiResult},
    {"Profiler", 7, InKind::kProfiler, OutKind::kMultiResult},
    {"ProfilerResult", 8, InKind::kDialogID, OutKind::kNone},
    {"ArchiveFile", 9, InKind::kArchiveFile, OutKind::kNone},
    {"PhotoDetail", 10, InKind::kPhotoDetail, OutKind::kPhotoDetail},
    {"NotepadFact", 11, InKind::kNone, OutKind::kNone},
    {"NotepadPeople", 12, InKind::kNone, OutKind::kNone},
    {"NotepadMap", 13, InKind::kStrID, OutKind::kStrResult},
    {"NotepadProgress", 14, InKind::kNone, OutKind::kNone},
    {"NotepadObject", 15, InKind::kNone, OutKind::kNone},
    {"NotepadObjective", 16, InKind::kNone, OutKind::kNone},
    {"DialogPicture", 17, InKind::kDialogPicture, OutKind::kNone},
    {"HQMap", 18, InKind::kNone, OutKind::kNone},
    {"MultipleChoiceAnswer", 19, InKind::kDialogID, OutKind::kNone},
    {"DialogNotepad", 0, InKind::kDialogID, OutKind::kNone},
};

// A kind that shows nothing: ready as soon as it starts, finished when
// advanced, idle again when asked to close.
class CComponentStandIn : public CComponent {
public:
    explicit CComponentStandIn(const KindRow& row) : m_row(row) { SetName(row.name); }

    CStepComponent* CreateStep() override { return MakeStepOf(m_row.in, m_row.out); }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    void Start() override
    {
        CComponent::Start();
        EnterReadyState();
    }
    void Stop() override
    {
        CComponent::Stop();
        LeaveState();
    }
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    int32_t GetType() const override { return m_row.type; }
    void Advance() override
    {
        // A close request wins over finishing: the component stops without being marked finished.
        // Otherwise it is only marked finished, and Update stops it once a close is requested
        // while it is still running.
        if (IsCloseRequested()) {
            Stop();
            return;
        }
        LeaveState();
        SetFinished(true);
    }
    void Update() override
    {
        if (IsFinished() && IsCloseRequested() && IsRunning())
            Stop();
        UpdateState();
    }

private:
    KindRow m_row;
};

} // namespace

CComponentManager::CComponentManager()
{
    // The kinds in the manager's order of construction.
    static const int32_t order[kComponentCount] = {0,  2,  1,  3,  4,  5,  6,  7,  8,  9, 10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Each index must stand in the order exactly once: a missing one would leave a null slot, and
    // a repeated one would lose the first component made for it.
    for (int32_t index : order)
        m_components[index] = new CComponentStandIn(kKinds[index]);
    m_textureLoader = new KdDatabaseLoaderTexture(100);
}

CComponentManager::~CComponentManager()
{
    // The pools are a member, destroyed only after this body, so they still exist while the
    // components go. Each slot is nulled at once, and FindComponent skips null slots.
    for (CComponent*& component : m_components) {
        delete component;
        component = nullptr;
    }
    delete m_textureLoader;
}

CComponent* CComponentManager::GetComponent(int32_t index) const
{
    return index >= 0 && index < kComponentCount ? m_components[index] : nullptr;
}

CComponent* CComponentManager::FindComponent(const char* name) const
{
    for (CComponent* component : m_components) {
        if (name && component && std::strcmp(component->GetName(), name) == 0)
            return component;
    }
    return nullptr;
}

void CComponentManager::SetComponent(int32_t index, CComponent* component)
{
    if (index < 0 || index >= kComponentCount) {
        KdLog::Printf("CComponentManager::SetComponent: no kind %d\n", int(index));
        delete component;
        return;
    }
    // The old component is deleted before the new one is stored, so the argument must be a
    // different object. A null argument empties the slot, and MakeStep then finds no component
    // there.
    delete m_components[index];
    m_components[index] = component;
}

CStepComponent* CComponentManager::MakeStep(const char* name)
{
    CComponent* component = FindComponent(name);
    if (!component) {
        KdLog::Printf("CComponentManager::MakeStep: no component \"%s\"\n", name ? name : "");
        return nullptr;
    }
    return component->CreateStep();
}

void CComponentManager::DestroyStep(CStepComponent* step)
{
    // Freed by the component that the step names, since how a step is freed is the component's own
    // virtual choice. A null step or one without a component is ignored.
    if (step && step->GetComponent())
        step->GetComponent()->DestroyStep(step);
}
