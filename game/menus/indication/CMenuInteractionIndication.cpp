/*
 * Lists the hints of the mini-game standing below this menu as rows of a two-column focus grid and
 * keeps their colours and prices current. Play stores the dialogue id and posts the start;
 * Activate then takes what the menu borrows (explanation, score pop-up, modal level) and copies
 * the location that the grid filling selects by. Filling rebuilds the rows, while updating only
 * revisits rows already there, finding each entry again through the id kept in column 0. Before
 * the first activation the location is empty, so a fill then just clears the grid.
 */
#include "game/menus/indication/CMenuInteractionIndication.h"

#include <cstdio>
#include <cstring>

#include "app/areas/CAreaPause.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/CController.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/menus/CMenuServices.h"
#include "game/menus/explanation/CExplanation.h"
#include "game/menus/focus/CGridFocus.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "game/scene/scene/CScene.h"

CMenuInteractionIndication::CMenuInteractionIndication() : CMenuInteraction(kName)
{
    CContextSoundPlayers::GiveStandard(*this);
    SetSoundVolume(kSoundVolume);
}

CMenuInteractionIndication::~CMenuInteractionIndication()
{
    // Left here as well as in the base destructors: virtual calls made while the state is left
    // still reach this class now, but would resolve to the base versions later.
    LeaveStateQuietly();
}

bool CMenuInteractionIndication::Play(const char* dialogId)
{
    // A null id becomes "", which Activate takes as no dialogue, so the explanation is not moved.
    const char* id = dialogId ? dialogId : "";
    m_dialogId = id;
    // A kept text shorter than its source means a cut: an id of 70 characters is kept as 63, and
    // 63 < 70 logs. The menu still starts with the cut id.
    if (m_dialogId.GetLength() < int32_t(std::strlen(id)))
        KdLog::Printf("CMenuInteractionIndication::Play: the dialogue id is cut to %d characters",
                      int(kDialogSize - 1));
    SetMenuName(kMenuName);
    CContextNode* parent = GetParent();
    if (!parent) {
        KdLog::Printf("CMenuInteractionIndication::Play: the menu belongs to no context");
        return false;
    }
    return parent->PostStart(GetChildIndex(), kLayer);
}

bool CMenuInteractionIndication::LoadScene()
{
    // Without a host, a script machine set earlier stays in place for the load.
    if (KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost())
        SetScriptMachine(host->GetApplicationMachine());
    return CSceneInteraction::LoadScene(CScene::kKindUserInterface, kMenuName, true);
}

const char* CMenuInteractionIndication::FindLocationBelow() const
{
    const CMenuServices& services = CMenuServices::Get();
    // The walk goes downwards and the nearest match decides: if that mini-game has no location, ""
    // is returned and deeper contexts are not tried.
    for (const CContext* below = GetContextBelow(); below; below = below->GetContextBelow()) {
        if (std::strcmp(below->GetName(), kMiniGameContextName) != 0)
            continue;
        const char* location = services.miniGameLocation ? services.miniGameLocation(below) : nullptr;
        return location ? location : "";
    }
    return "";
}

// Each thing borrowed has a flag telling whether it was really obtained, and switching off returns
// only what its flag confirms. Switching on borrows before the base activation, except for the
// modal level, which is pushed after it.
void CMenuInteractionIndication::Activate(bool on)
{
    CExplanation* explanation = CExplanation::GetInstance();
    const CMenuServices& services = CMenuServices::Get();
    if (on) {
        // Given back on deactivation whatever the dialogue id is by then.
        m_explanationMoved = explanation && !m_dialogId.IsEmpty();
        if (m_explanationMoved)
            TransferChild(explanation, true);
        // Read before the base activation, which leads to the script's OnBeginAppear event, so a
        // script filling the grid from there already finds the location.
        m_location = FindLocationBelow();
        m_scoreOwned = services.scorePushOwner && services.scorePushOwner(this);
        SetWantedBGM(GetWantedBGMBelow());
        CMenuInteraction::Activate(true);
        CContextNode* parent = GetParent();
        // Stays false without a parent or when the push is refused; deactivation then pops nothing
        // and leaves another context's level alone.
        m_modalPushed = parent && parent->PushModalLevel(GetStackPosition());
        return;
    }
    if (explanation && m_explanationMoved)
        TransferChild(explanation, false);
    m_explanationMoved = false;
    if (m_scoreOwned && services.scorePopOwner)
        services.scorePopOwner();
    m_scoreOwned = false;
    CMenuInteraction::Activate(false);
    CContextNode* parent = GetParent();
    if (m_modalPushed && parent)
        parent->PopModalLevel();
    m_modalPushed = false;
}

void CMenuInteractionIndication::UpdatePlay()
{
    CAreaPause* pause = CAreaPause::GetInstance();
    if (pause && HasFocus(true, 0, true)) {
        bool options[CAreaPause::kOptionCount] = {};
        options[CMenuInteractionPause::kModeContinue] = true;
        options[CMenuInteractionPause::kModeExitAreaGame] = true;
        options[CMenuInteractionPause::kModeExitApplication] = true;
        options[CMenuInteractionPause::kModeSaveEnabled] = true;
        // A launched pause ends this update, so a finish wish is looked at only in a later one; a
        // refused launch falls through to the normal check.
        if (pause->Launch(this, options))
            return;
    }
    CMenuInteraction::UpdatePlay();
}

// Needs the controller container, its focus controller and the installed service; if one is
// missing the result is null, which both grid methods check before touching the grid.
CGridFocus* CMenuInteractionIndication::GetFocus()
{
    const CMenuServices& services = CMenuServices::Get();
    ControllerContainer* controllers = GetControllerContainer();
    CController* controller = controllers ? controllers->GetController(ControllerKindFocus) : nullptr;
    return controller && services.controllerFocusGrid ? services.controllerFocusGrid(controller) : nullptr;
}

// A failed lookup shows the id or the key itself, so a missing translation is visible on screen
// instead of leaving a blank row. Both callers pass the grid row, not the info manager's row, so
// the second naming scheme numbers the shown hints from 0.
void CMenuInteractionIndication::MakeTexts(const char* itemId, KdString& name, KdString& price,
                                           bool withPrice, int32_t row) const
{
    const CInfoManager* info = CInfoManager::GetInstance();
    name = "";
    if (info && info->IsAllBuyableByDefault()) {
        const KdDictionary* table = info->GetTranslationTable(CInfoManager::kIndication);
        const char* text = nullptr;
        if (table && table->LookupString(itemId, text) && text)
            name = text;
        else
            name = itemId ? itemId : "";
    } else {
        // The prefix has 22 characters and an int at most 11, so 34 bytes with the terminator fit.
        char key[64];
        std::snprintf(key, sizeof(key), "HIndication_Indication%d", int(row));
        const char* text = nullptr;
        KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
        if (dictionaries && dictionaries->LookupString("Menu", key, text) && text)
            name = text;
        else
            name = key;
    }
    // Cleared first, so a hint that cannot be bought ends up with an empty price, which also wipes
    // an old price on an update.
    price = "";
    if (!withPrice || !info)
        return;
    char score[32] = {};
    CMiniGameManager::FormatScore(info->GetIndicationPrice(itemId), score, sizeof(score));
    price = score;
}

void CMenuInteractionIndication::ColourRow(CGridFocus& focus, int32_t row, bool available) const
{
    const Vector4& colour = available ? focus.GetActiveColor() : focus.GetInactiveColor();
    for (int32_t column = 0; column < 2; ++column) {
        if (CGridFocusElement* element = focus.GetElement(CVectorInt2(column, row)))
            element->SetProperty(CGridFocusElement::kPropertyColor, colour);
    }
}

void CMenuInteractionIndication::FillControllerFocusElements()
{
    CGridFocus* focus = GetFocus();
    if (!focus) {
        KdLog::Printf("CMenuInteractionIndication::FillControllerFocusElements: the menu has no focus");
        return;
    }
    // The elements of the last fill go back to their pools.
    focus->FreeAllElements();
    const CInfoManager* info = CInfoManager::GetInstance();
    // The grid is already emptied here, so a missing location leaves no rows of an earlier
    // mini-game behind.
    if (!info || m_location.IsEmpty())
        return;
    // k counts grid rows and row counts info entries. If only entries 2 and 5 match, they land in
    // grid rows 0 and 1, without gaps.
    int32_t k = 0;
    const int32_t count = info->GetCount(CInfoManager::kIndication, false);
    for (int32_t row = 0; row < count; ++row) {
        const char* id = info->GetItemId(CInfoManager::kIndication, row);
        if (std::strcmp(info->GetIndicationLocation(id), m_location.GetText()) != 0 ||
            !info->IsIndicationAvailable(row))
            continue;
        const bool bought = info->IsEnabled(CInfoManager::kIndication, row);
        const bool buyable = info->IsIndicationBuyable(row);
        KdStringStatic<256> name;
        KdStringStatic<32> price;
        MakeTexts(id, name, price, buyable, k);
        KdStringStatic<80> priceId;
        priceId.Format("%sPrice", id);
        CGridFocusElement* nameElement =
            focus->CreateElementAt(CGridFocusElement::kKindText, CVectorInt2(0, k), id);
        CGridFocusElement* priceElement =
            focus->CreateElementAt(CGridFocusElement::kKindText, CVectorInt2(1, k), priceId.GetText());
        // Filling stops at the first row that does not get both elements; the remaining hints are
        // not listed.
        if (!nameElement || !priceElement) {
            KdLog::Printf("CMenuInteractionIndication::FillControllerFocusElements: no room for row %d",
                          int(k));
            break;
        }
        static_cast<CGridFocusElementText*>(nameElement)->SetText(name.GetText());
        nameElement->SetActive(true);
        static_cast<CGridFocusElementText*>(priceElement)->SetText(price.GetText());
        priceElement->SetActive(false);
        // A bought hint keeps the active colour even when it is no longer buyable; only one
        // neither bought nor buyable is shown as locked.
        ColourRow(*focus, k, bought || buyable);
        ++k;
    }
}

// Creates and frees no elements, so a hint that has become available since the last fill needs a
// new fill to show up.
void CMenuInteractionIndication::UpdateControllerFocusElements()
{
    CGridFocus* focus = GetFocus();
    const CInfoManager* info = CInfoManager::GetInstance();
    if (!focus || !info)
        return;
    for (int32_t row = 0; row < focus->GetExtent().y; ++row) {
        CGridFocusElement* nameElement = focus->GetElement(CVectorInt2(0, row));
        if (!nameElement)
            continue;
        const char* id = nameElement->GetId();
        // The id leads back to the info entry because the grid row cannot: grid row 1 may be entry
        // 5.
        const int32_t infoRow = info->FindItem(CInfoManager::kIndication, id);
        const bool bought = info->IsEnabled(CInfoManager::kIndication, infoRow);
        const bool buyable = info->IsIndicationBuyable(infoRow);
        ColourRow(*focus, row, bought || buyable);
        KdStringStatic<256> name;
        KdStringStatic<32> price;
        MakeTexts(id, name, price, buyable, row);
        CGridFocusElement* priceElement = focus->GetElement(CVectorInt2(1, row));
        // Only the price is written back; the name keeps its text from the fill. The kind is
        // checked because the cast itself would not notice another element type.
        if (priceElement && priceElement->GetKind() == CGridFocusElement::kKindText)
            static_cast<CGridFocusElementText*>(priceElement)->SetText(price.GetText());
    }
    focus->RefreshCells();
}
