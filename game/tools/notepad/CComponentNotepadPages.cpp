/*
 * Holds the facts, people and objects pages and the progress page, with the helpers they share for
 * screens, texts and pictures. On the three list pages ShowEntry takes the id of the cell, has
 * GetEntryTexts build the text keys and hands the translated texts to the screen. People and
 * objects also borrow one picture at a time through CNotepadEntryPicture, which has to leave the
 * screen before it goes back to the texture loader. The progress page has no list: it prints its
 * figures into line buffers when it slides in and copies them to the screen.
 */
#include "game/tools/notepad/CComponentNotepadPages.h"

#include <cstdio>

#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisode.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdLoader.h"
#include "game/components/manager/CComponentManager.h"
#include "game/tools/notepad/CHNotepadPages.h"

using NotepadTexts::LookupMenuText;
using NotepadTexts::MakeKey;
using NotepadTexts::Translate;

namespace {

const KdDictionary* Translations(int32_t category)
{
    const CInfoManager* info = CInfoManager::GetInstance();
    return info ? info->GetTranslationTable(category) : nullptr;
}

// Null without a component manager; Take then gives no picture.
KdDatabaseLoaderTexture* TextureLoader()
{
    const CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

// Loads the screen; one whose scene is missing stays, showing nothing.
template <class Hud> Hud* LoadHud(Hud*& hud)
{
    // The page's own pointer is passed by reference, so a second Load finds the screen already
    // there and reuses it.
    if (!hud) {
        hud = new Hud();
        if (!hud->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CComponentNotepad: the screen \"%s\" cannot be loaded\n", hud->GetName());
    }
    return hud;
}

template <class Hud> void UnloadHud(Hud*& hud)
{
    if (!hud)
        return;
    hud->Release();
    delete hud;
    // Clears the page's pointer through the reference, which makes the destructor's call after an
    // Unload do nothing.
    hud = nullptr;
}

} // namespace

// ---- the entry picture ----

Zaviz::PTexture* CNotepadEntryPicture::Take(const char* folder, const char* prefix, const char* id)
{
    // The former picture goes back first, even if no new one is found, so this object holds at
    // most one texture.
    GiveBack();
    KdDatabaseLoaderTexture* loader = TextureLoader();
    KdFileManager* files = KdFileManager::GetInstance();
    char file[NotepadTexts::kKeySize + 16];
    // The id becomes part of a file name, so one that is not a plain path component is refused
    // before the name is built.
    if (!loader || !files || !id || !IsPathComponent(id))
        return nullptr;
    // The prefix "People_" and the id "guard" give "People_guard.ZAVZ".
    const int length = std::snprintf(file, sizeof file, "%s%s.ZAVZ", prefix, id);
    // The return value is the length the whole name needs without its closing zero. A length equal
    // to the buffer size therefore already means a cut name, which could match the wrong file.
    if (length < 0 || size_t(length) >= sizeof file)
        return nullptr;
    const char* path = files->FindFile(folder, file, false);
    if (!path || !*path)
        return nullptr;
    // The texture is remembered for GiveBack. The caller may show it but must not release it.
    m_texture = loader->AcquireTexture(path);
    return m_texture;
}

void CNotepadEntryPicture::GiveBack()
{
    // Returns at once when nothing is held, so the pages can call this on each change, on
    // unloading and on destruction.
    if (!m_texture)
        return;
    if (KdDatabaseLoaderTexture* loader = TextureLoader())
        loader->ReleaseTexture(m_texture);
    m_texture = nullptr;
}

// ---- facts ----

CComponentNotepadFact::~CComponentNotepadFact()
{
    ReleaseFocus();
    UnloadHud(m_hud);
}

void CComponentNotepadFact::Load()
{
    SetHud(LoadHud(m_hud));
}

void CComponentNotepadFact::Unload()
{
    ReleaseFocus();
    SetHud(nullptr);
    UnloadHud(m_hud);
}

int32_t CComponentNotepadFact::GetInfoCategory() const
{
    return CInfoManager::kFact;
}

const char* CComponentNotepadFact::GetEntryTexts(const char* id)
{
    // Besides returning the title, this call leaves the description key in m_description.
    // ShowEntry relies on that and has to ask for the title before it translates the description.
    MakeKey(m_description, id, "_Description");
    return Translate(Translations(CInfoManager::kFact), MakeKey(m_title, id, "_Title"));
}

void CComponentNotepadFact::ShowEntry(const CVectorInt2& cell)
{
    const char* id = GetElementId(cell);
    if (!id || !m_hud)
        return;
    m_hud->SetTitle(GetEntryTexts(id));
    m_hud->SetDescription(Translate(Translations(CInfoManager::kFact), m_description));
}

CHList* CComponentNotepadFact::GetListHud() const
{
    return m_hud;
}

// ---- people ----

CComponentNotepadPeople::~CComponentNotepadPeople()
{
    ReleaseFocus();
    // Needs the screen, so it comes before UnloadHud. Unload keeps the same order.
    GiveBackPicture();
    UnloadHud(m_hud);
}

void CComponentNotepadPeople::Load()
{
    SetHud(LoadHud(m_hud));
}

void CComponentNotepadPeople::Unload()
{
    GiveBackPicture();
    ReleaseFocus();
    SetHud(nullptr);
    UnloadHud(m_hud);
}

int32_t CComponentNotepadPeople::GetInfoCategory() const
{
    return CInfoManager::kPeople;
}

const char* CComponentNotepadPeople::GetEntryTexts(const char* id)
{
    MakeKey(m_description, id, "_Description");
    return Translate(Translations(CInfoManager::kPeople), MakeKey(m_title, id, "_Title"));
}

void CComponentNotepadPeople::ShowEntry(const CVectorInt2& cell)
{
    const char* id = GetElementId(cell);
    if (!id || !m_hud)
        return;
    m_hud->SetTitle(GetEntryTexts(id));
    m_hud->SetDescription(Translate(Translations(CInfoManager::kPeople), m_description));
    // Take would return the old texture by itself, but it does not touch the screen. Without this
    // call an entry with no picture would leave the previous entry's texture on show after its
    // release.
    GiveBackPicture();
    // A missing picture leaves the screen's own.
    if (Zaviz::PTexture* picture = m_picture.Take(kPictureFolder, "People_", id))
        m_hud->SetPicture(picture);
}

void CComponentNotepadPeople::GiveBackPicture()
{
    // The screen's own picture is put back before the borrowed one is released, so the screen does
    // not go on drawing a texture that was given back.
    if (m_hud)
        m_hud->RestorePicture();
    m_picture.GiveBack();
}

void CComponentNotepadPeople::ResetSlideSide()
{
    CComponentNotepadList::ResetSlideSide();
    // The borrowed texture is not held beyond this point; the next ShowEntry takes one again.
    GiveBackPicture();
}

CHList* CComponentNotepadPeople::GetListHud() const
{
    return m_hud;
}

// ---- objects ----

CComponentNotepadObject::~CComponentNotepadObject()
{
    ReleaseFocus();
    GiveBackPicture();
    UnloadHud(m_hud);
}

void CComponentNotepadObject::Load()
{
    SetHud(LoadHud(m_hud));
}

void CComponentNotepadObject::Unload()
{
    GiveBackPicture();
    ReleaseFocus();
    SetHud(nullptr);
    UnloadHud(m_hud);
}

int32_t CComponentNotepadObject::GetInfoCategory() const
{
    return CInfoManager::kObject;
}

const char* CComponentNotepadObject::GetEntryTexts(const char* id)
{
    MakeKey(m_description, id, "_Description");
    // The location key is a third side result; ShowEntry reads it and the description key after
    // asking for the title.
    MakeKey(m_location, id, "_Location");
    return Translate(Translations(CInfoManager::kObject), MakeKey(m_title, id, "_Title"));
}

void CComponentNotepadObject::ShowEntry(const CVectorInt2& cell)
{
    const char* id = GetElementId(cell);
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!id || !m_hud || !info)
        return;
    const KdDictionary* texts = Translations(CInfoManager::kObject);
    m_hud->SetTitle(GetEntryTexts(id));
    m_hud->SetLocation(Translate(texts, m_location));
    const char* status = nullptr;
    const char* description = nullptr;
    // Asked before the analysis, so an object that is both a mini-game object and analyzed gets
    // the mini-game's status.
    if (info->IsMiniGameObject(id)) {
        // A mini-game object tells whether its mini-game was won, never an analysis.
        const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
        const int32_t row = miniGames ? miniGames->FindMiniGame(id) : -1;
        // An object without a mini-game row, or a missing manager, counts as not won.
        const bool won = row >= 0 && miniGames->GetWin(row);
        status = LookupMenuText(won ? "NOT_ObjectStatus_Win" : "NOT_ObjectStatus_Loose");
        description = Translate(texts, m_description);
    } else if (info->IsAnalyzed(id)) {
        status = LookupMenuText("NOT_ObjectStatus_Analyzed");
        // Emptied first, because the buffer still holds the text of the last analyzed object. If
        // no dialogue line is found, the description is empty instead of belonging to another
        // object.
        m_analysis[0] = '\0';
        CDialogManager* dialogs = CDialogManager::GetInstance();
        DialogLineRef line;
        // The analysis is the first line of a dialogue named after the object: the id "knife"
        // gives "hqAnalyzer_None_knife".
        std::snprintf(m_dialogue, sizeof m_dialogue, "hqAnalyzer_None_%s", id);
        if (dialogs && dialogs->FindFirstLine(m_dialogue, line))
            dialogs->GetLineText(line, m_analysis, sizeof m_analysis);
        description = m_analysis;
    } else {
        // An object not yet analyzed gets a general text; its own description is not shown.
        status = LookupMenuText("NOT_ObjectStatus_NotAnalyzed");
        description = LookupMenuText("NOT_ObjectNotAnalyzed");
    }
    m_hud->SetStatus(status);
    m_hud->SetDescription(description);
    GiveBackPicture();
    if (Zaviz::PTexture* picture = m_picture.Take(kPictureFolder, "HCarousel_", id))
        m_hud->SetPicture(picture);
}

void CComponentNotepadObject::GiveBackPicture()
{
    if (m_hud)
        m_hud->RestorePicture();
    m_picture.GiveBack();
}

void CComponentNotepadObject::ResetSlideSide()
{
    CComponentNotepadList::ResetSlideSide();
    GiveBackPicture();
}

CHList* CComponentNotepadObject::GetListHud() const
{
    return m_hud;
}

// ---- progress ----

CComponentNotepadProgress::~CComponentNotepadProgress()
{
    // There is no ReleaseFocus here or in Unload, unlike on the list pages.
    UnloadHud(m_hud);
}

void CComponentNotepadProgress::Load()
{
    SetHud(LoadHud(m_hud));
}

void CComponentNotepadProgress::Unload()
{
    SetHud(nullptr);
    UnloadHud(m_hud);
}

void CComponentNotepadProgress::SlideIn()
{
    CComponentNotepadBase::SlideIn();
    // The figures are taken once for each slide-in. UpdateMain does not refresh them, so they
    // stand still while the page is open.
    FillLines();
}

void CComponentNotepadProgress::UpdateMain()
{
    if (IsOwnerOnTop() && IsCloseRequested())
        EnterClosingState();
}

const char* CComponentNotepadProgress::GetLineText(int32_t line) const
{
    // A line number outside the range gives an empty text. A valid one gives a pointer into the
    // page's own buffer, which the next FillLines overwrites.
    return line >= 0 && line < CHNotepadProgress::kLineCount ? m_lines[line] : "";
}

void CComponentNotepadProgress::FillLines()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const CAreaGame* game = CAreaGame::GetInstance();
    const CEpisode* episode = game ? game->GetEpisode() : nullptr;
    // Each format gets the label and two numbers. One that uses a single number ignores the
    // second, which is why some calls below pass a plain 0.
    auto print = [&](int32_t line, const char* label, const char* format, int32_t first, int32_t second) {
        // The format is the code's own: the label and the numbers only fill it.
        std::snprintf(m_lines[line], kLineSize, format, LookupMenuText(label), first, second);
    };
    const int32_t time = episode ? episode->GetGameTotalTime(nullptr, nullptr, nullptr) : 0;
    // The total time is in milliseconds and the rest below a minute is dropped: 7500000 gives 125
    // minutes, printed as 2 h 5 min.
    const int32_t minutes = time / 60000;
    print(0, "NOT_ProgressTime", "%s %i h %i min", minutes / 60, minutes % 60);
    print(1, "NOT_ProgressProgress", "%s %i %%%%", episode ? episode->GetGameProgress() : 0, 0);
    print(2, "NOT_ProgressScore", "%s %i", miniGames ? miniGames->GetGameScore() : 0, 0);
    // In the lines with a pair the first number is what was reached and the second the total.
    // Without the manager both are 0 and the line reads 0/0.
    print(3, "NOT_ProgressPeople", "%s %i/%i", info ? info->CountPeopleFound(true) : 0,
          info ? info->CountPeople(true) : 0);
    print(4, "NOT_ProgressLocation", "%s %i/%i", info ? info->CountVisitedLocations(true) : 0,
          info ? info->GetCount(CInfoManager::kLocation, true) : 0);
    print(5, "NOT_ProgressObject", "%s %i/%i", info ? info->CountObjectsFound(true) : 0,
          info ? info->CountObjects(true) : 0);
    print(6, "NOT_ProgressFingerprint", "%s %i/%i", info ? info->CountFingerprintsFound(true) : 0,
          info ? info->CountFingerprints(true) : 0);
    const char* const miniGameTypes[] = {"MgiNormal", "MgdExamination", "MgdDialog"};
    const char* const miniGameLabels[] = {"NOT_ProgressMGI", "NOT_ProgressMGD", "NOT_ProgressDial"};
    for (int32_t kind = 0; kind < 3; ++kind)
        print(7 + kind, miniGameLabels[kind], "%s %i/%i",
              miniGames ? miniGames->CountWon(miniGameTypes[kind], true) : 0,
              miniGames ? miniGames->CountOfType(miniGameTypes[kind], true) : 0);
    print(10, "NOT_ProgressFact", "%s %i/%i", info ? info->CountEnabledOnce(CInfoManager::kFact, true) : 0,
          info ? info->GetCount(CInfoManager::kFact, true) : 0);
    // The 2 is the value of kDone in CComponentNotepadObjective::Status and has to stay equal to
    // it.
    print(11, "NOT_ProgressObjectiveDone", "%s %i/%i", info ? info->CountObjectivesWithStatus(2, true) : 0,
          info ? info->GetCount(CInfoManager::kObjective, true) : 0);
    print(12, "NOT_ProgressObjectiveBought", "%s %i/%i", info ? info->CountObjectivesBought(true) : 0,
          info ? info->GetCount(CInfoManager::kObjective, true) : 0);
    // The lines are complete by now, so GetLineText works even without a screen.
    if (!m_hud)
        return;
    for (int32_t line = 0; line < CHNotepadProgress::kLineCount; ++line)
        m_hud->SetLine(line, m_lines[line]);
}
