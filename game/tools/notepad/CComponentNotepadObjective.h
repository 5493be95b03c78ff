// The notepad's objectives tab ("NotepadObjective"): every objective of the
// table, numbered in table order, a closed one masked as "NOT_Unknown". For
// an open objective the player may buy a hint with the game score: the page
// asks through the shared pop-up, takes the cost from the score, lets the
// score pop-up count it down and shows the hint. A done objective shows its
// closing text.
#pragma once

#include <cstdint>

#include "game/components/hud/CHList.h"
#include "game/tools/notepad/CComponentNotepadList.h"
#include "game/tools/notepad/NotepadTexts.h"

namespace Zaviz {
class PNode;
}

class KdDictionary;
class KdUIText;

// The objectives screen ("HNotepadObjective").
class CHNotepadObjective : public CHList {
public:
    CHNotepadObjective() : CHList("HNotepadObjective") {}
    void OnInit() override;
    void OnRelease() override;

    KdUIText* GetHelpDescription() const { return m_helpDescription; }
    KdUIText* GetHelpTitle() const { return m_helpTitle; }
    Zaviz::PNode* GetHelp() const { return m_help; }
    Zaviz::PNode* GetInformerHelp() const { return m_informerHelp; }
    KdUIText* GetInformerHelpCost() const { return m_informerHelpCost; }
    Zaviz::PNode* GetDone() const { return m_done; }
    KdUIText* GetDoneHelpDescription() const { return m_doneHelpDescription; }

private:
    KdUIText* m_helpDescription = nullptr;
    KdUIText* m_helpTitle = nullptr;
    Zaviz::PNode* m_help = nullptr;
    Zaviz::PNode* m_informerHelp = nullptr;
    KdUIText* m_informerHelpCost = nullptr;
    Zaviz::PNode* m_done = nullptr;
    KdUIText* m_doneHelpDescription = nullptr;
};

class CComponentNotepadObjective : public CComponentNotepadList {
public:
    static constexpr const char* kName = "NotepadObjective";
    // An objective's status in the info manager.
    enum Status : int32_t { kClose = 0, kOpen = 1, kDone = 2 };
    static constexpr int32_t kLineSize = NotepadTexts::kKeySize + 16;

    CComponentNotepadObjective() { SetName(kName); }
    ~CComponentNotepadObjective() override;
    void Load() override;
    void Unload() override;
    void Start() override;
    void ShowGuide() override;
    void HideGuide() override;
    int32_t GetType() const override { return 16; }
    int32_t GetInfoCategory() const override;
    const char* GetEntryTexts(const char* id) override;
    // Every row of the table, "<n>. <title>", the closed ones masked.
    void FillList() override;
    void OnListEvent(int32_t event) override;
    // The most recently enabled objective's cell; (0, 0) when none was.
    CVectorInt2 GetStartCell() override;
    // The window origin that brings the start cell into view.
    CVectorInt2 GetScrollOrigin() override;
    // The help, offer or closing text of the objective of the cell.
    void ShowEntry(const CVectorInt2& cell) override;
    // The list's main state with the buy question.
    void UpdateMain() override;
    CHList* GetListHud() const override;

    CHNotepadObjective* GetObjectiveHud() const { return m_hud; }
    int32_t GetBuyState() const { return m_buyState; }

protected:
    // A closed objective is never shown unread.
    bool IsEntryRead(int32_t row) const override;

private:
    // The focused objective's row, -1 without one.
    int32_t FocusedRow() const;
    void AskToBuy();
    void TakeAnswer();

    CHNotepadObjective* m_hud = nullptr;
    const KdDictionary* m_objectiveTexts = nullptr;
    int32_t m_buyState = 0;
    char m_title[NotepadTexts::kKeySize] = {};
    char m_description[NotepadTexts::kKeySize] = {};
    char m_line[kLineSize] = {};
    char m_cost[64] = {};
};
