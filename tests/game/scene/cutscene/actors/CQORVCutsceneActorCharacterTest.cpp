// Character actors on a timeline written in memory and characters written to
// a data root: a name the character table lists becomes a character actor,
// loaded for the cutscene when not loaded yet and unloaded after it, added
// to the current character scene in grey lighting and greyscale, shown,
// interactive, without state events or blending, posed "Cut" with the
// sequence; one loaded before stays loaded in its normal look. Characters
// that do not load or cannot join the scene are left out, and the pool
// holds 16.
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/support/EngineDatabase.h"

// This file's own names, apart from those of the files built with it.
namespace cqorvcutsceneactorcharactertest {

namespace {

using chartest::CharacterTable;
using Zaviz::PAnimation;
namespace Actors = CQORVCutsceneActors;

void EngineRunning()
{
}

class CutsceneCharacterActorTest : public chartest::CharacterFixture {
protected:
    CutsceneCharacterActorTest()
    {
        CreateActorPool();
        Actors::CreatePools();
        WriteCharacter({"Anna", {"Stand_Idle", "Cut_Simple"}, {}, {}, true, true, true});
        // Bob is listed but has no files.
        LoadTables(CharacterTable({{"Anna", "Stand", "Idle", "Stand_Idle(S)", "0"},
                                   {"Bob", "Stand", "Idle", "Stand_Idle(S)", "0"}}));
        m_row = m_characters->FindCharacter("Anna");
        ICharacterScene::SetCurrent(&Scene());
        // Made after the written scenes, whose end releases every database
        // nobody holds.
        m_timeline = std::make_unique<qorvtest::EngineTestDatabase>("Timeline", EngineRunning);
        animtest::make<PAnimation>(m_timeline->get(), "CSAnimation");
        m_simple = animtest::make<PAnimation>(m_timeline->get(), "Anna_Simple");
        m_progress = animtest::make<PAnimation>(m_timeline->get(), "Anna_Progress0");
        m_root.Log().lines.clear();
    }
    ~CutsceneCharacterActorTest() override
    {
        ICharacterScene::SetCurrent(nullptr);
        Actors::DestroyPools();
        DestroyActorPool();
    }

    CSceneCharacter* Anna() const { return m_characters->GetCharacter(m_row); }
    // The "bGreyscale" of the shader the character's mesh below `node`
    // draws with.
    static float Greyscale(Zaviz::PNode* node)
    {
        auto* mesh = static_cast<Zaviz::PRenderNode*>(FindChildByColladaName(node, "AnnaMesh"));
        EXPECT_NE(mesh, nullptr);
        if (!mesh)
            return -1.0f;
        return GetShaderParameterVector4(mesh->getFirstRenderInstance()->getShaderInstance(), "bGreyscale").x;
    }
    // The lit shader's ambient colour: grey in the cutscene, authored red
    // outside it.
    Vector4 Ambient() const
    {
        return GetShaderParameterVector4(Anna()->GetShaderRecord(0)->shader, "colAmbientColor");
    }
    bool Contains(const PAnimation* animation) const
    {
        KdAnimatedObject* object = Anna() ? Anna()->GetFirstAnimatedObject() : nullptr;
        return object && object->GetAnimationSet()->containsAnimation(animation);
    }

    std::unique_ptr<qorvtest::EngineTestDatabase> m_timeline;
    int32_t m_row = -1;
    PAnimation* m_simple = nullptr;
    PAnimation* m_progress = nullptr;
    CQORVCutsceneActor* m_actors[Actors::kMaxActors] = {};
};

TEST_F(CutsceneCharacterActorTest, ACharacterNotLoadedIsLoadedForTheCutsceneAndUnloadedAfterIt)
{
    ASSERT_FALSE(m_characters->IsCharacterLoaded("Anna"));
    ASSERT_EQ(Actors::Create(m_timeline->get(), nullptr, m_actors, Actors::kMaxActors), 1);
    auto* actor = static_cast<CQORVCutsceneActorCharacter*>(m_actors[0]);
    EXPECT_STREQ(actor->GetName(), "Anna");
    EXPECT_EQ(actor->GetKind(), CQORVCutsceneActor::kKindCharacter);
    EXPECT_EQ(actor->GetCharacterRow(), m_row);
    EXPECT_FALSE(actor->WasLoadedBefore());
    EXPECT_EQ(Actors::GetCharactersInUse(), 1);
    EXPECT_EQ(Actors::GetItemsInUse(), 0);

    CSceneCharacter* anna = Anna();
    ASSERT_NE(anna, nullptr);
    EXPECT_TRUE(anna->IsAttached());
    EXPECT_EQ(anna->GetScene(), &Scene());
    ASSERT_EQ(Scene().m_entities.size(), 1u);
    EXPECT_EQ(Scene().m_entities[0], static_cast<CSceneEntity*>(anna));
    // Grey lighting (mode 1) and greyscale on the copy in the scene.
    EXPECT_FLOAT_EQ(Ambient().x, Ambient().y);
    EXPECT_FLOAT_EQ(Ambient().y, Ambient().z);
    EXPECT_EQ(Greyscale(anna->GetNode()), 1.0f);
    EXPECT_TRUE(anna->IsVisible());
    EXPECT_TRUE(anna->IsInteractive());
    for (int32_t part = 0; part < CSceneCharacter::kPartCount; ++part) {
        const CSceneCharacterAnimState* machine = anna->GetPart(part);
        if (!machine)
            continue;
        EXPECT_FALSE(machine->AreEventsOn()) << part;
        EXPECT_FALSE(machine->IsBlendOn()) << part;
    }
    EXPECT_EQ(actor->GetAnimatedObject(), anna->GetFirstAnimatedObject());
    EXPECT_TRUE(Contains(m_simple));
    EXPECT_TRUE(Contains(m_progress));

    // The sequence is the pose of the stance "Cut".
    actor->SetState("Progress0");
    EXPECT_STREQ(m_characters->GetStance(m_row), "Cut");
    EXPECT_STREQ(m_characters->GetPose(m_row), "Progress0");
    actor->SetSpeed(0.5f);
    actor->SetPaused(true);
    actor->SetPaused(false);

    Actors::Release(m_actors, 1);
    EXPECT_EQ(m_actors[0], nullptr);
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Anna"));
    EXPECT_TRUE(Scene().m_entities.empty());
    EXPECT_EQ(Actors::GetCharactersInUse(), 0);
    EXPECT_TRUE(m_root.Log().lines.empty()) << m_root.Log().lines.front();
}

TEST_F(CutsceneCharacterActorTest, UnloadingTheCharacterDuringTheCutsceneLeavesTheTimelineToItsOwner)
{
    ASSERT_EQ(Actors::Create(m_timeline->get(), nullptr, m_actors, Actors::kMaxActors), 1);
    ASSERT_TRUE(Contains(m_simple));
    // A script unloads her while the cutscene still plays: the animations
    // lent to her leave with her, their database stays the timeline's.
    m_characters->UnloadCharacter(m_row);
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Anna"));
    ASSERT_NE(m_timeline->get(), nullptr);
    EXPECT_STREQ(m_simple->getName(), "Anna_Simple");
    EXPECT_STREQ(m_progress->getName(), "Anna_Progress0");

    Actors::Release(m_actors, 1);
    EXPECT_EQ(Actors::GetCharactersInUse(), 0);
    EXPECT_STREQ(m_simple->getName(), "Anna_Simple");
}

TEST_F(CutsceneCharacterActorTest, ACharacterLoadedBeforeStaysLoadedInItsNormalLook)
{
    ASSERT_TRUE(m_characters->LoadCharacter("Anna", nullptr, false));
    CSceneCharacter* anna = Anna();
    m_characters->SetEntityShown(m_row, false);
    m_characters->SetInteractive(m_row, false);
    ASSERT_EQ(Actors::Create(m_timeline->get(), nullptr, m_actors, Actors::kMaxActors), 1);
    auto* actor = static_cast<CQORVCutsceneActorCharacter*>(m_actors[0]);
    EXPECT_TRUE(actor->WasLoadedBefore());
    EXPECT_EQ(Anna(), anna);
    EXPECT_TRUE(anna->IsAttached());
    EXPECT_TRUE(anna->IsVisible());
    EXPECT_TRUE(anna->IsInteractive());
    EXPECT_EQ(Greyscale(anna->GetNode()), 1.0f);
    EXPECT_TRUE(Contains(m_simple));

    Actors::Release(m_actors, 1);
    ASSERT_EQ(Anna(), anna);
    EXPECT_FALSE(anna->IsAttached());
    EXPECT_TRUE(Scene().m_entities.empty());
    EXPECT_EQ(Greyscale(anna->GetOwnRootNode()), 0.0f);
    EXPECT_FLOAT_EQ(Ambient().x, 1.0f) << "the authored red";
    EXPECT_FLOAT_EQ(Ambient().y, 0.0f);
    EXPECT_FALSE(Contains(m_simple));
    EXPECT_FALSE(Contains(m_progress));
    for (int32_t part = 0; part < CSceneCharacter::kPartCount; ++part) {
        const CSceneCharacterAnimState* machine = anna->GetPart(part);
        if (!machine)
            continue;
        EXPECT_TRUE(machine->AreEventsOn()) << part;
        EXPECT_TRUE(machine->IsBlendOn()) << part;
    }
    EXPECT_EQ(Actors::GetCharactersInUse(), 0);
}

TEST_F(CutsceneCharacterActorTest, CharactersThatDoNotLoadOrCannotJoinTheSceneAreLeftOut)
{
    // Bob has no files: left out, nothing stays loaded.
    animtest::make<PAnimation>(m_timeline->get(), "Bob_Simple");
    EXPECT_EQ(Actors::Create(m_timeline->get(), nullptr, m_actors, Actors::kMaxActors), 1);
    EXPECT_TRUE(Logged("CQORVCutsceneActorCharacter::Bind: \"Bob\" does not load; the actor is left out"));
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Bob"));
    EXPECT_EQ(Actors::GetCharactersInUse(), 1);
    Actors::Release(m_actors, 1);

    // No scene to join: Anna, loaded by the actor, is unloaded at once; once
    // loaded before, she stays.
    ICharacterScene::SetCurrent(nullptr);
    EXPECT_EQ(Actors::Create(m_timeline->get(), nullptr, m_actors, Actors::kMaxActors), 0);
    EXPECT_TRUE(Logged("CQORVCutsceneActorCharacter::Bind: \"Anna\" cannot join the cutscene's scene"));
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Anna"));
    ASSERT_TRUE(m_characters->LoadCharacter("Anna", nullptr, false));
    EXPECT_EQ(Actors::Create(m_timeline->get(), nullptr, m_actors, Actors::kMaxActors), 0);
    EXPECT_TRUE(m_characters->IsCharacterLoaded("Anna"));
    EXPECT_EQ(Actors::GetCharactersInUse(), 0);

    // A pool of sixteen: a seventeenth character actor is refused.
    CQORVCutsceneActorCharacter* taken[Actors::kPoolSize] = {};
    for (CQORVCutsceneActorCharacter*& actor : taken) {
        actor = Actors::TakeCharacter();
        EXPECT_NE(actor, nullptr);
    }
    EXPECT_EQ(Actors::TakeCharacter(), nullptr);
    EXPECT_TRUE(Logged("CEntityPool::Take: all 16 cutscene character actors are in use"));
    for (CQORVCutsceneActorCharacter* actor : taken)
        Actors::GiveCharacter(actor);
    Actors::DestroyPools();
    EXPECT_EQ(Actors::TakeCharacter(), nullptr);
    EXPECT_TRUE(Logged("CQORVCutsceneActors::TakeCharacter: there is no actor pool"));
}

} // namespace

} // namespace cqorvcutsceneactorcharactertest
