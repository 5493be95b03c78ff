// Cutscene timelines written by the timeline writer and loaded from a data
// root: a sequence plays until its length, keeps its time across a change of
// speed, fires its events as calls of the callbacks under their methods, and
// refuses the sequences and events its data lacks.
#include "framework/media/KdCutsceneTimeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaDataRoot.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationEventController.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/memory/PArenaAllocator.h"

int KdCutsceneTimelineFuzzOne(const uint8_t* data, size_t size);

namespace {

// Builds a record whose name and track are the same for each event, so tests tell events apart by
// actor, method and parameters. The attribute left unset reads back as an empty string at index 3.
KdCutsceneEventRecord Event(float time, const char* actor, const char* method, const char* param1,
                            const char* param2 = "")
{
    KdCutsceneEventRecord record;
    record.time = time;
    record.values[kCutsceneActor] = actor;
    record.values[kCutsceneName] = "line";
    record.values[kCutsceneTrack] = "track";
    record.values[kCutsceneMethod] = method;
    record.values[kCutsceneParam1] = param1;
    record.values[kCutsceneParam2] = param2;
    return record;
}

// Each test writes a timeline into the data root, loads it and mostly moves it by hand with Frame.
// The animation clock and the scratch are shared by the whole engine, so SetUp sets them and
// TearDown puts them back.
class KdCutsceneTimelineTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
        MediaDataRoot::SetUp();
        Zaviz::setAnimationClock(0.0f);
        m_scratch.resize(4096);
        // The engine is given a pointer into m_scratch, so the vector must not be resized until
        // TearDown has withdrawn it.
        Zaviz::setAnimationNetworkScratch(m_scratch.data(), uint32_t(m_scratch.size()));
    }
    void TearDown() override
    {
        Zaviz::setAnimationNetworkScratch(nullptr, 0);
        Zaviz::setAnimationClock(0.0f);
        MediaDataRoot::TearDown();
    }
    // "Cutscene/Intro/Intro.ZAVZ" with the sequence "Simple" of length 2
    // and three events, plus whatever extra writes.
    void SaveTimeline(const Fill& extra = {})
    {
        // The events at 0.5, 1.0 and 1.5 s all lie within the length, so tests choose by their
        // frame times how many are passed.
        Save("Cutscene/Intro", "Intro.ZAVZ", [&](Zaviz::PDatabase* database) {
            EXPECT_TRUE(KdWriteCutsceneSequence(database, "Intro", "Simple", 2.0f,
                                                {Event(0.5f, "Tom", "PlaySound", "door"),
                                                 Event(1.0f, "Ann", "PlayDialog", "L1", "fast"),
                                                 Event(1.5f, "Bob", "PlaySound", "bell", "loud")}));
            if (extra)
                extra(database);
        });
    }
    // The clock has to move before the networks are evaluated, and the player reads its time last,
    // so all work on the same moment. A failed assertion here leaves only this helper, not the
    // test that called it.
    void Frame(KdCutsceneTimeline& timeline, KdCutscenePlayer& player, float dt)
    {
        ASSERT_EQ(Zaviz::PArenaAllocator::beginFrame(), Zaviz::P_OK);
        ASSERT_EQ(Zaviz::advanceAnimationClock(dt), Zaviz::P_OK);
        timeline.UpdateNetworks();
        player.UpdateTime();
    }
    std::vector<Zaviz::PAnimationSlotValue> m_scratch;
};

TEST_F(KdCutsceneTimelineTest, ASequencePlaysUntilItsLengthAndKeepsItsTimeAcrossASpeedChange)
{
    SaveTimeline();
    KdCutsceneTimeline timeline;
    ASSERT_TRUE(timeline.Load("Cutscene/Intro", "Intro"));
    EXPECT_EQ(timeline.GetName(), "Intro");
    KdCutscenePlayer player;
    player.SetTimeline(&timeline);
    // The clock starts at 7 to show that a sequence counts from its own start: after one second
    // its time is 1, not 8.
    Zaviz::setAnimationClock(7.0f);
    ASSERT_TRUE(player.Play("Simple"));
    EXPECT_FLOAT_EQ(player.GetLength(), 2.0f);
    Frame(timeline, player, 1.0f);
    EXPECT_FLOAT_EQ(player.GetTime(), 1.0f);
    // Changing the speed must not move the time: it is still 1.0 while the clock stands, and from
    // there a second of clock adds only 0.5.
    player.SetSpeed(0.5f);
    player.UpdateTime();
    EXPECT_FLOAT_EQ(player.GetTime(), 1.0f);
    Frame(timeline, player, 1.0f);
    EXPECT_FLOAT_EQ(player.GetTime(), 1.5f);
    // At exactly the length, 1.5 + 0.5 = 2.0, the sequence still plays; the next frame adds 0.25 x
    // 0.5 = 0.125 and passes it.
    Frame(timeline, player, 1.0f);
    EXPECT_FLOAT_EQ(player.GetTime(), 2.0f);
    EXPECT_TRUE(player.IsPlaying());
    Frame(timeline, player, 0.25f);
    EXPECT_FALSE(player.IsPlaying());
    player.SetTimeline(nullptr);
}

TEST_F(KdCutsceneTimelineTest, EventsCallTheFirstCallbackOfTheirMethodWithTheirParameters)
{
    SaveTimeline();
    KdCutsceneTimeline timeline;
    ASSERT_TRUE(timeline.Load("Cutscene/Intro", "Intro"));
    KdCutscenePlayer player;
    player.SetTimeline(&timeline);
    std::vector<std::string> calls;
    // Makes callbacks that write their tag and parameters into calls. The tag is captured by value
    // because recorder's parameter is gone when the callback runs, while calls lives as long as
    // the test.
    auto recorder = [&calls](const char* tag) {
        return [&calls, tag](const char* p1, const char* p2) {
            calls.push_back(std::string(tag) + ":" + p1 + "," + p2);
            return true;
        };
    };
    player.RegisterEvent("PlaySound", recorder("first"));
    player.RegisterEvent("PlaySound", recorder("second"));
    player.RegisterEvent("PlayDialog", recorder("dialog"));
    ASSERT_TRUE(player.Play("Simple"));
    // The first frame moves no time; the second reaches 1.25, past the events at 0.5 and 1.0 but
    // short of the one at 1.5.
    Frame(timeline, player, 0.0f);
    Frame(timeline, player, 1.25f);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:door,", "dialog:L1,fast"}));
    EXPECT_EQ(player.GetLastActor(), "Ann");
    EXPECT_EQ(player.GetLastName(), "line");
    // This is the player's time when the event fired, not the 1.0 at which the event stands.
    EXPECT_FLOAT_EQ(player.GetLastEventTime(), 1.25f);
    // Unregistering removes the last record: the first still answers. Event
    // id 2 reads the third list.
    player.UnregisterEvent("PlaySound");
    calls.clear();
    Frame(timeline, player, 0.5f);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:bell,loud"}));
    EXPECT_EQ(player.GetLastActor(), "Bob");
    // This removes the last callback left for PlaySound, so dispatching it fails, while PlayDialog
    // keeps its own.
    player.UnregisterEvent("PlaySound");
    EXPECT_FALSE(player.DispatchEvent("PlaySound", "x", "y"));
    EXPECT_TRUE(player.DispatchEvent("PlayDialog", "x", "y"));
    player.SetTimeline(nullptr);
}

TEST_F(KdCutsceneTimelineTest, TheWriterKeepsTheSettledAttributeOrder)
{
    SaveTimeline();
    KdCutsceneTimeline timeline;
    ASSERT_TRUE(timeline.Load("Cutscene/Intro", "Intro"));
    // Objects are found by a name built from the timeline and the sequence. The cast is unchecked,
    // so the name must belong to an event controller.
    auto* controller = static_cast<Zaviz::PAnimationEventController*>(
        timeline.GetDatabasePointer()->findObject("EventController_Intro_Simple"));
    ASSERT_TRUE(controller);
    Zaviz::PObject* first = controller->getEventList()->getFirstUserData();
    Zaviz::PObject* second = controller->getEventList()->getNextUserData(first);
    Zaviz::PUserAttributeList* list = Zaviz::PUserAttributeList::asUserAttributeList(second);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->getCount(), uint32_t(kCutsceneAttributeCount));
    // The constants that index a record's values are also positions in the stored list, so a
    // changed order would mix up the attributes.
    const char* expected[] = {"Ann", "line", "track", "", "PlayDialog", "L1", "fast"};
    for (uint32_t i = 0; i < kCutsceneAttributeCount; ++i) {
        const char* text = nullptr;
        ASSERT_EQ(list->getAttribute(i)->getStringValue(&text), Zaviz::P_OK);
        EXPECT_STREQ(text, expected[i]) << i;
    }
}

TEST_F(KdCutsceneTimelineTest, DataErrorsRefuseTheSequenceOrTheEvent)
{
    SaveTimeline([](Zaviz::PDatabase* database) {
        // "NoLength": its time controller has no user data.
        ASSERT_TRUE(KdWriteCutsceneSequence(database, "Intro", "NoLength", 1.0f, {}));
        auto* time = static_cast<Zaviz::PTimeScaleOffsetController*>(
            database->findObject("TimeController_Intro_NoLength"));
        ASSERT_TRUE(time);
        time->removeUserData(time->getFirstUserData());
        // "NoTime": its event controller has no time controller.
        ASSERT_TRUE(KdWriteCutsceneSequence(database, "Intro", "PlainTime", 1.0f, {}));
        // "Damaged": the first event lacks "Method", the second id is past
        // the lists.
        KdCutsceneEventRecord lacking = Event(0.0f, "Tom", nullptr, "p");
        ASSERT_TRUE(KdWriteCutsceneSequence(database, "Intro", "Damaged", 1.0f, {lacking}));
        auto* list = static_cast<Zaviz::PAnimationEventList*>(database->findObject("Events_Intro_Damaged"));
        auto* attributes = Zaviz::PUserAttributeList::asUserAttributeList(list->getFirstUserData());
        // Resizing to the index of the method keeps the attributes before it and drops the method
        // and both parameters.
        ASSERT_EQ(attributes->resize(kCutsceneMethod), Zaviz::P_OK);
        // The sequence was written with one event, so only id 0 has an attribute list and id 9
        // points past the end.
        ASSERT_EQ(list->insertEvent(Zaviz::PAnimationEventList::Event{0.5f, 9}), Zaviz::P_OK);
    });
    KdCutsceneTimeline timeline;
    ASSERT_TRUE(timeline.Load("Cutscene/Intro", "Intro"));
    auto* plain = static_cast<Zaviz::PAnimationEventController*>(
        timeline.GetDatabasePointer()->findObject("EventController_Intro_PlainTime"));
    ASSERT_TRUE(plain);
    // This damage is done after loading, in the timeline's own database, while the others are
    // saved in the file.
    plain->setTimeController(nullptr, nullptr);
    KdCutscenePlayer player;
    player.SetTimeline(&timeline);
    int calls = 0;
    player.RegisterEvent("", [&calls](const char*, const char*) { return ++calls > 0; });
    for (const char* refused : {"Missing", "NoLength", "PlainTime"}) {
        EXPECT_FALSE(player.Play(refused)) << refused;
        EXPECT_FALSE(player.IsPlaying()) << refused;
    }
    // Bad events do not stop a sequence: it plays on past 0 and 0.5, calls nothing, and not even
    // the actor Tom is recorded.
    ASSERT_TRUE(player.Play("Damaged"));
    Frame(timeline, player, 0.0f);
    Frame(timeline, player, 0.75f);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(player.GetLastActor(), "");
    EXPECT_TRUE(player.IsPlaying());
    player.SetTimeline(nullptr);
}

TEST_F(KdCutsceneTimelineTest, ATimelineWhoseNameCannotHoldTheExtensionIsRefused)
{
    // The whole file name is four characters, too short for a dot and the extension. The file
    // exists and holds a written sequence, so the refusal comes from its name.
    Save("Cutscene", "ZAVZ", [](Zaviz::PDatabase* database) {
        EXPECT_TRUE(KdWriteCutsceneSequence(database, "", "Simple", 1.0f, {}));
    });
    KdCutsceneTimeline timeline;
    EXPECT_FALSE(timeline.LoadPath(Data("Cutscene/ZAVZ").c_str()));
    EXPECT_EQ(timeline.GetDatabase(), 0u);
    EXPECT_FALSE(timeline.LoadPath(Data("Cutscene/Absent.ZAVZ").c_str()));
}

TEST_F(KdCutsceneTimelineTest, DamagedTimelinesPlayWithoutFault)
{
    const std::string path = Save("Cutscene/Fuzz", "Fuzz.ZAVZ", [](Zaviz::PDatabase* database) {
        EXPECT_TRUE(KdWriteCutsceneSequence(
            database, "Fuzz", "Simple", 1.5f,
            {Event(0.0f, "Tom", "PlaySound", "door"), Event(0.5f, "Ann", "PlayDialog", "L1", "fast")}));
        EXPECT_TRUE(KdWriteCutsceneSequence(database, "Fuzz", "Fail0", 1.0f, {Event(0.25f, "Bob", "", "")}));
    });
    std::ifstream file(path, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(good.empty());
    // QORV_WRITE_SEED=<file> keeps the whole timeline as the fuzz target's seed.
    if (const char* seed = std::getenv("QORV_WRITE_SEED"))
        std::ofstream(seed, std::ios::binary) << good;
    const auto* bytes = reinterpret_cast<const uint8_t*>(good.data());
    // The step grows with the file, so at most 48 cuts are tried; 4800 bytes, for example, give a
    // step of 101.
    for (size_t position = 0; position < good.size(); position += 1 + good.size() / 48)
        EXPECT_EQ(KdCutsceneTimelineFuzzOne(bytes, position), 0);
    std::string flipped = good;
    // Inverts every 13th byte of a copy from offset 7 on, so the first seven bytes stay and good
    // is kept whole for the last call.
    for (size_t position = 7; position < flipped.size(); position += 13)
        flipped[position] = char(~flipped[position]);
    EXPECT_EQ(KdCutsceneTimelineFuzzOne(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()), 0);
    EXPECT_EQ(KdCutsceneTimelineFuzzOne(bytes, good.size()), 0);
}

} // namespace
