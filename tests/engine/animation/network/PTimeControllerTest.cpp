// Time controllers and the animation clock: the interval and scale-offset
// rules, chains of parents (looped ones included), the node interface,
// scene files and damaged controllers.
#include "engine/animation/network/PTimeController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../data/AnimationFixtures.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"

// This file's own names, apart from those of the files built with it.
namespace ptimecontrollertest {

using namespace Zaviz;
using namespace animtest;

namespace {

// Sets the clock for one test and puts it back to 0.
class ScopedClock {
public:
    explicit ScopedClock(float time) { setAnimationClock(time); }
    // The clock goes back to 0 and not to its earlier value, so two of these should not overlap:
    // the inner one would leave the outer one's test running at 0.
    ~ScopedClock() { setAnimationClock(0.0f); }
};

// Writes the order of calls into one string, so a test can compare a whole traversal at once.
// Setting refused to a node makes enter return false for it; while it is null, no node is turned
// away.
class NamingVisitor : public PAnimationHierarchyVisitContext {
public:
    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override
    {
        // The argument is the node from which the visit arrived and is null at the starting node.
        // "enter scaled<interval" therefore means that scaled was reached from interval.
        log += std::string("enter ") + node->getName() +
               (argument ? std::string("<") + argument->getName() : "") + " ";
        return refused != node;
    }
    void leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode*) override
    {
        log += std::string("leave ") + node->getName() + " ";
    }
    std::string log;
    const PAnimationHierarchyNode* refused = nullptr;
};

} // namespace

TEST(PTimeControllerTest, IntervalsWrapTheClockIntoTheirRange)
{
    ScopedDatabase database;
    // The expected time is the base plus the clock's distance from the start, wrapped into the
    // range. Forward: 7.5 wraps by 3 to 1.5, and 2 + 1.5 = 3.5. Before the start: -1 wraps up to
    // 2, giving 4. Backward: the time runs down from 5, so clock 1 gives 4. Started later: 7.5 - 2
    // = 5.5 wraps to 2.5, giving 4.5.
    struct Case {
        const char* label;
        float start;
        float base;
        float range;
        float clock;
        float time;
    } cases[] = {
        {"forward", 0, 2, 3, 7.5f, 3.5f},
        {"before the start", 0, 2, 3, -1, 4},
        {"backward", 0, 5, -3, 1, 4},
        {"started later", 2, 2, 3, 7.5f, 4.5f},
        {"empty range stands at the base", 0, 2, 0, 7.5f, 2},
    };
    PTimeIntervalController* interval = make<PTimeIntervalController>(database.get(), "interval");
    for (const Case& c : cases) {
        ScopedClock clock(c.clock);
        interval->setStartTime(c.start);
        interval->setLocalBase(c.base);
        interval->setLocalRange(c.range);
        EXPECT_FLOAT_EQ(interval->getTime(), c.time) << c.label;
    }

    // A scale-offset controller maps its parent's time.
    ScopedClock clock(7.5f);
    interval->setStartTime(0);
    interval->setLocalBase(2);
    interval->setLocalRange(3);
    PTimeScaleOffsetController* scaled = make<PTimeScaleOffsetController>(database.get(), "scaled");
    // Without a parent, and before scale or offset are set, the controller returns the clock
    // unchanged.
    EXPECT_FLOAT_EQ(scaled->getTime(), 7.5f);
    scaled->setScale(2);
    scaled->setOffset(1);
    ASSERT_EQ(scaled->setParent(interval, nullptr), P_OK);
    // The parent interval stands at 2 + 1.5 = 3.5, and 3.5 * 2 + 1 = 8. The scale is applied
    // before the offset; the other order would give 9.
    EXPECT_FLOAT_EQ(scaled->getTime(), 8.0f);
    PTimeController* plain = make<PTimeController>(database.get(), "plain");
    EXPECT_FLOAT_EQ(plain->getTime(), 7.5f);
}

TEST(PTimeControllerTest, TheClockRefusesStepsBackwardsOrNotFinite)
{
    ScopedClock clock(1.0f);
    EXPECT_EQ(advanceAnimationClock(-0.1f), P_OUT_OF_RANGE);
    // NaN needs its own case because every ordered comparison with it is false, so a plain test
    // for a negative step would let it through.
    EXPECT_EQ(advanceAnimationClock(std::nanf("")), P_OUT_OF_RANGE);
    EXPECT_EQ(advanceAnimationClock(INFINITY), P_OUT_OF_RANGE);
    // The three refused steps must leave the clock exactly where it was, or one bad frame time
    // would spoil every later reading.
    EXPECT_EQ(getAnimationClock(), 1.0f);
    EXPECT_EQ(advanceAnimationClock(0.5f), P_OK);
    EXPECT_EQ(getAnimationClock(), 1.5f);
}

TEST(PTimeControllerTest, ALoopOfParentsEndsAtTheClock)
{
    ScopedDatabase database;
    ScopedClock clock(3.0f);
    PTimeScaleOffsetController* a = make<PTimeScaleOffsetController>(database.get(), "a");
    PTimeScaleOffsetController* b = make<PTimeScaleOffsetController>(database.get(), "b");
    // Only a has an offset, so the sum grows by 1 on each visit to a and not on visits to b. With
    // a limit of 8, for example, the expected time would be 3 + 8 / 2 + 1 = 8.
    a->setOffset(1);
    // setParent accepts both links, even the one that closes the loop. The protection against
    // endless recursion therefore has to lie in getTime.
    ASSERT_EQ(a->setParent(b, nullptr), P_OK);
    ASSERT_EQ(b->setParent(a, nullptr), P_OK);
    // The chain is cut after its longest allowed length: 3 plus one per link.
    EXPECT_FLOAT_EQ(a->getTime(), 3.0f + float(PTimeController::kMaxChainDepth / 2 + 1));
}

TEST(PTimeControllerTest, NodeInterface)
{
    ScopedDatabase database;
    PTimeController* plain = make<PTimeController>(database.get(), "plain");
    PTimeIntervalController* interval = make<PTimeIntervalController>(database.get(), "interval");
    PTimeScaleOffsetController* scaled = make<PTimeScaleOffsetController>(database.get(), "scaled");
    char buffer[32];
    EXPECT_EQ(plain->getInputCount(), 0u);
    EXPECT_EQ(plain->setInput(0, interval), P_OUT_OF_RANGE);
    EXPECT_EQ(plain->getInputName(0, buffer, sizeof buffer), P_OUT_OF_RANGE);
    EXPECT_EQ(plain->getOutputCount(), 1u);
    EXPECT_EQ(plain->getOutput(0), plain);
    EXPECT_EQ(plain->getOutputType(0), PAnimationHierarchyNode::P_CONNECTION_TIME);
    // Lengths count the terminating zero. "Time" needs 5 bytes and "Parent Time Controller" needs
    // 23, so 4 is too short for both, 22 is enough for the output name alone, and 23 fits both.
    struct NameCase {
        uint32_t index;
        bool withBuffer;
        uint32_t length;
        PResult output;
        PResult input;
    } names[] = {
        {1, true, 32, P_OUT_OF_RANGE, P_OUT_OF_RANGE},
        {0, true, 4, P_INSUFFICIENT_DATA, P_INSUFFICIENT_DATA},
        {0, false, 32, P_NULL_POINTER, P_NULL_POINTER},
        {0, true, 22, P_OK, P_INSUFFICIENT_DATA},
        {0, true, 23, P_OK, P_OK},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(interval->getOutputName(c.index, c.withBuffer ? buffer : nullptr, c.length), c.output)
            << c.length;
        EXPECT_EQ(interval->getInputName(c.index, c.withBuffer ? buffer : nullptr, c.length), c.input)
            << c.length;
    }
    // The buffer still holds the input name from the last row, since getInputName runs after
    // getOutputName in the loop. A row added at the end would change what is compared here.
    EXPECT_STREQ(buffer, "Parent Time Controller");
    EXPECT_EQ(plain->getOutputName(0, buffer, 5), P_OK);
    EXPECT_STREQ(buffer, "Time");

    EXPECT_EQ(interval->getInputCount(), 1u);
    EXPECT_EQ(interval->getInputType(0), PAnimationHierarchyNode::P_CONNECTION_TIME);
    EXPECT_EQ(interval->getInputType(1), PAnimationHierarchyNode::P_CONNECTION_NONE);
    EXPECT_EQ(interval->setInput(1, scaled), P_OUT_OF_RANGE);
    // The index is valid here, so the refusal comes from the object's class: an animation set
    // can't serve as a source of time.
    EXPECT_EQ(interval->setInput(0, make<PAnimationSet>(database.get(), "set")), P_WRONG_TYPE);
    ASSERT_EQ(interval->setInput(0, scaled), P_OK);
    EXPECT_EQ(interval->getInput(0), scaled);
    ASSERT_EQ(scaled->setInput(0, plain), P_OK);

    // The visit goes from a controller to its parent and leaves in reverse order, so a node is
    // left only after its parent has been left.
    NamingVisitor visitor;
    EXPECT_TRUE(interval->visit(&visitor, nullptr));
    EXPECT_EQ(visitor.log, "enter interval enter scaled<interval enter plain<scaled leave plain leave scaled "
                           "leave interval ");
    NamingVisitor refusing;
    refusing.refused = plain;
    EXPECT_FALSE(interval->visit(&refusing, nullptr));
    // Refusing plain stops the visit at once. There is no leave for plain, nor for interval and
    // scaled, which had already been entered, so a visitor can't count on matched calls when visit
    // returns false.
    EXPECT_EQ(refusing.log, "enter interval enter scaled<interval enter plain<scaled ");

    // Null is a valid input and clears the parent, unlike an object of the wrong class.
    ASSERT_EQ(interval->setInput(0, nullptr), P_OK);
    EXPECT_EQ(interval->getInput(0), nullptr);
}

TEST(PTimeControllerTest, RoundTripClonesAndDamagedControllers)
{
    ScopedDatabase source("TimeSource");
    PTimeScaleOffsetController* scaled = make<PTimeScaleOffsetController>(source.get(), "scaled");
    scaled->setScale(-0.5f);
    scaled->setOffset(4);
    PTimeIntervalController* interval = make<PTimeIntervalController>(source.get(), "interval");
    interval->setLocalBase(1.25f);
    interval->setLocalRange(-6);
    interval->setStartTime(9);
    ASSERT_EQ(interval->setParent(scaled, nullptr), P_OK);
    make<PTimeController>(source.get(), "plain");
    for (bool binary : {true, false}) {
        ScopedDatabase copy("TimeCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PTimeIntervalController* loaded = find<PTimeIntervalController>(copy.get(), "interval");
        PTimeScaleOffsetController* parent = find<PTimeScaleOffsetController>(copy.get(), "scaled");
        ASSERT_TRUE(loaded && parent);
        EXPECT_EQ(loaded->getParent(), parent);
        EXPECT_EQ(loaded->getLocalBase(), 1.25f);
        EXPECT_EQ(loaded->getLocalRange(), -6.0f);
        // The start time was set to 9 in the source but comes back as 0, so a scene file doesn't
        // carry it over. The clone below does keep the 9.
        EXPECT_EQ(loaded->getStartTime(), 0.0f);
        EXPECT_EQ(parent->getParent(), nullptr);
        EXPECT_EQ(parent->getScale(), -0.5f);
        EXPECT_EQ(parent->getOffset(), 4.0f);
        EXPECT_NE(find<PTimeController>(copy.get(), "plain"), nullptr);
    }
    PResult result = P_OK;
    PObject* clone = interval->clone(source.get(), &result);
    ASSERT_NE(clone, nullptr);
    PTimeIntervalController* copied = static_cast<PTimeIntervalController*>(clone);
    // The clone refers to the same parent object as the original; the parent isn't cloned along
    // with it.
    EXPECT_EQ(copied->getParent(), scaled);
    EXPECT_EQ(copied->getStartTime(), 9.0f);
    EXPECT_EQ(copied->getLocalRange(), -6.0f);

    const std::string good = saveDatabase(source.get(), false);
    // The search texts include part of the value where the name alone could match elsewhere: the
    // minus sign picks out the scale of -0.5, and "#scaled" the interval's link to its parent.
    for (const char* attribute :
         {"parent=\"#scaled\" ", "localBase=", "localRange=", "scale=\"-", "offset=\"4"}) {
        std::string text = good;
        const size_t at = text.find(attribute);
        ASSERT_NE(at, std::string::npos) << attribute;
        // Overwriting the first four characters turns localBase into xxxxlBase, for example. The
        // text keeps its length and the value remains, but the reader no longer finds the
        // attribute and must fail the load instead of using a default.
        text.replace(at, 4, "xxxx");
        ScopedDatabase copy("TimeDamage");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << attribute;
    }
}

} // namespace ptimecontrollertest
