/*
 * Shows archive entries in a book with one tab per entry, the chosen entry being laid out on a
 * card. Control runs from the book's intro through the slide-in and the page intro to the ready
 * state. A page turn slides the card out and in again with the new entry, while a close request
 * leads through the slide-out to the book's outro and Stop. The intro and outro states belong to
 * this class; sliding and readiness come from the CComponentBookPage base. m_wanted is the tab to
 * show next and m_current the one on the card, and Open must precede Start because it supplies
 * card and book.
 */
#include "game/tools/hq/CComponentArchiveFile.h"

#include <cstdio>

#include "app/context/CContext.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/hud/CHArchiveFile.h"
#include "game/components/hud/CHBook.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "game/tools/hq/CHQToolPlayer.h"

namespace {

// Room for a composed name or key with its terminator. A longer one is treated as missing instead
// of being looked up in cut form.
constexpr int32_t kKeySize = 256;

KdDatabaseLoaderTexture* TextureLoader()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

Zaviz::PTexture* FindPicture(const char* prefix, const char* id)
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    if (!loader || !id || !*id)
        return nullptr;
    char name[kKeySize];
    // The texture name is the prefix followed directly by the id: "Fingerprint_" and "12" give
    // "Fingerprint_12".
    const int written = std::snprintf(name, sizeof name, "%s%s", prefix, id);
    if (written < 0 || written >= int(sizeof name))
        return nullptr;
    return loader->FindTexture(name);
}

// The field's text of the entry in the ArchiveFile table; "" when missing.
const char* LookupField(const char* id, const char* field)
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const KdDictionary* table = info ? info->GetTranslationTable(CInfoManager::kArchiveFile) : nullptr;
    if (!table || !id)
        return "";
    char key[kKeySize];
    // Each field of an entry has its own key, made of id, underscore and field name: id "12" with
    // field "Name" would be looked up as "12_Name".
    const int written = std::snprintf(key, sizeof key, "%s_%s", id, field);
    if (written < 0 || written >= int(sizeof key))
        return "";
    const char* text = nullptr;
    return table->LookupString(key, text) && text ? text : "";
}

} // namespace

CComponentArchiveFile::CComponentArchiveFile()
{
    SetName("ArchiveFile");
    m_bookIntro.Init(this, &CComponentArchiveFile::BookIntroEnter, &CComponentArchiveFile::BookIntroUpdate,
                     &CComponentArchiveFile::NoExit);
    m_pageIntro.Init(this, &CComponentArchiveFile::PageIntroEnter, &CComponentArchiveFile::PageIntroUpdate,
                     &CComponentArchiveFile::NoExit);
    m_bookOutro.Init(this, &CComponentArchiveFile::BookOutroEnter, &CComponentArchiveFile::BookOutroUpdate,
                     &CComponentArchiveFile::NoExit);
}

CComponentArchiveFile::~CComponentArchiveFile()
{
    // The current state is left before Close deletes the card.
    LeaveState();
    Close();
}

CStepComponent* CComponentArchiveFile::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kArchiveFile, CComponentParamOutKind::kNone);
}

void CComponentArchiveFile::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

CHBook* CComponentArchiveFile::GetBook() const
{
    // The cast relies on Open, which sets the book HUD from the component manager's book. Any
    // other HUD put there must be a CHBook too.
    return static_cast<CHBook*>(GetBookHud());
}

void CComponentArchiveFile::Open()
{
    if (!m_card) {
        m_card = new CHArchiveFile();
        if (!m_card->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CComponentArchiveFile::Open: the card \"HArchiveFile\" did not load\n");
    }
    SetHud(m_card);
    CComponentManager* manager = CComponentManager::GetInstance();
    // The book is borrowed from the manager, unlike the card, which this component creates and
    // Close deletes.
    SetBookHud(manager ? manager->GetBook(CComponentManager::kBookHQ) : nullptr);
}

void CComponentArchiveFile::Close()
{
    if (!m_card)
        return;
    // The base must not keep a pointer to the deleted card. A different HUD set in the meantime is
    // left alone.
    if (GetHud() == m_card)
        SetHud(nullptr);
    m_card->Release();
    delete m_card;
    m_card = nullptr;
}

const char* CComponentArchiveFile::GetEntryId(int32_t entry) const
{
    const CStepComponent* step = GetStep();
    const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
    // An index out of range is allowed and gives "", including the -1 that m_current holds after
    // Stop.
    if (!in || entry < 0 || entry >= in->GetElementCount())
        return "";
    const char* id = in->GetElement(entry);
    return id ? id : "";
}

void CComponentArchiveFile::Start()
{
    CComponentBookPage::Start();
    m_wanted = 0;
    if (CHBook* book = GetBook()) {
        // The book is not this component's own, so tabs from an earlier use are removed before the
        // entries are added.
        book->ClearTabs();
        const CStepComponent* step = GetStep();
        const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
        const int32_t count = in ? in->GetElementCount() : 0;
        for (int32_t entry = 0; entry < count; ++entry) {
            const char* id = GetEntryId(entry);
            // Tabs are added in entry order without gaps, so a tab's index is also its entry's
            // index; TurnPage depends on this. If the book refuses entry 8 of 10, the log reports
            // 2 left out, entries 8 and 9.
            if (!book->AddTab(id, LookupField(id, CHArchiveFile::kFieldNames[0]), -1, false)) {
                KdLog::Printf(
                    "CComponentArchiveFile::Start: the book holds no more tabs; %d entries left out\n",
                    int(count - entry));
                break;
            }
        }
        book->SetBackgroundTable(nullptr);
        book->SetBackgroundCount(0);
        book->ShowStateSlots(2);
        book->SetRequestedTab(0);
    }
    SetState(&m_bookIntro);
}

void CComponentArchiveFile::Stop()
{
    // The state is left first, so none is active while the card and the tabs are cleared.
    LeaveState();
    if (m_card)
        m_card->RestorePictures();
    if (CHBook* book = GetBook())
        book->ClearTabs();
    m_current = -1;
    CComponentBookPage::Stop();
}

void CComponentArchiveFile::Update()
{
    if (CHBook* book = GetBook())
        book->UpdateAnimations(true);
    CComponentBookPage::Update();
}

void CComponentArchiveFile::Render()
{
    // The book is drawn before the base page, so that the page's own drawing comes on top of it.
    if (CHBook* book = GetBook())
        book->Render();
    CComponentBookPage::Render();
}

void CComponentArchiveFile::ShowEntry(int32_t entry)
{
    if (!m_card)
        return;
    const char* id = GetEntryId(entry);
    // Every field is written, even with "" for a missing text, so nothing of the previous entry
    // remains on the card. The pictures are likewise replaced, by null when none is found.
    for (int32_t field = 0; field < CHArchiveFile::kFieldCount; ++field)
        m_card->SetFieldValue(field, LookupField(id, CHArchiveFile::kFieldNames[field]));
    m_card->SetPictures(FindPicture("ID_Picture_", id), FindPicture("Fingerprint_", id));
}

void CComponentArchiveFile::SlideIn()
{
    // The wanted entry becomes the current one only here. During a page turn the old card thus
    // keeps its contents until it has slid out.
    m_current = m_wanted;
    ShowEntry(m_current);
    CComponentBookPage::SlideIn();
}

void CComponentArchiveFile::UpdateSlideIn()
{
    const CContext* owner = GetOwner();
    // Nothing moves on while another context lies on top, not even a close request.
    if (!owner || !owner->IsOnTop())
        return;
    // A close request is tested before the animations, so the card can turn back while it is still
    // sliding in.
    if (IsCloseRequested()) {
        SetSide(1);
        EnterClosingState();
        return;
    }
    if (ArePageAnimationsFinished())
        SetState(&m_pageIntro);
}

bool CComponentArchiveFile::TurnPage(int32_t delta)
{
    CHBook* book = GetBook();
    // Every tab locked, or no book: nothing turns.
    if (!book || !book->MoveTab(delta))
        return false;
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(kTurnSound, false, false);
    book->RefreshTabs();
    // The new tab is read back from the book instead of being computed as m_wanted + delta, since
    // MoveTab decides where the move ends.
    m_wanted = book->GetCurrentTab();
    // The side follows the direction of the turn: 1 for forward, 0 for backward. Closing also uses
    // 1.
    SetSide(delta >= 0 ? 1 : 0);
    EnterClosingState();
    return true;
}

void CComponentArchiveFile::UpdateMain()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // Tested ahead of the focus, so that the book can be closed even when it does not have the
    // input focus.
    if (IsCloseRequested()) {
        SetSide(1);
        EnterClosingState();
        return;
    }
    if (!owner->HasFocus(true, 0, true))
        return;
    // When both directions are pressed in the same update, previous wins and the page turns once.
    if (IsPreviousPressed())
        TurnPage(-1);
    else if (IsNextPressed())
        TurnPage(1);
}

void CComponentArchiveFile::OnSlideOutDone()
{
    // Page turns and closing share the same slide-out; the close request tells them apart here.
    // Without one, the next slide-in picks up the entry in m_wanted.
    if (IsCloseRequested()) {
        SetState(&m_bookOutro);
        return;
    }
    EnterSlideInState();
    SetAdvance(true);
}

void CComponentArchiveFile::BookIntroEnter()
{
    if (CHBook* book = GetBook()) {
        book->Appear();
        book->RefreshTabs();
    }
}

void CComponentArchiveFile::BookIntroUpdate()
{
    const CHBook* book = GetBook();
    // Waits for the book to finish appearing before the card slides in. Without a book there is
    // nothing to wait for.
    if (book && book->IsInTransition())
        return;
    SetSide(1);
    EnterSlideInState();
}

void CComponentArchiveFile::PageIntroEnter()
{
    if (CHBook* book = GetBook())
        book->RefreshTabs();
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    KdLSVirtualMachineQORV* machine = player ? player->GetMachine() : nullptr;
    bool handled = false;
    if (machine) {
        // The entry's id is set as the trigger's parameter before the event is raised, so that the
        // script handler can read which page is shown.
        machine->SetTriggerParamCount(1);
        machine->SetTriggerParamString(0, GetEntryId(m_current));
        handled = machine->RaiseEvent(kPageIntroEvent);
        if (handled)
            machine->ContinueTrigger(false);
    }
    // If no script handles the event, or there is no machine, the intro counts as done at once.
    // Otherwise PageIntroUpdate has to wait for what the script opened.
    m_pageIntroDone = !handled;
}

void CComponentArchiveFile::PageIntroUpdate()
{
    if (!m_pageIntroDone) {
        const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
        // Done once nothing is open above the tool player any more, or when the player is gone.
        // The return puts the change to the ready state off to a later update.
        m_pageIntroDone = !player || !player->IsSomethingOpenAbove();
        return;
    }
    const CContext* owner = GetOwner();
    if (owner && owner->IsOnTop())
        EnterReadyState();
}

void CComponentArchiveFile::BookOutroEnter()
{
    if (CHBook* book = GetBook())
        book->Disappear();
}

void CComponentArchiveFile::BookOutroUpdate()
{
    const CHBook* book = GetBook();
    if (book && book->IsInTransition())
        return;
    // Stop clears the tabs, so it waits until the book has finished disappearing.
    Stop();
}

bool CComponentArchiveFile::IsPreviousPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    KdInputManager* input = KdInputManager::GetInstance();
    // The mapped book command and the left arrow key work side by side, and either is enough when
    // the other's manager is missing.
    return (commands && commands->IsCommandPressed(KdUserCommandManagerQORV::kBookTabPrev)) ||
           (input && input->IsPressed(KdInputManager::kKeyLeft));
}

bool CComponentArchiveFile::IsNextPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    KdInputManager* input = KdInputManager::GetInstance();
    return (commands && commands->IsCommandPressed(KdUserCommandManagerQORV::kBookTabNext)) ||
           (input && input->IsPressed(KdInputManager::kKeyRight));
}
