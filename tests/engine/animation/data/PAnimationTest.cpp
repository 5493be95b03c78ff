// Animations: channel and constant-channel records, time ranges, editing
// through shared channels, channel tables for a set, scene files in both
// encodings and damaged animations refused.
#include "engine/animation/data/PAnimation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AnimationFixtures.h"
#include "engine/animation/data/PAnimationSetChannelTable.h"
#include "engine/core/datatypes/PAnimationKeyType.h"

// This file's own names, apart from those of the files built with it.
namespace panimationtest {

using namespace Zaviz;
using namespace animtest;

namespace {

PAnimationKeyType* keyType(const char* name)
{
    return findAnimationKeyType(name);
}

// Appends a constant channel and stops at the first step that fails, returning its result. The
// record added by then stays in the animation. The value setter gets a bare pointer without a
// length, so callers pass four floats even for types that use fewer, such as Scale with a trailing
// 0.
PResult addConstant(PAnimation* animation, const char* target, const char* type, std::vector<float> value)
{
    // The old count is the index of the record that the next call adds.
    const uint32_t index = animation->getConstantChannelCount();
    PResult result = animation->setConstantChannelCount(index + 1);
    if (result == P_OK)
        result = animation->setConstantChannelValue(index, value.data());
    if (result == P_OK)
        result = animation->setConstantChannelTargetName(index, target);
    if (result == P_OK)
        result = animation->setConstantChannelKeyType(index, keyType(type));
    return result;
}

} // namespace

TEST(PAnimationTest, TimeRangeCoversChannelsAndTheConstantRange)
{
    ScopedDatabase database;
    // The two channels overlap without either containing the other: -1 to 1 and 0 to 2. The
    // expected range -1 to 2 takes its start from one and its end from the other.
    PAnimationChannel* early = makeChannel(database.get(), "early", "CameraFov", {-1, 1}, {0, 0});
    PAnimationChannel* late = makeChannel(database.get(), "late", "CameraFov", {0, 2}, {0, 0});
    PAnimationChannel* empty = makeChannel(database.get(), "empty", "CameraFov", {}, {});
    // A range with its end before its start, written here as 1 and -1, means that the row sets no
    // constant range. In the wider row the channels give -1 to 2 and the constants 1 to 5, which
    // join to -1 to 5. One channel without keys fails the whole query, even though the other
    // channel and the constant range could give an answer.
    struct Case {
        const char* label;
        std::vector<PAnimationChannel*> channels;
        float rangeStart;
        float rangeEnd;
        PResult result;
        float start;
        float end;
    } cases[] = {
        {"nothing", {}, 1, -1, P_INSUFFICIENT_INFORMATION, 0, 0},
        {"constant range only", {}, 1, 4, P_OK, 1, 4},
        {"channels", {late, early}, 1, -1, P_OK, -1, 2},
        {"channels and a wider constant range", {late, early}, 1, 5, P_OK, -1, 5},
        {"a channel without keys", {late, empty}, 1, 5, P_INSUFFICIENT_INFORMATION, 0, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The animations of all rows live in one database, so each gets its own name.
        const std::string name = "anim" + std::to_string(index++);
        PAnimation* animation = make<PAnimation>(database.get(), name.c_str());
        for (PAnimationChannel* channel : c.channels)
            ASSERT_EQ(animation->addChannel(channel, "target"), P_OK);
        if (c.rangeEnd >= c.rangeStart) {
            ASSERT_EQ(animation->setConstantChannelRange(c.rangeStart, c.rangeEnd), P_OK);
        }
        float start = 0.0f;
        float end = 0.0f;
        ASSERT_EQ(animation->getTimeRange(&start, &end), c.result) << c.label;
        // The outputs are compared on success alone, so the zeros in the failing rows are just
        // fillers.
        if (c.result == P_OK) {
            EXPECT_EQ(start, c.start) << c.label;
            EXPECT_EQ(end, c.end) << c.label;
        }
    }

    PAnimation* animation = make<PAnimation>(database.get(), "ranges");
    float start = 0.0f;
    float end = 0.0f;
    // Without a constant range the getter reports P_NOT_INITIALISED, so callers must check the
    // result before using the outputs.
    EXPECT_EQ(animation->getConstantChannelRange(&start, &end), P_NOT_INITIALISED);
    EXPECT_EQ(animation->setConstantChannelRange(2, 1), P_OUT_OF_RANGE);
    ASSERT_EQ(animation->setConstantChannelRange(1, 4), P_OK);
    ASSERT_EQ(animation->getConstantChannelRange(&start, &end), P_OK);
    EXPECT_EQ(start, 1.0f);
    EXPECT_EQ(end, 4.0f);
}

TEST(PAnimationTest, ChannelAndConstantRecordsCheckTheirArguments)
{
    ScopedDatabase database;
    PAnimation* animation = make<PAnimation>(database.get(), "records");
    PAnimationChannel* a = makeChannel(database.get(), "a", "CameraFov", {0}, {1});
    PAnimationChannel* b = makeChannel(database.get(), "b", "CameraFov", {0}, {2});
    PAnimationChannel* c = makeChannel(database.get(), "c", "CameraFov", {0}, {3});
    ASSERT_EQ(animation->addChannel(a, "ta"), P_OK);
    ASSERT_EQ(animation->addChannel(b, "tb"), P_OK);
    ASSERT_EQ(animation->addChannel(c, "tc"), P_OK);
    const float value[4] = {1, 2, 3, 4};
    // Three channels have the indices 0 to 2, so 3 is refused. setChannel replaces existing
    // records and does not append.
    EXPECT_EQ(animation->setChannel(3, a, nullptr), P_OUT_OF_RANGE);
    EXPECT_EQ(animation->setChannel(0, nullptr, nullptr), P_NULL_POINTER);
    EXPECT_EQ(animation->setChannelTargetName(0, nullptr), P_NULL_POINTER);
    EXPECT_EQ(animation->setChannelTargetName(9, "x"), P_OUT_OF_RANGE);
    EXPECT_EQ(animation->addChannel(nullptr, "x"), P_NULL_POINTER);
    // No constant record exists yet, so even index 0 is out of range.
    EXPECT_EQ(animation->setConstantChannelValue(0, value), P_OUT_OF_RANGE);
    EXPECT_EQ(animation->removeConstantChannel(0), P_OUT_OF_RANGE);

    // The last record takes the removed one's place.
    ASSERT_EQ(animation->removeChannel(a), P_OK);
    EXPECT_EQ(animation->removeChannel(a), P_NOT_FOUND);
    ASSERT_EQ(animation->getChannelCount(), 2u);
    // Channel c moves from index 2 to 0 and brings its target name "tc" along, while b stays at 1.
    // Code that removes while counting upwards has to look at the same index again.
    EXPECT_EQ(animation->getChannel(0), c);
    EXPECT_STREQ(animation->getChannelTargetName(0), "tc");
    EXPECT_EQ(animation->getChannel(1), b);
    EXPECT_EQ(animation->getChannel(2), nullptr);

    ASSERT_EQ(addConstant(animation, "k0", "CameraFov", {1, 0, 0, 0}), P_OK);
    ASSERT_EQ(addConstant(animation, "k1", "LightColor", {1, 2, 3, 4}), P_OK);
    EXPECT_EQ(animation->setConstantChannelKeyType(0, nullptr), P_NULL_POINTER);
    // Constant records are removed the same way: k1 takes index 0 together with its key type and
    // all four values.
    ASSERT_EQ(animation->removeConstantChannel(0), P_OK);
    ASSERT_EQ(animation->getConstantChannelCount(), 1u);
    EXPECT_STREQ(animation->getConstantChannel(0)->targetName, "k1");
    EXPECT_EQ(animation->getConstantChannel(0)->keyType, keyType("LightColor"));
    EXPECT_EQ(animation->getConstantChannel(0)->value[3], 4.0f);
}

TEST(PAnimationTest, EditingGivesChannelsTheirOwnBlocks)
{
    ScopedDatabase database;
    PAnimationChannel* shared =
        makeChannel(database.get(), "shared", "CameraFov", {0, 1, 2, 3}, {0, 10, 20, 30});
    PAnimation* edited = make<PAnimation>(database.get(), "edited");
    PAnimation* other = make<PAnimation>(database.get(), "other");
    PAnimationChannel* sibling = make<PAnimationChannel>(database.get(), "sibling");
    // The sibling is a separate channel that uses the very same blocks. It is needed because an
    // edit changes the channel object itself, so sharing the channel would show the edit in both
    // animations.
    ASSERT_EQ(sibling->setTimeBlock(shared->getTimeBlock(), nullptr), P_OK);
    ASSERT_EQ(sibling->setValueBlock(shared->getValueBlock(), nullptr), P_OK);
    ASSERT_EQ(edited->addChannel(shared, "t"), P_OK);
    ASSERT_EQ(other->addChannel(sibling, "t"), P_OK);
    ASSERT_EQ(edited->setConstantChannelRange(1, 4), P_OK);

    // A clip whose start lies after its end is refused, and the exact keys checked after the next
    // call show that nothing was changed.
    EXPECT_EQ(edited->clip(2, 1), P_INVALID_ARGUMENT);
    // Clipping cuts at both ends and moves the start to 0. The keys 0, 1, 2, 3 become 0.5, 1, 2,
    // 2.5 and, less 0.5, end as 0, 0.5, 1.5, 2.
    ASSERT_EQ(edited->clip(0.5f, 2.5f), P_OK);
    EXPECT_EQ(keysOf(shared->getTimeBlock()), (std::vector<float>{0, 0.5f, 1.5f, 2}));
    // The sibling still has the old keys, so the edited channel must have received its own blocks
    // before the change was written.
    EXPECT_EQ(keysOf(sibling->getTimeBlock()), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_EQ(keysOf(sibling->getValueBlock()), (std::vector<float>{0, 10, 20, 30}));
    float start = 0.0f;
    float end = 0.0f;
    // The constant range is clipped and moved with the keys: 1 to 4 is cut to 1 to 2.5 and then
    // becomes 0.5 to 2.
    ASSERT_EQ(edited->getConstantChannelRange(&start, &end), P_OK);
    EXPECT_EQ(start, 0.5f);
    EXPECT_EQ(end, 2.0f);
    // A clip that leaves the constant range empty is refused for it.
    EXPECT_EQ(edited->clip(3.0f, 4.0f), P_OUT_OF_RANGE);

    // The key at 1 lies inside the removed range. The keys after it move back by the length of the
    // range, 1 second, so 2 and 3 become 1 and 2.
    ASSERT_EQ(other->removeTimeRange(0.5f, 1.5f), P_OK);
    EXPECT_EQ(keysOf(sibling->getTimeBlock()), (std::vector<float>{0, 1, 2}));
    // Both ends of an interval belong to it, so the interval from 0 to 0 still catches the key at
    // 0. In contrast to removeTimeRange, the remaining keys keep their times.
    const PAnimationChannel::Interval interval{0.0f, 0.0f};
    ASSERT_EQ(other->removeKeysInIntervals(&interval, 1), P_OK);
    EXPECT_EQ(keysOf(sibling->getTimeBlock()), (std::vector<float>{1, 2}));
    PAnimation* empty = make<PAnimation>(database.get(), "empty");
    // Both removals report an animation without channels as an error, not as a success with
    // nothing to do.
    EXPECT_EQ(empty->removeTimeRange(0, 1), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(empty->removeKeysInIntervals(&interval, 1), P_INSUFFICIENT_INFORMATION);
}

TEST(PAnimationTest, ChannelTablePacksSlotsRunsAndRecords)
{
    ScopedDatabase database;
    PAnimationChannel* turn =
        makeChannel(database.get(), "turn", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1});
    PAnimationChannel* hipMove =
        makeChannel(database.get(), "hipMove", "Translation", {0, 1, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
    PAnimationChannel* kneeMove =
        makeChannel(database.get(), "kneeMove", "Translation", {0, 1}, {0, 0, 0, 1, 1, 1});
    // Three time keys for two values: only two can be sampled.
    PAnimationChannel* odd = makeChannel(database.get(), "odd", "CameraFov", {0, 1, 2}, {5, 6});
    PAnimation* animation = make<PAnimation>(database.get(), "walk");
    // The channels are added in an order that differs from the slot table, so the table cannot
    // pass by simply copying the animation's order.
    ASSERT_EQ(animation->addChannel(turn, "hip"), P_OK);
    ASSERT_EQ(animation->addChannel(kneeMove, "knee"), P_OK);
    ASSERT_EQ(animation->addChannel(odd, "camera"), P_OK);
    ASSERT_EQ(animation->addChannel(hipMove, "hip"), P_OK);
    ASSERT_EQ(addConstant(animation, "knee", "Scale", {2, 2, 2, 0}), P_OK);
    PAnimationSet* set = make<PAnimationSet>(database.get(), "moves");
    ASSERT_EQ(set->addAnimation(animation), P_OK);
    // The table refers to slots by their position, so the set's slots have to be built before a
    // table is requested.
    ASSERT_EQ(set->rebuild(), P_OK);
    ASSERT_EQ(set->getSlotCount(), 5u);

    const PAnimationSetChannelTable* table = animation->getChannelTable(set);
    ASSERT_NE(table, nullptr);
    // A second request returns the same address, so the table is kept and not built anew.
    EXPECT_EQ(animation->getChannelTable(set), table);
    // The table itself starts on a 16-byte boundary, and the leading part before it ends on one as
    // well, as leadingSize is a multiple of 16.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 16, 0u);
    EXPECT_EQ(table->set, set);
    EXPECT_EQ(table->leadingSize % 16, 0);
    EXPECT_EQ(table->channelCount, 4);
    EXPECT_EQ(table->constantChannelCount, 1);
    EXPECT_EQ(table->runCount, 3);
    // Records follow the slot table: larger key types first.
    const uint16_t* positions = table->getSlotPositions();
    const PAnimationSetChannelTable::Record* records = table->getRecords();
    // Channel 2 is CameraFov, 1 and 3 are Translation for knee and hip, and 0 is Rotation. Knee
    // comes before hip because its name index is higher.
    const std::vector<uint16_t> expectedChannels = {2, 1, 3, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].channelIndex, expectedChannels[i]) << i;
        const PAnimationChannel* channel = animation->getChannel(records[i].channelIndex);
        const int32_t name = set->findTargetName(animation->getChannelTargetName(records[i].channelIndex));
        EXPECT_EQ(positions[i], set->findSlot(channel->getKeyType(), name)) << i;
        // Positions rise strictly among the channel records, so two channels of an animation never
        // share a slot here.
        if (i > 0) {
            EXPECT_LT(positions[i - 1], positions[i]);
        }
        // A record points straight at the keys inside the channel's blocks instead of copying
        // them, so it depends on those blocks staying in place.
        EXPECT_EQ(records[i].timeKeys, channel->getTimeBlock()->getKeys());
        EXPECT_EQ(records[i].valueKeys, channel->getValueBlock()->getKeys());
        EXPECT_EQ(records[i].getComponentCount(), channel->getKeyType()->getComponentCount());
    }
    // Record 0 is the channel "odd", with three times and two values, and the smaller number
    // counts. Record 2 is hipMove with its full three keys.
    EXPECT_EQ(records[0].getKeyCount(), 2u);
    EXPECT_EQ(records[2].getKeyCount(), 3u);
    // The positions of the constant channels follow those of the animated ones, so the single
    // constant is at index 4, after four channels.
    EXPECT_EQ(positions[4], set->findSlot(keyType("Scale"), set->findTargetName("knee")));
    const uint16_t* runs = table->getRuns();
    // Each run counts neighbouring records of one key type: one CameraFov, two Translation, one
    // Rotation. That makes runCount 3, and a 0 follows the last run.
    EXPECT_EQ(std::vector<uint16_t>(runs, runs + 4), (std::vector<uint16_t>{1, 2, 1, 0}));

    // A changed name drops the cached tables; a set without the animation's
    // names gets none.
    ASSERT_EQ(animation->setChannelTargetName(2, "lens"), P_OK);
    // The set still lists "camera" and does not know "lens", so the new name has no slot until the
    // set is rebuilt.
    EXPECT_EQ(animation->getChannelTable(set), nullptr);
    ASSERT_EQ(set->rebuild(), P_OK);
    EXPECT_NE(animation->getChannelTable(set), nullptr);
    PAnimationSet* stranger = make<PAnimationSet>(database.get(), "stranger");
    EXPECT_EQ(animation->getChannelTable(stranger), nullptr);
    EXPECT_EQ(animation->getChannelTable(nullptr), nullptr);
}

TEST(PAnimationTest, ThreadsAskingForTablesAtOnceShareOneTablePerSet)
{
    // Networks sharing an animation ask for its tables on the workers: for
    // each set one table is built and every thread gets it.
    ScopedDatabase database;
    PAnimation* animation = make<PAnimation>(database.get(), "shared");
    ASSERT_EQ(animation->addChannel(
                  makeChannel(database.get(), "move", "Translation", {0, 1}, {0, 0, 0, 1, 1, 1}), "hip"),
              P_OK);
    // Several sets make the threads build different tables of one animation at the same time, not
    // just wait for a single one.
    std::vector<PAnimationSet*> sets;
    for (int i = 0; i < 3; ++i) {
        sets.push_back(make<PAnimationSet>(database.get(), ("set" + std::to_string(i)).c_str()));
        ASSERT_EQ(sets.back()->addAnimation(animation), P_OK);
        ASSERT_EQ(sets.back()->rebuild(), P_OK);
    }
    for (int round = 0; round < 20; ++round) {
        // Clearing makes each round start with a first build again. It happens while no thread is
        // running, because it drops tables that a thread might still be reading.
        animation->clearChannelTables();
        constexpr int kThreads = 6;
        // One element for each thread and set. The size is fixed before the threads start and each
        // thread writes to its own three elements, so the results need no lock.
        std::vector<const PAnimationSetChannelTable*> seen(kThreads * sets.size(), nullptr);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The number t is captured by value because the loop goes on changing it. The other
            // variables are captured by reference and outlive the threads, which are joined within
            // the round.
            threads.emplace_back([&, t] {
                // All start together, so that they meet in the first build.
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                for (size_t k = 0; k < sets.size(); ++k) {
                    // Threads start at different sets: thread 0 asks in the order 0, 1, 2 and
                    // thread 1 in the order 1, 2, 0. With six threads, two begin at each set and
                    // compete for the same table.
                    const size_t set = (k + size_t(t)) % sets.size();
                    seen[size_t(t) * sets.size() + set] = animation->getChannelTable(sets[set]);
                }
            });
        }
        // Joining makes the plain writes to seen visible here, so the checks below may read them.
        for (std::thread& thread : threads)
            thread.join();
        for (size_t set = 0; set < sets.size(); ++set) {
            // Asked for once more after the race, this must be the table that all threads got. A
            // second table built in parallel would show as a different address.
            const PAnimationSetChannelTable* table = animation->getChannelTable(sets[set]);
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->set, sets[set]);
            for (int t = 0; t < kThreads; ++t)
                EXPECT_EQ(seen[size_t(t) * sets.size() + set], table) << round << " " << t << " " << set;
        }
    }
}

TEST(PAnimationTest, RoundTripInBothEncodings)
{
    ScopedDatabase source("AnimationSource");
    PAnimation* walk = make<PAnimation>(source.get(), "walk");
    ASSERT_EQ(walk->addChannel(makeChannel(source.get(), "hip", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 0, 1, 0}),
                               "Hip"),
              P_OK);
    ASSERT_EQ(walk->addChannel(makeChannel(source.get(), "fov", "CameraFov", {0}, {60}), "Camera"), P_OK);
    // These fractions are exact in binary floating point, so they can be compared for equality
    // after passing through text.
    ASSERT_EQ(addConstant(walk, "Lamp", "LightColor", {0.25f, 0.5f, 0.75f, 1}), P_OK);
    ASSERT_EQ(walk->setConstantChannelRange(0.5f, 3.5f), P_OK);
    // An animation without records or a constant range must load as well, and must not gain a
    // range on the way.
    make<PAnimation>(source.get(), "still");
    for (bool binary : {true, false}) {
        const std::string bytes = saveDatabase(source.get(), binary);
        ScopedDatabase copy("AnimationCopy");
        ASSERT_EQ(loadDatabase(copy.get(), bytes), P_OK) << binary;
        PAnimation* loaded = find<PAnimation>(copy.get(), "walk");
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->getChannelCount(), 2u);
        // The link must lead to the channel inside the copy, which has its own object of that
        // name.
        EXPECT_EQ(loaded->getChannel(0), copy->findObject("hip"));
        EXPECT_STREQ(loaded->getChannelTargetName(0), "Hip");
        EXPECT_EQ(loaded->getChannel(1), copy->findObject("fov"));
        EXPECT_STREQ(loaded->getChannelTargetName(1), "Camera");
        ASSERT_EQ(loaded->getConstantChannelCount(), 1u);
        const PAnimation::ConstantChannel* lamp = loaded->getConstantChannel(0);
        EXPECT_STREQ(lamp->targetName, "Lamp");
        EXPECT_EQ(lamp->keyType, keyType("LightColor"));
        EXPECT_EQ(std::vector<float>(lamp->value, lamp->value + 4),
                  (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
        float start = 0.0f;
        float end = 0.0f;
        ASSERT_EQ(loaded->getConstantChannelRange(&start, &end), P_OK);
        EXPECT_EQ(start, 0.5f);
        EXPECT_EQ(end, 3.5f);
        PAnimation* still = find<PAnimation>(copy.get(), "still");
        ASSERT_NE(still, nullptr);
        EXPECT_FALSE(still->hasConstantRange());
    }
    // The start of walk is 0.5, so its attribute cannot match. A match would mean that a start was
    // written for "still", which has no range.
    EXPECT_EQ(saveDatabase(source.get(), false).find("constantChannelStartTime=\"1"), std::string::npos);
}

TEST(PAnimationTest, DamagedAnimationsAreRefused)
{
    ScopedDatabase source("AnimationDamage");
    PAnimation* walk = make<PAnimation>(source.get(), "walk");
    ASSERT_EQ(walk->addChannel(makeChannel(source.get(), "fov", "CameraFov", {0}, {60}), "Camera"), P_OK);
    ASSERT_EQ(addConstant(walk, "Lamp", "LightColor", {1, 1, 1, 1}), P_OK);
    const std::string good = saveDatabase(source.get(), false);
    // The search is case sensitive, so "channelCount" does not match inside
    // "constantChannelCount", and the two counts can be damaged separately. Raising a count to 2
    // makes it claim a record that was not written.
    struct Case {
        const char* label;
        const char* from;
        const char* to;
    } cases[] = {
        {"channelCount missing", "channelCount=\"1\" ", ""},
        {"negative channelCount", "channelCount=\"1\"", "channelCount=\"-1\""},
        {"one CHANNELREF short", "channelCount=\"1\"", "channelCount=\"2\""},
        {"channel link missing", "channel=\"#fov\" ", ""},
        {"channel target missing", "targetName=\"Camera\" ", ""},
        {"CONSTANTCHANNEL missing", "constantChannelCount=\"1\"", "constantChannelCount=\"2\""},
        {"constant key type unknown", "keyType=\"LightColor\"", "keyType=\"LightColour\""},
        {"constant value missing", "value=", "valeur="},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.label;
        text.replace(at, std::string(c.from).size(), c.to);
        ScopedDatabase copy("AnimationDamageCopy");
        // The rows differ in what goes wrong, so the test asks for some failure and not for one
        // particular code.
        EXPECT_NE(loadDatabase(copy.get(), text), P_OK) << c.label;
        // Besides reporting the failure, loading must not leave a partly read animation in the
        // database.
        EXPECT_EQ(copy->findObject("walk"), nullptr) << c.label;
    }
}

} // namespace panimationtest
