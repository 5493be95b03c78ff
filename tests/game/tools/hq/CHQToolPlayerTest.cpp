// The tool player on the real context tree with recording components and a
// recording game machine: finding and playing tools by name, the start
// chained after a mini-game, the four cancel conditions, the Covered state,
// BackToWorld over a dialogue, the tool's script global and the backdrop hooks.
#include "game/tools/hq/CHQToolPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"

#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/tools/CToolsBootObjects.h"
#include "game/tools/hq/HQToolPlayerNatives.h"
#include "tests/game/tools/hq/HQToolFixture.h"

namespace {

using hqtest::RecordingComponent;

// Follows the player from a request by name to its closing, on contexts that only advance when a
// test runs frames. A request is accepted or refused at once, but the opening and closing take
// place over later frames, so tests wait with FramesUntil for a state or for the player to be
// gone. Components, contexts above the player and the virtual machine record what they are told,
// and the checks compare those records. Hooks and tables shared by the whole process are put back
// by the tests that change them.
class CHQToolPlayerTest : public hqtest::HQToolFixture {};

// Globals, so that the backdrop hooks can be lambdas without captures. They start at 0 and are not
// reset, which suits the single test that counts with them.
int g_acquired = 0;
int g_released = 0;
int g_rendered = 0;

} // namespace

TEST_F(CHQToolPlayerTest, ToolsAreFoundByTheirExactNameAndAnUnknownNameStartsNothing)
{
    EXPECT_EQ(m_player->FindTool("Analyzer"), 0);
    EXPECT_EQ(m_player->FindTool("Comparator"), 1);
    EXPECT_EQ(m_player->FindTool("ArchiveFile"), 2);
    EXPECT_EQ(m_player->FindTool("Map"), 3);
    // Each is close to "Map" but not equal to it: other case, a trailing space, nothing at all,
    // and the name of the tool's script global.
    for (const char* name : {"map", "MAP", "Map ", "", "hqMap"})
        EXPECT_EQ(m_player->FindTool(name), -1) << name;
    EXPECT_EQ(m_player->FindTool(nullptr), -1);

    EXPECT_FALSE(CHQToolPlayer::PlayNamed("map"));
    EXPECT_FALSE(m_player->Play(-1));
    // The tools have the indices 0 to 3, so -1 and 4 are the first values outside on either side.
    EXPECT_FALSE(m_player->Play(4));
    EXPECT_TRUE(Logged("no tool is named \"map\""));
    EXPECT_TRUE(Logged("no tool of index -1"));
    EXPECT_EQ(m_player->GetCurrentTool(), nullptr);
    EXPECT_FALSE(m_contexts->HasQueuedStartOrPending());
    // A start would only show after some frames, so the refusal is checked again once they have
    // run.
    Frame(3);
    EXPECT_FALSE(PlayerActive());
}

TEST_F(CHQToolPlayerTest, PlayingTheMapRunsItWithItsEventsAndItsGlobalOnlyWhileUsed)
{
    EXPECT_FALSE(GlobalActive("hqMap"));
    ASSERT_TRUE(CHQToolPlayer::PlayNamed("Map"));
    EXPECT_EQ(m_player->GetCurrentTool(), m_player->GetTool(3));
    EXPECT_TRUE(m_player->GetTransitionFlag(0));
    EXPECT_TRUE(m_player->GetTransitionFlag(1));
    // Refused although the player is not active yet: an accepted start already holds the tool, and
    // a second request must not swap it before the player opens.
    EXPECT_FALSE(CHQToolPlayer::PlayNamed("Analyzer")) << "a start on its way keeps its tool";
    ASSERT_TRUE(FramesUntil([&] { return PlayerIn(m_player->GetRunState()); }));
    EXPECT_FALSE(CHQToolPlayer::PlayNamed("Analyzer")) << "a use keeps its tool";
    EXPECT_EQ(m_player->GetCurrentTool(), m_player->GetTool(3));

    RecordingComponent* map = Component(CHQToolMap::kComponentIndex);
    EXPECT_TRUE(GlobalActive("hqMap"));
    EXPECT_FALSE(GlobalActive("hqAnalyzer"));
    EXPECT_TRUE(Recorded("trigger HQTool::OnLoad"));
    EXPECT_TRUE(Recorded("trigger HQTool::OnIntro"));
    // The events carry two names: the player's and that of the tool in use.
    EXPECT_TRUE(Recorded("print HQToolPlayer"));
    EXPECT_TRUE(Recorded("print Map"));
    EXPECT_EQ(map->opens, 1);
    EXPECT_EQ(map->steps, 1);
    EXPECT_EQ(map->GetPlayerMode(), CComponent::kPlayerTool);
    EXPECT_EQ(map->GetOwner(), m_player);
    EXPECT_EQ(map->guidesShown, 1);
    EXPECT_TRUE(m_player->IsCancelAvailable());
    EXPECT_TRUE(m_player->IsGuideLayoutAuto());
    EXPECT_STREQ(m_player->GetEventRoutingName(), "Map");
    EXPECT_TRUE(m_player->GetCurrentTool()->IsInState(
        static_cast<CHQToolMap*>(m_player->GetCurrentTool())->GetRunState()));

    m_player->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_TRUE(Recorded("trigger HQTool::OnUnload"));
    EXPECT_TRUE(Recorded("trigger HQTool::OnNextContext"));
    EXPECT_FALSE(GlobalActive("hqMap"));
    EXPECT_EQ(map->closes, 1);
    // After closing, opens and closes are both 1, and the step that was counted while the tool ran
    // is gone.
    EXPECT_EQ(map->steps, 0);
    EXPECT_EQ(map->guidesHidden, 1);
    // The current tool stays set after the player has closed; it is idle, not null.
    EXPECT_TRUE(m_player->GetCurrentTool()->IsIdle());
}

TEST_F(CHQToolPlayerTest, AStartAskedOverAMiniGameIsChainedAfterIt)
{
    RecordingContext& miniGame = PushAbove("MiniGame", CContextRole_MiniGameInteraction);
    // True means that the request was accepted, not that the player runs. With a mini-game on top
    // the start is kept pending and survives the frames below.
    ASSERT_TRUE(CHQToolPlayer::PlayNamed("Analyzer"));
    Frame(3);
    EXPECT_FALSE(PlayerActive());
    EXPECT_TRUE(m_contexts->HasPending());

    // Stopping the mini-game is what frees the way; no second request is made, so the player's
    // appearance comes from the pending one.
    ASSERT_TRUE(m_contexts->PostStop(miniGame.GetChildIndex()));
    ASSERT_TRUE(FramesUntil([&] { return PlayerActive(); }));
    EXPECT_EQ(m_contexts->GetTop(), m_player);
}

TEST_F(CHQToolPlayerTest, CancelNeedsTheCommandTheFocusTheToolAndTheScriptsLeave)
{
    OpenTool("Comparator");
    RecordingComponent* comparator = Component(CHQToolComparator::kComponentIndex);

    // The selection animations still run: nothing happens.
    comparator->busy = true;
    // The command stays pressed through this block and the next, so in each of them one other
    // condition alone holds the cancel back.
    m_commands.pressed = CHQToolPlayer::kCancelCommand;
    Frame(3);
    EXPECT_TRUE(PlayerIn(m_player->GetRunState()));
    EXPECT_FALSE(m_player->IsFinishedWanted());
    EXPECT_FALSE(SoundPlaying("Menu_Back"));

    // A script took the cancel away.
    comparator->busy = false;
    m_player->SetCancelAvailable(false);
    Frame(3);
    EXPECT_FALSE(m_player->IsFinishedWanted());
    EXPECT_FALSE(SoundPlaying("Menu_Back"));

    // Another command.
    m_player->SetCancelAvailable(true);
    // The script's leave is back and the component is no longer busy, so only the command's number
    // is wrong here.
    m_commands.pressed = CHQToolPlayer::kCancelCommand + 1;
    Frame(3);
    EXPECT_FALSE(m_player->IsFinishedWanted());

    // With each of the conditions met, one frame is enough for the sound; the closing itself takes
    // more frames and is awaited below.
    m_commands.pressed = CHQToolPlayer::kCancelCommand;
    Frame();
    EXPECT_TRUE(SoundPlaying("Menu_Back"));
    m_commands.pressed = -1;
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_EQ(m_contexts->GetTop(), m_world.get());
}

TEST_F(CHQToolPlayerTest, AMiniGameAboveCoversThePlayerWhichIntroducesItselfAgainOrCloses)
{
    // Both passes use the same player, so the second one also shows that it can be opened again
    // after closing.
    for (bool finishMeanwhile : {false, true}) {
        SCOPED_TRACE(finishMeanwhile ? "finished meanwhile" : "still wanted");
        OpenTool("Analyzer");
        // Opening has already raised an OnIntro. With the record cleared, the count of 1 below is
        // the second introduction alone.
        m_vm.ClearRecord();
        RecordingContext& miniGame = PushAbove("MiniGame", CContextRole_MiniGamePlayer);
        miniGame.SetState(CContext::kStateRunning);
        Frame();
        EXPECT_TRUE(PlayerIn(m_player->GetCoveredState()));
        // Asked for while covered, the finish has to wait until the mini-game is off the stack and
        // then takes the place of a new introduction.
        if (finishMeanwhile)
            m_player->SetFinishedWanted(true);
        m_contexts->PopTop();
        if (!finishMeanwhile) {
            ASSERT_TRUE(FramesUntil([&] { return PlayerIn(m_player->GetRunState()); }));
            EXPECT_EQ(CountRecorded("trigger HQTool::OnIntro"), 1);
            m_player->SetFinishedWanted(true);
        } else {
            // One frame after the uncovering: the player is already on its way out and must not
            // have raised OnIntro.
            Frame();
            EXPECT_FALSE(Recorded("trigger HQTool::OnIntro"));
        }
        ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
        // Done last, when the mini-game has been popped and the player has closed, so the second
        // pass starts with nothing left over from the first.
        m_above.clear();
    }
}

TEST_F(CHQToolPlayerTest, BackToWorldFinishesADialogueAboveWithoutItsTransitionOut)
{
    OpenTool("ArchiveFile");
    RecordingContext& dialogue = PushAbove("Dialogue", CContextRole_Other);
    // Set beforehand, so that finding the flag off later shows that BackToWorld cleared it.
    dialogue.SetTransitionFlag(1, true);
    m_player->BackToWorld();
    EXPECT_TRUE(dialogue.IsFinishedWanted());
    EXPECT_TRUE(m_player->IsFinishedWanted());
    EXPECT_FALSE(dialogue.GetTransitionFlag(1));
    EXPECT_TRUE(m_player->GetTransitionFlag(1)) << "the player keeps its own transition-out";
    // The finish stops short of the world: the contexts above it are asked to end, the world
    // itself is not.
    EXPECT_FALSE(m_world->IsFinishedWanted());
}

TEST_F(CHQToolPlayerTest, TheCancelHintTakesItsTextIdFromTheComponents)
{
    CGuideGroupParam* cancel = m_player->GetGuideLayout()->FindGroup("Cancel");
    ASSERT_NE(cancel, nullptr);
    // A slot is found by its command together with its gesture. The pointer stays in use below,
    // since SetCancelText changes this same slot.
    CGuideSlotParam* slot = cancel->FindSlot(CHQToolPlayer::kCancelCommand, GuideGesture_None);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot->GetTextId(), "HGuide_CancelBack");
    m_player->SetCancelText("TakeOut");
    // "TakeOut" gets the prefix "HGuide_", whereas "Menu_Other" is taken over unchanged.
    EXPECT_STREQ(slot->GetTextId(), "HGuide_TakeOut");
    m_player->SetCancelText("Menu_Other");
    EXPECT_STREQ(slot->GetTextId(), "Menu_Other");
    for (const char* name : {"ComponentSelect", "ComponentValidate", "TabPrevGroup", "TabNextGroup"}) {
        CGuideGroupParam* group = m_player->GetGuideLayout()->FindGroup(name);
        ASSERT_NE(group, nullptr) << name;
        // No component is open yet, so the groups for selecting, validating and changing tabs are
        // off and only the cancel group is on.
        EXPECT_FALSE(group->IsEnabled()) << name;
    }
    EXPECT_TRUE(cancel->IsEnabled());
}

TEST_F(CHQToolPlayerTest, TheBackdropIsHeldWhileThePlayerIsActiveAndDrawnBehindIt)
{
    CHQToolBackdrop& backdrop = CHQToolBackdrop::Get();
    // The hooks have to be in place before the tool opens, as the acquire is made while the player
    // becomes active.
    backdrop.acquire = [] { ++g_acquired; };
    backdrop.release = [] { ++g_released; };
    backdrop.render = [] { ++g_rendered; };
    OpenTool("Map");
    m_contexts->Render();
    EXPECT_EQ(g_acquired, 1);
    EXPECT_EQ(g_released, 0);
    // The number of draws depends on how often the contexts are rendered, so only a lower bound is
    // checked; acquire and release must each happen exactly once.
    EXPECT_GE(g_rendered, 1);
    m_player->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_EQ(g_released, 1);
    // The backdrop object is shared, so a default one replaces the hooks and later tests do not
    // call these.
    backdrop = CHQToolBackdrop();
}

TEST_F(CHQToolPlayerTest, TheSelectorsHQToolTargetIsThePlayersPlayByName)
{
    CSelectorTargets::Get().hqTool = &CHQToolPlayer::PlayNamed;
    EXPECT_FALSE(CSelectorTargets::Get().hqTool("Nothing"));
    EXPECT_TRUE(CSelectorTargets::Get().hqTool("Analyzer"));
    // The target table is shared as well; left set, it would let later tests reach the player
    // through it.
    CSelectorTargets::Get().hqTool = nullptr;
}

namespace {

// Calls the native of that name with the arguments (first argument first);
// the value stack keeps at most its result.
void CallNative(KdLSVirtualMachineQORV& vm, const char* name, const std::vector<std::string>& texts,
                const std::vector<int>& bools = {})
{
    int count = 0;
    const KdLSNativeBinding* bindings = HQToolPlayerNatives::GetBindings(count);
    const KdLSNativeBinding* binding = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(bindings[i].m_name) == name)
            binding = &bindings[i];
    ASSERT_NE(binding, nullptr) << name;
    KdLSValueStack& stack = vm.GetValueStack();
    // Pushed from last to first, so the first argument ends up on top. For the texts "a" and "b",
    // "b" goes in first and "a" lies above it.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        stack.PushString(it->c_str());
    // Bools are pushed after the texts and so lie above them: in a call with both kinds they would
    // be the first arguments. The calls below pass one kind at a time.
    for (auto it = bools.rbegin(); it != bools.rend(); ++it)
        stack.PushBool(*it != 0);
    const int32_t arguments = int32_t(texts.size() + bools.size());
    // The argument count goes on top of the arguments and is also handed over as a parameter. For
    // a call with "Map" the stack then holds "Map" and 1.
    stack.PushInt(arguments);
    KdLSInstance instance;
    binding->m_native(&instance, &stack, arguments, &vm);
}

} // namespace

TEST_F(CHQToolPlayerTest, TheNativesPlayByNameAndSetTheFlags)
{
    KdLSValueStack& stack = m_vm.GetValueStack();
    // The starting height is the measure for the calls below: a native has to take off its
    // arguments and their count, or the stack would grow with every call.
    const int32_t top = stack.GetTop();
    CallNative(m_vm, "HQToolPlayer::Play", {"map"});
    EXPECT_EQ(m_player->GetCurrentTool(), nullptr);
    CallNative(m_vm, "HQToolPlayer::Play", {"Map"});
    EXPECT_EQ(m_player->GetCurrentTool(), m_player->GetTool(3));
    ASSERT_TRUE(FramesUntil([&] { return PlayerIn(m_player->GetRunState()); }));
    EXPECT_EQ(stack.GetTop(), top);

    CallNative(m_vm, "HQToolPlayer::SetCancelAvailable", {}, {0});
    EXPECT_FALSE(m_player->IsCancelAvailable());
    CallNative(m_vm, "HQToolPlayer::SetGuideLayoutAutoEnabled", {}, {0});
    EXPECT_FALSE(m_player->IsGuideLayoutAuto());
    CallNative(m_vm, "HQToolPlayer::SetWantedBGM", {"BGM_Office"});
    EXPECT_STREQ(m_player->GetWantedBGM(), "BGM_Office");
    // A value of the script's below the call stays where it is.
    stack.PushInt(7);
    CallNative(m_vm, "HQToolPlayer::GetWantedBGM", {});
    // Two more than at the start: the script's own 7 and the text returned above it. Taking one
    // too many off would lose the 7.
    ASSERT_EQ(stack.GetTop(), top + 2);
    stack.Pop(true);
    EXPECT_EQ(stack.PopInt(), 7);
    CallNative(m_vm, "HQToolPlayer::BackToWorld", {});
    EXPECT_TRUE(m_player->IsFinishedWanted());
    EXPECT_EQ(stack.GetTop(), top);
}

TEST(CHQToolPlayerBoot, TheBootMakesThePlayerAndGivesTheSelectorItsHQToolTarget)
{
    // The registrar table as it stands, put back at the end.
    KdLSNativeRegistrar saved[KdLSNativeRegistrar_Count];
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        saved[slot] = KdLSNativeRegistrars::Get(slot);
    CreateContextCommandPool();
    CreateContextManager();
    // Creating by name works from what is installed here, so the install comes before the create.
    CToolsBootObjects::Install();
    ASSERT_TRUE(CQORVBootObjects::Create("CHQToolPlayer"));
    ASSERT_NE(CHQToolPlayer::GetInstance(), nullptr);
    EXPECT_EQ(CHQToolPlayer::GetInstance()->GetParent(), CQORVContextManager::GetInstance());
    EXPECT_EQ(CSelectorTargets::Get().hqTool, &CHQToolPlayer::PlayNamed);
    EXPECT_TRUE(CQORVBootObjects::IsSet(CToolsBootObjects::kHQToolPlayerLoad));
    EXPECT_NE(KdLSNativeRegistrars::Get(KdLSNativeRegistrar_HQToolPlayer), nullptr);
    CQORVBootObjects::Destroy("CHQToolPlayer");
    EXPECT_EQ(CHQToolPlayer::GetInstance(), nullptr);
    // Destroying the player also takes back the selector's target, which would otherwise lead to a
    // player that is gone.
    EXPECT_EQ(CSelectorTargets::Get().hqTool, nullptr);
    CQORVBootObjects::Clear();
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        KdLSNativeRegistrars::Set(slot, saved[slot]);
    // Taken down in the reverse of the order in which they were made: the manager first, then the
    // command pool.
    DestroyContextManager();
    DestroyContextCommandPool();
}
