/*
 * Shows on the headquarters map the paths of one person per page of the shared book, with a list
 * of time spans the player moves through. Start builds the pages, then the book intro leads to the
 * slide-in, which prepares the list for the main state. Turning a page or closing slides the page
 * out, and from there control goes either to the next slide-in or to the book outro and Stop.
 * m_currentPage is the page wanted and m_shownPage the one on screen; they meet again only at the
 * slide-in. Focus events drive the map's highlighting.
 */
#include "game/tools/hq/CComponentHQMap.h"

#include <cstdio>
#include <cstring>

#include "app/context/CContext.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLanguageManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/hud/CHBook.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/steps/CStepComponent.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/tools/hq/CHHQMap.h"

namespace {

// The page background is acquired by its file path but released by its name, so the file and the
// name must be changed together.
constexpr const char* kBackPageFolder = "UI/HBook";
constexpr const char* kBackPageFile = "HBook_BackFact.ZAVZ";
constexpr const char* kBackPageName = "HBook_BackFact";
// Path table columns.
constexpr int32_t kPathPerson = 1;
// The two ends of the path, as location ids: they place the markers and also serve as keys into
// the Location translations. Column 0 holds the path's own id.
constexpr int32_t kPathFrom = 2;
constexpr int32_t kPathTo = 3;
// Unformatted times; FormatPathTime turns them into the text shown.
constexpr int32_t kPathStart = 4;
constexpr int32_t kPathEnd = 5;

KdDatabaseLoaderTexture* TextureLoader()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

// The key's text in the category's translation table; the key when missing.
const char* Translate(int32_t category, const char* key)
{
    // A missing text returns the very pointer passed in, not a copy. FillPages relies on this to
    // detect a missing title, and the result then lives only as long as the caller's key.
    const CInfoManager* info = CInfoManager::GetInstance();
    const KdDictionary* table = info ? info->GetTranslationTable(category) : nullptr;
    const char* text = nullptr;
    if (table && key && table->LookupString(key, text) && text)
        return text;
    return key ? key : "";
}

// Null never equals anything, not even another null, so an absent table cell matches no person.
bool SameText(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

CComponentHQMap::CComponentHQMap()
{
    SetName("HQMap");
    m_bookIntro.Init(this, &CComponentHQMap::BookIntroEnter, &CComponentHQMap::BookIntroUpdate,
                     &CComponentHQMap::NoExit);
    m_bookOutro.Init(this, &CComponentHQMap::BookOutroEnter, &CComponentHQMap::BookOutroUpdate,
                     &CComponentHQMap::NoExit);
    // One column with a row per possible path, the same limit CollectPaths keeps to, so the rows
    // it returns fit the grid.
    m_focus.AllocateElements(CVectorInt2(1, kMaxPaths));
}

CComponentHQMap::~CComponentHQMap()
{
    // The states are left first, while they still exist, and the focus is taken apart before Close
    // deletes the map whose list and element it was prepared with.
    LeaveState();
    m_focus.Stop();
    m_focus.Unprepare();
    m_focus.FreeElements();
    ReleaseBackPage();
    Close();
}

CStepComponent* CComponentHQMap::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kNone, CComponentParamOutKind::kNone);
}

void CComponentHQMap::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

CHBook* CComponentHQMap::GetBook() const
{
    return static_cast<CHBook*>(GetBookHud());
}

void CComponentHQMap::Open()
{
    // The map is created once and kept until Close. If loading fails the object still becomes the
    // HUD element and only the log tells.
    if (!m_map) {
        m_map = new CHHQMap();
        if (!m_map->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CComponentHQMap::Open: the map \"HHQToolMap\" did not load\n");
    }
    SetHud(m_map);
    CComponentManager* manager = CComponentManager::GetInstance();
    // The book belongs to the component manager: it is borrowed here and never deleted by this
    // class.
    SetBookHud(manager ? manager->GetBook(CComponentManager::kBookHQ) : nullptr);
}

void CComponentHQMap::Close()
{
    if (!m_map)
        return;
    // The HUD pointer is dropped before the map is deleted, and only if it still points to this
    // map.
    if (GetHud() == m_map)
        SetHud(nullptr);
    m_map->Release();
    delete m_map;
    m_map = nullptr;
}

const char* CComponentHQMap::GetPagePerson(int32_t page) const
{
    // A page out of range gives an empty name, for which CollectPaths returns no rows; a book
    // without pages therefore needs no special case.
    return page >= 0 && page < m_pageCount ? m_pagePeople[page] : "";
}

// ---- the tables ----

int32_t CComponentHQMap::CollectPaths(const char* person, int32_t rows[kMaxPaths])
{
    // Gathers the table rows of the person's enabled paths in table order. FillPages, SelectPath
    // and MakeElements all use it, so the pages, the map and the list agree on which paths count.
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info || !person || !*person)
        return 0;
    int32_t count = 0;
    const int32_t total = info->GetRowCount(CInfoManager::kPath);
    for (int32_t row = 0; row < total; ++row) {
        if (!info->IsEnabled(CInfoManager::kPath, row) ||
            !SameText(info->GetCell(CInfoManager::kPath, row, kPathPerson), person))
            continue;
        // Tested only once a further matching row turns up, so a person with exactly kMaxPaths
        // paths fills the array without a message.
        if (count == kMaxPaths) {
            KdLog::Printf(
                "CComponentHQMap: \"%s\" has more than %d paths; \"%s\" and those after it are left "
                "out\n",
                person, int(kMaxPaths), info->GetCell(CInfoManager::kPath, row, 0));
            break;
        }
        rows[count++] = row;
    }
    return count;
}

void CComponentHQMap::FormatPathTime(const char* id, char* out, int32_t size)
{
    if (!out || size <= 0)
        return;
    const CInfoManager* info = CInfoManager::GetInstance();
    // A missing manager or cell becomes an empty time, which still leaves the dash between the two
    // halves.
    const char* start = info ? info->GetPathCell(id, kPathStart) : "";
    const char* end = info ? info->GetPathCell(id, kPathEnd) : "";
    char from[kTimeSize];
    char to[kTimeSize];
    if (const KdLanguageManager* language = KdLanguageManager::GetInstance()) {
        language->FormatTime(start ? start : "", from, sizeof from);
        language->FormatTime(end ? end : "", to, sizeof to);
    } else {
        std::snprintf(from, sizeof from, "%s", start ? start : "");
        std::snprintf(to, sizeof to, "%s", end ? end : "");
    }
    // Callers pass twice kTimeSize, which just fits: with a size of 16, two texts of 15
    // characters, the dash and the terminator make 32.
    std::snprintf(out, size_t(size), "%s-%s", from, to);
}

void CComponentHQMap::FillPages()
{
    // Page numbers and tab numbers must run in step, because TurnPage takes the book's current tab
    // as the page index. Both start from zero here, the tabs having been cleared by Start.
    m_pageCount = 0;
    m_currentPage = 0;
    m_shownPage = 0;
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return;
    CHBook* book = GetBook();
    const int32_t people = info->GetRowCount(CInfoManager::kPeople);
    for (int32_t row = 0; row < people; ++row) {
        const char* person = info->GetCell(CInfoManager::kPeople, row, 0);
        int32_t paths[kMaxPaths];
        // People without an enabled path get no page, so each page has at least one path when it
        // is built.
        if (!person || !*person || CollectPaths(person, paths) == 0)
            continue;
        if (m_pageCount == kMaxPages) {
            KdLog::Printf(
                "CComponentHQMap: more than %d people have paths; \"%s\" and those after are left out\n",
                int(kMaxPages), person);
            break;
        }
        std::snprintf(m_pagePeople[m_pageCount], kIdSize, "%s", person);
        char key[kIdSize + 8];
        std::snprintf(key, sizeof key, "%s_Title", m_pagePeople[m_pageCount]);
        const char* title = Translate(CInfoManager::kPeople, key);
        // Comparing pointers is intended: Translate hands back the key itself when there is no
        // text. A person "P1" without an entry for "P1_Title" is then shown as "P1", and the book
        // never receives a pointer to this loop's local buffer.
        if (title == key)
            title = m_pagePeople[m_pageCount];
        if (book)
            book->AddTab(m_pagePeople[m_pageCount], title, -1, false);
        ++m_pageCount;
    }
}

// ---- the selection ----

void CComponentHQMap::SelectPath(const char* id)
{
    if (!m_map)
        return;
    const CInfoManager* info = CInfoManager::GetInstance();
    int32_t rows[kMaxPaths];
    const int32_t count = CollectPaths(GetPagePerson(m_shownPage), rows);
    // Everything is hidden before this person's paths are shown, otherwise those of the page seen
    // before would stay on the map.
    m_map->ShowAllPaths(false);
    for (int32_t index = 0; index < count; ++index)
        m_map->ShowPath(info->GetCell(CInfoManager::kPath, rows[index], 0), true);
    // With nothing focused the page's paths remain visible, but colours, texts and markers are
    // left as they were.
    if (!id || !*id)
        return;
    // All the person's paths are coloured again on each selection, so the one selected before
    // loses its highlight; it gets 0.5 where the new one gets 1.0.
    for (int32_t index = 0; index < count; ++index) {
        const char* path = info->GetCell(CInfoManager::kPath, rows[index], 0);
        const bool selected = SameText(path, id);
        float colour[4];
        info->GetPathColor(colour, path, selected);
        m_map->SetPathColor(path, colour, selected ? 1.0f : 0.5f);
    }
    char time[kTimeSize * 2];
    FormatPathTime(id, time, sizeof time);
    m_map->SetPathTexts(Translate(CInfoManager::kPath, id), time);
    m_map->PlacePathDescription(id);
    // Location texts live in the Location translation table.
    KdStringStatic<kIdSize> from(info->GetPathCell(id, kPathFrom));
    KdStringStatic<kIdSize> to(info->GetPathCell(id, kPathTo));
    m_map->PlaceSpotMarkers(from.GetText(), to.GetText());
    m_map->PlaceLocationMarkers(from.GetText(), to.GetText());
    m_map->SetLocationTexts(Translate(CInfoManager::kLocation, from.GetText()),
                            Translate(CInfoManager::kLocation, to.GetText()));
}

// ---- the focus ----

void CComponentHQMap::MakeElements()
{
    // Runs from the focus's prepared event and fills the list for m_shownPage. Each element
    // carries the path id as its own id, which is what SelectPath later receives.
    m_elementCount = 0;
    const CInfoManager* info = CInfoManager::GetInstance();
    int32_t rows[kMaxPaths];
    const int32_t count = CollectPaths(GetPagePerson(m_shownPage), rows);
    for (int32_t index = 0; index < count; ++index) {
        const char* path = info->GetCell(CInfoManager::kPath, rows[index], 0);
        CGridFocusElement* element =
            m_focus.CreateElementAt(CGridFocusElement::kKindText, CVectorInt2(0, m_elementCount), path);
        // Stopping at the first failure keeps the elements in consecutive rows from 0, with
        // m_elementCount as their number.
        if (!element)
            break;
        char time[kTimeSize * 2];
        FormatPathTime(path, time, sizeof time);
        // The cast holds because the element was created with kKindText.
        static_cast<CGridFocusElementText*>(element)->SetText(time);
        element->SetActive(true);
        element->SetProperty(CGridFocusElement::kPropertyColor, m_focus.GetActiveColor());
        ++m_elementCount;
    }
}

void CComponentHQMap::PrepareFocus()
{
    // Reset before Prepare, whose prepared event fills the list through MakeElements; the lines
    // after Prepare depend on the count being final by then.
    m_elementCount = 0;
    m_focus.ClearElements();
    CGrid* grid = m_map ? m_map->GetList() : nullptr;
    if (grid)
        m_focus.Prepare(grid, CVectorInt2(0, 0), this, false, m_map, true, true, true);
    // (-1, -1) stands for no position and is used when the list is empty, here and again in
    // EnterMain.
    m_focus.SetOrigin(m_elementCount > 0 ? CVectorInt2(0, 0) : CVectorInt2(-1, -1));
    if (grid)
        m_focus.RefreshCells();
    // The first path is selected at once, so the map already shows it while the page slides in,
    // before the focus is started.
    const CGridFocusElement* first = m_focus.GetElement(CVectorInt2(0, 0));
    SelectPath(first ? first->GetId() : nullptr);
}

void CComponentHQMap::OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector)
{
    (void)vector;
    if (event == kGridFocusEventPrepared)
        MakeElements();
    else if (event == kGridFocusEventEntered && focus)
        SelectPath(focus->GetFocusedElementId());
}

bool CComponentHQMap::AcceptsInput()
{
    // Input stops as soon as closing is requested, so the selection cannot move during the way
    // out.
    const CContext* owner = GetOwner();
    return owner && owner->HasFocus(true, 0, true) && !IsCloseRequested();
}

// ---- the component ----

void CComponentHQMap::AcquireBackPage()
{
    // Releasing first means a repeated start does not hold the texture twice.
    ReleaseBackPage();
    KdDatabaseLoaderTexture* loader = TextureLoader();
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile(kBackPageFolder, kBackPageFile) : nullptr;
    // When the loader or the file is missing m_backPage stays null, and Start then gives the book
    // no background.
    if (loader && path && *path)
        m_backPage = loader->AcquireTexture(path);
}

void CComponentHQMap::ReleaseBackPage()
{
    if (!m_backPage)
        return;
    if (KdDatabaseLoaderTexture* loader = TextureLoader())
        loader->ReleaseTextureByName(kBackPageName);
    m_backPage = nullptr;
}

void CComponentHQMap::Start()
{
    CComponentBookPage::Start();
    // The old tabs go before FillPages adds new ones, otherwise tab and page numbers would drift
    // apart.
    if (CHBook* book = GetBook())
        book->ClearTabs();
    FillPages();
    AcquireBackPage();
    if (CHBook* book = GetBook()) {
        // The book receives the address of the member as a table of one entry, so this component
        // must take it back before the texture is released.
        book->SetBackgroundTable(m_backPage ? &m_backPage : nullptr);
        book->SetBackgroundCount(m_backPage ? 1 : 0);
        book->ShowStateSlots(2);
        book->SetRequestedTab(0);
    }
    SetFinished(false);
    m_focus.SetSoundGroup(CGridFocus::kSoundChange, "Common");
    m_focus.SetSoundName(CGridFocus::kSoundChange, "Menu_Change");
    m_focus.SetSoundGroup(CGridFocus::kSoundValidate, "Common");
    m_focus.SetSoundName(CGridFocus::kSoundValidate, "Menu_Validate");
    SetState(&m_bookIntro);
}

void CComponentHQMap::Stop()
{
    // The book lets go of the background table before ReleaseBackPage, so it is not left pointing
    // at a released texture. The tabs go too, since the book is shared.
    if (CHBook* book = GetBook()) {
        book->ClearTabs();
        book->SetBackgroundTable(nullptr);
        book->SetBackgroundCount(0);
    }
    ReleaseBackPage();
    LeaveState();
    m_focus.Stop();
    m_focus.Unprepare();
    CComponentBookPage::Stop();
}

void CComponentHQMap::SetForeground(bool foreground)
{
    // Coming to the front clears the command the focus last accepted, so one from before does not
    // linger; going to the back changes nothing.
    if (foreground)
        m_focus.SetAcceptedCommand(CGridFocus::kAcceptedNone);
}

void CComponentHQMap::Update()
{
    if (CHBook* book = GetBook())
        book->UpdateAnimations(true);
    CComponentBookPage::Update();
}

void CComponentHQMap::Render()
{
    if (CHBook* book = GetBook())
        book->Render();
    CComponentBookPage::Render();
}

void CComponentHQMap::SlideIn()
{
    // Must precede PrepareFocus, which builds the list and selects a path by the shown page.
    m_shownPage = m_currentPage;
    PrepareFocus();
    CComponentBookPage::SlideIn();
}

void CComponentHQMap::EnterMain()
{
    SetFinished(false);
    if (CHBook* book = GetBook())
        book->RefreshTabs();
    // The focus runs only between EnterMain and ExitMain, so the list does not react while pages
    // slide.
    m_focus.Start(m_elementCount > 0 ? CVectorInt2(0, 0) : CVectorInt2(-1, -1));
}

void CComponentHQMap::ExitMain()
{
    m_focus.Stop();
}

bool CComponentHQMap::TurnPage(int32_t delta)
{
    CHBook* book = GetBook();
    // Nothing is changed until the book has accepted the move, so a refused turn leaves page, side
    // and state alone.
    if (m_pageCount < 2 || !book || !book->MoveTab(delta))
        return false;
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(kTurnSound, false, false);
    book->RefreshTabs();
    // Only the wanted page changes here. The old one stays in m_shownPage and slides out with its
    // own list and paths.
    m_currentPage = book->GetCurrentTab();
    SetSide(delta >= 0 ? 1 : 0);
    EnterClosingState();
    return true;
}

void CComponentHQMap::UpdateMain()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // Closing is looked at before the keys, so a page turn cannot start in the same update.
    if (IsCloseRequested()) {
        SetSide(1);
        EnterClosingState();
        return;
    }
    // With one page the keys stay with the focus.
    if (owner->HasFocus(true, 0, true) && m_pageCount >= 2) {
        // A successful turn has already begun the slide-out, so the focus is not updated any more;
        // a refused one falls through to it.
        if (IsPreviousPressed() && TurnPage(-1))
            return;
        if (IsNextPressed() && TurnPage(1))
            return;
    }
    m_focus.Update();
}

void CComponentHQMap::OnSlideOutDone()
{
    // Slide-outs for a page turn and for closing both end here. A close requested during a turn
    // wins, and the next page is not shown.
    if (IsCloseRequested()) {
        SetState(&m_bookOutro);
        return;
    }
    EnterSlideInState();
    SetAdvance(true);
}

void CComponentHQMap::ResetSlideSide()
{
    // The list is unprepared and the side left untouched, so the next page comes in with the side
    // TurnPage has set.
    m_focus.Unprepare();
}

void CComponentHQMap::BookIntroEnter()
{
    if (CHBook* book = GetBook()) {
        book->Appear();
        book->RefreshTabs();
    }
}

void CComponentHQMap::BookIntroUpdate()
{
    const CHBook* book = GetBook();
    // Waits for the book's opening animation; without a book the page slides in straight away.
    if (book && book->IsInTransition())
        return;
    SetSide(1);
    EnterSlideInState();
}

void CComponentHQMap::BookOutroEnter()
{
    if (CHBook* book = GetBook())
        book->Disappear();
}

void CComponentHQMap::BookOutroUpdate()
{
    const CHBook* book = GetBook();
    if (book && book->IsInTransition())
        return;
    // The full stop comes only after the book has vanished, because Stop takes its tabs and
    // background away.
    Stop();
}

bool CComponentHQMap::IsPreviousPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    KdInputManager* input = KdInputManager::GetInstance();
    // Either the book-tab command or the plain arrow key is enough, and a missing manager simply
    // counts as not pressed.
    return (commands && commands->IsCommandPressed(KdUserCommandManagerQORV::kBookTabPrev)) ||
           (input && input->IsPressed(KdInputManager::kKeyLeft));
}

bool CComponentHQMap::IsNextPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    KdInputManager* input = KdInputManager::GetInstance();
    return (commands && commands->IsCommandPressed(KdUserCommandManagerQORV::kBookTabNext)) ||
           (input && input->IsPressed(KdInputManager::kKeyRight));
}
