// Cutscene actors on a timeline and a cutscene scene written in memory: one
// item actor per actor name of the timeline's animations ("CSAnimation"
// skipped, a name without "_" its own actor), the animations lent to the
// item's animated object and taken back, the entity's state, visibility and
// pools, and the actors left out: a missing item, a character that does not
// load, a 17th actor.
#include "game/scene/cutscene/actors/CQORVCutsceneActor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "app/episode/CEpisodeServices.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/CSceneBootObjects.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/cutscene/actors/CQORVCutsceneScene.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/support/EngineDatabase.h"

// This file's own names, apart from those of the files built with it.
namespace cqorvcutsceneactortest {

namespace {

using Zaviz::PAnimation;
using Zaviz::PNode;
namespace Actors = CQORVCutsceneActors;

// ASSERT_TRUE leaves the enclosing function with a plain return, so the check needs a void
// function of its own. The scene and the timeline hand it to their databases from constructors,
// where the macro could not be used.
void StartEngine()
{
    ASSERT_TRUE(animtest::startMediaEngine());
}

// A scene of items: a node per name (COLLADA name = the name) with a bone
// and a set holding "<name>_Rest", and its animated object.
class ItemScene : public CQORVCutsceneScene {
public:
    ItemScene() : database("CutScene", StartEngine) {}
    // The animated objects are released here, while the database that owns their nodes is still a
    // live member.
    ~ItemScene() override
    {
        for (auto& [name, object] : objects)
            object->Release();
    }

    void AddItem(const std::string& name)
    {
        // The node's object name ("BoxNode") differs from its COLLADA name ("Box"), so a lookup
        // that went by the wrong one of the two would find nothing.
        PNode* node = animtest::make<PNode>(database.get(), (name + "Node").c_str());
        animtest::setColladaName(database.get(), node, name);
        node->addChild(animtest::make<PNode>(database.get(), (name + "Bone").c_str()));
        auto* set = animtest::make<Zaviz::PAnimationSet>(database.get(), (name + "Set").c_str());
        // The item's own clip moves the same bone as the timeline's clips for it: "Box_Rest" here
        // and "Box_Open" from Clip() both target "BoxBone".
        set->addAnimation(animtest::makeMoveClip(database.get(), name + "_Rest", name + "Bone", {0, 0}));
        set->rebuild();
        node->addUserData(set, nullptr);
        auto object = std::make_unique<KdAnimatedObject>();
        // The set is filled and attached to the node before Init, which takes just the node. If
        // Init fails, the assertion returns from AddItem and the object is not stored in the map.
        ASSERT_TRUE(object->Init(node));
        objects[name] = std::move(object);
    }

    PNode* FindNode(const char* name) override { return FindNodeByColladaName(database.get(), name); }
    KdAnimatedObject* FindAnimatedObject(const char* name) override
    {
        // find is used rather than operator[], which would add a null entry for an unknown name. A
        // node without an animated object therefore gives null here, as "Lamp" does in a later
        // test.
        const auto found = objects.find(name);
        return found == objects.end() ? nullptr : found->second.get();
    }
    // The entities are recorded without being owned. The tests read the list's size to see that
    // binding registers one entity per actor and that releasing takes it out again.
    void AddEntity(CSceneEntity* entity) override { entities.push_back(entity); }
    void RemoveEntity(CSceneEntity* entity) override
    {
        entities.erase(std::remove(entities.begin(), entities.end(), entity), entities.end());
    }
    // The actors under test run without a script machine.
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }

    // Declared first, so destroyed last: the objects map points at nodes and sets that live in
    // this database.
    qorvtest::EngineTestDatabase database;
    std::map<std::string, std::unique_ptr<KdAnimatedObject>> objects;
    std::vector<CSceneEntity*> entities;
};

class CutsceneActorTest : public ::testing::Test {
protected:
    CutsceneActorTest() : timeline("Timeline", StartEngine)
    {
        // The actor pool is made before the cutscene's own pools, and the destructor takes the two
        // down in the opposite order. Keep the pairs mirrored when adding another.
        CreateActorPool();
        Actors::CreatePools();
    }
    ~CutsceneActorTest() override
    {
        // One test has already called DestroyPools when it gets here, so this call also has to
        // work when the pools are gone.
        Actors::DestroyPools();
        DestroyActorPool();
    }
    PAnimation* Clip(const char* name, const std::string& target)
    {
        // The clip is made in the timeline's database, not the scene's. The actor comes from the
        // clip's name, while target picks the bone it moves, so the two have to be passed
        // consistently: "Box_Open" with "Box" moves "BoxBone".
        return animtest::makeMoveClip(timeline.get(), name, target + "Bone", {0, 10});
    }
    // The names are sorted so that the expectations don't depend on the order in which Create
    // meets the animations. Every slot below count must hold an actor, since the pointers are used
    // unchecked.
    std::vector<std::string> Names(int32_t count) const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i)
            names.push_back(actors[i]->GetName());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The cast is unchecked: it holds because the actors these tests bind are items. A test that
    // binds a character must not look it up through this method.
    CQORVCutsceneActorItem* Find(int32_t count, const char* name) const
    {
        for (int32_t i = 0; i < count; ++i) {
            if (std::string(actors[i]->GetName()) == name)
                return static_cast<CQORVCutsceneActorItem*>(actors[i]);
        }
        return nullptr;
    }

    qorvtest::EngineTestDatabase timeline;
    ItemScene scene;
    // The slots start as null, Create fills them from the front and returns how many it used, and
    // Release sets them back to null.
    CQORVCutsceneActor* actors[Actors::kMaxActors] = {};
    RecordingLog log;
};

TEST(CQORVCutsceneActor, AnAnimationBelongsToTheActorBeforeItsFirstUnderscore)
{
    struct Case {
        const char* animation;
        const char* actor; // null: no actor
    };
    // Exactly kNameSize characters leave no room for the terminator, so this is the shortest name
    // that must be refused.
    const std::string longName(CQORVCutsceneActor::kNameSize, 'A');
    // The cut is at the first underscore, so "Box_Open_Fast" gives "Box" and not "Box_Open".
    // "_Walk" would give an empty name and is refused. The skip of "CSAnimation" is for that exact
    // name: "CSAnimation_2" is cut like the others and gives an actor.
    const Case cases[] = {
        {"Bob_Walk", "Bob"},      {"Box_Open_Fast", "Box"},    {"Door", "Door"},
        {"CSAnimation", nullptr}, {"_Walk", nullptr},          {"", nullptr},
        {nullptr, nullptr},       {longName.c_str(), nullptr}, {"CSAnimation_2", "CSAnimation"},
    };
    for (const Case& c : cases) {
        // The buffer is filled anew for each case, so a name left by the case before can't pass
        // for this one's answer.
        char actor[CQORVCutsceneActor::kNameSize] = "unchanged";
        EXPECT_EQ(CQORVCutsceneActor::GetActorName(c.animation, actor), c.actor != nullptr)
            << (c.animation ? c.animation : "(null)");
        // What the buffer holds after a refusal is not checked, so callers should go by the return
        // value.
        if (c.actor) {
            EXPECT_STREQ(actor, c.actor);
        }
    }
}

TEST_F(CutsceneActorTest, EachActorNameOfTheTimelineBindsOneItemActor)
{
    scene.AddItem("Box");
    scene.AddItem("Door");
    animtest::make<PAnimation>(timeline.get(), "CSAnimation");
    PAnimation* boxOpen = Clip("Box_Open", "Box");
    PAnimation* boxClose = Clip("Box_Close", "Box");
    PAnimation* door = Clip("Door", "Door");
    Clip("Bob_Walk", "Bob");
    Clip("Bob_Talk", "Bob");

    const int32_t count = Actors::Create(timeline.get(), &scene, actors, Actors::kMaxActors);
    // A fatal check, because the lines below use the actors found by these names. Six animations
    // come down to two actors: "CSAnimation" is skipped, the Box clips share one actor, Door has
    // its own and Bob is refused.
    ASSERT_EQ(Names(count), (std::vector<std::string>{"Box", "Door"}));
    // Bob has no item in the scene: left out once, with a log line.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "CQORVCutsceneActorItem::Bind: the cutscene's scene has no node \"Bob\"; the actor is "
              "left out");
    // Two and not three: the refused Bob must not keep a place in the pool.
    EXPECT_EQ(Actors::GetItemsInUse(), 2);
    EXPECT_EQ(scene.entities.size(), 2u);

    CQORVCutsceneActorItem* box = Find(count, "Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetKind(), CQORVCutsceneActor::kKindItem);
    EXPECT_EQ(box->GetAnimatedObject(), scene.objects["Box"].get());
    EXPECT_EQ(box->GetEntity()->GetNode(), scene.FindNode("Box"));
    Zaviz::PAnimationSet* boxSet = scene.objects["Box"]->GetAnimationSet();
    EXPECT_TRUE(boxSet->containsAnimation(boxOpen));
    EXPECT_TRUE(boxSet->containsAnimation(boxClose));
    // Clips are lent by actor name, so Door's clip must not turn up in the set of Box.
    EXPECT_FALSE(boxSet->containsAnimation(door));
    // The object looks animations up without its own prefix: "Open" finds "Box_Open", and further
    // down "Rest" finds "Box_Rest".
    EXPECT_EQ(scene.objects["Box"]->FindAnimation("Open"), boxOpen);
    EXPECT_TRUE(scene.objects["Door"]->GetAnimationSet()->containsAnimation(door));

    // The sequence becomes the entity's wanted state; visibility reaches
    // the item's subtree.
    box->SetState("Simple");
    EXPECT_STREQ(box->GetEntity()->GetWantedState(), "Simple");
    box->SetVisible(false);
    EXPECT_FALSE(scene.FindNode("Box")->isEnabled());
    // The bone is fetched by its object name. It is a child of the Box node, so its state shows
    // whether the change went down the subtree and not just to the top node.
    EXPECT_FALSE(static_cast<PNode*>(scene.database->findObject("BoxBone"))->isEnabled());
    box->SetVisible(true);
    EXPECT_TRUE(static_cast<PNode*>(scene.database->findObject("BoxBone"))->isEnabled());
    // No expectation follows for speed and pause; the calls just have to run on a bound actor.
    box->SetSpeed(0.5f);
    box->SetPaused(true);
    box->SetPaused(false);

    // Released, the animations go back and the pools are whole again.
    Actors::Release(actors, count);
    // boxSet can still be read after the release because the set belongs to the scene's database
    // and not to the actor.
    EXPECT_FALSE(boxSet->containsAnimation(boxOpen));
    EXPECT_FALSE(boxSet->containsAnimation(boxClose));
    EXPECT_FALSE(scene.objects["Door"]->GetAnimationSet()->containsAnimation(door));
    // The item's own clip has to survive: taking back the lent animations must not empty the set.
    EXPECT_EQ(scene.objects["Box"]->FindAnimation("Rest") != nullptr, true);
    EXPECT_EQ(scene.entities.size(), 0u);
    EXPECT_EQ(Actors::GetItemsInUse(), 0);
    EXPECT_EQ(actors[0], nullptr);
}

TEST_F(CutsceneActorTest, WalkTalkAndOpenGiveTwoActors)
{
    scene.AddItem("Bob");
    scene.AddItem("Box");
    PAnimation* walk = Clip("Bob_Walk", "Bob");
    PAnimation* talk = Clip("Bob_Talk", "Bob");
    Clip("Box_Open", "Box");
    const int32_t count = Actors::Create(timeline.get(), &scene, actors, Actors::kMaxActors);
    EXPECT_EQ(Names(count), (std::vector<std::string>{"Bob", "Box"}));
    EXPECT_TRUE(scene.objects["Bob"]->GetAnimationSet()->containsAnimation(walk));
    EXPECT_TRUE(scene.objects["Bob"]->GetAnimationSet()->containsAnimation(talk));
    // An empty log shows that no name was refused on the way to the two actors.
    EXPECT_TRUE(log.lines.empty());
    Actors::Release(actors, count);
}

TEST_F(CutsceneActorTest, ActorsPastSixteenOrWithoutAnItemOrThatAreCharactersAreLeftOut)
{
    // The character table lists Bob.
    KdDictionaryManager dictionaries;
    // Columns are split by tabs and rows end in a carriage return and line feed. Bob's row reads
    // Stand, Idle, an empty Animations field (the two tabs in a row) and 0 for Facial.
    const std::string table = "Name\tAttitude\tAction\tAnimations\tFacial\r\nBob\tStand\tIdle\t\t0\r\n";
    // The manager uses a table held by the local dictionaries object, so the singleton is
    // destroyed at the end of the test, before that object goes out of scope.
    KdCreateSingleton<CCharacterManager>()->UseTable(
        dictionaries.Add(KdDictionary::CopyOf(table.data(), uint32_t(table.size()), "Character")));
    // Seventeen crates that could all bind, one more than there are places, so the limit is met
    // whatever happens to Bob.
    for (int32_t i = 0; i < 17; ++i) {
        const std::string name = "Crate" + std::to_string(i);
        scene.AddItem(name);
        Clip((name + "_Fall").c_str(), name);
    }
    Clip("Bob_Walk", "Bob");
    const int32_t count = Actors::Create(timeline.get(), &scene, actors, Actors::kMaxActors);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(Actors::GetItemsInUse(), 16);
    const auto logged = [&](const std::string& start) {
        // rfind with position 0 can match at the start alone, which makes this a test for a
        // prefix. The log is read at the time of the call.
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    // Eighteen names, sixteen actors: Bob, a character without files, is
    // left out as such when the walk meets him before the sixteenth actor
    // (then one crate is past the limit), else he is past the limit with a
    // crate.
    const auto bob = logged("CQORVCutsceneActorCharacter::Bind: \"Bob\" does not load");
    const auto pastLimit = logged("CQORVCutsceneActors::Create: a cutscene has at most 16 actors");
    // The sum is 1 + 1 when Bob is met in time and 0 + 2 when he is not, so the check holds for
    // either order of the walk.
    EXPECT_EQ(bob + pastLimit, 2);
    EXPECT_EQ(Find(count, "Bob"), nullptr);
    Actors::Release(actors, count);
    // The pool has to be empty here, or the sixteen takes below would run out early.
    EXPECT_EQ(Actors::GetItemsInUse(), 0);

    // A pool of sixteen: a seventeenth item actor is refused.
    std::vector<CQORVCutsceneActorItem*> taken;
    for (int32_t i = 0; i < Actors::kPoolSize; ++i)
        taken.push_back(Actors::TakeItem());
    EXPECT_EQ(std::count(taken.begin(), taken.end(), nullptr), 0);
    EXPECT_EQ(Actors::TakeItem(), nullptr);
    EXPECT_EQ(log.lines.back(), "CEntityPool::Take: all 16 cutscene item actors are in use");
    // The items go back before the fixture's destructor destroys their pool.
    for (CQORVCutsceneActorItem* item : taken)
        Actors::GiveItem(item);
    KdDestroySingleton<CCharacterManager>();
}

TEST_F(CutsceneActorTest, AnItemWithoutAnimatedObjectOrSceneIsLeftOutAndWithoutPoolsNothingIsMade)
{
    // Lamp has a node but no animated object, so it gets past the node lookup that stopped Bob in
    // the earlier test and fails at the next one, with a different message.
    PNode* lamp = animtest::make<PNode>(scene.database.get(), "LampNode");
    animtest::setColladaName(scene.database.get(), lamp, "Lamp");
    Clip("Lamp_On", "Lamp");
    EXPECT_EQ(Actors::Create(timeline.get(), &scene, actors, Actors::kMaxActors), 0);
    EXPECT_EQ(
        log.lines.back(),
        "CQORVCutsceneActorItem::Bind: the cutscene's scene has no animated object \"Lamp\"; the actor is "
        "left out");
    // A null scene and, below, a null timeline are accepted and give no actors.
    EXPECT_EQ(Actors::Create(timeline.get(), nullptr, actors, Actors::kMaxActors), 0);
    EXPECT_EQ(Actors::GetItemsInUse(), 0);
    Actors::DestroyPools();
    EXPECT_EQ(Actors::Create(timeline.get(), &scene, actors, Actors::kMaxActors), 0);
    // With the pools gone, the last line logged is about the missing pool, not about Lamp's
    // missing object.
    EXPECT_EQ(log.lines.back(), "CQORVCutsceneActors::TakeItem: there is no actor pool");
    EXPECT_EQ(Actors::Create(nullptr, &scene, actors, Actors::kMaxActors), 0);
}

} // namespace

namespace {

// A plain TEST and not the fixture, whose constructor would make the pools that the boot object is
// meant to make.
TEST(CQORVCutsceneActors, TheBootMakesThePoolsWithTheCutscenePlayer)
{
    CSceneBootObjects::Install();
    // Installing the boot objects makes no pool yet; that waits for Create with the player's name.
    EXPECT_EQ(Actors::TakeItem(), nullptr);
    ASSERT_TRUE(CQORVBootObjects::Create("CQORVCutscenePlayer"));
    EXPECT_NE(CQORVCutscenePlayer::GetInstance(), nullptr);
    CQORVCutsceneActorItem* item = Actors::TakeItem();
    EXPECT_NE(item, nullptr);
    Actors::GiveItem(item);
    CQORVCutsceneActorCharacter* character = Actors::TakeCharacter();
    EXPECT_NE(character, nullptr);
    Actors::GiveCharacter(character);
    CQORVBootObjects::Destroy("CQORVCutscenePlayer");
    EXPECT_EQ(CQORVCutscenePlayer::GetInstance(), nullptr);
    // Destroying the player takes both pools with it, so a take gives null again, as it did before
    // the boot.
    EXPECT_EQ(Actors::TakeItem(), nullptr);
    EXPECT_EQ(Actors::TakeCharacter(), nullptr);
    // The boot objects and the episode services are reached through static calls, so they are
    // reset here to keep later tests in the same process from finding them.
    CQORVBootObjects::Clear();
    CEpisodeServices::Install(nullptr);
}

} // namespace

} // namespace cqorvcutsceneactortest
