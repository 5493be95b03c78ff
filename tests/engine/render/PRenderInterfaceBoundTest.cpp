/*
 * Exercises an object that holds one device record per render interface, with made-up records and
 * counters in place of a device. The bindings form a chain: the first lies in the object, later
 * ones come from the heap. A get looks for the interface's binding, creates a record when there is
 * none and refreshes it when dirty bits are set. TestBound overrides the create, update and
 * release hooks, so a test can compare counts and record addresses after each step. Bindings name
 * their interface by ID, which lets an interface go before the object does. The last test saves
 * objects and reloads them to check defaults.
 */
#include "engine/render/PRenderInterfaceBound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/render/PRecordingRenderInterface.h"

using namespace Zaviz;

namespace {

// A render interface that records which records its release operations got.
class FakeInterface : public PRecordingRenderInterface {
public:
    // Reached through the member pointer handed to releaseAllBoundData: a call through
    // &PRenderInterface::releaseVertexBuffer still dispatches virtually and lands in this
    // override.
    void releaseVertexBuffer(PRenderInterfaceBoundData* data) override { released.push_back(data); }
    std::vector<PRenderInterfaceBoundData*> released;
};

// Device records are made-up addresses: the interface's ID in the high
// bits, the number of updates in the low ones.
PRenderInterfaceBoundData* record(uint32_t interfaceId, uint32_t version)
{
    // The shift binds tighter than the bitwise or, so ID 3 gives 0x30001 for a new record and
    // 0x30002 after one update. The address is compared and never dereferenced.
    return reinterpret_cast<PRenderInterfaceBoundData*>(uintptr_t(interfaceId) << 16 | (version + 1));
}

class TestBound : public PRenderInterfaceBound {
public:
    TestBound(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name) {}

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override
    {
        ++creates;
        // Null plays a device that could not make the record. Otherwise the caller gets version 0,
        // which a test rebuilds with record() to compare.
        return failCreate ? nullptr : record(renderInterface->getId(), 0);
    }
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface*, PRenderInterfaceBoundData* data,
                                               uint32_t dirty) override
    {
        lastDirty = dirty;
        ++updates;
        // Adding one to the address raises the version kept in its low bits, so record(id, 0)
        // becomes record(id, 1) and a missed or doubled refresh shows up in the pointer itself.
        return reinterpret_cast<PRenderInterfaceBoundData*>(reinterpret_cast<uintptr_t>(data) + 1);
    }
    // This two-argument override hides the base's one-argument releaseBoundData by name; the
    // using-declaration below makes that one callable on a TestBound again.
    void releaseBoundData(PRenderInterface*, PRenderInterfaceBoundData* data) override
    {
        releases.push_back(data);
    }
    PResult createLocalData() override { return ++localCopies, P_OK; }
    void releaseLocalData() override { --localCopies; }

    using PRenderInterfaceBound::releaseBoundData;
    bool failCreate = false;
    int creates = 0;
    int updates = 0;
    // Starts at 1 because a new object already has its local data. Creating adds one and releasing
    // takes one off, so 0 means the copy was dropped exactly once.
    int localCopies = 1;
    uint32_t lastDirty = 0;
    std::vector<PRenderInterfaceBoundData*> releases;
};

struct Deleter {
    void operator()(TestBound* object) const { delete object; }
};

// No pool, database or name is passed, so the returned pointer is what owns the object and deletes
// it when the test ends.
std::unique_ptr<TestBound, Deleter> makeBound()
{
    return std::unique_ptr<TestBound, Deleter>(
        static_cast<TestBound*>(PObject::createInPool<TestBound>(nullptr, nullptr, nullptr)));
}

} // namespace

TEST(PRenderInterfaceBound, TheLatestInterfaceIsBoundFirstAndBothAreFound)
{
    FakeInterface a;
    FakeInterface b;
    EXPECT_NE(a.getId(), b.getId());
    EXPECT_EQ(findRenderInterface(a.getId()), &a);
    auto object = makeBound();
    // A free binding is recognised by interface ID 0, and its dirty mask is all ones.
    EXPECT_EQ(object->getFirstBinding().interfaceId, 0u);
    EXPECT_EQ(object->getFirstBinding().dirty, 0xFFFFFFFFu);

    EXPECT_EQ(object->getBoundData(&a), record(a.getId(), 0));
    // The newest binding takes the first place and a's moves to next, so the lookup of a further
    // down has to walk the chain instead of creating a third record.
    EXPECT_EQ(object->getBoundData(&b), record(b.getId(), 0));
    EXPECT_EQ(object->getFirstBinding().interfaceId, b.getId());
    ASSERT_NE(object->getFirstBinding().next, nullptr);
    EXPECT_EQ(object->getFirstBinding().next->interfaceId, a.getId());
    EXPECT_EQ(object->getBoundData(&a), record(a.getId(), 0)) << "found in the second binding";
    EXPECT_EQ(object->creates, 2);
    EXPECT_EQ(object->updates, 0) << "a new record is up to date";

    // Dirty bits reach every binding that holds a record; the next get
    // refreshes once.
    object->markChanged(true, false);
    EXPECT_EQ(object->getBoundData(&a), record(a.getId(), 1));
    EXPECT_EQ(object->lastDirty,
              PRenderInterfaceBound::kDirtyChanged | PRenderInterfaceBound::kDirtyLocalData);
    EXPECT_EQ(object->getBoundData(&a), record(a.getId(), 1));
    EXPECT_EQ(object->updates, 1);

    // Releasing b moves a's binding back into the first place.
    object->releaseBoundData(&b);
    // The mark reached b as well, but its record was not asked for afterwards, so the one handed
    // to release is still version 0.
    EXPECT_EQ(object->releases, std::vector<PRenderInterfaceBoundData*>{record(b.getId(), 0)});
    EXPECT_EQ(object->getFirstBinding().interfaceId, a.getId());
    EXPECT_EQ(object->getFirstBinding().next, nullptr);
    object->releaseBoundData(&a);
    EXPECT_EQ(object->getFirstBinding().interfaceId, 0u);
    EXPECT_EQ(object->getFirstBinding().dirty, 0xFFFFFFFFu);
    object->markDirty(4);
    EXPECT_EQ(object->getFirstBinding().dirty, 0xFFFFFFFFu) << "no binding with a record: nothing changes";
}

TEST(PRenderInterfaceBound, NoDeviceRecordAddsNoBinding)
{
    FakeInterface device;
    auto object = makeBound();
    object->failCreate = true;
    // A failed create must leave no binding behind: findBoundData stays null, and the later get
    // runs the create hook again instead of returning a remembered null.
    EXPECT_EQ(object->getBoundData(&device), nullptr);
    EXPECT_EQ(object->findBoundData(&device), nullptr);
    object->failCreate = false;
    EXPECT_NE(object->getBoundData(&device), nullptr) << "tried again";
    EXPECT_EQ(object->getBoundData(nullptr), nullptr);
}

TEST(PRenderInterfaceBound, DiscardAfterBindDropsTheLocalCopyUnlessKeepLocalIsOn)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        FakeInterface device;
        PRenderInterfaceBound::setKeepLocalData(keep);
        auto object = makeBound();
        object->setDiscardLocalAfterBind(true);
        ASSERT_TRUE(object->hasLocalData());
        object->getBoundData(&device);
        EXPECT_EQ(object->hasLocalData(), keep);
        EXPECT_EQ(object->localCopies, keep ? 1 : 0);
        object->releaseBoundData(&device);
    }
    // The setting is static and the loop leaves it on, so it is switched off here or later tests
    // would keep their local copies.
    PRenderInterfaceBound::setKeepLocalData(false);
    EXPECT_TRUE(PClassDescriptor::isPooling());
}

TEST(PRenderInterfaceBound, ReleasingAllSkipsInterfacesThatAreGone)
{
    // Declared first, so destroyed after the interfaces. That works because both bindings are free
    // by the time alive goes out of scope.
    auto object = makeBound();
    auto gone = std::make_unique<FakeInterface>();
    FakeInterface alive;
    // Bound first, so this binding is pushed to the heap link when alive is bound. The pass over
    // the chain then meets one live and one vanished interface.
    object->getBoundData(gone.get());
    object->getBoundData(&alive);
    const uint32_t goneId = gone->getId();
    gone.reset();
    EXPECT_EQ(findRenderInterface(goneId), nullptr);

    object->releaseAllBoundData(&PRenderInterface::releaseVertexBuffer);
    EXPECT_EQ(alive.released, std::vector<PRenderInterfaceBoundData*>{record(alive.getId(), 0)});
    EXPECT_EQ(object->getFirstBinding().interfaceId, 0u);
    EXPECT_EQ(object->getFirstBinding().data, nullptr);
    ASSERT_NE(object->getFirstBinding().next, nullptr) << "heap bindings stay, free";
    EXPECT_EQ(object->getFirstBinding().next->interfaceId, 0u);
    EXPECT_EQ(object->getFirstBinding().next->data, nullptr);
}

TEST(PRenderInterfaceBound, FlagsAndLocalCopy)
{
    auto object = makeBound();
    EXPECT_TRUE(object->getPrioritizeRead());
    EXPECT_TRUE(object->getAutomaticBind());
    EXPECT_EQ(object->getAllocationStrategy(), 0u) << "made in code";
    EXPECT_EQ(object->setAllocationStrategy(128), 0);
    // A refused value returns P_OUT_OF_RANGE and leaves the earlier 128 in place.
    EXPECT_EQ(object->setAllocationStrategy(100), P_OUT_OF_RANGE);
    EXPECT_EQ(object->getAllocationStrategy(), 128u);
    EXPECT_EQ(object->setLocalData(true), 0);
    EXPECT_EQ(object->localCopies, 1) << "unchanged state does nothing";
    EXPECT_EQ(object->setLocalData(false), 0);
    EXPECT_FALSE(object->hasLocalData());
    EXPECT_EQ(object->localCopies, 0);
    EXPECT_EQ(object->freeLocalData(nullptr), 0);
}

TEST(PRenderInterfaceBoundFile, LoadDefaultsDifferFromObjectsMadeInCode)
{
    qorvtest::startRenderEngine();
    std::string madeInCode;
    {
        // The source database lives in this block alone, so what is checked after loading can come
        // from the saved text and not from the original objects.
        qorvtest::ScopedDatabase source("BoundSource");
        auto* plain = qorvtest::make<qorvtest::TestBound>(source.get(), "plain");
        auto* changed = qorvtest::make<qorvtest::TestBound>(source.get(), "changed");
        ASSERT_NE(changed, nullptr);
        changed->setLocalData(false);
        changed->setRenderTarget(true);
        changed->setAutomaticBind(false);
        changed->setDiscardLocalAfterBind(true);
        changed->setAllocationStrategy(192);
        ASSERT_NE(plain, nullptr);
        madeInCode = qorvtest::saveDatabase(source.get(), false);
    }
    // A code-made object has strategy 0, which differs from the load default.
    EXPECT_NE(madeInCode.find("allocationStrategy=\"0\""), std::string::npos);

    qorvtest::ScopedDatabase loaded("BoundLoaded");
    ASSERT_EQ(qorvtest::loadDatabase(loaded.get(), madeInCode), 0);
    auto* plain = static_cast<qorvtest::TestBound*>(loaded->findObject("plain"));
    auto* changed = static_cast<qorvtest::TestBound*>(loaded->findObject("changed"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(plain->getAllocationStrategy(), 0u);
    EXPECT_TRUE(plain->hasLocalData());
    EXPECT_FALSE(changed->hasLocalData());
    EXPECT_TRUE(changed->isRenderTarget());
    EXPECT_FALSE(changed->getAutomaticBind());
    EXPECT_TRUE(changed->getPrioritizeRead());
    EXPECT_TRUE(changed->discardsLocalAfterBind());
    EXPECT_EQ(changed->getAllocationStrategy(), 192u);

    // An element without the attributes loads the defaults (strategy 64)
    // and saves none of them again.
    plain->setAllocationStrategy(64);
    const std::string defaults = qorvtest::saveDatabase(loaded.get(), false);
    const size_t start = defaults.find("id=\"plain\"");
    ASSERT_NE(start, std::string::npos);
    // Cuts out the one element's start tag: back from the id attribute to its '<', then forward to
    // the next '>'. Searching the whole text would fail, since "changed" still writes attributes
    // such as its strategy of 192.
    const size_t elementStart = defaults.rfind('<', start);
    const std::string element = defaults.substr(elementStart, defaults.find('>', start) - elementStart);
    for (const char* name : {"localData", "isRenderTarget", "allocateSystem", "prioritizeRead",
                             "automaticBind", "discardLocalAfterBind", "allocationStrategy"})
        EXPECT_EQ(element.find(name), std::string::npos) << name << " in " << element;
}
