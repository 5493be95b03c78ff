// The score and mini-reward pop-ups on the real context tree with their HUD
// scenes: the count's maths, the count shown over an owner until "Play"
// ends, a second Play that starts again, the finish asked by a script, the
// owner stack with its bound, pushes and pops kept paired, the world
// registered once and Play without an owner; the mini-reward placed at the
// centre without a node to stand over, and the natives.
#include "game/tools/score/CScorePlayer.h"

#include <gtest/gtest.h>

#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/tools/score/CHPopUp.h"
#include "game/tools/score/CMiniRewardPlayer.h"
#include "game/tools/score/ScoreNatives.h"
#include "tests/game/tools/reward/RewardFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cscoreplayertest {

namespace {

class CScorePlayerTest : public rewardtest::RewardFixture {
protected:
    void SetUp() override
    {
        RewardFixture::SetUp();
        m_owner = &PushAbove("Notepad");
        m_score = new CScorePlayer();
        m_score->Load();
        m_miniReward = new CMiniRewardPlayer();
        m_miniReward->Load();
    }
    void TearDown() override
    {
        delete m_miniReward;
        delete m_score;
        RewardFixture::TearDown();
    }
    bool Shown() const { return m_score->GetStackPosition() >= 0; }
    std::string Text() const { return m_score->GetHud()->GetText(); }

    RecordingContext* m_owner = nullptr;
    CScorePlayer* m_score = nullptr;
    CMiniRewardPlayer* m_miniReward = nullptr;
};

// Calls the native of that name of the table with int, then bool, then text arguments.
void CallNative(KdLSVirtualMachineQORV& vm, const KdLSNativeBinding* bindings, int count, const char* name,
                const std::vector<int>& ints, const std::vector<std::string>& texts = {})
{
    const KdLSNativeBinding* binding = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(bindings[i].m_name) == name)
            binding = &bindings[i];
    ASSERT_NE(binding, nullptr) << name;
    KdLSValueStack& stack = vm.GetValueStack();
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        stack.PushString(it->c_str());
    for (auto it = ints.rbegin(); it != ints.rend(); ++it)
        stack.PushInt(*it);
    const int32_t arguments = int32_t(ints.size() + texts.size());
    stack.PushInt(arguments);
    KdLSInstance instance;
    binding->m_native(&instance, &stack, arguments, &vm);
}

} // namespace

TEST(CScorePlayerCount, TheCountIsTheBasePlusTheTruncatedShareOfTheDelta)
{
    struct Case {
        int32_t base;
        int32_t delta;
        float fraction;
        int32_t shown;
    };
    const Case cases[] = {
        {120, -45, 0.5f, 98}, {120, -45, 0.0f, 120}, {120, -45, 1.0f, 75}, {120, 0, 0.7f, 120},
        {0, 100, 0.339f, 33}, {10, -45, 0.34f, -5},  {-7, 7, 1.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScorePlayer::CountAt(c.base, c.delta, c.fraction), c.shown)
            << c.base << " " << c.delta << " " << c.fraction;
}

TEST_F(CScorePlayerTest, TheCountRunsOverItsOwnerUntilPlayEndsAndASecondPlayStartsAgain)
{
    ASSERT_TRUE(m_score->PushOwner(m_owner));
    EXPECT_EQ(m_score->GetParent(), m_owner);
    ASSERT_TRUE(m_score->Play(120, -45));
    EXPECT_EQ(Text(), "75") << "the final value at once";
    EXPECT_EQ(m_owner->GetTop(), m_score);
    EXPECT_TRUE(m_score->IsCounting());
    Frame();
    EXPECT_EQ(Text(), "120") << "the count starts from the base";
    std::vector<int> shown;
    // Frames of 0.1 s: seven make more than two thirds of a second.
    for (int i = 0; i < 7; ++i) {
        Frame();
        shown.push_back(std::stoi(Text()));
    }
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LE(shown[i], shown[i - 1]) << "a negative delta counts down";
    EXPECT_EQ(shown.back(), 75) << "the count ends after two thirds of the animation";

    // A second Play while it is shown starts again from its own base.
    ASSERT_TRUE(m_score->Play(300, 10));
    Frame();
    EXPECT_EQ(Text(), "300");
    EXPECT_TRUE(Shown());
    ASSERT_TRUE(FramesUntil([&] { return !Shown(); }, 30)) << "it closes itself when \"Play\" ends";
    EXPECT_EQ(Text(), "310");
    EXPECT_FALSE(m_score->GetHud()->IsVisible());
    EXPECT_EQ(m_score->GetParent(), m_owner) << "it stays its owner's child";
}

TEST_F(CScorePlayerTest, ADeltaOfZeroShowsTheBaseAndAFinishAskedClosesAtTheNextUpdate)
{
    ASSERT_TRUE(m_score->PushOwner(m_owner));
    ASSERT_TRUE(m_score->Play(64, 0));
    for (int i = 0; i < 4; ++i) {
        Frame();
        EXPECT_EQ(Text(), "64");
    }
    m_score->SetFinishedWanted(true);
    Frame();
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(m_score->IsCounting());
}

TEST_F(CScorePlayerTest, TheOwnerStackIsBoundedAndItsPushesAndPopsStayPaired)
{
    EXPECT_FALSE(m_score->Play(1, 1)) << "no owner to show it over";
    EXPECT_TRUE(Logged("has no owner"));
    EXPECT_FALSE(m_score->PushOwner(nullptr));
    std::vector<std::unique_ptr<RecordingContext>> owners;
    for (const char* name : {"World", "Notepad", "Indication", "Other", "Fifth"})
        owners.push_back(std::make_unique<RecordingContext>(m_journal, name));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_score->PushOwner(owners[i].get())) << i;
    EXPECT_FALSE(m_score->PushOwner(owners[4].get()));
    EXPECT_TRUE(Logged("already 4 owners"));
    EXPECT_EQ(m_score->GetOwnerCount(), 4);
    EXPECT_EQ(m_score->GetOwner(), owners[3].get());
    EXPECT_EQ(m_score->GetParent(), owners[3].get());
    // The refused owner's pop gives nothing back; the next one does.
    m_score->PopOwner();
    EXPECT_EQ(m_score->GetOwner(), owners[3].get());
    m_score->PopOwner();
    EXPECT_EQ(m_score->GetOwner(), owners[2].get());
    EXPECT_EQ(m_score->GetParent(), owners[2].get());
    EXPECT_LT(owners[3]->FindChildIndex(m_score), 0);
    for (int i = 0; i < 3; ++i)
        m_score->PopOwner();
    EXPECT_EQ(m_score->GetOwner(), nullptr);
    EXPECT_EQ(m_score->GetParent(), nullptr);
    m_score->PopOwner();
    EXPECT_EQ(m_score->GetOwnerCount(), 0);
}

TEST_F(CScorePlayerTest, ANewOwnerTakesThePopUpOffTheStackOfThePreviousOne)
{
    ASSERT_TRUE(m_score->PushOwner(m_owner));
    ASSERT_TRUE(m_score->Play(10, 5));
    // Something opened above the pop-up on the owner's stack.
    RecordingContext above(m_journal, "Above");
    m_contexts->RemoveChild(above.GetChildIndex());
    m_owner->AddChild(&above);
    m_owner->PushTop(above.GetChildIndex(), true);
    RecordingContext other(m_journal, "Indication");
    ASSERT_TRUE(m_score->PushOwner(&other));
    EXPECT_FALSE(Shown());
    EXPECT_EQ(m_owner->GetTop(), &above) << "only the pop-up left the stack";
    EXPECT_EQ(m_score->GetParent(), &other);
    m_owner->PopTop();
    m_owner->RemoveChild(above.GetChildIndex());
}

TEST_F(CScorePlayerTest, TheNativesRegisterTheWorldOncePlayAndAskTheFinish)
{
    int count = 0;
    const KdLSNativeBinding* bindings = ScoreNatives::GetScoreBindings(count);
    ASSERT_EQ(count, 5);
    KdLSValueStack& stack = m_vm.GetValueStack();
    const int32_t top = stack.GetTop();
    CallNative(m_vm, bindings, count, "ScorePlayer::RegisterToWorldInteraction", {});
    EXPECT_EQ(m_score->GetOwnerCount(), 0) << "no world yet";
    ASSERT_TRUE(m_score->PushOwner(m_owner));
    CallNative(m_vm, bindings, count, "ScorePlayer::Play", {200, -20}, {"unused"});
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Text(), "180");
    CallNative(m_vm, bindings, count, "ScorePlayer::SetFinishedWanted", {1});
    Frame();
    EXPECT_FALSE(Shown());
    EXPECT_EQ(stack.GetTop(), top);
}

TEST_F(CScorePlayerTest, TheWorldIsRegisteredAsAnOwnerOnce)
{
    int count = 0;
    const KdLSNativeBinding* bindings = ScoreNatives::GetScoreBindings(count);
    auto world = std::make_unique<CWorldInteraction>();
    for (int i = 0; i < 3; ++i)
        CallNative(m_vm, bindings, count, "ScorePlayer::RegisterToWorldInteraction", {});
    EXPECT_EQ(m_score->GetOwnerCount(), 1);
    EXPECT_EQ(m_score->GetOwner(), world.get());
    EXPECT_EQ(m_score->GetParent(), world.get());
    EXPECT_TRUE(Logged("the world is already an owner"));
    // The notepad above it and back.
    ASSERT_TRUE(m_score->PushOwner(m_owner));
    CallNative(m_vm, bindings, count, "ScorePlayer::RegisterToWorldInteraction", {});
    EXPECT_EQ(m_score->GetOwnerCount(), 2);
    m_score->PopOwner();
    EXPECT_EQ(m_score->GetParent(), world.get());
    m_score->PopOwner();
    world.reset();
}

TEST_F(CScorePlayerTest, TheMiniRewardWithoutANodeToStandOverIsPlacedAtTheCentre)
{
    for (const char* node : {"", "NoSuchNode"}) {
        SCOPED_TRACE(node);
        KdUIManager::SetNodeScreenPosition(m_miniReward->GetHud()->FindNode("Root"), 0.5f, -0.5f);
        ASSERT_TRUE(m_miniReward->Play(node));
        float x = 1.0f;
        float y = 1.0f;
        m_miniReward->GetHud()->GetPlace(x, y);
        EXPECT_NEAR(x, 0.0f, 1e-5f);
        EXPECT_NEAR(y, 0.0f, 1e-5f);
        Frame();
        EXPECT_EQ(m_contexts->GetTop(), m_miniReward);
        EXPECT_TRUE(m_miniReward->IsShowing());
        EXPECT_TRUE(m_miniReward->GetHud()->IsVisible());
        ASSERT_TRUE(FramesUntil([&] { return m_miniReward->GetStackPosition() < 0; }, 30))
            << "it stops when its animation ends";
        EXPECT_FALSE(m_miniReward->GetHud()->IsVisible());
    }
    EXPECT_TRUE(Logged("no scene is shown for \"NoSuchNode\""));

    int count = 0;
    const KdLSNativeBinding* bindings = ScoreNatives::GetMiniRewardBindings(count);
    ASSERT_EQ(count, 3);
    CallNative(m_vm, bindings, count, "MiniRewardPlayer::Play", {}, {""});
    Frame();
    EXPECT_EQ(m_contexts->GetTop(), m_miniReward);
    m_miniReward->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return m_miniReward->GetStackPosition() < 0; }));
}

TEST_F(CScorePlayerTest, TheMiniRewardStandsWhereTheCameraShowsItsNode)
{
    // The HUD's own camera sees the whole virtual screen: a node a quarter of
    // the width right and a quarter of the height up of the centre is
    // shown half-way to the right and top edges.
    CHMiniReward* hud = m_miniReward->GetHud();
    Zaviz::PNode* node = hud->FindNode("Title");
    ASSERT_NE(node, nullptr);
    Matrix4 local = node->getLocalTransform();
    local.setTranslation(Vector3::constructXYZ(320.0f, 0.0f, 180.0f));
    node->setLocalTransform(local);
    hud->PlaceOver(node, hud->GetCamera());
    float x = 0.0f;
    float y = 0.0f;
    hud->GetPlace(x, y);
    EXPECT_NEAR(x, 0.5f, 1e-4f);
    EXPECT_NEAR(y, 0.5f, 1e-4f);
}

} // namespace cscoreplayertest
