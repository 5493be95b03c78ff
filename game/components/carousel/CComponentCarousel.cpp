/*
 * Lets the player turn a ring of named pictures under a five-slot window and stores the name in
 * the middle slot as the answer. Start copies the step's input names into m_items and places the
 * window; from then on m_firstVisible alone says what is shown, and GetCentre derives the middle
 * item from it. The main state reads the input and hands over to the turn state, which plays the
 * animation and comes back, or to the validated state, which writes the answer and finishes the
 * page after a delay. The pictures must have been acquired in the manager's texture loader
 * beforehand, since a refresh only looks them up.
 */
#include "game/components/carousel/CComponentCarousel.h"

#include <cstdio>
#include <cstring>

#include "app/context/CContext.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdTimer.h"
#include "framework/core/KdTimerManager.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"

namespace {

constexpr const char* kPictureFolder = "UI/HCarousel";
// Shared by the picture files, the texture names and their release; the three must stay alike or
// FindPicture no longer finds what AcquireItemPictures loaded.
constexpr const char* kPicturePrefix = "HCarousel_";
// The guide: "SelectionOrActionControl" with the left-and-right gesture, and "Validation".
constexpr int32_t kMoveCommand = 31;
constexpr int32_t kMoveGesture = 4;
constexpr int32_t kValidateCommand = 0;
constexpr int32_t kGuideSide = 2;

CComponentParamIn* ParamIn(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamIn() : nullptr;
}

CComponentParamOut* ParamOut(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamOut() : nullptr;
}

// The duration is in the timer's own milliseconds. Without a manager the timer is a plain heap
// object, which FreeTimer handles by the matching branch.
KdTimer* MakeCountDown(float duration)
{
    KdTimerManager* timers = KdTimerManager::GetInstance();
    KdTimer* timer = timers ? timers->CreateTimer() : new KdTimer(nullptr);
    timer->SetCountDown(true);
    timer->SetDuration(duration);
    return timer;
}

void FreeTimer(KdTimer* timer)
{
    // The manager must exist here exactly when it existed in MakeCountDown, because nothing
    // records which of the two made the timer.
    if (KdTimerManager* timers = KdTimerManager::GetInstance()) {
        timers->DestroyTimer(timer);
        return;
    }
    timer->Stop();
    delete timer;
}

KdDatabaseLoaderTexture* TextureLoader()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

// A real picture name: not the padding, one path component.
bool IsPictureName(const char* name)
{
    return name && *name && std::strcmp(name, CComponentCarousel::kEmpty) != 0 && IsPathComponent(name);
}

// The texture "HCarousel_<name>" the manager's loader holds; null for the
// padding or a name without a picture.
Zaviz::PTexture* FindPicture(const char* name)
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    if (!loader || !IsPictureName(name))
        return nullptr;
    char texture[CComponentCarousel::kNameSize + 16];
    std::snprintf(texture, sizeof texture, "%s%s", kPicturePrefix, name);
    return loader->FindTexture(texture);
}

} // namespace

CComponentCarousel::CComponentCarousel()
{
    SetName("Carousel");
    SetSpeak(false);
    m_speak.Init(this, &CComponentCarousel::SpeakEnter, &CComponentCarousel::SpeakUpdate,
                 &CComponentCarousel::NoExit);
    m_turn.Init(this, &CComponentCarousel::TurnEnter, &CComponentCarousel::TurnUpdate,
                &CComponentCarousel::NoExit);
    m_validated.Init(this, &CComponentCarousel::ValidatedEnterState,
                     &CComponentCarousel::ValidatedUpdateState, &CComponentCarousel::NoExit);
    m_firstRepeatTimer = MakeCountDown(kFirstRepeatDelay);
    m_repeatTimer = MakeCountDown(kRepeatDelay);
}

CComponentCarousel::~CComponentCarousel()
{
    LeaveState();
    FreeTimer(m_firstRepeatTimer);
    FreeTimer(m_repeatTimer);
}

CStepComponent* CComponentCarousel::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kCarousel, CComponentParamOutKind::kMultiResult);
}

void CComponentCarousel::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

CHCarousel* CComponentCarousel::GetCarouselHud() const
{
    return static_cast<CHCarousel*>(GetHud());
}

// ---- the list and its window ----

bool CComponentCarousel::AddItem(const char* name)
{
    // A full list refuses the name and stays unchanged, and Start stops copying at the first
    // refusal.
    if (m_itemCount >= kMaxItems) {
        KdLog::Printf("CComponentCarousel::AddItem: the list holds %d items; \"%s\" is refused\n",
                      int(kMaxItems), name ? name : "");
        return false;
    }
    // A null name is stored as an empty string, and a name longer than kNameSize - 1 characters is
    // cut.
    std::snprintf(m_items[m_itemCount], kNameSize, "%s", name ? name : "");
    ++m_itemCount;
    return true;
}

void CComponentCarousel::ClearItems()
{
    std::memset(m_items, 0, sizeof m_items);
    m_itemCount = 0;
    m_realItemCount = 0;
}

const char* CComponentCarousel::GetItem(int32_t index) const
{
    // An index outside the list gives an empty string rather than null, so callers can pass the
    // result on unchecked; FindPicture then treats it as having no picture.
    return index >= 0 && index < m_itemCount ? m_items[index] : "";
}

void CComponentCarousel::SetupWindow(int32_t windowSize, int32_t count)
{
    m_windowSize = windowSize;
    // Puts item 0 in the middle for a full list: with 7 items the window starts at 5, and the
    // middle is 5 + 2 = 7, which wraps to 0.
    m_firstVisible = count - 2;
    m_itemCount = count;
    m_realItemCount = count;
    if (count >= windowSize)
        return;
    // A short list is padded with kEmpty up to the window size, so that the modulo arithmetic has
    // enough entries. m_realItemCount keeps the unpadded count, which Move and RestoreAnswer use
    // to stay off the padding.
    for (int32_t index = count; index < windowSize && index < kMaxItems; ++index)
        std::snprintf(m_items[index], kNameSize, "%s", kEmpty);
    m_itemCount = windowSize;
    // In a list padded to five entries, a start of 3 puts item 0 in the middle (3 + 2 = 5, wrapped
    // to 0), and a start of 4 puts item 1 there (6 wrapped to 1). So one or two items open on the
    // first, three or four on the second.
    if (count == 0)
        m_firstVisible = 0;
    else if (count <= 2)
        m_firstVisible = 3;
    else
        m_firstVisible = 4;
}

int32_t CComponentCarousel::GetCentre() const
{
    // The middle is two slots after the first visible one, wrapped around the padded list: with 5
    // entries and a start of 4 it is 6 % 5 = 1. An empty list skips the modulo, which would divide
    // by zero.
    const int32_t centre = m_firstVisible + 2;
    return m_itemCount > 0 && centre >= m_itemCount ? centre % m_itemCount : centre;
}

bool CComponentCarousel::Move(int32_t step)
{
    if (m_itemCount <= 0)
        return false;
    const int32_t before = m_firstVisible;
    m_firstVisible += step;
    // The wrap goes straight to the other end and is meant for steps of one, which is all
    // RunKeyRepeat returns.
    if (m_firstVisible >= m_itemCount)
        m_firstVisible = 0;
    else if (m_firstVisible < 0)
        m_firstVisible = m_itemCount - 1;
    // A move that would bring padding to the middle is undone. A full list therefore turns
    // endlessly, while a short one stops at its ends: with 3 items and item 2 in the middle, the
    // start goes from 0 to 1, the middle becomes 3, and the move is refused.
    if (GetCentre() < m_realItemCount)
        return true;
    m_firstVisible = before;
    return false;
}

void CComponentCarousel::SetCentre(int32_t index)
{
    // The inverse of GetCentre: index 0 in a list of 5 gives -2, wrapped to 3, whose middle is 0
    // again. The index must be below m_itemCount.
    m_firstVisible = index - 2;
    if (m_firstVisible < 0)
        m_firstVisible += m_itemCount;
}

int32_t CComponentCarousel::ReadHeldDirection()
{
    // Left wins when both directions are held.
    if (IsDirectionDown(kLeft))
        return kLeft;
    return IsDirectionDown(kRight) ? kRight : kNoDirection;
}

int32_t CComponentCarousel::RunKeyRepeat()
{
    // Returns -1, 0 or 1 for this update. Phase 0 waits for a press or for a long enough hold;
    // phase 1 repeats the step while the same direction stays held.
    if (m_repeatPhase == 0) {
        m_firstRepeatTimer->Update();
        // A press steps at once and leaves m_heldDirection alone, so a direction that stays down
        // normally counts as a change on the next call and starts the first delay from there.
        if (IsDirectionPressed(kLeft))
            return -1;
        if (IsDirectionPressed(kRight))
            return 1;
        const int32_t held = ReadHeldDirection();
        const bool changed = held != m_heldDirection;
        m_heldDirection = held;
        if (held == kNoDirection || changed) {
            m_firstRepeatTimer->Start();
        } else if (m_firstRepeatTimer->IsFinished()) {
            // The end of the first delay gives no step itself: the first repeated step comes one
            // kRepeatDelay later.
            m_repeatPhase = 1;
            m_repeatTimer->Start();
        }
        return 0;
    }
    const int32_t held = ReadHeldDirection();
    const bool changed = held != m_heldDirection;
    m_heldDirection = held;
    m_repeatTimer->Update();
    // Letting go or switching sides drops back to phase 0, so the new direction has to go through
    // the first delay again before it repeats.
    if (held == kNoDirection || changed) {
        m_repeatPhase = 0;
        m_firstRepeatTimer->Start();
        m_heldDirection = kNoDirection;
        return 0;
    }
    if (!m_repeatTimer->IsFinished())
        return 0;
    m_repeatTimer->Start();
    return held == kRight ? 1 : -1;
}

// ---- the pictures and the name ----

void CComponentCarousel::RefreshItemPictures()
{
    CHCarousel* hud = GetCarouselHud();
    if (!hud || m_itemCount <= 0)
        return;
    const int32_t centre = GetCentre();
    const bool four = m_realItemCount == 4;

    // With four items the padded list has five entries, so each ghost is the
    // entry of the window's far slot on the other side: a ghost is left out
    // whenever that slot shows its picture (middle 0 or 1 on the left, 2 or
    // 3 on the right), so that no picture is on screen twice.
    const char* left = GetItem(m_firstVisible == 0 ? m_itemCount - 1 : m_firstVisible - 1);
    // The null picture also hides the ghost below, so a name without a loaded picture leaves no
    // empty frame.
    Zaviz::PTexture* picture = four && (centre == 0 || centre == 1) ? nullptr : FindPicture(left);
    hud->SetGhostPicture(false, picture);
    hud->ShowGhost(false, picture != nullptr);

    for (int32_t slot = 0; slot < kWindowSize; ++slot) {
        const char* name = GetItem((m_firstVisible + slot) % m_itemCount);
        // With four items and item 0 in the middle, the window starts at 3 and slot 0 would show
        // item 3, which the right ghost also takes (8 % 5 = 3); the slot gives way. With item 3 in
        // the middle the start is 1, and slot 4 gives way to the left ghost in the same manner for
        // item 0.
        const bool repeated = four && ((slot == 0 && centre == 0) || (slot == 4 && centre == 3));
        picture = repeated ? nullptr : FindPicture(name);
        hud->SetItemPicture(slot, picture);
        hud->ShowItem(slot, picture != nullptr);
    }

    const char* right = GetItem((m_firstVisible + kWindowSize) % m_itemCount);
    picture = four && (centre == 2 || centre == 3) ? nullptr : FindPicture(right);
    hud->SetGhostPicture(true, picture);
    hud->ShowGhost(true, picture != nullptr);
}

const char* CComponentCarousel::LookupItemName(const char* key)
{
    if (!key)
        return "";
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return key;
    char title[kNameSize + 8];
    std::snprintf(title, sizeof title, "%s_Title", key);
    struct Lookup {
        int32_t category;
        const char* key;
    };
    // The first table with a text for its key wins, so the order matters when a name occurs in
    // several. Objects and people are looked up as "<key>_Title", the other categories by the bare
    // key.
    const Lookup order[] = {{CInfoManager::kObject, title},
                            {CInfoManager::kPeople, title},
                            {CInfoManager::kLocation, key},
                            {CInfoManager::kFact, key},
                            {CInfoManager::kArchiveFile, key}};
    for (const Lookup& lookup : order) {
        const KdDictionary* table = info->GetTranslationTable(lookup.category);
        const char* text = nullptr;
        if (table && table->LookupString(lookup.key, text) && text)
            return text;
    }
    // A name that no table knows is shown as it stands.
    return key;
}

void CComponentCarousel::RefreshItemName()
{
    if (CHCarousel* hud = GetCarouselHud())
        hud->SetItemName(LookupItemName(GetItem(GetCentre())));
}

void CComponentCarousel::Refresh()
{
    RefreshItemPictures();
    RefreshItemName();
}

void CComponentCarousel::AcquireItemPictures(const CComponentParamIn& input)
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    KdFileManager* files = KdFileManager::GetInstance();
    if (!loader || !files)
        return;
    // Works on the step's input rather than on m_items, so it does not need the component to be
    // started.
    for (int32_t index = 0; index < input.GetElementCount(); ++index) {
        const char* name = input.GetElement(index);
        if (!IsPictureName(name)) {
            // Blank names and the padding are skipped silently; only a name that is not a single
            // path component is logged.
            if (name && *name && std::strcmp(name, kEmpty) != 0)
                KdLog::Printf("CComponentCarousel::AcquireItemPictures: \"%s\" is not a picture name\n",
                              name);
            continue;
        }
        char file[kNameSize + 32];
        std::snprintf(file, sizeof file, "%s%s.ZAVZ", kPicturePrefix, name);
        const char* path = files->FindFile(kPictureFolder, file);
        if (path && *path)
            loader->AcquireTexture(path);
    }
}

void CComponentCarousel::ReleaseItemPictures(const CComponentParamIn& input)
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    if (!loader)
        return;
    // Must be given the same elements as AcquireItemPictures. It releases by texture name, not by
    // path, and skips the same names.
    for (int32_t index = 0; index < input.GetElementCount(); ++index) {
        const char* name = input.GetElement(index);
        if (!IsPictureName(name))
            continue;
        char texture[kNameSize + 16];
        std::snprintf(texture, sizeof texture, "%s%s", kPicturePrefix, name);
        loader->ReleaseTextureByName(texture);
    }
}

// ---- the component ----

void CComponentCarousel::Start()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    m_group = manager ? manager->GetCarouselGroup() : nullptr;
    const CComponentParamIn* in = ParamIn(*this);
    CHCarousel* hud = nullptr;
    if (m_group) {
        m_group->SelectVariant(in ? in->GetLayout() : "");
        hud = m_group->GetCurrent();
    }
    if (hud)
        hud->SetMode(0);
    // The HUD has to be set before Refresh and the slide-in, which reach it through
    // GetCarouselHud. It may be null, and the carousel then runs without a display.
    SetHud(hud);
    CComponentBookPageQuestion::Start();

    ClearItems();
    const int32_t count = in ? in->GetElementCount() : 0;
    for (int32_t index = 0; index < count; ++index)
        if (!AddItem(in->GetElement(index)))
            break;
    SetFinished(false);
    KdLog::Printf("CComponentCarousel::Start: \"%s\" turns %d items\n", GetName(), int(m_itemCount));
    // Needs the final item count and must come before Refresh, which reads the window and the real
    // count it sets.
    SetupWindow(kWindowSize, m_itemCount);
    Refresh();
    m_repeatPhase = 0;
    m_heldDirection = kNoDirection;
    m_firstRepeatTimer->SetDuration(kFirstRepeatDelay);
    m_repeatTimer->SetDuration(kRepeatDelay);
    m_firstRepeatTimer->Start();
    EnterSlideInState();

    char key[kNameSize + 16];
    // The title is looked up by the component's name in the UI text table; without an entry the
    // HUD's title is not touched here.
    std::snprintf(key, sizeof key, "HCarousel_%s", GetName());
    const KdUIManager* ui = KdUIManager::GetInstance();
    const KdDictionary* texts = ui ? ui->GetTextTable() : nullptr;
    const char* title = nullptr;
    if (hud && texts && texts->LookupString(key, title) && title)
        hud->SetTitle(title);
}

void CComponentCarousel::Stop()
{
    ClearItems();
    m_group = nullptr;
    m_talk.End();
    LeaveState();
    m_firstRepeatTimer->Stop();
    m_repeatTimer->Stop();
    CComponentBookPageQuestion::Stop();
    // The element stays in the group; the page forgets it.
    SetHud(nullptr);
}

void CComponentCarousel::Advance()
{
    // A close request goes before the spoken line, and the line before the main state.
    if (IsCloseRequested())
        EnterClosingState();
    else if (IsSpeak())
        SetState(&m_speak);
    else
        EnterMainState();
}

bool CComponentCarousel::CanTimerRun() const
{
    // CQuestionTimer asks this before each tick: the countdown runs while the player listens,
    // chooses or turns, and stands still once an answer is validated.
    return IsInMainState() || IsInSpeak() || IsInTurn();
}

void CComponentCarousel::SlideIn()
{
    CComponentBookPageQuestion::SlideIn();
    if (CHCarousel* hud = GetCarouselHud())
        hud->SetValidated(false);
    // Comes after the mark is cleared, since it may set it again, and before Refresh, since it may
    // move the window.
    RestoreAnswer();
    Refresh();
    if (!IsSpeak())
        m_talk.PoseLine(this, 0);
}

void CComponentCarousel::RestoreAnswer()
{
    const CComponentParamOut* out = ParamOut(*this);
    if (!out || !out->IsValidated())
        return;
    if (CHCarousel* hud = GetCarouselHud())
        hud->SetValidated(true);
    const char* stored = out->GetStrResult(0);
    // Only the real items are searched, and the first match wins when a name occurs twice. Without
    // a match the window stays where Start put it.
    for (int32_t index = 0; index < m_realItemCount; ++index) {
        if (std::strcmp(m_items[index], stored) == 0) {
            SetCentre(index);
            return;
        }
    }
}

void CComponentCarousel::SpeakEnter()
{
    m_talk.Begin(this, 0, true);
}

void CComponentCarousel::SpeakUpdate()
{
    m_talk.Update();
    // Speaking lasts a single update here; the line begun in SpeakEnter goes on through the m_talk
    // updates of the main and turn states, so the player can choose while it is spoken.
    EnterMainState();
}

void CComponentCarousel::UpdateMain()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    if (IsFinished())
        return;
    // Updated before the focus test, so the line goes on while something else has the focus; only
    // the input below needs it.
    m_talk.Update();
    if (!owner->HasFocus(true, 0, true))
        return;
    // Validation goes before cancel and cancel before turning, and an update handles only one of
    // them.
    if (IsValidationPressed()) {
        Validate();
        return;
    }
    if (IsCancelPressed()) {
        if (CancelChoice())
            PlaySound(kBackSound);
        return;
    }
    const int32_t step = RunKeyRepeat();
    if (step == 0)
        return;
    m_turnAnimation = step > 0 ? kTurnNext : kTurnPrevious;
    // Move changes m_firstVisible at once, but the pictures stay as they are until TurnUpdate
    // refreshes them. A refused move plays neither animation nor sound.
    if (Move(step))
        SetState(&m_turn);
}

void CComponentCarousel::TurnEnter()
{
    CHCarousel* hud = GetCarouselHud();
    // Turning away takes the validated mark off the HUD only; the stored answer is not changed
    // here.
    if (hud && hud->IsValidated())
        hud->SetValidated(false);
    if (hud)
        hud->PlayAnimation(m_turnAnimation);
    PlaySound(kChangeSound);
}

void CComponentCarousel::TurnUpdate()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    m_talk.Update();
    CHCarousel* hud = GetCarouselHud();
    // RunKeyRepeat is not called during the turn, so a held direction gives its next step only
    // after the animation. Without a HUD the turn ends on the first update that gets this far.
    if (hud && !hud->IsTurnFinished())
        return;
    // The elements go back to their starting pose and then get the pictures of the moved window.
    // Both happen in the same update, so the picture that slid into the middle stays there to the
    // eye.
    if (hud)
        hud->PoseTurnAtStart();
    Refresh();
    EnterMainState();
}

void CComponentCarousel::Validate()
{
    SetState(&m_validated);
}

void CComponentCarousel::ValidatedEnter()
{
    PlaySound(kValidateSound);
    m_talk.End();
    // The delay keeps the validated mark on screen before ValidatedUpdate finishes the page.
    KdTimer* delay = GetDelayTimer();
    delay->SetDuration(kValidatedDelay);
    delay->Start();
    CComponentParamOut* out = ParamOut(*this);
    const CComponentParamIn* in = ParamIn(*this);
    // GetCentre can index the input directly because Start copied the elements in order from 0.
    // The stored name is the one RestoreAnswer compares when the page slides in again.
    if (out)
        out->SetStrResult(0, in ? in->GetElement(GetCentre()) : "");
    if (CHCarousel* hud = GetCarouselHud())
        hud->SetValidated(true);
    if (out)
        out->SetValidated(true);
}

void CComponentCarousel::ValidatedUpdate()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // Tested before IsFinished, so a page that has finished can still be closed from this state.
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    if (IsFinished())
        return;
    KdTimer* delay = GetDelayTimer();
    delay->Update();
    if (delay->IsFinished()) {
        delay->Stop();
        SetFinished(true);
    }
}

void CComponentCarousel::ShowGuide()
{
    CGuideGroupParam* group = FindGuideGroup("ComponentAction");
    if (!group)
        return;
    const int32_t layout = GetGuideSlotLayout(group->GetSlotStyle(), IsLayoutNotRight() ? 1 : 0);
    group->AddSlot(kMoveCommand, "HGuide_Move", kMoveGesture, layout);
    group->AddSlot(kValidateCommand, "HGuide_Validate", GuideGesture_None, layout);
    PlaceGuideAtAction(group, GetHud());
    group->SetSide(kGuideSide);
    // Enabled last, once the slots, the place and the side are set.
    group->SetEnabled(true);
}

void CComponentCarousel::HideGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentAction"))
        group->DisableAndUnbuild();
}

// ---- input and sound ----

bool CComponentCarousel::IsDirectionPressed(int32_t direction)
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsControlDirectionPressed(direction, true);
}

bool CComponentCarousel::IsDirectionDown(int32_t direction)
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsControlDirectionDown(direction, true);
}

bool CComponentCarousel::IsValidationPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsValidationPressed();
}

bool CComponentCarousel::IsCancelPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsCancelPressed();
}

void CComponentCarousel::PlaySound(const char* name)
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(name, false, false);
}
