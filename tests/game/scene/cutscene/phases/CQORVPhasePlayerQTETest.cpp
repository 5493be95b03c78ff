// The quick-time-event phase player on the test host, with a clock of 30
// frames a second and scripted pad input: the input check by kind, the
// bullet-time curve, the lead time, the sequences it plays and the events,
// sounds and music of each phase.
#include "game/scene/cutscene/phases/CQORVPhasePlayerQTE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/data/PAnimation.h"
#include "framework/core/KdRandom.h"
#include "game/scene/cutscene/phases/CHQuickTimeEvent.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/framework/media/patterns/PatternFixture.h"
#include "tests/game/scene/cutscene/phases/PhaseHost.h"
#include "tests/support/EngineDatabase.h"

// This file's own names, apart from those of the files built with it.
namespace cqorvphaseplayerqtetest {

namespace {

using qorvtest::PatternRig;
using qorvtest::PhaseHost;
using QTE = CQORVPhasePlayerQTE;

// The limit for RunUntil, about 67 seconds at 30 frames a second, so a condition that never comes
// true ends in a failed check and not in a hang.
constexpr int32_t kMaxFrames = 2000;

void StartEngine()
{
    ASSERT_TRUE(animtest::startMediaEngine());
}

// A timeline of three Progress and two Fail sequences, whose actor
// animations name the progress sequences up to 2.
class PhasePlayerQTETest : public ::testing::Test {
protected:
    PhasePlayerQTETest() : m_database("QteTimeline", StartEngine)
    {
        // The highest number after "Progress" here is 2, which makes Progress2 the last sequence.
        // "CSAnimation" and the Fail clip must not affect that.
        for (const char* name :
             {"CSAnimation", "Bob_Progress0", "Bob_Progress1", "Box_Progress2", "Bob_Fail0"})
            qorvtest::make<Zaviz::PAnimation>(m_database.get(), name);
        // The host plays the sequences that have an entry in lengths, in seconds, while the
        // database just supplies the animation names. A test can change either without the other.
        host.database = m_database.get();
        host.lengths = {
            {"Progress0", 1.0f}, {"Progress1", 1.0f}, {"Progress2", 1.0f}, {"Fail0", 1.0f}, {"Fail1", 1.0f}};
    }

    // The pad's input script, then the player loaded and started.
    void Begin(const std::string& script)
    {
        // Call AskFor before Begin, so that the script is in place when the first sequence starts.
        // The player is assigned before Start because that script calls back through it.
        rig =
            std::make_unique<PatternRig>("pads 1\n" + script, std::vector<const char*>{"DeviceTypeMouse=0"});
        rig->clock->SetFixedStep(true, 30.0f);
        player = std::make_unique<QTE>(&host);
        player->Load();
        player->Start();
    }
    // A script that sets the input at each "OnBeginQTE".
    void AskFor(const char* kind, const char* direction, const char* command, float time = 1.0f / 3.0f)
    {
        // The strings are captured as pointers, so they must outlive the run; literals do. The
        // player is reached through this, so the script follows whichever player the fixture holds
        // at the time.
        host.script = [this, kind, direction, command, time](const std::string& event, const std::string&) {
            if (event != "OnBeginQTE")
                return;
            // The request is set again at each sequence's start, so every sequence asks for the
            // same input. The default time of a third of a unit comes to one second, as a unit is
            // three seconds.
            player->SetKind(kind, direction, command);
            EXPECT_TRUE(player->SetScriptTime(time));
        };
    }
    void Frame()
    {
        // The order is part of the test: the input moves first, then the host's time, and the
        // player then sees both as of this frame. The counter goes up last, so it is 1 after the
        // first update.
        rig->input.Frame();
        host.Advance();
        player->Update();
        ++frame;
    }
    // Frames until the condition holds; false when it never does.
    template <class Condition> bool RunUntil(Condition condition)
    {
        // The condition is tested before each frame, so nothing runs when it already holds, and
        // once more after the last one.
        for (int32_t i = 0; i < kMaxFrames; ++i) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }

    qorvtest::EngineTestDatabase m_database;
    // The player keeps a pointer to the host, and the host one to the database. Members are
    // destroyed from the last to the first, so the player goes first, then the rig, the host and
    // the database.
    PhaseHost host;
    std::unique_ptr<PatternRig> rig;
    std::unique_ptr<QTE> player;
    int32_t frame = 0;
    RecordingLog log;
};

TEST_F(PhasePlayerQTETest, TheInputCheckAnswersByKind)
{
    // Each sequence lasts its lead time, so the input starts at the first
    // frame; pad buttons 0 and 2 are the commands QteButton1 and QteButton2.
    struct Case {
        const char* label;
        const char* kind;
        const char* direction;
        const char* command;
        std::string script;
        bool success;
        // Answered when the input happens (else when the timer ends).
        bool atOnce;
    };
    // A wrong button or a stick during a button prompt fails at once, whereas a wrong direction
    // during a movement, or an unknown kind, is not judged until the timer runs out. The last
    // field tells the two apart.
    const Case cases[] = {
        {"its button", "QteButton", "", "QteButton1", "5 pad0 button 0 down\n", true, true},
        {"another QTE button", "QteButton", "", "QteButton1", "5 pad0 button 2 down\n", false, true},
        {"a stick during a button", "QteButton", "", "QteButton1", "5 pad0 axis x 255\n", false, true},
        {"its direction", "QteTranslation", "Right", "", "5 pad0 axis x 255\n", true, true},
        {"another direction", "QteTranslation", "Right", "", "5 pad0 axis x -255\n", false, false},
        {"a button during a movement", "QteTranslation", "Right", "", "5 pad0 button 0 down\n", false, true},
        {"a button during a shake", "QteSensorShake", "", "", "5 pad0 button 3 down\n", false, true},
        {"nothing", "QteButton", "", "QteButton1", "", false, false},
        {"the default kind, a button not its command", nullptr, "", "", "5 pad0 button 0 down\n", false,
         true},
        {"an unknown kind", "Swipe", "", "", "5 pad0 button 0 down\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Assigning a fresh host clears the records, speeds and script of the case before. The
        // database and lengths therefore have to be set again.
        host = PhaseHost();
        host.database = m_database.get();
        host.lengths = {{"Progress0", 1.0f}, {"Progress1", 1.0f}, {"Fail0", 1.0f}};
        frame = 0;
        // The case with no kind sets no script, so the player runs on its own defaults.
        if (c.kind)
            AskFor(c.kind, c.direction, c.command);
        Begin(c.script);
        ASSERT_TRUE(RunUntil([&] { return player->IsInInput(); }));
        EXPECT_EQ(frame, 1);
        ASSERT_TRUE(RunUntil([&] { return player->IsAnswered(); }));
        // The input time is in milliseconds: 1000 divided by 33.3 a frame gives about 30 frames.
        const int32_t inputFrames = int32_t(player->GetInputTime() / (1000.0f / 30.0f));
        // The scripted input comes at frame 5, so an answer by frame 8 came from the input.
        // Otherwise the answer must not come before the timer's frames are over.
        if (c.atOnce)
            EXPECT_LE(frame, 8);
        else
            EXPECT_GE(frame, inputFrames);
        EXPECT_EQ(player->IsFailed(), !c.success);
        // The index moves on with the right answer itself, before the next sequence has started to
        // play.
        EXPECT_EQ(player->GetProgressIndex(), c.success ? 1 : 0);
        EXPECT_EQ(host.Records("sfx QTE_").back(), c.success ? "sfx QTE_Good" : "sfx QTE_Bad");
        // The answer doesn't end the input phase; the sequence runs on first. What comes next is
        // read from the last record: the following progress sequence, or the failure at the same
        // index.
        ASSERT_TRUE(RunUntil([&] { return !player->IsInInput(); }));
        EXPECT_EQ(host.record.back(),
                  c.success ? "event OnBeginQTE Chase Progress1" : "event OnFailQTE Chase Fail0");
        EXPECT_EQ(host.speed, 1.0f);
        EXPECT_EQ(host.Records("music").back(), c.success ? "music BGM_Action loop" : "music BGM_Crime once");
        // The player goes before the rig it reads. Both are dropped here because the assignment in
        // Begin would build the new rig while the old one still existed.
        player.reset();
        rig.reset();
    }
}

TEST_F(PhasePlayerQTETest, BulletTimeSlowsTheCutsceneUntilTheAnswerThenClimbsBack)
{
    // Two seconds of input and no answer: the speed falls from 0.5 by 0.01 a
    // frame to its first value not above 0.1, climbs back after the timer's
    // failure and jumps to 1 once it reaches 0.5.
    AskFor("QteButton", "", "QteButton1", 2.0f / 3.0f);
    Begin("");
    ASSERT_TRUE(RunUntil([&] { return player->IsInFail(); }));
    const std::vector<float>& speeds = host.speeds;
    // Forty steps of 0.01 lead from 0.5 down to 0.1 and about forty back up, hence more than 80
    // entries.
    ASSERT_GT(speeds.size(), 80u);
    EXPECT_EQ(speeds.front(), 0.5f);
    size_t lowest = 0;
    // Walks down while the values fall and stops at the first that doesn't. The climb is then
    // checked from the very next entry, so a repeated lowest value would fail its 0.01 step: the
    // list must hold changes and not one entry per frame.
    while (lowest + 1 < speeds.size() && speeds[lowest + 1] < speeds[lowest])
        ++lowest;
    EXPECT_LE(speeds[lowest], 0.1f);
    EXPECT_GT(speeds[lowest - 1], 0.1f);
    // The margin is one step plus rounding. After forty subtractions the sum may sit just above
    // 0.1, and one more step is then taken, to about 0.09.
    EXPECT_NEAR(speeds[lowest], 0.1f, 0.011f);
    for (size_t i = 1; i <= lowest; ++i)
        EXPECT_NEAR(speeds[i - 1] - speeds[i], 0.01f, 1e-5f) << i;
    size_t top = lowest;
    // The climb is followed up to the jump to 1. That jump is far larger than a step, so it must
    // stay out of the loop.
    while (top + 1 < speeds.size() && speeds[top + 1] < 1.0f) {
        EXPECT_NEAR(speeds[top + 1] - speeds[top], 0.01f, 1e-5f) << top;
        ++top;
    }
    EXPECT_GE(speeds[top], 0.5f);
    // Together with the line above, this shows that the jump comes right after the first value of
    // 0.5 or more, not later.
    EXPECT_LT(speeds[top - 1], 0.5f);
    for (size_t i = top + 1; i < speeds.size(); ++i)
        EXPECT_EQ(speeds[i], 1.0f) << i;
    EXPECT_EQ(host.speed, 1.0f);
    // The speed stayed at its lowest while nothing was answered.
    EXPECT_TRUE(player->IsFailed());
}

TEST_F(PhasePlayerQTETest, TheInputStartsTheLeadTimeBeforeTheSequenceEnds)
{
    struct Case {
        const char* label;
        bool bulletTime;
        float milliseconds;
        // In seconds. For one second, 30 frames start at 0.5 and lose 0.01 each, so they play 30 x
        // 0.5 - 0.01 x (0 + 1 + ... + 29) = 15 - 4.35 frames; with the 20 that makes 30.65 / 30,
        // about 1.02. For two seconds, 41 frames play 20.5 - 8.2 and the remaining 0.63 s runs at
        // 0.1, about 1.14 in all. A time of zero still counts one frame at 0.5.
        float lead;
    };
    // With bullet time: 20 frames of 1/30 s, plus the slowed frames until
    // the input time (41 at most), plus what is left of it at 0.1.
    const Case cases[] = {
        {"no bullet time", false, 1000.0f, 1.0f},
        {"no bullet time, 6 s", false, 6000.0f, 6.0f},
        {"bullet time, 1 s: 30 frames", true, 1000.0f, (20.0f + 15.0f - 4.35f) / 30.0f},
        {"bullet time, 2 s: 41 frames and the rest", true, 2000.0f,
         (20.0f + 20.5f - 8.2f) / 30.0f + (2.0f - 41.0f / 30.0f) * 0.1f},
        {"bullet time, nothing", true, 0.0f, 20.5f / 30.0f},
    };
    for (const Case& c : cases) {
        // This player is neither loaded nor started: the lead time follows from the input time and
        // the bullet-time switch alone. It hides the fixture's player, which stays empty until
        // Begin.
        QTE player(&host);
        player.SetBulletTime(c.bulletTime);
        ASSERT_TRUE(player.SetTime(c.milliseconds));
        EXPECT_NEAR(player.GetLeadTime(), c.lead, 1e-4f) << c.label;
    }

    // One second without bullet time: the input starts once the sequence
    // time passes its length less one second.
    host.lengths["Progress0"] = 3.0f;
    // The script sets no time, so the player's default of one second applies.
    host.script = [this](const std::string& event, const std::string&) {
        if (event == "OnBeginQTE") {
            player->SetKind("QteButton", "", "QteButton1");
            player->SetBulletTime(false);
        }
    };
    Begin("");
    ASSERT_TRUE(RunUntil([&] { return player->IsInInput(); }));
    // With a length of 3 and a lead of 1 the mark is at 2.0. The time must be past it now and must
    // not have been past it one frame earlier; the small margin allows for the sum of the frame
    // times.
    EXPECT_GT(host.time, 2.0f);
    EXPECT_LE(host.time - PhaseHost::kFrame, 2.0f + 1e-5f);
    // With bullet time off the host's speed is not touched, not even to set it to 1.
    EXPECT_EQ(host.speeds, std::vector<float>{});
}

TEST_F(PhasePlayerQTETest, AScriptTimeIsThreeSecondsAUnitAndTheHudTimerPlaysIt)
{
    AskFor("QteButton", "", "QteButton1", 2.0f);
    Begin("");
    ASSERT_TRUE(RunUntil([&] { return player->IsInInput(); }));
    // 2 units x 3 seconds x 1000 gives 6000 milliseconds, and the input timer and the HUD have to
    // agree on it.
    EXPECT_EQ(player->GetInputTime(), 6000.0f);
    EXPECT_EQ(player->GetInputTimer().GetDuration(), 6000.0f);
    ASSERT_NE(player->GetHud(), nullptr);
    EXPECT_EQ(player->GetHud()->GetTimerDuration(), 6000.0f);
    EXPECT_FLOAT_EQ(CHQuickTimeEvent::TimerSpeed(6000.0f), 1000.0f / 6000.0f);
    // A duration of zero can't be divided by, so the timer falls back to normal speed.
    EXPECT_EQ(CHQuickTimeEvent::TimerSpeed(0.0f), 1.0f);

    // Times from scripts that are not times are refused and logged.
    for (float bad :
         {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // NaN needs a check of its own, since every ordering comparison with it is false and a
        // simple range test can let it through.
        EXPECT_FALSE(player->SetScriptTime(bad)) << bad;
        EXPECT_FALSE(player->SetTime(bad)) << bad;
    }
    // A refused time leaves the one set before in place.
    EXPECT_EQ(player->GetInputTime(), 6000.0f);
    const size_t refusals = std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& line) {
        return line.rfind("CQORVPhasePlayerQTE::SetTime: ", 0) == 0;
    });
    // Three bad values through two methods make six lines. The prefix is that of SetTime for both,
    // so SetScriptTime's refusals are logged under that name too.
    EXPECT_EQ(refusals, 6u);
}

TEST_F(PhasePlayerQTETest, ARandomButtonIsOneOfTheFourQteButtons)
{
    QTE player(&host);
    std::vector<std::string> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        // The draw happens inside SetKind: GetCommand already gives a real button name, which
        // stays put until the next call.
        player.SetKind("QteButton", "", "Random");
        // Copied into a string, so that it can be kept in the list after the next SetKind changes
        // the command.
        const std::string command = player.GetCommand();
        EXPECT_TRUE(command == "QteButton1" || command == "QteButton2" || command == "QteButton3" ||
                    command == "QteButton4")
            << command;
        if (std::find(seen.begin(), seen.end(), command) == seen.end())
            seen.push_back(command);
    }
    // Forty seeds have to reach all four buttons, which would show a draw that leaves one out at
    // either end of the range.
    EXPECT_EQ(seen.size(), 4u);
    // The same seed gives the same button.
    SeedRandom(7);
    player.SetKind("QteButton", "", "Random");
    const std::string first = player.GetCommand();
    SeedRandom(7);
    player.SetKind("QteButton", "", "Random");
    EXPECT_EQ(player.GetCommand(), first);
    // Only a button is drawn.
    player.SetKind("QteTranslation", "Up", "Random");
    // For a kind that is not a button the word is kept as it stands.
    EXPECT_STREQ(player.GetCommand(), "Random");
}

TEST(CQORVPhasePlayerQTE, TheLastProgressIndexIsTheHighestWholeNumberAfterProgress)
{
    struct Case {
        const char* label;
        std::vector<const char*> animations;
        int32_t last;
        size_t logLines;
    };
    // The numbers are compared as numbers: 10 beats 2, though as text it would sort before it. The
    // indices run from 0 to 31, so 32 and the one too big for 32 bits are passed over with a log
    // line each, leaving 3. A name with no digits after "Progress" is passed over silently.
    const Case cases[] = {
        {"Bob_Progress0 and Bob_Progress2", {"CSAnimation", "Bob_Progress0", "Bob_Progress2"}, 2, 0},
        {"two digits", {"Bob_Progress2", "Bob_Progress10", "Box_Progress1"}, 10, 0},
        {"past 32", {"Bob_Progress3", "Bob_Progress32", "Bob_Progress99999999999"}, 3, 2},
        {"no number, no Progress", {"Bob_Progress", "Bob_Fail3", "Door"}, -1, 0},
        {"none", {}, -1, 0},
    };
    for (const Case& c : cases) {
        // The log and the database are new for each case, so neither lines nor animations carry
        // over into the next count.
        RecordingLog log;
        qorvtest::EngineTestDatabase database("LastProgress", StartEngine);
        for (const char* name : c.animations)
            qorvtest::make<Zaviz::PAnimation>(database.get(), name);
        EXPECT_EQ(QTE::FindLastProgressIndex(database.get()), c.last) << c.label;
        EXPECT_EQ(log.lines.size(), c.logLines) << c.label;
    }
    // No timeline gives the same answer as a timeline without numbers, -1; the test of 32
    // sequences relies on that.
    EXPECT_EQ(QTE::FindLastProgressIndex(nullptr), -1);
}

TEST_F(PhasePlayerQTETest, ACutsceneOfCorrectInputsEndsAfterItsLastProgressSequence)
{
    // Progress0 and Progress1 answered with their buttons; Progress2, the
    // last, asks for nothing and the cutscene may end with it.
    AskFor("QteButton", "", "QteButton1");
    // Each press is followed by a release, so that the next "down" is a new press. The one at
    // frame 120 meets the last sequence, which must ignore it.
    Begin("5 pad0 button 0 down\n6 pad0 button 0 up\n60 pad0 button 0 down\n61 pad0 button 0 up\n"
          "120 pad0 button 0 down\n");
    EXPECT_EQ(player->GetLastProgressIndex(), 2);
    ASSERT_TRUE(RunUntil([&] { return player->GetProgressIndex() == 2 && player->IsInProgress(); }));
    // Entering the last sequence doesn't make the player done; the update after it does.
    EXPECT_FALSE(player->IsDone());
    Frame();
    EXPECT_TRUE(player->IsDone());
    ASSERT_TRUE(RunUntil([&] { return !host.playing; }));
    // Further frames after the sequence has ended must neither start another one nor open an
    // input.
    for (int32_t i = 0; i < 10; ++i)
        Frame();
    EXPECT_TRUE(player->IsInProgress());
    EXPECT_TRUE(player->IsDone());
    EXPECT_FALSE(host.replayWanted);
    const std::vector<std::string> expected = {
        "play Progress0",
        "sfx Chase_Progress0",
        "music BGM_Action loop",
        "event OnBeginQTE Chase Progress0",
        "stop music",
        "sfx QTE_GameplayStart",
        "sfx QTE_Good",
        "play Progress1",
        "sfx Chase_Progress1",
        "music BGM_Action loop",
        "event OnBeginQTE Chase Progress1",
        "stop music",
        "sfx QTE_GameplayStart",
        "sfx QTE_Good",
        "play Progress2",
        "sfx Chase_Progress2",
        "music BGM_Action loop",
        "event OnBeginQTE Chase Progress2",
    };
    // The order within a sequence is play, sound, music, then the script's event. The music stops
    // when the input opens. Progress2 still raises its event, but no stop or start sound follows,
    // since no input is asked for.
    EXPECT_EQ(host.record, expected);

    // A replay starts again from Progress0 and asks for its input.
    player->Stop();
    // Stop and Start have to clear the index and the done state, or the replay would resume at
    // Progress2.
    player->Start();
    EXPECT_FALSE(player->IsDone());
    ASSERT_TRUE(RunUntil([&] { return player->IsInInput(); }));
    EXPECT_EQ(player->GetProgressIndex(), 0);
}

TEST_F(PhasePlayerQTETest, AFailurePlaysItsFailSequenceWithTheFailureMusicAndAsksForAReplay)
{
    // The event comes after the sequence's music has started, so the names set here take effect
    // from the following sequence on.
    host.script = [this](const std::string& event, const std::string&) {
        if (event == "OnBeginQTE") {
            player->SetKind("QteButton", "", "QteButton1");
            player->SetMusic("BGM_Chase", "BGM_Lost");
        }
    };
    // The first press is right and moves the player to Progress1. The second is another button, so
    // the failure is that of index 1 and plays Fail1.
    Begin("5 pad0 button 0 down\n6 pad0 button 0 up\n60 pad0 button 1 down\n");
    ASSERT_TRUE(RunUntil([&] { return player->IsInFail(); }));
    EXPECT_EQ(player->GetProgressIndex(), 1);
    EXPECT_FALSE(player->IsDone());
    Frame();
    EXPECT_TRUE(player->IsDone());
    EXPECT_TRUE(host.replayWanted);
    const std::vector<std::string> fail = {"play Fail1", "sfx Chase_Fail1", "music BGM_Lost once",
                                           "event OnFailQTE Chase Fail1"};
    // The last four records are compared, which also shows that nothing else followed the
    // failure's event.
    EXPECT_EQ(std::vector<std::string>(host.record.end() - 4, host.record.end()), fail);
    EXPECT_EQ(host.Records("music").front(), "music BGM_Action loop"); // the defaults until the script's
    player->Stop();
    EXPECT_EQ(host.record.back(), "stop music");

    // Without music nothing plays or stops.
    host.record.clear();
    player->SetMusic("", "");
    // The script has to go as well: it would set the two music names again at the first event.
    host.script = nullptr;
    player->Start();
    ASSERT_TRUE(RunUntil([&] { return player->IsInFail(); }));
    player->Stop();
    EXPECT_EQ(host.Records("music"), std::vector<std::string>{});
    // The stop is left out too, since there is no music to stop.
    EXPECT_EQ(host.Records("stop"), std::vector<std::string>{});
}

TEST_F(PhasePlayerQTETest, WithoutFocusTheInputWaitsEvenPastItsTime)
{
    AskFor("QteButton", "", "QteButton1");
    // Focus is taken away before the first frame, so the whole input phase runs without it.
    host.focus = false;
    Begin("5 pad0 button 0 down\n");
    ASSERT_TRUE(RunUntil([&] { return player->IsInInput(); }));
    // A hundred frames are more than three seconds, well past the one second of input, and include
    // the scripted press at frame 5.
    for (int32_t i = 0; i < 100; ++i)
        Frame();
    EXPECT_FALSE(player->IsAnswered());
    // The timer itself is not held back by the missing focus; just the judging of the input is.
    EXPECT_TRUE(player->GetInputTimer().IsFinished());
    host.focus = true;
    Frame();
    // The first frame with focus finds the time already over and answers at once.
    EXPECT_TRUE(player->IsAnswered());
    EXPECT_TRUE(player->IsFailed()); // the press is long past
}

TEST_F(PhasePlayerQTETest, ASequenceTheTimelineLacksEndsTheCutscene)
{
    // The database still names animations up to Progress2, so the player expects a sequence here
    // that the host can't play.
    host.lengths.erase("Progress1");
    AskFor("QteButton", "", "QteButton1");
    Begin("5 pad0 button 0 down\n");
    ASSERT_TRUE(RunUntil([&] { return player->GetProgressIndex() == 1 && player->IsInProgress(); }));
    // Done without a further frame, unlike after a last sequence that does play: there is nothing
    // to wait for.
    EXPECT_TRUE(player->IsDone());
    for (int32_t i = 0; i < 100; ++i)
        Frame();
    // The player stays in this state: it doesn't turn the missing sequence into a failure or open
    // an input for it.
    EXPECT_TRUE(player->IsInProgress());
    EXPECT_TRUE(player->IsDone());
    EXPECT_EQ(
        log.lines.back(),
        "CQORVPhasePlayerQTE::PlayPhase: the timeline has no sequence \"Progress1\"; the cutscene ends");
}

TEST_F(PhasePlayerQTETest, ThirtyTwoProgressSequencesAtMost)
{
    // No actor animation names the last sequence: every sequence asks for
    // its input, answered by a press every other frame, until the 33rd.
    host.database = nullptr;
    host.lengths.clear();
    // The loop includes the limit itself, so "Progress32" does have a length. What stops the
    // player must then be its own limit and not a missing sequence.
    for (int32_t i = 0; i <= QTE::kMaxProgressSequences; ++i)
        host.lengths["Progress" + std::to_string(i)] = 0.05f;
    host.script = [this](const std::string& event, const std::string&) {
        if (event != "OnBeginQTE")
            return;
        player->SetKind("QteButton", "", "QteButton1");
        // Without bullet time the lead equals the input time, 0.1 s. That is more than the 0.05 s
        // a sequence lasts, so the input opens right away.
        player->SetBulletTime(false);
        player->SetTime(100.0f);
    };
    std::string presses;
    // Down on odd frames and up on even ones, 300 presses in all, so a new press is at hand soon
    // after each of the 32 inputs opens.
    for (int32_t frame = 1; frame < 600; frame += 2)
        presses += std::to_string(frame) + " pad0 button 0 down\n" + std::to_string(frame + 1) +
                   " pad0 button 0 up\n";
    Begin(presses);
    ASSERT_TRUE(RunUntil([&] { return player->IsDone(); }));
    // The index has moved on to 32 although the last sequence played is Progress31, as the next
    // check shows.
    EXPECT_EQ(player->GetProgressIndex(), QTE::kMaxProgressSequences);
    EXPECT_TRUE(player->IsInProgress());
    EXPECT_EQ(host.Records("play").back(), "play Progress31");
    // The end comes from the limit alone: not one of the inputs on the way was failed.
    EXPECT_EQ(host.Records("sfx QTE_Bad"), std::vector<std::string>{});
    EXPECT_EQ(log.lines.back(),
              "CQORVPhasePlayerQTE::PlayPhase: \"Progress32\" is past the last of 32 sequences; "
              "the cutscene ends");
}

TEST(CQORVPhasePlayerSimple, PlaysSimpleAndMayEndWithIt)
{
    PhaseHost host;
    host.lengths["Simple"] = 2.0f;
    CQORVPhasePlayerSimple player(&host);
    // A player that hasn't started is not done, so it can't end the cutscene early.
    EXPECT_FALSE(player.IsDone());
    player.Start();
    // Done from the start, while the host is still playing: this means that the cutscene may end
    // once the sequence does, not that it is over.
    EXPECT_TRUE(player.IsDone());
    EXPECT_TRUE(host.playing);
    player.Update();
    player.Stop();
    // The update and the stop leave no trace in the record: this player has no sounds, music or
    // events of its own.
    EXPECT_EQ(host.record, std::vector<std::string>{"play Simple"});
}

} // namespace

} // namespace cqorvphaseplayerqtetest
