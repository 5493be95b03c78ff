/*
 * Checks the limits and events of the rotation and position outputs on bare objects, with no scene
 * or input device. A test resets an output, gives it its limits or events and a starting value,
 * then takes a step and reads the result. BeginStep opens a step, ApplyDelta or ApplyAbsolute
 * leaves a limited value pending, and Commit makes it the current one. Crossed events are instead
 * found by comparing the start of a step with the current angle, so those tests set the two
 * directly.
 */
#include "game/exploration/controllers/continuous/CControllerContinuousOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/framework/core/RecordingLog.h"

// This file's own names, apart from those of the files built with it.
namespace ccontrollercontinuousoutputtest {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

// Carries an angle step in x, since ApplyDelta takes a vector even where the output is a single
// angle.
Vector3 X(float x)
{
    return Vector3::constructXYZ(x, 0.0f, 0.0f);
}

TEST(CControllerContinuousOutputRotation, SetRangeSplitsAnArcWhereItPassesThroughZero)
{
    // The arc reaches half its width to each side of the centre, and each piece must lie within
    // [0, 2 pi]. Centre 0.2 and width 1 run from -0.3 to 0.7, so the part below zero moves up by a
    // full turn and comes first. Three turns about 0 run from -3 pi to 3 pi: both ends fall on pi,
    // with a full circle between the two half pieces.
    struct Case {
        const char* label;
        float centre, width;
        int count;
        float ranges[3][2];
    } cases[] = {
        {"inside the circle", 1.5f, 1.0f, 1, {{1.0f, 2.0f}}},
        {"over zero from below", 0.2f, 1.0f, 2, {{kTwoPi - 0.3f, kTwoPi}, {0.0f, 0.7f}}},
        {"over two pi from above", kTwoPi - 0.2f, 1.0f, 2, {{kTwoPi - 0.7f, kTwoPi}, {0.0f, 0.3f}}},
        {"the whole circle", kPi, kTwoPi, 1, {{0.0f, kTwoPi}}},
        {"three turns", 0.0f, 3.0f * kTwoPi, 3, {{kPi, kTwoPi}, {0.0f, kTwoPi}, {0.0f, kPi}}},
    };
    for (const Case& c : cases) {
        CControllerContinuousOutputRotation output;
        output.Reset();
        output.SetRange(c.centre, c.width);
        // The count is asserted before any range is read, so a wrong count ends the test instead
        // of indexing a range that was never made.
        ASSERT_EQ(output.GetRangeCount(), c.count) << c.label;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_NEAR(output.GetRange(i).min, c.ranges[i][0], 1e-4f) << c.label << " range " << i;
            EXPECT_NEAR(output.GetRange(i).max, c.ranges[i][1], 1e-4f) << c.label << " range " << i;
        }
    }
}

TEST(CControllerContinuousOutputRotation, ApplyDeltaKeepsTheAngleInsideItsArc)
{
    // A stopped angle rests 0.001 inside the end it met: 1.95 + 0.2 = 2.15 passes the end at 2 and
    // gives 1.999. Two ranges that meet at zero act as one arc, so 6.1 + 0.3 = 6.4 goes on to
    // about 0.117. A start outside the arc is moved to the nearer end and its step is dropped: 0.6
    // gives 1.001, not 1.101.
    struct Case {
        const char* label;
        float centre, width; // width 0: the reset range [0, 2 pi]
        float start, delta, pending;
    } cases[] = {
        {"inside", 1.5f, 1.0f, 1.2f, 0.3f, 1.5f},
        {"past the upper end", 1.5f, 1.0f, 1.95f, 0.2f, 1.999f},
        {"past the lower end", 1.5f, 1.0f, 1.05f, -2.0f, 1.001f},
        {"no step, nearer the upper end", 1.5f, 1.0f, 2.0005f, 0.0f, 1.999f},
        {"turning freely through zero", 0.0f, 0.0f, 6.2f, 0.2f, 0.2f - (kTwoPi - 6.2f)},
        {"an arc over zero", 0.2f, 1.0f, 6.1f, 0.3f, 0.1f - (kTwoPi - 6.3f)},
        {"an arc over zero, stopping at its end", 0.2f, 1.0f, 0.6f, 0.3f, 0.699f},
        {"a start in no range goes to the nearest end", 1.5f, 1.0f, 2.5f, 0.1f, 1.999f},
        {"a start in no range, the lower end nearer", 1.5f, 1.0f, 0.6f, 0.1f, 1.001f},
    };
    for (const Case& c : cases) {
        CControllerContinuousOutputRotation output;
        output.Reset();
        if (c.width > 0.0f)
            output.SetRange(c.centre, c.width);
        output.SetCurrent(c.start);
        output.BeginStep();
        output.ApplyDelta(X(c.delta));
        // Only the pending angle is compared; nothing here commits it.
        EXPECT_NEAR(output.GetPending(), c.pending, 1e-4f) << c.label;
    }
}

TEST(CControllerContinuousOutputRotation, FindRangeRetriesAnAngleNearTwoPiAsZero)
{
    CControllerContinuousOutputRotation output;
    output.Reset();
    output.SetRange(0.5f, 1.0f); // [0, 1]
    ASSERT_EQ(output.GetRangeCount(), 1);
    // The angle is 0.0005 short of a full turn, which is within the tolerance of 0.001 but far
    // from the range [0, 1]. Only with the retry allowed is it taken as 0, and then the caller's
    // variable is changed as well.
    float angle = kTwoPi - 0.0005f;
    EXPECT_EQ(output.FindRange(angle, 0.001f, false), -1);
    EXPECT_EQ(output.FindRange(angle, 0.001f, true), 0);
    EXPECT_EQ(angle, 0.0f);
    // An angle that is not near 2 pi gets no retry, and a failed search leaves the variable as it
    // was.
    angle = 3.0f;
    EXPECT_EQ(output.FindRange(angle, 0.001f, true), -1);
    EXPECT_EQ(angle, 3.0f);
}

TEST(CControllerContinuousOutputRotation, CrossingsFollowTheStepAndZeroNeedsThreeQuartersOfATurn)
{
    // The start of a step is excluded and its end included, so an event reached exactly is found
    // once and not again when the next step leaves it. From 6.2 to 0.1 the raw difference is 6.1,
    // more than three quarters of a turn (4.71), which counts as passing zero. From 0.1 to 3.5 it
    // is 3.4, more than pi, so the event at 1 is not found although it lies between them.
    struct Case {
        const char* label;
        float eventAngle, start, current;
        bool crossed;
    } cases[] = {
        {"upwards", 1.0f, 0.9f, 1.1f, true},          {"onto the angle", 1.0f, 0.9f, 1.0f, true},
        {"downwards", 1.0f, 1.1f, 0.9f, true},        {"from the angle away", 1.0f, 1.0f, 1.1f, false},
        {"short of it", 1.0f, 0.5f, 0.9f, false},     {"zero passed from 6.2 to 0.1", 0.0f, 6.2f, 0.1f, true},
        {"zero not passed", 0.0f, 0.1f, 0.3f, false}, {"a jump over half a turn", 1.0f, 0.1f, 3.5f, false},
    };
    for (const Case& c : cases) {
        CControllerContinuousOutputRotation output;
        output.Reset();
        output.AddAngleEvent(c.eventAngle, "Mark");
        output.SetStart(c.start);
        output.SetCurrent(c.current);
        // The result is an index into the event table; with one event in it, 0 is the only
        // possible hit.
        EXPECT_EQ(output.FindCrossedEvent() == 0, c.crossed) << c.label;
    }
}

TEST(CControllerContinuousOutputRotation, TwoEventsCrossedInOneStepGiveTheFirstInTableOrder)
{
    CControllerContinuousOutputRotation output;
    output.Reset();
    // The step from 1.0 to 1.3 meets 1.1 before 1.2, yet the result is index 0, the event added
    // first. The order of adding decides, not the angle.
    output.AddAngleEvent(1.2f, "Later");
    output.AddAngleEvent(1.1f, "Earlier");
    output.SetStart(1.0f);
    output.SetCurrent(1.3f);
    EXPECT_EQ(output.FindCrossedEvent(), 0);
}

TEST(CControllerContinuousOutputRotation, AddAngleEventsSpreadsCountEventsShortOfTheEnd)
{
    CControllerContinuousOutputRotation output;
    output.Reset();
    // The spacing is pi / 4, the arc divided by the count, so no event falls on pi itself. Over a
    // full circle this keeps the last event from landing on the first.
    output.AddAngleEvents(0.0f, kPi, 4, "Notch");
    ASSERT_EQ(output.GetEventCount(), 4);
    const float angles[] = {0.0f, kPi / 4.0f, kPi / 2.0f, 3.0f * kPi / 4.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(output.GetEvent(i).name, ("Notch" + std::to_string(i)).c_str());
        EXPECT_NEAR(output.GetEvent(i).angle, angles[i], 1e-6f);
    }
}

TEST(CControllerContinuousOutputRotation, TheEventTableNeverOverruns)
{
    // Collects the log lines of the whole test, which are counted at its end.
    RecordingLog log;
    CControllerContinuousOutputRotation output;
    output.Reset();
    // Far more than the table holds: the first refusal ends the run.
    output.AddAngleEvents(0.0f, kTwoPi, 1000000000, "E");
    EXPECT_EQ(output.GetEventCount(), CControllerContinuousOutputRotation::kMaxEvents);
    EXPECT_FALSE(output.AddAngleEvent(1.0f, "Sixty-fifth"));
    EXPECT_EQ(output.GetEventCount(), CControllerContinuousOutputRotation::kMaxEvents);

    // Names are cut to 31 characters, both when an event is renamed and when it is added. Adding
    // needs the fresh output below, because this table is already full.
    const std::string longName(100, 'n');
    EXPECT_TRUE(output.SetAngleEventName(63, longName.c_str()));
    EXPECT_EQ(std::string(output.GetEvent(63).name), std::string(31, 'n'));
    EXPECT_FALSE(output.SetAngleEventName(64, "Outside"));
    EXPECT_FALSE(output.SetAngleEventName(-1, "Outside"));
    EXPECT_STREQ(output.GetEvent(0).name, "E0");

    CControllerContinuousOutputRotation fresh;
    fresh.Reset();
    EXPECT_TRUE(fresh.AddAngleEvent(0.5f, longName.c_str()));
    EXPECT_EQ(std::string(fresh.GetEvent(0).name), std::string(31, 'n'));
    // The long run must log a single refusal, not one for each event that found no place.
    int refusals = 0;
    for (const std::string& line : log.lines)
        refusals +=
            line.find("refused") != std::string::npos || line.find("outside 0..63") != std::string::npos;
    EXPECT_EQ(refusals, 4); // the end of the run, the 65th event, indices 64 and -1
}

TEST(CControllerContinuousOutputPosition, DeltasAndPlacesStayWithinTheLimitsOnXAndY)
{
    CControllerContinuousOutputPosition output;
    output.Reset();
    // GetMin and GetMax return references, so the limits are set by assigning to them.
    output.GetMin() = Vector3::constructXYZ(2.0f, -1.0f, 0.0f);
    output.GetMax() = Vector3::constructXYZ(2.0f, 1.0f, 0.0f);
    output.SetCurrent(Vector3::constructXYZ(2.0f, 0.5f, 0.0f));
    output.BeginStep();
    output.ApplyDelta(Vector3::constructXYZ(3.0f, 0.25f, 50.0f));
    output.Commit();
    EXPECT_FLOAT_EQ(output.GetCurrent().x, 2.0f); // min equal to max: exactly that value
    EXPECT_FLOAT_EQ(output.GetCurrent().y, 0.75f);
    EXPECT_FLOAT_EQ(output.GetCurrent().z, 50.0f); // z is never limited
    // This step starts from the committed place, so y would reach 0.75 + 4 = 4.75 and is held at
    // 1.
    output.BeginStep();
    output.ApplyDelta(Vector3::constructXYZ(-3.0f, 4.0f, 0.0f));
    EXPECT_FLOAT_EQ(output.GetPending().x, 2.0f);
    EXPECT_FLOAT_EQ(output.GetPending().y, 1.0f);

    // Replaces the pending place without adding to the current one, under the same limits: y stops
    // at -1 and z passes through.
    output.ApplyAbsolute(Vector3::constructXYZ(-7.0f, -7.0f, -7.0f));
    EXPECT_FLOAT_EQ(output.GetPending().x, 2.0f);
    EXPECT_FLOAT_EQ(output.GetPending().y, -1.0f);
    EXPECT_FLOAT_EQ(output.GetPending().z, -7.0f);

    // A minimum above the maximum: the maximum wins.
    output.GetMin() = Vector3::constructXYZ(5.0f, 5.0f, 0.0f);
    // The order of the two limits shows here: 0 is raised to the minimum 5 and then lowered to the
    // maximum 4. Applied the other way round, both components would end at 5.
    output.GetMax() = Vector3::constructXYZ(4.0f, 4.0f, 0.0f);
    output.ApplyAbsolute(Vector3::constructXYZ(0.0f, 9.0f, 0.0f));
    EXPECT_FLOAT_EQ(output.GetPending().x, 4.0f);
    EXPECT_FLOAT_EQ(output.GetPending().y, 4.0f);
}

} // namespace

} // namespace ccontrollercontinuousoutputtest
