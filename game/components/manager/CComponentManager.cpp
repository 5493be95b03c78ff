/*
 * Builds and owns one component per kind and hands out steps, shared HUD elements and textures to
 * the rest of the game. Factories registered through SetKindFactory are read once, in the
 * constructor, so they have to be in place before the manager is made; a kind without one gets a
 * placeholder built from its row of kKinds. LoadInterfaces then creates the shared HUD and loads
 * the components, and UnloadInterfaces takes both down again. Steps travel through the component
 * that made them, both when created and when given back.
 */
#include "game/components/manager/CComponentManager.h"

#include <cstring>

#include "app/config/CConfigManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdDatabaseLoader.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHBook.h"
#include "game/components/hud/CHDialog.h"
#include "game/components/hud/CHMultipleChoice.h"
#include "game/components/hud/CHQuestion.h"
#include "game/components/hud/CHTimer.h"
#include "game/components/photo/CHPhotoDetail.h"
#include "game/components/steps/CStepComponent.h"

namespace {

using InKind = CComponentParamInKind;
using OutKind = CComponentParamOutKind;

// Used when there is no configuration manager, and passed to it as the default. Four letters fill
// every slot of a group: HCarousel-C goes to slot 0 and HCarousel-R to slot 3.
constexpr const char* kDefaultCarouselLetters = "C,H,L,R";
constexpr const char* kDefaultPhotoDetailLetters = "C,L,R";

// The variants of a group whose scene loaded.
template <class T> int32_t CountLoaded(const KdResourceGroupUserInterface<T>& group)
{
    int32_t count = 0;
    // Unused slots are null, and an element whose scene is missing keeps its slot without being
    // loaded, so both have to be tested.
    for (int32_t slot = 0; slot < KdResourceGroupUserInterface<T>::kMaxVariants; ++slot)
        count += group.GetElement(slot) && group.GetElement(slot)->IsLoaded() ? 1 : 0;
    return count;
}

// A kind's row: its name, what GetType answers and the parameter kinds of its steps.
struct KindRow {
    const char* name;
    // Not unique, so it cannot serve as an index: Carousel, Analyzer and Comparator all answer 4,
    // and both Dialog (row 0) and DialogNotepad (row 20) answer 0.
    int32_t type;
    InKind in;
    OutKind out;
};

// A row's position is the kind's index everywhere in the manager: m_components, the factories and
// GetKindName. Moving a row therefore changes which component a factory replaces.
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

// A kind nobody has filled yet: it shows nothing, is ready as soon as it
// starts, finishes when advanced and is idle again when asked to close.
class CComponentPlaceholder : public CComponent {
public:
    // Taking the row's name lets FindComponent and MakeStep reach a placeholder exactly as they
    // would a real component.
    explicit CComponentPlaceholder(const KindRow& row) : m_row(row) { SetName(row.name); }

    // The step carries the parameter kinds of the real kind, so code that fills or reads its
    // parameters works the same with a placeholder.
    CStepComponent* CreateStep() override { return MakeStepOf(m_row.in, m_row.out); }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    void Start() override
    {
        KdLog::Printf("CComponentManager: the component \"%s\" is a placeholder; it shows nothing\n",
                      m_row.name);
        CComponent::Start();
        // Ready in the same call as the start, because there is no scene or animation to wait for.
        EnterReadyState();
    }
    void Stop() override
    {
        CComponent::Stop();
        LeaveState();
    }
    // Asks the state graph directly, so only the state left in Stop or Advance decides.
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    int32_t GetType() const override { return m_row.type; }
    // Advancing marks the step finished but leaves the component running until a close is
    // requested; if the request is already there, it stops at once.
    void Advance() override
    {
        if (IsCloseRequested()) {
            Stop();
            return;
        }
        LeaveState();
        SetFinished(true);
    }
    void Update() override
    {
        // Covers a close requested after Advance has finished the step. IsRunning keeps Stop from
        // being called again on later updates.
        if (IsFinished() && IsCloseRequested() && IsRunning())
            Stop();
        UpdateState();
    }

private:
    KindRow m_row;
};

// The factories the libraries filled, by kind; null for the placeholder.
CComponentManager::KindFactory* KindFactories()
{
    // A function-local static is ready at its first use, so start-up code may register factories
    // in any order.
    static CComponentManager::KindFactory factories[CComponentManager::kComponentCount] = {};
    return factories;
}

} // namespace

CComponentManager::CComponentManager()
{
    // The kinds in the manager's order of construction.
    static const int32_t order[kComponentCount] = {0,  2,  1,  3,  4,  5,  6,  7,  8,  9, 10,
                                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (int32_t index : order) {
        KindFactory factory = KindFactories()[index];
        CComponent* component = factory ? factory() : nullptr;
        // A kind without a factory is an ordinary placeholder and is not logged here; only a
        // factory that answered null is.
        if (factory && !component)
            KdLog::Printf("CComponentManager: the kind \"%s\" made no component; a placeholder stands in\n",
                          kKinds[index].name);
        m_components[index] = component ? component : new CComponentPlaceholder(kKinds[index]);
    }
    m_textureLoader = new KdDatabaseLoaderTexture(kTexturePoolSize);
}

CComponentManager::~CComponentManager()
{
    // Has to come before the deletes: UnloadInterfaces calls Unload on every component and gives
    // the empty picture back to the texture loader. The pools are a member, so they outlive this
    // body and are still there while the components are destroyed.
    if (AreInterfacesLoaded())
        UnloadInterfaces();
    for (CComponent*& component : m_components) {
        delete component;
        component = nullptr;
    }
    delete m_textureLoader;
}

void CComponentManager::SetKindFactory(int32_t index, KindFactory factory)
{
    if (index < 0 || index >= kComponentCount) {
        KdLog::Printf("CComponentManager::SetKindFactory: no kind %d\n", int(index));
        return;
    }
    // Managers that already exist keep their components; SetComponent is the way to change one of
    // those.
    KindFactories()[index] = factory;
}

CComponentManager::KindFactory CComponentManager::GetKindFactory(int32_t index)
{
    return index >= 0 && index < kComponentCount ? KindFactories()[index] : nullptr;
}

const char* CComponentManager::GetKindName(int32_t index)
{
    return index >= 0 && index < kComponentCount ? kKinds[index].name : "";
}

bool CComponentManager::IsPlaceholder(const CComponent* component)
{
    // A null component gives a null cast and so answers false.
    return dynamic_cast<const CComponentPlaceholder*>(component) != nullptr;
}

CComponent* CComponentManager::GetComponent(int32_t index) const
{
    return index >= 0 && index < kComponentCount ? m_components[index] : nullptr;
}

CComponent* CComponentManager::FindComponent(const char* name) const
{
    for (CComponent* component : m_components) {
        // A null name matches nothing. With equal names the lowest index wins.
        if (name && component && std::strcmp(component->GetName(), name) == 0)
            return component;
    }
    return nullptr;
}

void CComponentManager::SetComponent(int32_t index, CComponent* component)
{
    if (index < 0 || index >= kComponentCount) {
        KdLog::Printf("CComponentManager::SetComponent: no kind %d\n", int(index));
        // Ownership passes to the manager even when the index is refused, so the caller must not
        // use or delete the component afterwards. SetComponent(21, c), for example, logs and
        // deletes c.
        delete component;
        return;
    }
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
    // The step belongs to this component's way of making steps, which is why DestroyStep goes back
    // through step->GetComponent().
    return component->CreateStep();
}

void CComponentManager::DestroyStep(CStepComponent* step)
{
    // A null step, or one without a component, is left alone, so callers can pass a failed
    // MakeStep result straight in.
    if (step && step->GetComponent())
        step->GetComponent()->DestroyStep(step);
}

CHBook* CComponentManager::GetBook(int32_t index) const
{
    if (index == kBookNotepad)
        return m_notepad;
    return index == kBookHQ ? m_hq : nullptr;
}

void CComponentManager::LoadInterfaces()
{
    // The unload deletes the old groups before the pointers below are overwritten; without it a
    // second load would leak them.
    if (AreInterfacesLoaded())
        UnloadInterfaces();
    const CConfigManager* config = CConfigManager::GetInstance();
    const char* carouselLetters = kDefaultCarouselLetters;
    const char* photoDetailLetters = kDefaultPhotoDetailLetters;
    if (config) {
        config->GetStringDefault("CarouselUIList", carouselLetters, kDefaultCarouselLetters);
        config->GetStringDefault("PhotoDetailUIList", photoDetailLetters, kDefaultPhotoDetailLetters);
    }
    // From here on AreInterfacesLoaded answers true, since it looks at m_timer alone.
    m_timer = new KdResourceGroupUserInterface<CHTimer>("HTimer");
    m_timer->Load("L,R");
    m_question = new KdResourceGroupUserInterface<CHQuestion>("HQuestion");
    m_question->Load("C,L,R");
    m_multipleChoice = new KdResourceGroupUserInterface<CHMultipleChoice>("HMultipleChoice");
    m_multipleChoice->Load("C,L,R");
    m_carousel = new KdResourceGroupUserInterface<CHCarousel>("HCarousel");
    m_carousel->Load(carouselLetters);
    m_dialogNormal = new CHDialogNormal();
    m_dialogNormal->Load(KdLoader::DefaultLoadOptions);
    m_notepad = new CHBook("Notepad");
    m_notepad->Load(KdLoader::DefaultLoadOptions);
    m_hq = new CHBook("HQ");
    m_hq->Load(KdLoader::DefaultLoadOptions);
    m_photoDetail = new KdResourceGroupUserInterface<CHPhotoDetail>("HPhotoDetail");
    m_photoDetail->Load(photoDetailLetters);
    // The components load after the shared groups, the dialogue HUD and the books exist, so the
    // getters already answer them during Load.
    for (CComponent* component : m_components)
        component->Load();
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile("UI/HCarousel", "HCarousel_Empty.ZAVZ") : nullptr;
    // Without a file manager or the file, m_emptyCarousel stays null and the load goes on.
    if (path && *path)
        m_emptyCarousel = m_textureLoader->AcquireTexture(path);
    // Counts the scenes that really loaded, not the elements made, so a lower number than the
    // letters asked for points to missing files.
    KdLog::Printf("CComponentManager::LoadInterfaces: %d timer, %d question, %d multiple-choice, %d carousel "
                  "and %d photo-detail variants\n",
                  int(CountLoaded(*m_timer)), int(CountLoaded(*m_question)),
                  int(CountLoaded(*m_multipleChoice)), int(CountLoaded(*m_carousel)),
                  int(CountLoaded(*m_photoDetail)));
}

void CComponentManager::UnloadInterfaces()
{
    // The picture goes back to the loader it was acquired from, which therefore has to be alive
    // here.
    if (m_emptyCarousel)
        m_textureLoader->ReleaseTexture(m_emptyCarousel);
    m_emptyCarousel = nullptr;
    // The groups release their elements in their own destructor, whereas the books and the
    // dialogue HUD below need Release called before the delete.
    delete m_photoDetail;
    m_photoDetail = nullptr;
    // Walks the addresses of the members, not their values, so that the members themselves become
    // null.
    for (CHBook** book : {&m_hq, &m_notepad}) {
        if (*book)
            (*book)->Release();
        delete *book;
        *book = nullptr;
    }
    if (m_dialogNormal)
        m_dialogNormal->Release();
    delete m_dialogNormal;
    m_dialogNormal = nullptr;
    delete m_question;
    m_question = nullptr;
    delete m_multipleChoice;
    m_multipleChoice = nullptr;
    delete m_carousel;
    m_carousel = nullptr;
    delete m_timer;
    m_timer = nullptr;
    // By now every HUD getter answers null, so a component's Unload cannot obtain a shared element
    // from the manager.
    for (CComponent* component : m_components)
        component->Unload();
}

void CComponentManager::OnAreaLoad()
{
    // Load and unload both go in index order; the unload is not reversed.
    for (CComponent* component : m_components)
        component->OnAreaLoad();
}

void CComponentManager::OnAreaUnload()
{
    for (CComponent* component : m_components)
        component->OnAreaUnload();
}
