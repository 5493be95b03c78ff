/*
 * Tests the process-wide list of layers and the sets that hold them as bits of a 64-bit mask. A
 * layer is found or made by name, goes to the front of the list and takes the next bit; a set
 * stores bits, and saving turns them back into names by way of the list. The list and the bits
 * handed out carry over from one test to the next, so the tests compare layers with each other
 * instead of expecting fixed bits.
 */
#include "engine/core/scene/PLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../file/SceneFileFixtures.h"
#include "../links/LinkFixtures.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/scene/PLayerSet.h"

using namespace Zaviz;
using namespace qorvtest;

// Layers are process-wide and their bits are never reused within a run:
// these tests use names of their own, and the test that uses up the 64 bits
// comes last.

namespace {

// Together with kEpilogue this wraps hand-written TESTLAYERED elements into a whole XML scene
// file.
const char kPrologue[] = "<?xml version=\"1.0\" ?>\n<ZAVZFILE version=\"2.6.0.0\" >\n"
                         "<ZAVZDATABASE ><LIBRARY type=\"TESTLAYERED\" >\n";
const char kEpilogue[] = "</LIBRARY></ZAVZDATABASE></ZAVZFILE>\n";

// Walks the list of layers rather than the set, so the names come newest layer first. Layers
// without a bit are left out because contains is true for them whatever the set holds.
std::vector<std::string> namesOf(const PLayerSet& set)
{
    std::vector<std::string> names;
    for (const PLayer* layer = PLayer::getFirst(); layer; layer = layer->getNext()) {
        if (layer->getBit() != 0 && set.contains(layer))
            names.push_back(layer->getName());
    }
    return names;
}

class PLayerTest : public DatabaseTest {
protected:
    TestLayered* layered(PDatabase* database, const char* name)
    {
        return static_cast<TestLayered*>(makeObject(database, TestLayered::classDescriptor(), name));
    }

    // Loads the text into a new database; the object named "o" in *out.
    PResult load(const std::string& text, TestLayered** out = nullptr)
    {
        PDatabase* database = makeDatabase(("layers" + std::to_string(m_databases.size())).c_str());
        const PResult result = loadFromBytes(database, text);
        // The object is looked up even when the load failed, so a caller must check the result and
        // the pointer before using it.
        if (out)
            *out = static_cast<TestLayered*>(database->findObject("o"));
        return result;
    }

    // Keeps the engine's messages out of the test output.
    PrintCatcher m_messages;
};

} // namespace

TEST_F(PLayerTest, LayersAreFoundOrMadeByName)
{
    PResult result = -1;
    EXPECT_EQ(PLayer::findOrCreate(nullptr, true, &result), nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(PLayer::find(nullptr), nullptr);
    // Without the create flag an unknown name gives null and 19, and no layer is made.
    EXPECT_EQ(PLayer::findOrCreate("findMe", false, &result), nullptr);
    EXPECT_EQ(result, 19);

    char name[] = "findMe";
    PLayer* made = PLayer::findOrCreate(name, true, &result);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(result, 0);
    name[0] = 'x'; // the layer keeps its own copy
    EXPECT_STREQ(made->getName(), "findMe");
    EXPECT_TRUE(made->isMadeAtRunTime());
    EXPECT_EQ(PLayer::getFirst(), made);
    EXPECT_EQ(PLayer::find("findMe"), made);
    EXPECT_EQ(PLayer::findOrCreate("findMe", true), made);
    PLayer* second = PLayer::findOrCreate("findMeToo", true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getNext(), made);
    // Bits are handed out in the order of making, one place up each time. This holds here because
    // no other layer is made between the two.
    EXPECT_EQ(second->getBit(), made->getBit() << 1);

    // Statically made layers join under their own name once.
    static PLayer fixed("staticLayer");
    EXPECT_EQ(PLayer::registerStatic(&fixed), 0);
    EXPECT_FALSE(fixed.isMadeAtRunTime());
    EXPECT_EQ(PLayer::registerStatic(&fixed), 5);
    static PLayer sameName("findMe");
    // A different object, but its name is taken by the layer made at run time above, so it is
    // refused like a second registration.
    EXPECT_EQ(PLayer::registerStatic(&sameName), 5);
    EXPECT_EQ(PLayer::registerStatic(nullptr), 1);
}

TEST_F(PLayerTest, SetsHoldTheBitsOfTheirLayers)
{
    PLayer* red = PLayer::findOrCreate("red", true);
    PLayer* blue = PLayer::findOrCreate("blue", true);
    ASSERT_TRUE(red && blue);
    PLayerSet set;
    EXPECT_FALSE(set.contains(red));
    EXPECT_EQ(set.add(red), 0);
    EXPECT_TRUE(set.contains(red));
    EXPECT_FALSE(set.contains(blue));
    // A layer already in the set gives 5, a null one gives 1.
    EXPECT_EQ(set.add(red), 5);
    EXPECT_EQ(set.add(nullptr), 1);
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_EQ(set.getMask(), red->getBit());
    // With all 64 bits set, the mask holds any layer that has a bit, including blue, which was not
    // added.
    set.setMask(~uint64_t(0));
    EXPECT_TRUE(set.contains(blue));
}

TEST_F(PLayerTest, SetsAreSavedInListOrderAndLoadedByName)
{
    PLayer* first = PLayer::findOrCreate("firstMade", true);
    // Made between the two others, so the list the save walks has a layer that must be passed
    // over.
    PLayer::findOrCreate("notInTheSet", true);
    PLayer* last = PLayer::findOrCreate("lastMade", true);
    PDatabase* database = makeDatabase("layered");
    TestLayered* object = layered(database, "o");
    ASSERT_EQ(object->layers.add(first), 0);
    ASSERT_EQ(object->layers.add(last), 0);
    layered(database, "none");

    // Newest layer first, whatever order they were added in.
    const std::string xml = saveToXml(database);
    EXPECT_NE(
        xml.find("<TESTLAYERED id=\"o\" >\n<LAYER name=\"lastMade\"  />\n<LAYER name=\"firstMade\"  />\n"
                 "</TESTLAYERED>\n"),
        std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<TESTLAYERED id=\"none\" >\n</TESTLAYERED>\n"), std::string::npos) << xml;

    // Both encodings are loaded in this same run, where the names lead back to the same layers, so
    // the masks can be compared directly.
    for (const std::string& file : {xml, saveToBytes(database)}) {
        TestLayered* loaded = nullptr;
        ASSERT_EQ(load(file, &loaded), 0);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->layers.getMask(), object->layers.getMask());
    }

    // In another run the names come back, with other bits: here a file
    // naming layers that do not exist yet.
    TestLayered* fresh = nullptr;
    ASSERT_EQ(load(std::string(kPrologue) +
                       "<TESTLAYERED id=\"o\" ><LAYER name=\"fromFileOne\" /><LAYER name=\"fromFileTwo\" />"
                       "</TESTLAYERED>" +
                       kEpilogue,
                   &fresh),
              0);
    ASSERT_NE(fresh, nullptr);
    // The layers are made as the file is read: fromFileOne first, then fromFileTwo, which
    // therefore stands in front of it in the list.
    EXPECT_EQ(namesOf(fresh->layers), (std::vector<std::string>{"fromFileTwo", "fromFileOne"}));
}

TEST_F(PLayerTest, DamagedLayerListsAreRefused)
{
    struct Case {
        const char* label;
        const char* layers;
        PResult expected;
    };
    // 5 is what add gives for a layer the set already holds; the other cases break the shape of
    // the list and give 6.
    const Case cases[] = {
        {"no name", "<LAYER />", 6},
        {"an unknown attribute only", "<LAYER named=\"x\" />", 6},
        {"listed twice", "<LAYER name=\"twice\" /><LAYER name=\"twice\" />", 5},
        {"a child inside LAYER", "<LAYER name=\"withChild\" ><LAYER name=\"inner\" /></LAYER>", 6},
        {"something after the layers", "<LAYER name=\"beforeOther\" /><TESTSCENE />", 6},
    };
    for (const Case& c : cases) {
        const std::string text =
            std::string(kPrologue) + "<TESTLAYERED id=\"o\" >" + c.layers + "</TESTLAYERED>" + kEpilogue;
        EXPECT_EQ(load(text), c.expected) << c.label;
    }
}

TEST_F(PLayerTest, ThreadsMakingTheSameNamesGetOneLayerEach)
{
    constexpr int kThreads = 8;
    const char* const names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    std::atomic<int> ready{0};
    // Sized before the threads start: each thread appends to its own inner vector, so no lock is
    // needed around them.
    std::vector<std::vector<PLayer*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Holds the threads back until all eight have arrived, so that their calls overlap as
            // much as possible.
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            // Thread t begins at name t, so different threads make different names first and meet
            // the others' layers later.
            for (int i = 0; i < 8; ++i)
                seen[t].push_back(PLayer::findOrCreate(names[(i + t) % 8], true));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint64_t> bits;
    for (const char* name : names) {
        PLayer* layer = PLayer::find(name);
        ASSERT_NE(layer, nullptr);
        bits.insert(layer->getBit());
        // Turns the rotation above round: thread t stored name n at place (n - t) modulo 8, with 8
        // added to keep the number from going negative. For n = 2 and t = 5 that is place 5, and
        // (5 + 5) % 8 is 2 again.
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(seen[t][(8 + (name[1] - '0') - t) % 8], layer) << name;
    }
    // The set drops equal values, so eight entries mean that no two layers share a bit.
    EXPECT_EQ(bits.size(), 8u);
    EXPECT_EQ(bits.count(0), 0u);
}

TEST_F(PLayerTest, RunTimeLayersGoAtEngineStopAndStaticOnesStay)
{
    static PLayer kept("keptAtStop");
    ASSERT_EQ(PLayer::registerStatic(&kept), 0);
    PLayer* dropped = PLayer::findOrCreate("droppedAtStop", true);
    ASSERT_NE(dropped, nullptr);
    // Read before releaseAll, after which the pointer to the dropped layer must not be used.
    const uint64_t droppedBit = dropped->getBit();
    PLayer::releaseAll();
    for (const PLayer* layer = PLayer::getFirst(); layer; layer = layer->getNext())
        EXPECT_FALSE(layer->isMadeAtRunTime()) << layer->getName();
    EXPECT_EQ(PLayer::find("keptAtStop"), &kept);
    EXPECT_EQ(PLayer::find("droppedAtStop"), nullptr);
    // Bits are not given back.
    PLayer* again = PLayer::findOrCreate("droppedAtStop", true);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->getBit(), droppedBit);
}

// The list outlives any one string heap: a restart of that heap (the engine
// start makes it afresh) leaves every run-time layer its name.
TEST_F(PLayerTest, RunTimeLayersKeepTheirNamesOverARestartOfTheStringHeap)
{
    PLayer* layer = PLayer::findOrCreate("keptOverHeapRestart", true);
    ASSERT_NE(layer, nullptr);
    PStringHeap::terminate();
    ASSERT_EQ(PStringHeap::initialise(10240), 0);
    // Strings of the new heap may take the old pages' addresses.
    std::vector<char*> texts;
    // Fills fresh heap strings with x. If the layer's name still lay in the old heap's pages, it
    // could be overwritten here and the checks below would show it.
    for (int i = 0; i < 64; ++i) {
        texts.push_back(PStringHeap::allocate(24));
        ASSERT_NE(texts.back(), nullptr);
        std::memset(texts.back(), 'x', 23);
        texts.back()[23] = 0;
    }
    EXPECT_EQ(PLayer::find("keptOverHeapRestart"), layer);
    EXPECT_STREQ(layer->getName(), "keptOverHeapRestart");
    for (char* text : texts)
        PStringHeap::free(text);
}

TEST_F(PLayerTest, TheSixtyFifthLayerHasNoBit)
{
    PLayer* bitless = nullptr;
    // There are 64 bits, so 65 new layers are enough to meet one without a bit even if none had
    // been used. Earlier tests have used some, so the loop ends sooner.
    for (int i = 0; i < 65 && !bitless; ++i) {
        PLayer* layer = PLayer::findOrCreate(("exhaust" + std::to_string(i)).c_str(), true);
        ASSERT_NE(layer, nullptr);
        if (layer->getBit() == 0)
            bitless = layer;
    }
    ASSERT_NE(bitless, nullptr);
    PLayerSet set;
    // Even an empty set contains a layer whose bit is 0, so add answers 5 as for a layer that is
    // already there.
    EXPECT_TRUE(set.contains(bitless));
    EXPECT_EQ(set.add(bitless), 5);

    // Such a layer is in every set but holds no membership: it is not
    // written, so the set loads again.
    PDatabase* database = makeDatabase("bitless");
    TestLayered* object = layered(database, "o");
    // exhaust0 must have got a bit for this to give 0, so at least one has to be left when the
    // test starts.
    ASSERT_EQ(object->layers.add(PLayer::find("exhaust0")), 0);
    const std::string xml = saveToXml(database);
    EXPECT_EQ(xml.find(std::string("name=\"") + bitless->getName() + "\""), std::string::npos) << xml;
    EXPECT_EQ(load(xml), 0);
    // A file that names it fails as the set already holds it.
    EXPECT_EQ(load(std::string(kPrologue) + "<TESTLAYERED id=\"o\" ><LAYER name=\"" + bitless->getName() +
                   "\" /></TESTLAYERED>" + kEpilogue),
              5);
}
