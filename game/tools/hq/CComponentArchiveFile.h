// The police archive file at headquarters: one page of the shared book per
// archive entry, a record card of fourteen fields with the entry's identity
// and fingerprint pictures. The player turns the pages with the book-tab
// commands or the left and right arrow keys (wrapping at both ends); each
// page raises "OnPageIntro" with its entry id, and the page holds (cancel
// refused) until the script it started has finished.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "game/components/book/CComponentBookPage.h"

class CHArchiveFile;
class CHBook;

class CComponentArchiveFile : public CComponentBook {
public:
    static constexpr const char* kTurnSound = "Book_ChangeTab";
    static constexpr const char* kPageIntroEvent = "OnPageIntro";

    CComponentArchiveFile();
    ~CComponentArchiveFile() override;

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    // The card is made and loaded; the book is the manager's HQ book.
    void Open() override;
    void Close() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void Render() override;
    int32_t GetType() const override { return 9; }
    bool CanCancel() const override { return !IsInPageIntro(); }

    void SlideIn() override;
    void UpdateSlideIn() override;
    void UpdateMain() override;
    void OnSlideOutDone() override;
    // The page keeps its side between the slide-out and the next slide-in.
    void ResetSlideSide() override {}

    // Writes the entry's fields and pictures on the card. Every field is
    // written, an empty text included, so that no field keeps the text of
    // the entry shown before.
    void ShowEntry(int32_t entry);
    // One page back (-1) or on (+1); false when no tab can be reached.
    bool TurnPage(int32_t delta);

    int32_t GetCurrentEntry() const { return m_current; }
    int32_t GetWantedEntry() const { return m_wanted; }
    bool IsInMain() const { return IsInMainState(); }
    bool IsInPageIntro() const { return GetState() == &m_pageIntro; }
    bool IsInBookOutro() const { return GetState() == &m_bookOutro; }
    CHArchiveFile* GetCard() const { return m_card; }
    CHBook* GetBook() const;

protected:
    // The user commands read by the main state; the tests script them.
    virtual bool IsPreviousPressed();
    virtual bool IsNextPressed();

private:
    void BookIntroEnter();
    void BookIntroUpdate();
    void PageIntroEnter();
    void PageIntroUpdate();
    void BookOutroEnter();
    void BookOutroUpdate();
    void NoExit() {}
    const char* GetEntryId(int32_t entry) const;

    KdState m_bookIntro;
    KdState m_pageIntro;
    KdState m_bookOutro;
    CHArchiveFile* m_card = nullptr;
    int32_t m_current = -1;
    int32_t m_wanted = -1;
    bool m_pageIntroDone = false;
};
