// Event lists: sorted insertion, sorting, interval enumeration with wrap,
// scene files that keep their order, clones and damaged lists.
#include "engine/animation/data/PAnimationEventList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AnimationFixtures.h"

// This file's own names, apart from those of the files built with it.
namespace panimationeventlisttest {

using namespace Zaviz;
using namespace animtest;

namespace {

using Event = PAnimationEventList::Event;

// Builds a list through indexed writes, so the events stay in the order given and a test can start
// from an unsorted list. Returns null when creating or sizing the list fails.
PAnimationEventList* makeList(PDatabase* database, const char* name, const std::vector<Event>& events)
{
    PAnimationEventList* list = make<PAnimationEventList>(database, name);
    // The count has to be set first, because setEvent refuses an index at or past it.
    if (!list || list->setEventCount(uint32_t(events.size())) != P_OK)
        return nullptr;
    for (uint32_t i = 0; i < events.size(); ++i)
        list->setEvent(i, events[i]);
    return list;
}

// Reads the ids in stored order. Since ids are free labels, they reveal the order even among
// events with equal times.
std::vector<int32_t> idsOf(const PAnimationEventList* list)
{
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < list->getEventCount(); ++i)
        ids.push_back(list->getEvent(i)->id);
    return ids;
}

// Callback for forEachEventInInterval. userData must point to a std::vector<float>, to which the
// times are appended in the order they are reported.
void collect(const Event& event, void* userData)
{
    static_cast<std::vector<float>*>(userData)->push_back(event.time);
}

} // namespace

TEST(PAnimationEventListTest, InsertingGoesAfterEqualTimes)
{
    ScopedDatabase database;
    PAnimationEventList* list = makeList(database.get(), "events", {{1, 0}, {2, 1}, {2, 2}, {3, 3}});
    // Two events already have time 2, with ids 1 and 2. The new one goes behind both and before
    // time 3, at index 3.
    ASSERT_EQ(list->insertEvent({2, 9}), P_OK);
    EXPECT_EQ(idsOf(list), (std::vector<int32_t>{0, 1, 2, 9, 3}));
    ASSERT_EQ(list->insertEvent({0, 8}), P_OK);
    EXPECT_EQ(list->getEvent(0)->id, 8);
    // Four events plus two inserted make six, so index 6 is the first one out of range for both
    // the setter and the getter.
    EXPECT_EQ(list->setEvent(6, {0, 0}), P_OUT_OF_RANGE);
    EXPECT_EQ(list->getEvent(6), nullptr);
}

TEST(PAnimationEventListTest, IntervalsReportPassedEventsAcrossAWrap)
{
    ScopedDatabase database;
    PAnimationEventList* list = makeList(database.get(), "events", {{0.5f, 0}, {1.0f, 1}, {1.5f, 2}});
    // The times are expected in reporting order. When start lies after end, the events after start
    // come first, then those from the beginning up to end: from 1.2 to 0.6 gives 1.5 and then 0.5.
    // Equal bounds mean an empty interval, not a whole turn.
    struct Case {
        const char* label;
        float start;
        float end;
        std::vector<float> times;
    } cases[] = {
        {"start excluded, end included", 0.5f, 1.5f, {1.0f, 1.5f}},
        {"wrapped", 1.2f, 0.6f, {1.5f, 0.5f}},
        {"empty", 1.0f, 1.0f, {}},
        {"from before the first", -1.0f, 0.5f, {0.5f}},
        {"wrapped past everything", 2.0f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> times;
        ASSERT_EQ(list->forEachEventInInterval(c.start, c.end, collect, &times), P_OK) << c.label;
        EXPECT_EQ(times, c.times) << c.label;
    }
    EXPECT_EQ(list->forEachEventInInterval(0, 1, nullptr, nullptr), P_NULL_POINTER);
}

TEST(PAnimationEventListTest, SortingOrdersByTimeWithNumbersFirst)
{
    ScopedDatabase database;
    // NaN compares false with every number, so a plain less-than on times would not give a
    // consistent order. The event with id 9 has to end up last.
    PAnimationEventList* list =
        makeList(database.get(), "events", {{3, 3}, {std::nanf(""), 9}, {1, 1}, {2, 2}});
    ASSERT_EQ(list->sortEvents(), P_OK);
    EXPECT_EQ(idsOf(list), (std::vector<int32_t>{1, 2, 3, 9}));
    PAnimationEventList* empty = make<PAnimationEventList>(database.get(), "empty");
    // Sorting a list without events is reported as an error code, not as P_OK.
    EXPECT_EQ(empty->sortEvents(), P_INSUFFICIENT_INFORMATION);
}

TEST(PAnimationEventListTest, FilesKeepTheirOrderAndClonesCopyEvents)
{
    ScopedDatabase source("EventSource");
    // The times are out of order on purpose, to show that loading does not sort, and the negative
    // id shows that the sign survives.
    makeList(source.get(), "events", {{3, 30}, {1, 10}, {2, -20}});
    make<PAnimationEventList>(source.get(), "none");
    for (bool binary : {true, false}) {
        ScopedDatabase copy("EventCopy");
        ASSERT_EQ(loadDatabase(copy.get(), saveDatabase(source.get(), binary)), P_OK) << binary;
        PAnimationEventList* list = find<PAnimationEventList>(copy.get(), "events");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(idsOf(list), (std::vector<int32_t>{30, 10, -20}));
        EXPECT_EQ(list->getEvent(2)->time, 2.0f);
        // Over the unsorted list the rule holds literally: the first event
        // after 0 is the one at 3, already past the end, so none is reported.
        std::vector<float> times;
        list->forEachEventInInterval(0.0f, 2.5f, collect, &times);
        EXPECT_EQ(times, (std::vector<float>{}));
        ASSERT_NE(find<PAnimationEventList>(copy.get(), "none"), nullptr);

        PResult result = P_OK;
        PObject* clone = list->clone(copy.get(), &result);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(idsOf(static_cast<PAnimationEventList*>(clone)), (std::vector<int32_t>{30, 10, -20}));
    }

    const std::string good = saveDatabase(source.get(), false);
    // Each row replaces the first match of its from text, so a renamed attribute is lost from one
    // event while the others keep theirs. The count rows make the number disagree with the three
    // events written.
    struct Case {
        const char* label;
        const char* from;
        const char* to;
    } cases[] = {
        {"eventCount missing", "eventCount=\"3\" ", ""},
        {"negative eventCount", "eventCount=\"3\"", "eventCount=\"-3\""},
        {"one ANIMATIONEVENT short", "eventCount=\"3\"", "eventCount=\"4\""},
        {"time missing", "animationEventTime=", "animationEventTyme="},
        {"id missing", "animationEventId=", "animationEventIdent="},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        // A pattern that is not found would give npos, and replace would then throw
        // std::out_of_range instead of naming the case.
        ASSERT_NE(at, std::string::npos) << c.label;
        text.replace(at, std::string(c.from).size(), c.to);
        ScopedDatabase copy("EventDamage");
        EXPECT_EQ(loadDatabase(copy.get(), text), P_CORRUPT_DATA) << c.label;
    }
}

} // namespace panimationeventlisttest
