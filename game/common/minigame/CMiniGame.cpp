/*
 * Runs what contexts with a mini-game share: the input step for cheats, help and cancel, and the
 * questions answered from the mini-game's table row. SetOwner enters the part in a map keyed by
 * context, through which the static functions find it from a bare context pointer. Reset(true)
 * turns the wanted name into the current one, and the row questions search by that current name,
 * so a wanted name has no effect on them before then.
 */
#include "game/common/minigame/CMiniGame.h"

#include "app/application/CQORVApplication.h"
#include "app/context/CContextLoaded.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdTextParser.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"

#include <cstring>
#include <map>

namespace {

constexpr int32_t kColumnGroup = 3;
constexpr int32_t kColumnNoCancel = 6;
constexpr int32_t kColumnUVLamp = 7;

// The mini-game part of each owner that has one.
std::map<const CContext*, CMiniGame*>& Parts()
{
    // Built on first use, so a part can register at any point of start-up. The map holds plain
    // pointers and owns neither contexts nor parts.
    static std::map<const CContext*, CMiniGame*> parts;
    return parts;
}

void PlaySound(const char* name, bool common)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX(name, false, common);
}

} // namespace

CMiniGame::~CMiniGame()
{
    // Takes the part out of the map, which would otherwise keep a pointer to a destroyed object.
    SetOwner(nullptr);
}

void CMiniGame::Reset(bool newGame)
{
    if (!newGame)
        return;
    m_name.Assign(m_wantedName);
    m_cheatWin = false;
    m_giveUp = false;
}

void CMiniGame::SetOwner(CContextLoaded* owner)
{
    auto& parts = Parts();
    if (m_owner) {
        // The entry is erased only while it still names this part. If A and then B register for
        // the same owner, the entry is B's, and A's later removal must leave it in place.
        auto found = parts.find(m_owner);
        if (found != parts.end() && found->second == this)
            parts.erase(found);
    }
    m_owner = owner;
    if (owner)
        parts[owner] = this;
}

CMiniGame* CMiniGame::FindOnContext(const CContext* context)
{
    auto found = Parts().find(context);
    return context && found != Parts().end() ? found->second : nullptr;
}

int32_t CMiniGame::ParsePlayerMode(const char* text)
{
    if (!text)
        return -1;
    if (std::strcmp(text, "Gameplay") == 0)
        return 0;
    if (std::strcmp(text, "NoGameplay") == 0)
        return 1;
    return -1;
}

bool CMiniGame::SetReplayWantedOnContext(CContext* context, bool flag)
{
    auto found = Parts().find(context);
    if (!context || found == Parts().end())
        return false;
    found->second->SetReplayWanted(flag);
    return true;
}

int32_t CMiniGame::GetMiniGameIndex() const
{
    const CMiniGameManager* manager = CMiniGameManager::GetInstance();
    return manager ? manager->FindRow(m_name.GetText()) : -1;
}

// Never returns null: a missing manager, row, table or cell gives "", so callers can compare or
// index the text directly.
const char* CMiniGame::GetCell(int32_t column) const
{
    const CMiniGameManager* manager = CMiniGameManager::GetInstance();
    const int32_t row = GetMiniGameIndex();
    if (!manager || row < 0)
        return "";
    const KdTextParser* table = manager->GetTable(CMiniGameManager::kMiniGame);
    const char* cell = table ? table->GetCell(row, column) : nullptr;
    return cell ? cell : "";
}

bool CMiniGame::IsFirstOfGroup() const
{
    const CMiniGameManager* manager = CMiniGameManager::GetInstance();
    const int32_t row = GetMiniGameIndex();
    if (!manager || row < 0)
        return false;
    // The group cell names a mini-game. If rows 4 and 5 both name the one in row 4, row 4 is first
    // and row 5 is not; an empty or unknown group name makes the row its own first.
    const char* group = GetCell(kColumnGroup);
    const int32_t groupRow = group[0] ? manager->FindRow(group) : -1;
    return groupRow < 0 || groupRow == row;
}

bool CMiniGame::IsNoCancel() const
{
    return std::strcmp(GetCell(kColumnNoCancel), "1") == 0;
}

bool CMiniGame::IsUVLampAvailable() const
{
    return std::strcmp(GetCell(kColumnUVLamp), "1") == 0;
}

void CMiniGame::EnableInfoObject() const
{
    if (const CMiniGameManager* manager = CMiniGameManager::GetInstance())
        manager->EnableInfoObject(GetMiniGameIndex());
}

bool CMiniGame::ShowsResult() const
{
    const CMiniGameManager* manager = CMiniGameManager::GetInstance();
    const int32_t row = GetMiniGameIndex();
    // An owner whose game area has been left shows no result, even when a replay is wanted, so
    // this test comes before the others.
    if (s_gameExited && m_owner && s_gameExited(m_owner))
        return false;
    const bool won = manager && manager->GetWin(row);
    return (won && IsFirstOfGroup()) || (!won && row >= 0 && IsNoCancel()) || m_replayWanted;
}

bool CMiniGame::UpdateInput(bool canCancel, bool allowCheat, bool canHelp)
{
    if (!m_owner)
        return false;
    // The cheat check runs whatever allowCheat says; the flag decides whether a cheat win ends the
    // step here.
    if (UpdateCheatCodes(m_owner) && allowCheat)
        return true;
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (!commands)
        return false;
    // Help is tested before cancel and returns, so pressing both in one step asks for help and
    // leaves the owner running.
    if (canHelp && commands->IsCommandPressed(kCommandInformerHelp)) {
        PlaySound("MiniGameInteraction_InformerHelp", true);
        if (s_helpHook)
            s_helpHook();
        else
            KdLog::Info("MiniGame", "help asked for \"%s\" but no indication menu is there",
                        m_name.GetText());
        return true;
    }
    if (canCancel && commands->IsCommandPressed(kCommandCancel)) {
        PlaySound("Menu_Back", false);
        m_owner->FinishFromHere();
    }
    return false;
}

bool CMiniGame::UpdateCheatCodes(CContextLoaded* owner)
{
    const CQORVApplication* application = CQORVApplication::GetInstance();
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (!owner || !application || !application->GetCheatCodeActive() || !commands)
        return false;
    // The win is tested first and returns, so one step cannot also add the bonus. m_cheatWin then
    // stays set until Reset(true) or SetCheatWin clears it.
    if (commands->IsCheatCodeInput(true, true, true, false)) {
        m_cheatWin = true;
        owner->SetFinishedWanted(true);
        return true;
    }
    if (commands->IsCheatCodeInput(false, true, true, true)) {
        if (CMiniGameManager* manager = CMiniGameManager::GetInstance())
            manager->AddGameScore(kCheatBonus);
    }
    return false;
}
