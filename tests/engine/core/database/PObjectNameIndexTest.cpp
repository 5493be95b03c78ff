#include "engine/core/database/PObjectNameIndex.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../file/SceneFileFixtures.h"
#include "../objects/ObjectFixtures.h"
#include "engine/core/datatypes/PHashName.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Objects named but not entered in their database: the index under test is
// the only one that holds them.
class PObjectNameIndexTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        m_home = makeDatabase("home");
    }

    void TearDown() override
    {
        for (PObject* object : m_objects)
            delete object;
        DatabaseTest::TearDown();
    }

    PObject* named(const std::string& name)
    {
        PResult result = -1;
        PObject* object = m_home->createObject(TestAlpha::classDescriptor(), name.c_str(), &result);
        EXPECT_NE(object, nullptr) << name;
        if (object)
            m_objects.push_back(object);
        return object;
    }

    static PObject* find(const PObjectNameIndex& index, const std::string& name)
    {
        return index.find(hashName(name.c_str(), 0), name.c_str());
    }

    // Every spelling of the word in upper and lower case: names that differ
    // only in case hash alike.
    static std::vector<std::string> caseVariants(const std::string& word)
    {
        std::vector<std::string> names;
        for (uint32_t mask = 0; mask < (1u << word.size()); ++mask) {
            std::string name = word;
            for (size_t i = 0; i < word.size(); ++i) {
                if (mask & (1u << i))
                    name[i] = char(name[i] - 'a' + 'A');
            }
            names.push_back(name);
        }
        return names;
    }

    PDatabase* m_home = nullptr;
    std::vector<PObject*> m_objects;
};

} // namespace

TEST_F(PObjectNameIndexTest, GrowsAcrossManyNamesAndFindsEachOne)
{
    PObjectNameIndex index;
    EXPECT_EQ(find(index, "anything"), nullptr) << "an empty index finds nothing";
    EXPECT_EQ(index.getSlotCount(), 0u);

    std::vector<PObject*> objects;
    for (int i = 0; i < 20000; ++i) {
        objects.push_back(named("node" + std::to_string(i)));
        ASSERT_EQ(index.insert(objects.back()), 0) << i;
    }
    EXPECT_EQ(index.getCount(), 20000u);
    EXPECT_GE(uint64_t(index.getSlotCount()) * 7, uint64_t(20000) * 8) << "at most seven eighths full";
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(find(index, "node" + std::to_string(i)), objects[size_t(i)]) << i;
    EXPECT_EQ(find(index, "node20000"), nullptr);
    EXPECT_EQ(find(index, "node"), nullptr);
    EXPECT_EQ(index.find(hashName("node7", 0), nullptr), nullptr);

    // The walk over the slots meets every object once.
    std::set<PObject*> walked;
    for (uint32_t slot = 0; slot < index.getSlotCount(); ++slot) {
        if (PObject* object = index.getObjectAt(slot)) {
            EXPECT_TRUE(walked.insert(object).second);
        }
    }
    EXPECT_EQ(walked.size(), 20000u);
    EXPECT_EQ(index.getObjectAt(index.getSlotCount()), nullptr);
}

// Indexes made and dropped in turn, some alive together, some grown past
// the smallest table, on this thread and on one that ends: a table freed by
// one index may serve the next, which finds exactly its own names (none of
// the index that held the table before) and walks only its own objects.
TEST_F(PObjectNameIndexTest, IndexesMadeInTurnFindOnlyTheirOwnNames)
{
    std::vector<PObject*> objects;
    for (int i = 0; i < 160; ++i)
        objects.push_back(named("turn" + std::to_string(i)));
    struct Span {
        size_t first;
        size_t count;
    };
    // Within the smallest table, filling it to seven eighths, and past it.
    const Span spans[] = {{0, 10}, {10, 30}, {40, 56}, {0, 57}, {100, 5}, {60, 100}, {3, 1}};
    auto fill = [&](PObjectNameIndex& index, const Span& span) {
        for (size_t k = span.first; k < span.first + span.count; ++k)
            ASSERT_EQ(index.insertInline(objects[k], objects[k]->getNameHash()), 0) << k;
    };
    auto check = [&](const PObjectNameIndex& index, const Span& span) {
        for (size_t k = 0; k < objects.size(); ++k) {
            const bool own = k >= span.first && k < span.first + span.count;
            EXPECT_EQ(find(index, objects[k]->getName()), own ? objects[k] : nullptr)
                << k << " in " << span.first << "+" << span.count;
        }
        size_t walked = 0;
        for (uint32_t slot = 0; slot < index.getSlotCount(); ++slot) {
            if (PObject* object = index.getObjectAt(slot)) {
                ++walked;
                EXPECT_EQ(find(index, object->getName()), object);
            }
        }
        EXPECT_EQ(walked, span.count);
    };
    auto rounds = [&] {
        for (const Span& span : spans) {
            PObjectNameIndex index;
            fill(index, span);
            check(index, span);
        }
        for (size_t i = 0; i + 1 < std::size(spans); ++i) {
            PObjectNameIndex first;
            PObjectNameIndex second;
            fill(first, spans[i]);
            fill(second, spans[i + 1]);
            check(first, spans[i]);
            check(second, spans[i + 1]);
            first.forgetAll();
            EXPECT_EQ(find(first, objects[spans[i].first]->getName()), nullptr);
            fill(first, spans[i + 1]);
            check(first, spans[i + 1]);
        }
    };
    rounds();
    std::thread other(rounds);
    other.join();
    rounds();
}

TEST_F(PObjectNameIndexTest, NamesOfOneHashStayApartAndDuplicatesAreRefused)
{
    const std::vector<std::string> names = caseVariants("slotname");
    ASSERT_EQ(names.size(), 256u);
    for (const std::string& name : names)
        ASSERT_EQ(hashName(name.c_str(), 0), hashName("slotname", 0)) << name;

    PObjectNameIndex index;
    std::vector<PObject*> objects;
    for (const std::string& name : names) {
        objects.push_back(named(name));
        ASSERT_EQ(index.insert(objects.back()), 0) << name;
    }
    // Other names around them, so that their run is crossed by others.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(index.insert(named("other" + std::to_string(i))), 0);
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(find(index, names[i]), objects[i]) << names[i];
    EXPECT_EQ(find(index, "slotnamE!"), nullptr);

    // A second object under a taken name changes nothing.
    const uint32_t count = index.getCount();
    EXPECT_EQ(index.insert(named("SlotName")), P_DUPLICATE_NAME);
    EXPECT_EQ(index.insert(named("other7")), P_DUPLICATE_NAME);
    EXPECT_EQ(index.getCount(), count);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "SlotName") {
            EXPECT_EQ(find(index, "SlotName"), objects[i]) << "the entered object stays";
        }
    }
}

TEST_F(PObjectNameIndexTest, RemovalKeepsTheRestOfARunFoundAndItsSlotsReused)
{
    const std::vector<std::string> names = caseVariants("abcde");
    PObjectNameIndex index;
    std::vector<PObject*> objects;
    for (const std::string& name : names) {
        objects.push_back(named(name));
        ASSERT_EQ(index.insert(objects.back()), 0);
    }
    // Every other one leaves: the ones after each gap are still found.
    for (size_t i = 0; i < objects.size(); i += 2)
        ASSERT_TRUE(index.erase(objects[i])) << names[i];
    EXPECT_FALSE(index.erase(objects[0])) << "no longer in";
    EXPECT_EQ(index.getCount(), uint32_t(names.size() / 2));
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(find(index, names[i]), i % 2 ? objects[i] : nullptr) << names[i];
    // The names that left can be taken again.
    for (size_t i = 0; i < objects.size(); i += 2)
        ASSERT_EQ(index.insert(objects[i]), 0) << names[i];
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(find(index, names[i]), objects[i]) << names[i];

    // Names coming and going for a long time leave a small index small: the
    // removal markers are cleared, not piled up.
    for (int round = 0; round < 5000; ++round) {
        PObject* object = named("passing" + std::to_string(round));
        ASSERT_EQ(index.insert(object), 0) << round;
        ASSERT_EQ(find(index, "passing" + std::to_string(round)), object);
        ASSERT_TRUE(index.erase(object)) << round;
    }
    EXPECT_LE(index.getSlotCount(), 8u * index.getCount());
    EXPECT_EQ(index.getCount(), uint32_t(names.size()));
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(find(index, names[i]), objects[i]) << names[i];
}

TEST_F(PObjectNameIndexTest, EnteringInlineTakesTheSlotsInsertTakes)
{
    // The same steps on two indexes, one entering by insert, the other by
    // insertInline: names of one hash crossed by others, a duplicate,
    // removal markers taken again, and growth from an empty table.
    const std::vector<std::string> variants = caseVariants("inline");
    std::vector<PObject*> objects;
    for (const std::string& name : variants)
        objects.push_back(named(name));
    for (int i = 0; i < 3000; ++i)
        objects.push_back(named("inlined" + std::to_string(i)));
    PObject* duplicate = named("INLINE");
    PObject* sameName = named("inlined7");

    PObjectNameIndex plain;
    PObjectNameIndex inlined;
    const auto enter = [&](PObject* object) {
        const PResult expected = plain.insert(object, object->getNameHash());
        EXPECT_EQ(inlined.insertInline(object, object->getNameHash()), expected) << object->getName();
    };
    for (PObject* object : objects)
        enter(object);
    enter(duplicate);
    enter(sameName);
    for (size_t i = 0; i < objects.size(); i += 3) {
        ASSERT_TRUE(plain.erase(objects[i]));
        ASSERT_TRUE(inlined.erase(objects[i]));
    }
    for (size_t i = 0; i < objects.size(); i += 6)
        enter(objects[i]);
    enter(duplicate);

    ASSERT_EQ(inlined.getCount(), plain.getCount());
    ASSERT_EQ(inlined.getSlotCount(), plain.getSlotCount());
    for (uint32_t slot = 0; slot < plain.getSlotCount(); ++slot) {
        ASSERT_EQ(inlined.getObjectAt(slot), plain.getObjectAt(slot)) << slot;
        ASSERT_EQ(inlined.getHashAt(slot), plain.getHashAt(slot)) << slot;
    }
    // The duplicate took the place its name left.
    EXPECT_EQ(find(inlined, "INLINE"), duplicate);
    for (size_t i = 0; i < objects.size(); ++i) {
        const bool in = i % 3 != 0 || i % 6 == 0;
        if (objects[i]->getName() != std::string("INLINE")) {
            EXPECT_EQ(find(inlined, objects[i]->getName()), in ? objects[i] : nullptr) << i;
        }
    }
}

TEST_F(PObjectNameIndexTest, AWalkMeetsEveryObjectOnceWhileObjectsLeave)
{
    PObjectNameIndex index;
    std::vector<PObject*> objects;
    for (int i = 0; i < 1000; ++i) {
        objects.push_back(named("walk" + std::to_string(i)));
        ASSERT_EQ(index.insert(objects.back()), 0);
    }
    // Each visited object takes another one out with it, as an owner takes
    // what it owns: nothing is met twice and nothing that stays is missed.
    std::set<PObject*> visited;
    std::set<PObject*> removed;
    size_t partner = objects.size();
    for (uint32_t slot = 0; slot < index.getSlotCount(); ++slot) {
        PObject* object = index.getObjectAt(slot);
        if (!object)
            continue;
        EXPECT_TRUE(visited.insert(object).second);
        EXPECT_EQ(removed.count(object), 0u);
        ASSERT_TRUE(index.erase(object));
        while (partner > 0 && (visited.count(objects[partner - 1]) || removed.count(objects[partner - 1])))
            --partner;
        if (partner > 0) {
            ASSERT_TRUE(index.erase(objects[partner - 1]));
            removed.insert(objects[partner - 1]);
        }
    }
    EXPECT_EQ(visited.size() + removed.size(), objects.size());
    EXPECT_EQ(index.getCount(), 0u);
}

TEST_F(PObjectNameIndexTest, DatabaseKeepsItsNamesThroughGrowthRenamesAndALoad)
{
    PDatabase* database = makeDatabase("index");
    // Names of one hash among many others, renamed and removed while the
    // index grows.
    const std::vector<std::string> variants = caseVariants("scene");
    for (int i = 0; i < 3000; ++i)
        makeObject(database, TestScene::classDescriptor(), ("scene" + std::to_string(i)).c_str());
    for (const std::string& name : variants) {
        if (name != "scene")
            makeObject(database, TestScene::classDescriptor(), name.c_str());
    }
    makeObject(database, TestScene::classDescriptor(), "scene");
    const uint32_t total = 3000 + uint32_t(variants.size());
    ASSERT_EQ(database->getObjectCount(), total);
    PObject* upper = database->findObject("SCENE");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(database->findObject("scene"), upper);
    EXPECT_EQ(upper->setName("Scene"), P_DUPLICATE_NAME);
    EXPECT_EQ(upper->setName("upper"), 0);
    EXPECT_EQ(database->findObject("SCENE"), nullptr);
    EXPECT_EQ(upper->setName("SCENE"), 0);
    delete database->findObject("sCene");
    EXPECT_EQ(database->findObject("sCene"), nullptr);
    EXPECT_EQ(database->getObjectCount(), total - 1);
    EXPECT_NE(database->getFirstObject(), nullptr);

    // Read back into an empty database and into one that has objects: every
    // name is found, and the case variants stay apart.
    const std::string bytes = saveToBytes(database);
    ASSERT_FALSE(bytes.empty());
    PDatabase* empty = makeDatabase("indexEmpty");
    PDatabase* filled = makeDatabase("indexFilled");
    makeObject(filled, TestScene::classDescriptor(), "Scene7");
    ASSERT_EQ(loadFromBytes(empty, bytes), 0);
    ASSERT_EQ(loadFromBytes(filled, bytes), 0);
    EXPECT_EQ(empty->getObjectCount(), total - 1);
    EXPECT_EQ(filled->getObjectCount(), total);
    for (PDatabase* loaded : {empty, filled}) {
        for (const std::string& name : variants) {
            PObject* object = loaded->findObject(name.c_str());
            if (name == "sCene") {
                EXPECT_EQ(object, nullptr);
            } else {
                ASSERT_NE(object, nullptr) << name;
                EXPECT_STREQ(object->getName(), name.c_str());
            }
        }
        for (int i = 0; i < 3000; i += 7)
            EXPECT_NE(loaded->findObject(("scene" + std::to_string(i)).c_str()), nullptr) << i;
    }
    EXPECT_NE(filled->findObject("Scene7"), filled->findObject("scene7"));
}

TEST_F(PObjectNameIndexTest, DestroyingADatabaseDeletesEveryObjectOnceThroughItsOwner)
{
    PDatabase* database = makeDatabase("owners");
    // Chains of three: each owner deletes what it owns, the database the
    // rest. Many chains, so that owners and owned lie all over the index.
    for (int i = 0; i < 500; ++i) {
        const std::string base = "owner" + std::to_string(i);
        auto* top = static_cast<TestOwner*>(makeObject(database, TestOwner::classDescriptor(), base.c_str()));
        auto* middle =
            static_cast<TestOwner*>(makeObject(database, TestOwner::classDescriptor(), (base + "m").c_str()));
        auto* bottom =
            static_cast<TestOwner*>(makeObject(database, TestOwner::classDescriptor(), (base + "b").c_str()));
        ASSERT_EQ(middle->setOwner(top), 0);
        ASSERT_EQ(bottom->setOwner(middle), 0);
        top->owned = middle;
        middle->owned = bottom;
    }
    const int before = TestOwner::s_destroyed;
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    EXPECT_EQ(TestOwner::s_destroyed - before, 1500);
}

TEST_F(PObjectNameIndexTest, AReservedIndexTakesItsObjectsInPlaceAndGrowsPastThem)
{
    PObjectNameIndex index;
    std::vector<PObject*> objects;
    for (int i = 0; i < 10; ++i) {
        objects.push_back(named("early" + std::to_string(i)));
        ASSERT_EQ(index.insert(objects.back()), 0);
    }
    // Reserving keeps the objects already in; a smaller reservation later
    // changes nothing.
    ASSERT_EQ(index.reserve(5000), 0);
    const uint32_t reserved = index.getSlotCount();
    EXPECT_GE(uint64_t(reserved) * 7, uint64_t(5000) * 8);
    EXPECT_EQ(index.reserve(100), 0);
    EXPECT_EQ(index.getSlotCount(), reserved);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(find(index, "early" + std::to_string(i)), objects[size_t(i)]) << i;

    // Up to the reservation no object moves: the slot of the first stays.
    uint32_t firstSlot = 0;
    while (index.getObjectAt(firstSlot) == nullptr)
        ++firstSlot;
    PObject* first = index.getObjectAt(firstSlot);
    for (int i = 10; i < 5000; ++i) {
        objects.push_back(named("early" + std::to_string(i)));
        ASSERT_EQ(index.insert(objects.back()), 0) << i;
    }
    EXPECT_EQ(index.getSlotCount(), reserved);
    EXPECT_EQ(index.getObjectAt(firstSlot), first);
    EXPECT_EQ(index.insert(named("early17")), P_DUPLICATE_NAME);

    // Past it the index grows as ever.
    for (int i = 5000; i < 9000; ++i) {
        objects.push_back(named("early" + std::to_string(i)));
        ASSERT_EQ(index.insert(objects.back()), 0) << i;
    }
    EXPECT_GT(index.getSlotCount(), reserved);
    for (int i = 0; i < 9000; ++i)
        ASSERT_EQ(find(index, "early" + std::to_string(i)), objects[size_t(i)]) << i;

    // A reservation the table cannot reach is refused and leaves it whole.
    const uint32_t slots = index.getSlotCount();
    EXPECT_EQ(index.reserve(UINT32_MAX), P_OUT_OF_MEMORY);
    EXPECT_EQ(index.getSlotCount(), slots);
    EXPECT_EQ(index.getCount(), 9000u);
    EXPECT_EQ(find(index, "early8999"), objects.back());
}

TEST_F(PObjectNameIndexTest, ALoadGivesTheSameObjectsWhateverItsTypeCountsSay)
{
    PDatabase* source = makeDatabase("counted");
    for (int i = 0; i < 2000; ++i)
        makeObject(source, TestScene::classDescriptor(), ("counted" + std::to_string(i)).c_str());
    const std::string xml = saveToXml(source);
    const std::string declared = "typeCount=\"2000\"";
    const size_t at = xml.find(declared);
    ASSERT_NE(at, std::string::npos) << xml.substr(0, 400);

    struct Case {
        const char* label;
        const char* count;
    };
    // The index is sized from the count before the first object: too few
    // make it grow during the load, far too many are capped by the bytes
    // the file can hold, none or a negative count reserve nothing.
    const Case cases[] = {
        {"exact", "2000"},
        {"understated", "1"},
        {"negative", "-5"},
        {"far more than the file holds", "2000000000"},
    };
    for (const Case& c : cases) {
        std::string text = xml;
        text.replace(at, declared.size(), std::string("typeCount=\"") + c.count + "\"");
        PDatabase* loaded = makeDatabase((std::string("counted ") + c.label).c_str());
        ASSERT_EQ(loadFromBytes(loaded, text), 0) << c.label;
        EXPECT_EQ(loaded->getObjectCount(), 2000u) << c.label;
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "counted" + std::to_string(i);
            PObject* object = loaded->findObject(name.c_str());
            ASSERT_NE(object, nullptr) << c.label << " " << name;
            ASSERT_STREQ(object->getName(), name.c_str());
        }
        // Objects keep entering and leaving after the load.
        PObject* extra = makeObject(loaded, TestScene::classDescriptor(), "extra");
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(loaded->findObject("extra"), extra);
        delete loaded->findObject("counted5");
        EXPECT_EQ(loaded->findObject("counted5"), nullptr);
        EXPECT_EQ(loaded->getObjectCount(), 2000u) << c.label;
    }
}

TEST_F(PObjectNameIndexTest, LoadedNamesAreRenamedMovedAndFreedInAnyOrder)
{
    // Loaded names are made many at a time; each stays its object's own
    // through renames, moves to another database and deletions around it.
    PDatabase* source = makeDatabase("runs");
    for (int i = 0; i < 300; ++i)
        makeObject(source, TestScene::classDescriptor(), ("run" + std::to_string(i)).c_str());
    const std::string bytes = saveToBytes(source);
    ASSERT_FALSE(bytes.empty());
    PDatabase* loaded = makeDatabase("runsLoaded");
    PDatabase* other = makeDatabase("runsOther");
    ASSERT_EQ(loadFromBytes(loaded, bytes), 0);
    makeObject(other, TestScene::classDescriptor(), "run7");

    std::vector<PObject*> objects;
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("run" + std::to_string(i));
        objects.push_back(loaded->findObject(names.back().c_str()));
        ASSERT_NE(objects.back(), nullptr) << i;
    }
    // Moved: one keeps its name, one takes a new one in the other database.
    ASSERT_EQ(objects[5]->moveToDatabase(other), 0);
    ASSERT_EQ(objects[7]->moveToDatabase(other), 0);
    EXPECT_EQ(other->findObject("run5"), objects[5]);
    EXPECT_NE(other->findObject("run7"), objects[7]);
    names[7] = objects[7]->getName();
    EXPECT_EQ(other->findObject(names[7].c_str()), objects[7]);
    for (size_t step = 0; step < 300; ++step) {
        const size_t index = (step * 37 + 11) % 300;
        if (step % 3 == 0) {
            names[index] = "renamed" + std::to_string(index);
            ASSERT_EQ(objects[index]->setName(names[index].c_str()), 0) << index;
        } else {
            delete objects[index];
            objects[index] = nullptr;
        }
        if (step % 50 == 0) {
            for (size_t k = 0; k < objects.size(); ++k) {
                if (objects[k]) {
                    ASSERT_STREQ(objects[k]->getName(), names[k].c_str()) << "step " << step;
                }
            }
        }
    }
    for (size_t k = 0; k < objects.size(); ++k) {
        if (!objects[k])
            continue;
        EXPECT_STREQ(objects[k]->getName(), names[k].c_str());
        PDatabase* home = (k == 5 || k == 7) ? other : loaded;
        EXPECT_EQ(home->findObject(names[k].c_str()), objects[k]) << k;
        // Moved objects leave before the database whose memory holds them.
        if (home == other)
            delete objects[k];
    }
}
