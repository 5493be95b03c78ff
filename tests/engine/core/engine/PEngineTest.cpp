#include "engine/core/engine/PEngine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "../links/LinkFixtures.h"
#include "../schema/RegistrySnapshot.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/attributes/PUtility.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PLayer.h"
#include "engine/core/schema/PElementSchema.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Counts the calls of every hook.
struct HookCalls {
    int registerClasses = 0;
    int startLists = 0;
    int startJobs = 0;
    int builtInObjects = 0;
    int stopJobs = 0;
    int destroyPools = 0;
    PResult startListsResult = P_OK;
};
HookCalls g_calls;

const PEngineHooks kHooks = {
    []() -> PResult { return ++g_calls.registerClasses, P_OK; },
    nullptr,
    []() -> PResult { return ++g_calls.startLists, g_calls.startListsResult; },
    nullptr,
    nullptr,
    [] { ++g_calls.builtInObjects; },
    nullptr,
    []() -> PResult { return ++g_calls.startJobs, P_OK; },
    [] { ++g_calls.stopJobs; },
    nullptr,
    nullptr,
    [] { ++g_calls.destroyPools; },
};

// Utilities of a subsystem, listed by its class registration hook: they
// record their start and stop.
std::vector<std::string> g_utilityCalls;

class RecordingUtility : public PUtility {
public:
    RecordingUtility(const char* name, uint32_t priority) : PUtility(name, priority) {}
    PResult initialise() override
    {
        g_utilityCalls.push_back(std::string("start ") + getName());
        return P_OK;
    }
    PResult shutdown() override
    {
        g_utilityCalls.push_back(std::string("stop ") + getName());
        return P_OK;
    }
};

RecordingUtility g_textUtility("Text", 255);
RecordingUtility g_cgUtility("Cg", 64);

const PEngineHooks kUtilityHooks = {
    []() -> PResult {
        g_textUtility.registerUtility();
        g_cgUtility.registerUtility();
        return P_OK;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class PEngineTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        m_snapshot = std::make_unique<RegistrySnapshot>();
        g_calls = HookCalls{};
        ASSERT_EQ(addEngineHooks(&kHooks), 0);
    }
    void TearDown() override
    {
        terminate();
        removeEngineHooks(&kHooks);
        // The other tests of this program start the registry and the
        // string heap once for all; put them back.
        if (!PStringHeap::isActive()) {
            ASSERT_EQ(PStringHeap::initialise(10240), 0);
        }
        DatabaseTest::TearDown();
        m_snapshot.reset();
    }

    std::unique_ptr<RegistrySnapshot> m_snapshot;
};

} // namespace

TEST_F(PEngineTest, StartsOnceStopsOnceAndStartsAgain)
{
    EXPECT_EQ(terminate(), 0) << "not started: nothing to do";
    EXPECT_EQ(g_calls.stopJobs, 0);
    EXPECT_EQ(addEngineHooks(&kHooks), P_DUPLICATE_NAME);
    EXPECT_EQ(addEngineHooks(nullptr), P_NULL_POINTER);

    ASSERT_EQ(initialise(), 0);
    EXPECT_TRUE(isInitialised());
    EXPECT_TRUE(PLinkResolver::isInitialised());
    EXPECT_EQ(initialise(), 0);
    EXPECT_EQ(g_calls.registerClasses, 1) << "the second start does nothing";
    EXPECT_EQ(g_calls.builtInObjects, 1);
    EXPECT_EQ(g_calls.startJobs, 1);

    EXPECT_EQ(terminate(), 0);
    EXPECT_FALSE(isInitialised());
    EXPECT_FALSE(PLinkResolver::isInitialised());
    EXPECT_EQ(g_calls.stopJobs, 1);
    EXPECT_EQ(g_calls.destroyPools, 1);
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(g_calls.stopJobs, 1);

    ASSERT_EQ(initialise(), 0) << "a second run in the same process";
    EXPECT_EQ(g_calls.registerClasses, 2);
    EXPECT_EQ(terminate(), 0);
}

// A layer made while the string heap was started on its own (as a tool or
// a test starts it) keeps its name over the engine start, which makes that
// heap afresh; the stop deletes it, and a second run in the same process
// starts and stops over the same list.
TEST_F(PEngineTest, ALayerMadeBeforeTheStartKeepsItsNameAndGoesAtTheStop)
{
    auto runTimeLayers = [] {
        int count = 0;
        for (const PLayer* layer = PLayer::getFirst(); layer; layer = layer->getNext())
            count += layer->isMadeAtRunTime() ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(PStringHeap::isActive());
    const int before = runTimeLayers();
    PLayer* early = PLayer::findOrCreate("madeBeforeTheStart", true);
    ASSERT_NE(early, nullptr);
    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(initialise(), 0) << "run " << run;
        if (run == 1) {
            EXPECT_EQ(PLayer::find("madeBeforeTheStart"), early);
            EXPECT_STREQ(early->getName(), "madeBeforeTheStart");
        }
        PLayer* made = PLayer::findOrCreate("madeInTheRun", true);
        ASSERT_NE(made, nullptr) << "run " << run;
        EXPECT_STREQ(made->getName(), "madeInTheRun");
        EXPECT_EQ(runTimeLayers(), run == 1 ? before + 2 : 1) << "run " << run;
        EXPECT_EQ(terminate(), 0) << "run " << run;
        EXPECT_EQ(runTimeLayers(), 0) << "run " << run;
        EXPECT_EQ(PLayer::find("madeBeforeTheStart"), nullptr);
    }
}

TEST_F(PEngineTest, ARestartedEngineFindsEveryClassAndAttributeByName)
{
    ASSERT_EQ(initialise(), 0);
    ASSERT_EQ(terminate(), 0);
    ASSERT_EQ(initialise(), 0);
    uint32_t checked = 0;
    for (const PClassDescriptor* d = PClassDescriptor::getFirstRegistered(); d; d = d->next) {
        if (!d->elementName || d->elementName[0] == '/')
            continue;
        const PClassDescriptor* found = PClassDescriptor::findByElementName(d->elementName);
        ASSERT_NE(found, nullptr) << d->elementName;
        EXPECT_STREQ(found->elementName, d->elementName);
        for (int32_t i = 0; i < d->attributeCount; ++i) {
            const PClassAttribute* row = PClassDescriptor::findAttribute(d, d->attributes[i].name);
            ASSERT_NE(row, nullptr) << d->elementName << ":" << d->attributes[i].name;
            EXPECT_STREQ(row->name, d->attributes[i].name);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u) << "the schema's attributes were looked at";
    EXPECT_EQ(PClassDescriptor::findByElementName("ROOTNODE"), PElementSchema::find("ROOTNODE"));
}

TEST_F(PEngineTest, AFailingStepStopsTheStartWhichCanBeTriedAgain)
{
    g_calls.startListsResult = P_OUT_OF_MEMORY;
    EXPECT_EQ(initialise(), P_OUT_OF_MEMORY);
    EXPECT_FALSE(isInitialised());
    EXPECT_EQ(g_calls.startJobs, 0) << "later steps did not run";
    g_calls.startListsResult = P_OK;
    EXPECT_EQ(initialise(), 0);
    EXPECT_EQ(g_calls.startLists, 2) << "started again from the beginning";
    EXPECT_TRUE(isInitialised());
}

TEST_F(PEngineTest, AfterStartClassesWithASizeHaveAPrimeAnIndexAndASharedPool)
{
    ASSERT_EQ(initialise(), 0);
    const PClassDescriptor* core[] = {
        PObject::classDescriptor(), PElementSchema::find("NODE"), PElementSchema::find("ROOTNODE"),
        PElementSchema::find("USERATTRIBUTELIST"), PElementSchema::find("BINARYOBJECT")};
    for (const PClassDescriptor* descriptor : core)
        EXPECT_NE(descriptor->objectSize, 0u) << descriptor->elementName;
    EXPECT_NE(PClassDescriptor::findByElementName("D3DSHADER"), nullptr) << "the whole schema is registered";
    for (PClassDescriptor* d = PClassDescriptor::getFirstRegistered(); d; d = d->next) {
        EXPECT_NE(d->prime, 0u);
        if (d->objectSize == 0)
            continue;
        EXPECT_GE(d->classIndex, 0) << (d->elementName ? d->elementName : "");
        const PClassDescriptor* poolOwner =
            PClassDescriptor::getOrderedClass(uint32_t(d->poolIndex), nullptr);
        ASSERT_NE(poolOwner, nullptr);
        EXPECT_EQ(poolOwner->objectSize, d->objectSize) << "classes of one size share a pool";
    }
}

TEST_F(PEngineTest, StopReportsTheDatabasesTheApplicationDidNotUnload)
{
    ASSERT_EQ(initialise(), 0);
    ASSERT_NE(PDatabase::getInternalDatabase(), 0u);
    PDatabase* first = makeDatabase("kept1");
    PDatabase* second = makeDatabase("kept2");
    PDatabase* loose = makeDatabase("loose");
    first->setLoaded();
    second->setLoaded();
    loose->setLoaded();
    auto* firstOwner =
        static_cast<TestLinkOwner*>(makeObject(first, TestLinkOwner::classDescriptor(), "owner"));
    auto* secondOwner =
        static_cast<TestLinkOwner*>(makeObject(second, TestLinkOwner::classDescriptor(), "owner"));
    // The two link into each other: neither is ever unreferenced.
    ASSERT_EQ(PLinkResolver::setLink(firstOwner, PLinkProxy<PObject>(&firstOwner->target), secondOwner), 0);
    ASSERT_EQ(PLinkResolver::setLink(secondOwner, PLinkProxy<PObject>(&secondOwner->target), firstOwner), 0);
    const uint32_t firstId = first->getID();
    const uint32_t secondId = second->getID();

    PrintCatcher catcher;
    EXPECT_EQ(terminate(), 0);
    std::string report;
    for (const std::string& line : catcher.lines)
        report += line;
    const std::string firstLine =
        "PLinkResolver::terminate: Database kept1 (" + std::to_string(firstId) + " 0x";
    const std::string secondLine =
        "PLinkResolver::terminate: Database kept2 (" + std::to_string(secondId) + " 0x";
    EXPECT_NE(report.find(firstLine), std::string::npos) << report;
    EXPECT_NE(report.find(secondLine), std::string::npos) << report;
    EXPECT_NE(report.find(") not unloaded by application (from database tree)\n"), std::string::npos);
    EXPECT_LT(report.find(firstLine), report.find(secondLine)) << "lowest ID first";
    // The address follows "0x" as hex digits alone.
    const size_t address = report.find(firstLine) + firstLine.size();
    ASSERT_LT(address, report.size());
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(report[address]))) << report;
    // Their links were released before the report: no dependant is left.
    EXPECT_EQ(report.find("\tDependant: "), std::string::npos) << report;
    EXPECT_EQ(report.find("loose"), std::string::npos) << "an unreferenced database just goes";
    EXPECT_EQ(report.find(PDatabase::kInternalDatabaseName), std::string::npos);
    EXPECT_EQ(PDatabase::getDatabaseCount(), 0u);
    uint32_t id = 0;
    EXPECT_EQ(PDatabase::findDatabase(&id, PDatabase::kInternalDatabaseName, nullptr, false), P_NOT_FOUND);
}

TEST_F(PEngineTest, UtilitiesStartAndStopInPriorityOrderWithTheEnginesOwnLast)
{
    ASSERT_EQ(addEngineHooks(&kUtilityHooks), 0);
    g_utilityCalls.clear();
    ASSERT_EQ(initialise(), 0);
    std::vector<std::string> listed;
    for (PUtility* utility = PUtility::getUtilityList(); utility; utility = utility->getNext())
        listed.push_back(utility->getName());
    // "UtilTraversal" was listed before the subsystem's utilities: among
    // equal priorities the newest comes first.
    EXPECT_EQ(listed, (std::vector<std::string>{"Cg", "Text", "UtilTraversal"}));
    EXPECT_EQ(g_utilityCalls, (std::vector<std::string>{"start Cg", "start Text"}));

    // The static semantics are listed by the start.
    EXPECT_EQ(PUserAttributeSemantic::find("TextTexturePointer"),
              PUserAttributeSemantic::textTexturePointer());
    EXPECT_EQ(PUserAttributeSemantic::findOrCreate("ZavizCgcOptionsVertex"),
              PUserAttributeSemantic::cgcOptionsVertex());
    EXPECT_EQ(PUserAttributeSemantic::find("ZavizCgcOptionsFragment"),
              PUserAttributeSemantic::cgcOptionsFragment());

    g_utilityCalls.clear();
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(g_utilityCalls, (std::vector<std::string>{"stop Cg", "stop Text"}));
    removeEngineHooks(&kUtilityHooks);
    g_textUtility.unregisterUtility();
    g_cgUtility.unregisterUtility();
    EXPECT_EQ(PUserAttributeSemantic::find("TextTexturePointer"),
              PUserAttributeSemantic::textTexturePointer())
        << "static semantics stay at the stop";
}
