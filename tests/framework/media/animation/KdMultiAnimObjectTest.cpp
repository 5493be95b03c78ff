// Multi-animation scenes: the batch update inline and on the job pool (32
// per batch, still objects passed over, instances that cannot run skipped
// without looping), moving objects to a new scene root, and the extern kind
// loaded from a data root with its animation files chosen by name filters.
#include "framework/media/KdMultiAnimObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AnimatedObjectFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdExternAnimObject.h"
#include "framework/media/KdLoader.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;
using namespace animtest;

namespace {

// Takes the place of the current log during a test and drops what is printed, so that loads and
// updates that fail on purpose do not fill the test output.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class KdMultiAnimObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startMediaEngine());
        // Animations started in a test begin at clock time 10, so moving the clock to 10.5 means
        // half a second of play.
        setAnimationClock(10.0f);
        // The earlier log is kept for TearDown. The quiet log is a member of the fixture and dies
        // with it, so it must not stay current after the test.
        m_previousLog = KdLog::GetCurrent();
        KdLog::SetCurrent(&m_log);
        // Has to exist before addHeroes() or a scene load asks for its instance.
        KdAnimatedObjectPool::Create();
    }
    void TearDown() override
    {
        KdAnimatedObjectPool::Destroy();
        KdLog::SetCurrent(m_previousLog);
        setAnimationClock(0.0f);
    }

    // `count` heroes playing their walk in a loop, each with a network.
    std::vector<Hero> addHeroes(PDatabase* database, KdMultiAnimObject* scene, uint32_t count)
    {
        // The objects go into the scene in the order of the vector, so in a scene that starts
        // empty heroes[i] belongs to GetAnimatedObject(i). The checks are EXPECT because a fatal
        // assertion cannot be used in a function that returns a value.
        std::vector<Hero> heroes;
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = "Hero" + std::to_string(i);
            heroes.push_back(makeHero(database, name, name));
            KdAnimatedObject* object = KdAnimatedObjectPool::GetInstance()->Acquire();
            EXPECT_TRUE(object->Init(heroes.back().wired()));
            EXPECT_TRUE(object->InstantiateNetwork());
            // Play starts at the current clock time. The walk moves the bone 10 units in x per
            // second, from which the tests derive their positions.
            EXPECT_TRUE(object->PlayAnimation(heroes.back().walk, true, false));
            EXPECT_TRUE(scene->AddAnimatedObject(object));
        }
        return heroes;
    }

    QuietLog m_log;
    KdLog* m_previousLog = nullptr;
};

} // namespace

TEST_F(KdMultiAnimObjectTest, BatchUpdatesEvaluateEveryPlayingObjectInlineAndOnThePool)
{
    for (const bool onPool : {false, true}) {
        // The first pass leaves the clock at 10.875, so it is set back before the heroes of the
        // second pass start to play.
        setAnimationClock(10.0f);
        ScopedDatabase database;
        MediaScratch scratch;
        // Only the second pass has a pool. Without one the same batches are evaluated inline, and
        // both ways must give the same counts and poses.
        std::unique_ptr<MediaJobPool> pool(onPool ? new MediaJobPool() : nullptr);
        ASSERT_TRUE(!pool || pool->started);
        KdMultiAnimObject scene;
        std::vector<Hero> heroes = addHeroes(database.get(), &scene, 70);
        // A stopped object counts neither as evaluated nor as skipped: 70 objects give 69
        // evaluated and 0 skipped, and its bone stays at 0.
        scene.GetAnimatedObject(3)->Stop();
        setAnimationClock(10.5f);
        scene.UpdateAnimations(false);
        EXPECT_EQ(heroes[0].boneX(), 0.0f) << "no update asked for";
        scene.UpdateAnimations(true);
        EXPECT_EQ(scene.GetLastUpdateStats().evaluated, 69u);
        EXPECT_EQ(scene.GetLastUpdateStats().batches, 3u) << "32 + 32 + 5";
        EXPECT_EQ(scene.GetLastUpdateStats().skipped, 0u);
        for (uint32_t i = 0; i < heroes.size(); ++i)
            EXPECT_NEAR(heroes[i].boneX(), i == 3 ? 0.0f : 5.0f, 1e-3f)
                << i << (onPool ? " on the pool" : "");

        scene.SetPaused(true);
        setAnimationClock(10.75f);
        scene.UpdateAnimations(true);
        EXPECT_NEAR(heroes[0].boneX(), 5.0f, 1e-3f) << "paused";
        scene.SetPaused(false);
        scene.SetSpeed(2.0f);
        // The 0.25 s that passed while paused do not count. From 10.75 to 10.875 is 0.125 s, at
        // double speed 0.25 s of the walk, so x goes from 5 to 5 + 2.5 = 7.5.
        setAnimationClock(10.875f);
        scene.UpdateAnimations(true);
        EXPECT_NEAR(heroes[0].boneX(), 7.5f, 1e-3f) << "twice as fast";
    }
}

TEST_F(KdMultiAnimObjectTest, APoolThatTakesNoMoreClosesTheBatchAndTheObjectRunsInTheNext)
{
    ScopedDatabase database;
    MediaScratch scratch;
    // The queue holds one job, so the second object of a batch is already turned away. It must be
    // taken up again in the next batch and not be counted as skipped.
    MediaJobPool pool(64 * 1024, 1);
    ASSERT_TRUE(pool.started);
    KdMultiAnimObject scene;
    std::vector<Hero> heroes = addHeroes(database.get(), &scene, 5);
    setAnimationClock(10.5f);
    scene.UpdateAnimations(true);
    EXPECT_EQ(scene.GetLastUpdateStats().evaluated, 5u);
    EXPECT_EQ(scene.GetLastUpdateStats().skipped, 0u);
    EXPECT_EQ(scene.GetLastUpdateStats().batches, 5u) << "a queue of one job: one object per batch";
    for (const Hero& hero : heroes)
        EXPECT_NEAR(hero.boneX(), 5.0f, 1e-3f);
}

TEST_F(KdMultiAnimObjectTest, InstancesThatCannotRunAreSkippedWithoutLooping)
{
    ScopedDatabase database;
    // Too little scratch for even one instance. Unlike a full job queue, this does not improve in
    // the next batch, so each object must be given up after its try. Trying again would never end.
    MediaScratch scratch(1);
    KdMultiAnimObject scene;
    std::vector<Hero> heroes = addHeroes(database.get(), &scene, 3);
    scene.UpdateAnimations(true);
    EXPECT_EQ(scene.GetLastUpdateStats().evaluated, 0u);
    EXPECT_EQ(scene.GetLastUpdateStats().skipped, 3u) << "their scratch need passes the scratch";
}

TEST_F(KdMultiAnimObjectTest, ANewSceneRootTakesEachObjectToItsNamesake)
{
    ScopedDatabase database;
    MediaScratch scratch;
    KdMultiAnimObject scene;
    std::vector<Hero> heroes = addHeroes(database.get(), &scene, 2);
    EXPECT_EQ(scene.FindAnimatedObject("Hero1"), scene.GetAnimatedObject(1));
    EXPECT_EQ(scene.FindAnimatedObject("Nobody"), nullptr);

    // A copy of the second hero below a new root.
    PNode* stage = make<PNode>(database.get(), "Stage");
    PNode* copy = make<PNode>(database.get(), "Hero1Copy");
    // The node itself is called "Hero1Copy", so the match with the second hero can only come from
    // this Collada name.
    setColladaName(database.get(), copy, "Hero1");
    PNode* copyBone = make<PNode>(database.get(), "Hero1Bone2");
    // A sibling with no matching name comes first, so the search has to go past it to reach the
    // copy.
    stage->addChild(make<PNode>(database.get(), "Prop"));
    stage->addChild(copy);
    copy->addChild(copyBone);
    // The walk finds its bone by name. The old bone gives the name up before the copy's bone takes
    // it, so two nodes never carry it at once.
    ASSERT_EQ(heroes[1].bone->setName("Hero1BoneOld"), P_OK);
    ASSERT_EQ(copyBone->setName("Hero1Bone"), P_OK);
    scene.SetSceneRoot(stage);
    EXPECT_EQ(scene.GetSceneRoot(), stage);
    EXPECT_EQ(scene.GetAnimatedObject(1)->GetRootNode(), copy);
    EXPECT_EQ(scene.GetAnimatedObject(0)->GetRootNode(), heroes[0].root) << "no namesake: it stays";
    setAnimationClock(10.5f);
    scene.UpdateAnimations(true);
    // The bone of the copy moves, so the network was bound to the new hierarchy. Changing the root
    // node alone would leave this x at 0.
    EXPECT_NEAR(copyBone->getLocalTransform().getTranslation().x, 5.0f, 1e-3f) << "bound again";
}

namespace {

// A data root with a character folder: the scene "Hero.ZAVZ" (a root node
// that carries the animation set, a bone and a camera) and three animation
// files.
class ExternSceneTest : public KdMultiAnimObjectTest {
protected:
    void SetUp() override
    {
        // The base comes first, since it starts the engine that the databases saved below depend
        // on.
        KdMultiAnimObjectTest::SetUp();
        m_loader = new KdLoader();
        KdLoader::SetFatalLoadHook(&IgnoreFatal);
        SaveScene();
        // The names differ in prefix and ending so that filters can pick them apart: "Hero_"
        // matches two of the files, "Face_" one.
        SaveClip("Hero_Walk.ZAVZ", {0, 10});
        SaveClip("Hero_Run.ZAVZ", {0, 30});
        SaveClip("Face_Smile.ZAVZ", {7, 7});
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        // Save() writes below "Common", so a request for "Character\Hero" is found through this
        // list without naming that folder.
        m_files->SetSearchLists("", "Common", "");
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: file manager, loader, then the base with the
        // object pool and the log. The singleton is created as the derived class and destroyed
        // through its base.
        KdDestroySingleton<KdFileManager>();
        KdLoader::SetFatalLoadHook(nullptr);
        delete m_loader;
        KdMultiAnimObjectTest::TearDown();
    }
    static void IgnoreFatal(const char*) {}

    // Creates a database, lets `fill` put objects into it, writes it to `folder` and releases it.
    // The tests then have to load everything from disk, and the databases made here do not show up
    // in their counts.
    template <class Fill> void Save(const std::string& folder, const std::string& name, Fill fill)
    {
        std::filesystem::create_directories(m_root.File(folder));
        PResult result = -1;
        const uint32_t id =
            PDatabase::createDatabase(name.c_str(), ("file:" + m_root.File(folder)).c_str(), &result);
        ASSERT_EQ(result, P_OK);
        PDatabase* database = PDatabase::lookupDatabase(id);
        fill(database);
        database->setLoaded();
        ASSERT_EQ(Extra::saveDatabaseToFile(id, true), P_OK);
        ASSERT_EQ(Extra::releaseDatabase(id), P_OK);
    }
    void SaveScene()
    {
        Save("Common/Character/Hero", "Hero.ZAVZ", [](PDatabase* database) {
            auto* root = make<PRootNode>(database, "HeroScene");
            database->addRootNode(root);
            // The Collada name differs from the node name "HeroScene". Objects are looked up by
            // the first, so FindAnimatedObject("Hero") finds the root.
            setColladaName(database, root, "Hero");
            auto* bone = make<PNode>(database, "HeroBone");
            root->addChild(bone);
            auto* camera = make<PCameraNode>(database, "Camera");
            setColladaName(database, camera, "MainCamera");
            root->addChild(camera);
            auto* set = make<PAnimationSet>(database, "HeroSet");
            // The set on the root is what makes the root an animated object of its own. It holds
            // no clips here, so they have to come from the animation files.
            root->addUserData(set, nullptr);
            // A hierarchy of its own named by a template; templates naming
            // no object or no node are passed over.
            const Hero arm = makeHero(database, "Arm", "Arm");
            root->addChild(arm.root);
            addTemplate(database, root, "Animation_Root", "Arm");
            addTemplate(database, root, "Animation_Root", "Ghost");
            addTemplate(database, root, "Animation_Root", "HeroSet");
            // "ArmBone" is a real node, so only the template's name can rule it out. It merely
            // begins with "Animation_Root" and must not pass for it, or the scene would count a
            // third object.
            addTemplate(database, root, "Animation_RootNot", "ArmBone");
        });
    }
    void SaveClip(const std::string& name, const std::vector<float>& xs)
    {
        Save("Common/Character/Hero/Animations", name, [&](PDatabase* database) {
            // The clip takes the file name up to the dot, "Hero_Walk" for "Hero_Walk.ZAVZ". Its
            // target "HeroBone" is in the scene's database and not in this one, so the two meet by
            // name only.
            makeMoveClip(database, name.substr(0, name.find('.')), "HeroBone", xs);
        });
    }
    uint32_t DatabaseCount() const { return PDatabase::getDatabaseCount(); }

    qorvtest::TempDir m_root;
    KdLoader* m_loader = nullptr;
    KdFileManagerZaviz* m_files = nullptr;
};

} // namespace

TEST_F(ExternSceneTest, LoadsTheSceneRootFirstAndAnimationsByNameFilters)
{
    MediaScratch scratch;
    const uint32_t databasesBefore = DatabaseCount();
    // Set before the load, because the camera is expected to have this ratio as soon as the scene
    // is loaded.
    KdExternAnimObject::SetAspectRatio(2.0f);
    KdExternAnimObject scene;
    scene.LoadFromFolder("Character\\Hero", "Hero.ZAVZ", true, KdLoader::DefaultLoadOptions);
    ASSERT_TRUE(scene.IsLoaded());
    ASSERT_EQ(scene.GetAnimatedObjectCount(), 2u) << "the scene root's and the template's";
    KdAnimatedObject* hero = scene.GetFirstAnimatedObject();
    EXPECT_EQ(hero->GetRootNode(), scene.GetSceneRoot()) << "the scene root's object comes first";
    EXPECT_STREQ(scene.GetAnimatedObject(1)->GetRootNode()->getName(), "Arm");
    EXPECT_EQ(scene.FindAnimatedObject("Arm"), scene.GetAnimatedObject(1));
    EXPECT_STREQ(scene.GetSceneRoot()->getName(), "HeroScene");
    ASSERT_NE(scene.GetCamera(), nullptr);
    EXPECT_EQ(scene.FindCamera("MainCamera"), scene.GetCamera());
    EXPECT_FLOAT_EQ(scene.GetCamera()->getAspect(), 2.0f);
    EXPECT_EQ(scene.FindAnimatedObject("Hero"), hero);

    // The second argument selects and the third excludes. "Hero_" matches the walk and the run,
    // "Run" takes the run out again, and the smile never matched, so one clip is added.
    EXPECT_TRUE(scene.LoadAnimations(hero, "Hero_", "Run"));
    EXPECT_EQ(hero->GetAnimationCount(), 2) << "the void animation and the walk";
    EXPECT_NE(hero->FindAnimation("Walk"), nullptr);
    EXPECT_EQ(hero->FindAnimation("Run"), nullptr) << "excluded";
    EXPECT_FALSE(scene.LoadAnimations(hero, "Nothing", "")) << "no file matches";
    // Networks come after the first clips are loaded and before PlayAnimation(), which needs one
    // to play on.
    scene.InstantiateNetworks();
    ASSERT_TRUE(hero->PlayAnimation(hero->FindAnimation("Walk"), true, false));
    setAnimationClock(10.5f);
    scene.UpdateAnimations(true);
    auto* bone = static_cast<PNode*>(scene.GetDatabase()->findObject("HeroBone"));
    ASSERT_NE(bone, nullptr);
    EXPECT_NEAR(bone->getLocalTransform().getTranslation().x, 5.0f, 1e-3f);

    EXPECT_TRUE(scene.LoadAnimations(hero, "", "Walk"));
    // Everything but the walk is the run and the smile: 2 + 2 = 4. They are added while the walk
    // is playing.
    EXPECT_EQ(hero->GetAnimationCount(), 4);
    scene.UnloadAnimations(hero, "Face_", "");
    // Only the smile has this prefix, so 4 - 1 = 3 remain.
    EXPECT_EQ(hero->GetAnimationCount(), 3);
    scene.UnloadAnimations(hero, "", "");
    EXPECT_EQ(hero->GetAnimationCount(), 1) << "the void animation stays";
    scene.ReleaseNetworks();
    scene.Unload();
    // Unloading hands the animated objects back to the pool and releases the scene's database
    // along with those of the animation files.
    EXPECT_EQ(KdAnimatedObjectPool::GetInstance()->GetUsedCount(), 0u);
    EXPECT_EQ(DatabaseCount(), databasesBefore) << "every database released";
}

TEST_F(ExternSceneTest, FoldersAndNamesThatLeaveTheDataRootAreRefused)
{
    const struct {
        const char* folder;
        const char* name;
    } refused[] = {
        {"Character\\..\\..", "Hero.ZAVZ"},   {"/etc", "Hero.ZAVZ"}, {"Character\\Hero", "..\\Hero.ZAVZ"},
        {"Character\\Hero", "Sub/Hero.ZAVZ"}, {"", "Hero.ZAVZ"},     {nullptr, "Hero.ZAVZ"},
        {"Character\\Hero", nullptr},
    };
    // Each pair gets a fresh scene, so a refusal cannot be hidden by what an earlier pair left.
    // The pairs climb out with "..", start at the file system root, put a separator into the name,
    // or lack a folder or a name.
    for (const auto& c : refused) {
        KdExternAnimObject scene;
        EXPECT_EQ(scene.LoadFromFolder(c.folder, c.name, false, KdLoader::DefaultLoadOptions), 0u);
        EXPECT_FALSE(scene.IsLoaded());
        EXPECT_EQ(scene.GetAnimatedObjectCount(), 0u);
    }
    // The counter-check: a plain relative folder is accepted, with forward slashes too, so the
    // refusals above come from the paths themselves.
    EXPECT_TRUE(KdMultiAnimObject::IsDataFolder("Character/Hero"));
}

TEST_F(ExternSceneTest, AnEmbeddedSceneClearsDepthAndRendersFromItsCamera)
{
    MediaScratch scratch;
    PRecordingRenderInterface device;
    KdEmbedAnimObject screen;
    screen.Render(&device);
    EXPECT_TRUE(device.GetCalls().empty()) << "nothing loaded, nothing drawn";
    const std::string path(m_files->FindFile("Character\\Hero", "Hero.ZAVZ", false));
    screen.Load(path.c_str(), KdLoader::DefaultLoadOptions);
    ASSERT_TRUE(screen.IsLoaded());
    // Loaded through LoadFromFolder() in the test above, the same file gives two objects. Here the
    // root's own set makes none, so the arm comes first at index 0.
    ASSERT_EQ(screen.GetAnimatedObjectCount(), 1u) << "the template's hierarchy only";
    KdAnimatedObject* arm = screen.GetAnimatedObject(0);
    // This kind needs no call to InstantiateNetworks(), so an animation can be played right after
    // loading.
    EXPECT_NE(arm->GetCurrentNetwork(), nullptr) << "networks made on load";
    ASSERT_TRUE(arm->PlayAnimation(arm->FindAnimation("Walk"), true, false));
    setAnimationClock(getAnimationClock() + 0.5f);
    screen.UpdateAnimations(true);
    auto* bone = static_cast<PNode*>(screen.GetDatabase()->findObject("ArmBone"));
    ASSERT_NE(bone, nullptr);
    EXPECT_NEAR(bone->getLocalTransform().getTranslation().x, 5.0f, 1e-3f);
    EXPECT_EQ(screen.FindCamera("MainCamera"), screen.GetCamera());
    screen.BeginRender(&device);
    // The clear comes from BeginRender() alone, before anything is drawn. Render() and EndRender()
    // follow in this order.
    EXPECT_EQ(device.CountCalls("clear"), 1);
    screen.Render(&device);
    screen.EndRender(&device);
    screen.Unload();
    EXPECT_FALSE(screen.IsLoaded());
    // The camera belonged to the released database, so the pointer must be cleared with it.
    EXPECT_EQ(screen.GetCamera(), nullptr);
}

namespace {

uint32_t countSearchPaths()
{
    uint32_t count = 0;
    // A lambda without captures converts to a plain function pointer, so the counter travels
    // through the `data` pointer. Returning true keeps the visit going to the end.
    auto visit = [](const char*, void* data) {
        ++*static_cast<uint32_t*>(data);
        return true;
    };
    // Visits with both values of the flag and adds the results, so a folder left behind under
    // either one changes the count.
    forEachSearchPath(true, visit, &count);
    forEachSearchPath(false, visit, &count);
    return count;
}

} // namespace

TEST_F(ExternSceneTest, SearchFoldersAddedForALoadAreRemovedAfterItAndOthersStay)
{
    // Names the same folder that the load adds, written with mixed separators. The second pass
    // lists it beforehand, to see whether the load removes an entry that it did not add.
    const std::string variant = "file:" + m_root.File("Common/Character\\Hero");
    for (const bool listedBefore : {false, true}) {
        if (listedBefore) {
            ASSERT_EQ(addSearchPath(variant.c_str(), false), P_OK);
        }
        const uint32_t before = countSearchPaths();
        KdMultiAnimObject scene;
        scene.LoadFromFolder("Character\\Hero", "Hero.ZAVZ", true, KdLoader::DefaultLoadOptions);
        EXPECT_TRUE(scene.IsLoaded());
        // Checked before Unload(), so the folders must be gone once loading ends. In the second
        // pass a load that also removed the earlier entry would come out one short.
        EXPECT_EQ(countSearchPaths(), before) << (listedBefore ? "listed before" : "added for the load");
        scene.Unload();
    }
    // Removal succeeds only if the entry survived the load, and it also leaves the shared list as
    // it was for later tests.
    EXPECT_EQ(removeSearchPath(variant.c_str()), P_OK) << "the folder listed before is still listed";
}
