// The headquarters map: a page of the HQ book per person with at least one
// enabled path (at most 16). On a person's page the grid focus runs over the
// person's paths, each labelled with its time range; the focused path is
// drawn opaque in its selected colour, the person's other paths at half
// alpha, with its description, time and location markers on the map HUD.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "game/components/book/CComponentBookPage.h"
#include "game/menus/focus/CGridFocus.h"

class CHBook;
class CHHQMap;

namespace Zaviz {
class PTexture;
}

class CComponentHQMap : public CComponentBook, public CGridFocusController {
public:
    static constexpr int32_t kMaxPages = 16;
    static constexpr int32_t kMaxPaths = 32;
    static constexpr int32_t kIdSize = 128;
    static constexpr int32_t kTimeSize = 64;
    static constexpr const char* kTurnSound = "Book_ChangeTab";

    CComponentHQMap();
    ~CComponentHQMap() override;

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    void Open() override;
    void Close() override;
    void Start() override;
    void Stop() override;
    void SetForeground(bool foreground) override;
    void Update() override;
    void Render() override;
    int32_t GetType() const override { return 18; }

    void SlideIn() override;
    void EnterMain() override;
    void UpdateMain() override;
    void ExitMain() override;
    void OnSlideOutDone() override;
    // The focus lets its elements go; the page keeps its side.
    void ResetSlideSide() override;

    void OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector) override;
    bool AcceptsInput() override;

    // The people with an enabled path, in People table order, at most 16
    // (the others left out with a log line).
    void FillPages();
    // The Path table rows of the person's enabled paths, in table order, at
    // most 32 (the others left out with a log line); the count.
    static int32_t CollectPaths(const char* person, int32_t rows[kMaxPaths]);
    // "<start>-<end>" of the path's columns 4 and 5, each in the language's
    // time form.
    static void FormatPathTime(const char* id, char* out, int32_t size);
    // Shows the shown person's enabled paths, colours them around the
    // selected one and writes its texts and markers; a null or empty id
    // only shows the paths.
    void SelectPath(const char* id);
    // One page back (-1) or on (+1); false with fewer than two pages.
    bool TurnPage(int32_t delta);

    int32_t GetPageCount() const { return m_pageCount; }
    const char* GetPagePerson(int32_t page) const;
    int32_t GetCurrentPage() const { return m_currentPage; }
    int32_t GetShownPage() const { return m_shownPage; }
    bool IsInMain() const { return IsInMainState(); }
    CHHQMap* GetMapHud() const { return m_map; }
    CHBook* GetBook() const;
    CGridFocus& GetFocus() { return m_focus; }

protected:
    virtual bool IsPreviousPressed();
    virtual bool IsNextPressed();

private:
    void BookIntroEnter();
    void BookIntroUpdate();
    void BookOutroEnter();
    void BookOutroUpdate();
    void NoExit() {}
    void PrepareFocus();
    void MakeElements();
    void AcquireBackPage();
    void ReleaseBackPage();

    KdState m_bookIntro;
    KdState m_bookOutro;
    CHHQMap* m_map = nullptr;
    Zaviz::PTexture* m_backPage = nullptr;
    char m_pagePeople[kMaxPages][kIdSize] = {};
    int32_t m_currentPage = 0;
    int32_t m_shownPage = 0;
    int32_t m_pageCount = 0;
    int32_t m_elementCount = 0;
    CGridFocus m_focus;
};
