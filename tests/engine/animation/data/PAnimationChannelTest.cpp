// Channels: key search, sampling (the rotation rule included), editing in
// time, time ranges, unique blocks, the global list and damaged pairs.
#include "engine/animation/data/PAnimationChannel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AnimationFixtures.h"
#include "engine/core/datatypes/PAnimationKeyType.h"

// This file's own names, apart from those of the files built with it.
namespace panimationchanneltest {

using namespace Zaviz;
using namespace animtest;

namespace {

std::vector<float> timesOf(const PAnimationChannel* channel)
{
    return keysOf(channel->getTimeBlock());
}

std::vector<float> valuesOf(const PAnimationChannel* channel)
{
    return keysOf(channel->getValueBlock());
}

} // namespace

// The index is that of the last key at or before the time, and the fraction is the time's place
// between it and the next key. For keys 0, 1, 2 the time 1.5 gives index 1 and (1.5 - 1) / (2 - 1)
// = 0.5. Before the first key the index stays 0 and the fraction goes negative: -1 gives -1. From
// the last key on there is no next key, so the fraction is 0.
TEST(PAnimationChannelTest, FindKeyBisectsWithAnUnclampedFraction)
{
    ScopedDatabase database;
    PAnimationChannel* three = makeChannel(database.get(), "three", "CameraFov", {0, 1, 2}, {10, 20, 30});
    // A single key has no interval to measure, so the fraction is 0 on either side of it.
    PAnimationChannel* one = makeChannel(database.get(), "one", "CameraFov", {3}, {7});
    ASSERT_TRUE(three && one);
    struct Case {
        const char* label;
        const PAnimationChannel* channel;
        float time;
        uint32_t index;
        float fraction;
    } cases[] = {
        {"between keys", three, 1.5f, 1, 0.5f},   {"before the first", three, -1.0f, 0, -1.0f},
        {"on a key", three, 1.0f, 1, 0.0f},       {"on the last", three, 2.0f, 2, 0.0f},
        {"after the last", three, 5.0f, 2, 0.0f}, {"one key, before", one, -10.0f, 0, 0.0f},
        {"one key, after", one, 10.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that leaves the fraction unwritten fails.
        float fraction = 99.0f;
        EXPECT_EQ(c.channel->findKey(c.time, &fraction), c.index) << c.label;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.label;
    }

    // From a hint: forward over keys below the time, back over keys above it.
    struct HintCase {
        float time;
        uint32_t hint;
        uint32_t index;
        float fraction;
    } hinted[] = {{1.5f, 0, 1, 0.5f}, {1.5f, 2, 1, 0.5f}, {-1.0f, 2, 0, -1.0f},
                  {5.0f, 0, 2, 0.0f}, {1.0f, 0, 0, 1.0f}, {0.5f, 99, 0, 0.5f}};
    // The search from a hint steps only over keys strictly below the time. Time 1 from hint 0
    // therefore stays at index 0 with fraction 1, where findKey gives index 1 with fraction 0;
    // both name the same point on the curve. A hint past the end, 99 for three keys, is accepted
    // and still finds index 0.
    for (const HintCase& c : hinted) {
        float fraction = 99.0f;
        EXPECT_EQ(three->findKeyFromHint(c.time, c.hint, &fraction), c.index) << c.time << " from " << c.hint;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.time << " from " << c.hint;
    }
    uint32_t hint = 0;
    float out[4];
    // The index found is written back through the hint, ready for the next call. The value is 20 +
    // 0.5 * (30 - 20) = 25.
    three->sampleFromHint(1.5f, &hint, out);
    EXPECT_EQ(hint, 1u);
    EXPECT_FLOAT_EQ(out[0], 25.0f);
}

TEST(PAnimationChannelTest, SamplingBlendsLinearlyAndRotationsByTheShorterWay)
{
    ScopedDatabase database;
    PAnimationChannel* fov = makeChannel(database.get(), "fov", "CameraFov", {0, 1, 2}, {10, 20, 30});
    float out[4];
    fov->sample(0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 15.0f);
    fov->sample(2.0f, out);
    EXPECT_FLOAT_EQ(out[0], 30.0f);
    // Carries the first interval's slope backwards: 10 + (-1) * (20 - 10) = 0.
    fov->sample(-1.0f, out); // the fraction is not clamped
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    // Key 7 of a three-key channel gives zeros in the four outputs, not the last key's value.
    fov->sampleAtKey(7, 0.5f, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 0}));

    // The keys (0, 0, 0, 1) and (0, 0, 1, 0) are 90 degrees apart as four-vectors. Halfway lies at
    // 45 degrees, where sine and cosine are both the root of one half.
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* label;
        std::vector<float> keys;
        float fraction;
        std::vector<float> expected;
    } cases[] = {
        {"opposite signs: the first key is negated", {0, 0, 0, 1, 0, 0, 0, -1}, 0.3f, {0, 0, 0, -1}},
        {"close keys: linear and not normalised", {0, 0, 0, 1, 0, 0, 0.6f, 0.8f}, 0.5f, {0, 0, 0.3f, 0.9f}},
        {"far keys: spherical", {0, 0, 0, 1, 0, 0, 1, 0}, 0.5f, {0, 0, s, s}},
        {"far keys, negated: spherical the short way",
         {0, 0, 0, -1, 0, 0, 0.8f, 0.6f},
         0.5f,
         {0, 0, 0.4472136f, 0.8944272f}},
    };
    int index = 0;
    // The dot product of the two keys picks the rule. Below zero, the first key is negated, so -1
    // in the first case makes both keys equal and any fraction gives (0, 0, 0, -1). At 0.8 the
    // blend is linear, and halfway is (0, 0, 0.3, 0.9), whose length is about 0.95. At 0, and at
    // 0.6 after the negation in the last case, it is spherical and the result has length 1. The
    // switch between the two blends therefore lies above 0.6 and no higher than 0.8.
    for (const Case& c : cases) {
        const std::string name = "turn" + std::to_string(index++);
        PAnimationChannel* turn = makeChannel(database.get(), name.c_str(), "Rotation", {0, 1}, c.keys);
        ASSERT_NE(turn, nullptr) << c.label;
        turn->sampleAtKey(0, c.fraction, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << c.label << " component " << i;
    }
    // The same keys as translations blend linearly through the origin.
    PAnimationChannel* move =
        makeChannel(database.get(), "move", "ShaderInstanceParameter", {0, 1}, {0, 0, 0, 1, 0, 0, 0, -1});
    // Having four components does not make a key a rotation. Under this key type neither key is
    // negated, so 1 and -1 meet at 0.
    move->sampleAtKey(0, 0.5f, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0, 0, 0, 0}));
}

TEST(PAnimationChannelTest, KeyCountsThatDifferAreNeverReadPastAndRefusedAfterLoading)
{
    ScopedDatabase database;
    // Three times but only two values. Building the pair is allowed, as the setters do not compare
    // lengths; postClone does.
    PAnimationChannel* channel = makeChannel(database.get(), "odd", "CameraFov", {0, 1, 2}, {10, 20});
    ASSERT_NE(channel, nullptr);
    // The shorter block sets the count, so the third time has no part in sampling.
    EXPECT_EQ(channel->getKeyCount(), 2u);
    float out[4];
    // Past the end, the last key that has both a time and a value is used: key 1, value 20.
    channel->sample(5.0f, out);
    EXPECT_FLOAT_EQ(out[0], 20.0f);
    {
        // The inner scope ends this capture before the next one starts. Each destructor resets the
        // engine's callback, so a capture that ended inside another would cut the outer one off.
        CapturedPrints prints;
        EXPECT_EQ(channel->postClone(), P_LINK_INVALIDATED);
        EXPECT_EQ(prints.text, "Different numbers of time and value keys for PAnimationDataBlock odd");
    }
    PAnimationChannel* empty = makeChannel(database.get(), "empty", "CameraFov", {}, {});
    CapturedPrints prints;
    // Two empty blocks agree in length, yet they are refused as corrupt data, a different code
    // from that for unequal lengths.
    EXPECT_EQ(empty->postClone(), P_CORRUPT_DATA);
    // Preset to 1 so that the 0 checked below must have been written by findKey.
    float fraction = 1.0f;
    EXPECT_EQ(empty->findKey(1.0f, &fraction), 0u);
    EXPECT_EQ(fraction, 0.0f);
    empty->sample(1.0f, out);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(PAnimationChannelTest, ClipKeepsTheRangeWithSampledEndsFromTimeZero)
{
    struct Case {
        const char* label;
        float start;
        float end;
        std::vector<float> times;
        std::vector<float> values;
    } cases[] = {
        {"inside", 0.5f, 2.5f, {0, 0.5f, 1.5f, 2}, {5, 10, 20, 25}},
        {"on keys", 1.0f, 2.0f, {0, 1}, {10, 20}},
        {"past the end", 5.0f, 6.0f, {0}, {30}},
        {"whole", 0.0f, 3.0f, {0, 1, 2, 3}, {0, 10, 20, 30}},
    };
    // Clipping edits the channel's own blocks, so each case gets a new database and channel. For
    // 0.5 to 2.5, the keys at 1 and 2 are kept, the ends are sampled as 5 and 25, and 0.5 is taken
    // off the times, giving 0, 0.5, 1.5, 2. An end that falls on a key adds no second key there. A
    // range wholly past the last key leaves one key at time 0 with the last value, 30.
    for (const Case& c : cases) {
        ScopedDatabase database;
        PAnimationChannel* channel =
            makeChannel(database.get(), "clip", "CameraFov", {0, 1, 2, 3}, {0, 10, 20, 30});
        ASSERT_EQ(channel->clip(c.start, c.end), P_OK) << c.label;
        EXPECT_EQ(timesOf(channel), c.times) << c.label;
        EXPECT_EQ(valuesOf(channel), c.values) << c.label;
    }
    ScopedDatabase database;
    PAnimationChannel* channel = makeChannel(database.get(), "clip", "CameraFov", {0, 1}, {0, 10});
    // An end before the start is refused, even though the channel has both blocks.
    EXPECT_EQ(channel->clip(2.0f, 1.0f), P_INVALID_ARGUMENT);
    PAnimationChannel* bare = make<PAnimationChannel>(database.get(), "bare");
    EXPECT_EQ(bare->clip(0.0f, 1.0f), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(bare->removeTimeRange(0.0f, 1.0f), P_INSUFFICIENT_INFORMATION);
    // The missing blocks are reported even when there are no intervals to remove.
    EXPECT_EQ(bare->removeKeysInIntervals(nullptr, 0), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(bare->removeKey(0), P_INSUFFICIENT_INFORMATION);
}

TEST(PAnimationChannelTest, RemovingTimeAndKeys)
{
    struct Case {
        const char* label;
        std::vector<float> times;
        float start;
        float end;
        std::vector<float> kept;
    } cases[] = {
        {"no key inside", {0, 3}, 1, 2, {0, 2}},
        {"one key inside", {0, 1.5f, 3}, 1, 2, {0, 2}},
        {"the start is kept, the end removed", {0, 1, 2, 3}, 0, 1, {0, 1, 2}},
    };
    // Keys after the start and up to and including the end go, and later keys move back by the
    // length removed. Taking out 1 to 2 moves the key at 3 to 2. Taking out 0 to 1 keeps the key
    // at 0, drops the one at 1 and moves 2 and 3 to 1 and 2.
    for (const Case& c : cases) {
        ScopedDatabase database;
        PAnimationChannel* channel = makeChannel(database.get(), "cut", "CameraFov", c.times,
                                                 std::vector<float>(c.times.size(), 1.0f));
        ASSERT_EQ(channel->removeTimeRange(c.start, c.end), P_OK) << c.label;
        EXPECT_EQ(timesOf(channel), c.kept) << c.label;
        // Values must be removed along with their times, or the two blocks would no longer pair
        // up.
        EXPECT_EQ(channel->getValueBlock()->getKeyCount(), c.kept.size()) << c.label;
    }

    ScopedDatabase database;
    PAnimationChannel* channel = makeChannel(database.get(), "keys", "Translation", {0, 1, 2, 3, 4},
                                             {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
    // Unlike a removed time range, these intervals include both ends and close no gap. The first
    // takes the key at 1, the second, of zero length, the key at exactly 3, and the times left
    // stay 0, 2, 4.
    const PAnimationChannel::Interval intervals[] = {{0.5f, 1.0f}, {3.0f, 3.0f}};
    EXPECT_EQ(channel->removeKeysInIntervals(nullptr, 2), P_NULL_POINTER);
    ASSERT_EQ(channel->removeKeysInIntervals(intervals, 2), P_OK);
    EXPECT_EQ(timesOf(channel), (std::vector<float>{0, 2, 4}));
    EXPECT_EQ(valuesOf(channel), (std::vector<float>{0, 0, 0, 2, 2, 2, 4, 4, 4}));
    // Three keys are left, so index 3 is the first one out of range.
    EXPECT_EQ(channel->removeKey(3), P_OUT_OF_RANGE);
    // Removes the middle key with its three floats; its neighbours keep their times.
    ASSERT_EQ(channel->removeKey(1), P_OK);
    EXPECT_EQ(timesOf(channel), (std::vector<float>{0, 4}));
    EXPECT_EQ(valuesOf(channel), (std::vector<float>{0, 0, 0, 4, 4, 4}));
}

TEST(PAnimationChannelTest, TimeRangeIsTheFirstAndLastKey)
{
    ScopedDatabase database;
    // The first key lies below zero, so the start has to be read from the key and cannot be taken
    // as 0.
    PAnimationChannel* channel = makeChannel(database.get(), "range", "CameraFov", {-1, 0.5f, 4}, {0, 0, 0});
    float start = 0.0f;
    float end = 0.0f;
    ASSERT_EQ(channel->getTimeRange(&start, &end), P_OK);
    EXPECT_EQ(start, -1.0f);
    EXPECT_EQ(end, 4.0f);
    PAnimationChannel* bare = make<PAnimationChannel>(database.get(), "bare");
    EXPECT_EQ(bare->getTimeRange(&start, &end), P_INSUFFICIENT_INFORMATION);
    PAnimationChannel* empty = makeChannel(database.get(), "empty", "CameraFov", {}, {});
    // Empty blocks have no first or last key, and the result is the same as for a channel without
    // blocks.
    EXPECT_EQ(empty->getTimeRange(&start, &end), P_INSUFFICIENT_INFORMATION);
}

TEST(PAnimationChannelTest, MakeBlocksUniqueCopiesOnlySharedBlocks)
{
    ScopedDatabase database;
    PAnimationChannel* first = makeChannel(database.get(), "first", "CameraFov", {0, 1}, {5, 6});
    PAnimationChannel* second = make<PAnimationChannel>(database.get(), "second");
    PAnimationChannelDataBlock* ownValues = makeBlock(database.get(), "ownValues", "CameraFov", {7, 8});
    // The two channels now share a time block while each has its own values, so only the times
    // should be copied.
    ASSERT_EQ(second->setTimeBlock(first->getTimeBlock(), nullptr), P_OK);
    ASSERT_EQ(second->setValueBlock(ownValues, nullptr), P_OK);
    PAnimationChannelDataBlock* sharedTimes = first->getTimeBlock();

    // The call changes the links of the channel it is made on. The second channel moves to an
    // equal copy, entered in the database passed in, and the first keeps the original block.
    ASSERT_EQ(second->makeBlocksUnique(database.get()), P_OK);
    EXPECT_NE(second->getTimeBlock(), sharedTimes);
    EXPECT_TRUE(second->getTimeBlock()->isIdentical(sharedTimes));
    EXPECT_EQ(second->getTimeBlock()->getDatabase(), database.get());
    EXPECT_EQ(second->getValueBlock(), ownValues);
    EXPECT_EQ(first->getTimeBlock(), sharedTimes);
    // Nothing is shared any more.
    PAnimationChannelDataBlock* firstValues = first->getValueBlock();
    // The second channel has left the shared block, so the first is its only user and this call
    // must keep both pointers.
    ASSERT_EQ(first->makeBlocksUnique(database.get()), P_OK);
    EXPECT_EQ(first->getTimeBlock(), sharedTimes);
    EXPECT_EQ(first->getValueBlock(), firstValues);
}

TEST(PAnimationChannelTest, ChannelsJoinAndLeaveTheGlobalList)
{
    ScopedDatabase database;
    // The list is shared by the whole process and may hold channels from elsewhere, so only the
    // change in the count is tested.
    const uint32_t before = PAnimationChannel::getChannelCount();
    PAnimationChannel* channel = make<PAnimationChannel>(database.get(), "listed");
    EXPECT_EQ(PAnimationChannel::getChannelCount(), before + 1);
    // Deleted while its database still stands, so the drop in the count comes from the channel's
    // own destruction and not from that of the database.
    delete channel;
    EXPECT_EQ(PAnimationChannel::getChannelCount(), before);
}

TEST(PAnimationChannelTest, RoundTripAndDamagedChannels)
{
    ScopedDatabase source("ChannelSource");
    makeChannel(source.get(), "walk", "Translation", {0, 1}, {1, 2, 3, 4, 5, 6});
    for (bool binary : {true, false}) {
        ScopedDatabase copy("ChannelCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PAnimationChannel* walk = find<PAnimationChannel>(copy.get(), "walk");
        ASSERT_NE(walk, nullptr);
        // The links must lead to the blocks loaded into the copy, found there by name, and not
        // merely to blocks with equal keys.
        EXPECT_EQ(walk->getTimeBlock(), copy->findObject("walkTime"));
        EXPECT_EQ(walk->getValueBlock(), copy->findObject("walkValues"));
        EXPECT_EQ(walk->getKeyType(), findAnimationKeyType("Translation"));
        float out[4];
        walk->sample(0.5f, out);
        EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2.5f, 3.5f, 4.5f}));
    }
    const std::string good = saveDatabase(source.get(), false);
    for (const char* attribute : {"timeBlock=\"#walkTime\" ", "valueBlock=\"#walkValues\" "}) {
        std::string text = good;
        // The erased text includes the space after the attribute, which keeps the rest of the
        // element well formed. If the writer changed its layout, find would return npos and erase
        // would throw.
        text.erase(text.find(attribute), std::string(attribute).size());
        ScopedDatabase copy("ChannelDamage");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << attribute;
    }
    // Blocks of different lengths load, and are refused once their links
    // are resolved.
    ScopedDatabase odd("OddSource");
    makeChannel(odd.get(), "odd", "CameraFov", {0, 1, 2}, {10, 20});
    ScopedDatabase copy("OddCopy");
    CapturedPrints prints;
    // The load's own result is not tested. The exact comparison below requires the message to
    // appear once, with nothing else printed.
    loadDatabase(copy.get(), saveDatabase(odd.get(), true));
    EXPECT_EQ(prints.text, "Different numbers of time and value keys for PAnimationDataBlock odd");
}

// A channel's times come from a block of the "Time" key type; a file whose
// channel links a block of another key type there (values of several
// components read as times) is refused when its links complete.
TEST(PAnimationChannelTimeBlockTest, ATimeBlockOfAnotherKeyTypeIsRefusedAfterLoading)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            // The source is destroyed at the end of this scope, so only the bytes reach the copy.
            ScopedDatabase source("TimeBlockSource");
            PAnimationChannel* good =
                makeChannel(source.get(), "good", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0});
            PAnimationChannel* bad =
                makeChannel(source.get(), "bad", "Rotation", {0, 1}, {0, 0, 0, 1, 0, 1, 0, 0});
            ASSERT_TRUE(good && bad);
            // The setter accepts a rotation block as times. It holds two keys, the same as the
            // values, so a comparison of lengths would pass; only the check of the key type can
            // refuse it.
            ASSERT_EQ(bad->setTimeBlock(bad->getValueBlock(), nullptr), P_OK);
            bytes = saveDatabase(source.get(), binary);
        }
        ScopedDatabase copy("TimeBlockCopy");
        CapturedPrints quiet;
        loadDatabase(copy.get(), bytes);
        PAnimationChannel* good = find<PAnimationChannel>(copy.get(), "good");
        PAnimationChannel* bad = find<PAnimationChannel>(copy.get(), "bad");
        ASSERT_TRUE(good && bad);
        // Calling postClone directly gives a result for each channel. The good one comes from the
        // same file, which shows that the refusal falls on the wrong link alone.
        EXPECT_EQ(good->postClone(), P_OK);
        EXPECT_EQ(bad->postClone(), P_CORRUPT_DATA);
    }
}

} // namespace panimationchanneltest
