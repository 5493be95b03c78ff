#include "engine/core/file/PParallelLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../io/PieceStream.h"
#include "../links/LinkFixtures.h"
#include "SceneFileFixtures.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PXMLParser.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/io/PStreamWholeRead.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/threads/PKeptThreads.h"
#include "tests/support/TempDir.h"

int PBinaryParserFuzzOne(const uint8_t* data, size_t size);
int PXMLParserFuzzOne(const uint8_t* data, size_t size);

using namespace Zaviz;
using namespace qorvtest;

namespace {

std::string bytesOf(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

// Everything a load decides, in a fixed order: the root list with every
// subtree (names, nicknames, transforms, world matrices, bounds), the class
// chains in their order, every binary object's bytes, that each object is
// found by its name and belongs to the database, and the order of the name
// index's slots.
std::string describe(PDatabase* database)
{
    std::ostringstream out;
    out << "objects " << database->getObjectCount() << '\n';
    const PObjectNameIndex& names = database->getNameIndex();
    for (uint32_t slot = 0; slot < names.getSlotCount(); ++slot) {
        if (const PObject* object = names.getObjectAt(slot))
            out << slot << ' ' << object->getName() << '\n';
    }
    const std::function<void(const PNode*, int)> node = [&](const PNode* n, int depth) {
        out << std::string(size_t(depth) * 2, ' ') << n->getName() << " ["
            << (n->getNickname() ? n->getNickname() : "") << "] "
            << std::hash<std::string>()(bytesOf(&n->getLocalTransform(), sizeof(Matrix4))) << ' '
            << std::hash<std::string>()(bytesOf(&n->getWorldMatrix(), sizeof(Matrix4))) << ' '
            << n->getBoundsMin().x << ' ' << n->getBoundsMax().y << '\n';
        for (const PNode* child = n->getFirstChild(); child; child = child->getNextSibling())
            node(child, depth + 1);
    };
    for (PListIterator it(database->getRootNodes()); it.isValid(); it.next())
        node(static_cast<const PNode*>(it.get()), 0);
    const PClassTable* table = database->getClassTable();
    for (const PClassChainLink* link = &table->entries[0]; link; link = link->next) {
        const PObject* object = link->object;
        if (!object) {
            out << "class\n";
            continue;
        }
        out << "  " << object->getName()
            << (database->findObject(object->getName()) == object ? "" : " (lost)")
            << (object->getDatabase() == database ? "" : " (elsewhere)");
        if (object->getType() == PBinaryObject::classDescriptor()) {
            const PBinaryObject* blob = static_cast<const PBinaryObject*>(object);
            out << " data " << blob->getSize() << ' '
                << std::hash<std::string>()(bytesOf(blob->getData(), blob->getSize()));
        }
        out << '\n';
    }
    return out.str();
}

class PParallelLoadTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        setPrintCallback(&m_quiet);
        m_workers = PParallelLoad::getWorkerCount();
        m_minimumInput = PParallelLoad::getMinimumInput();
        m_partBytes = PParallelLoad::getPartBytes();
        m_touchers = PParallelLoad::getToucherCount();
        // The room for the objects is touched ahead of the parts whatever
        // the machine, so that touching and lending meet in every test.
        PParallelLoad::setToucherCount(2);
    }
    void TearDown() override
    {
        PParallelLoad::configure(m_workers, m_minimumInput, m_partBytes);
        PParallelLoad::setToucherCount(m_touchers);
        resetPrintCallback();
        LinkTest::TearDown();
    }

    // Root nodes with nicknames, transforms, bounds and a few children each
    // (one of them with a child of its own), binary objects of a few sizes,
    // and a fixture object of a class that never loads apart.
    PDatabase* makeScene(const char* name, uint32_t roots)
    {
        PDatabase* database = makeDatabase(name);
        char text[32];
        for (uint32_t i = 0; i < roots; ++i) {
            std::snprintf(text, sizeof(text), "root%05u", i);
            PRootNode* root =
                static_cast<PRootNode*>(makeObject(database, PRootNode::classDescriptor(), text));
            std::snprintf(text, sizeof(text), "%.*s%u", int(i % 5), "nickn", i);
            EXPECT_EQ(root->setNickname(text), 0);
            root->setLocalTransform(Matrix4::constructSplat(float(i) * 0.25f + 1.0f));
            root->setBounds(Vector3::constructXYZ(-float(i), 0.0f, 0.0f),
                            Vector3::constructXYZ(0.0f, float(i), 1.0f));
            for (uint32_t c = 0; c < i % 3; ++c) {
                std::snprintf(text, sizeof(text), "child%05u_%u", i, c);
                PNode* child = static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), text));
                child->setLocalTransform(Matrix4::constructSplat(float(c) + 2.0f));
                EXPECT_EQ(root->attachFirstChild(child), 0);
                if (c == 1) {
                    std::snprintf(text, sizeof(text), "grand%05u", i);
                    PNode* grand = static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), text));
                    EXPECT_EQ(child->attachFirstChild(grand), 0);
                }
            }
        }
        for (uint32_t i = 0; i < 40; ++i) {
            std::snprintf(text, sizeof(text), "blob%03u", i);
            PResult result = -1;
            PBinaryObject* blob = database->createBinaryObject(text, &result);
            EXPECT_EQ(result, 0);
            const uint32_t size = (i * 977) % 5000;
            EXPECT_EQ(blob->setData(size, nullptr, true), 0);
            for (uint32_t b = 0; b < size; ++b)
                const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 13 + i);
        }
        static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "fixture"))->count = 7;
        return database;
    }

    // Loads the bytes in order (no worker) and apart (three workers, every
    // input, parts of `partBytes`), and gives both results and descriptions.
    struct Outcome {
        PResult result;
        std::string description;
    };
    Outcome loadWith(const std::string& bytes, uint32_t workers, uint32_t partBytes)
    {
        PParallelLoad::configure(workers, 0, partBytes);
        PDatabase* database = makeDatabase(workers ? "apart" : "inOrder");
        PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        const PResult result = database->load(&stream);
        Outcome outcome{result, result == P_OK ? describe(database) : std::string()};
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(database->getID());
        m_databases.pop_back();
        return outcome;
    }

    // Each damaged file (the first a file naming one object twice) gives,
    // loaded apart by one worker or three, the result and database that
    // loading it in order gives; parts were loaded apart, and some given up
    // where they read otherwise than the scan took them.
    void expectDamagedLoadAsInOrder(const std::vector<std::string>& damaged, const std::string& twice)
    {
        const uint64_t taken = PParallelLoad::getPartsTakenInAll();
        const uint64_t givenUp = PParallelLoad::getPartsGivenUpInAll();
        for (size_t i = 0; i < damaged.size(); ++i) {
            const Outcome inOrder = loadWith(damaged[i], 0, 1);
            for (const uint32_t workers : {1u, 3u}) {
                const Outcome apart = loadWith(damaged[i], workers, 700);
                EXPECT_EQ(apart.result, inOrder.result) << i << " " << workers;
                EXPECT_EQ(apart.description, inOrder.description) << i << " " << workers;
            }
        }
        EXPECT_GT(PParallelLoad::getPartsTakenInAll(), taken);
        EXPECT_GT(PParallelLoad::getPartsGivenUpInAll(), givenUp);
        EXPECT_EQ(loadWith(twice, 3, 700).result, P_DUPLICATE_NAME);
    }

    class Quiet : public PPrintfCallback {
    public:
        void print(const char*) override {}
    } m_quiet;
    uint32_t m_workers = 0;
    uint64_t m_minimumInput = 0;
    uint32_t m_partBytes = 0;
    int32_t m_touchers = -1;
};

// Any cut of a run into parts, from one element a part to the whole run in
// one, gives the database that loading in order gives, and the parts are
// really loaded apart, by one worker beside the loading thread (which loads
// parts too while the oldest is not done) or by three. The roots' room
// (about a megabyte) is touched ahead of the parts while they are lent room
// in it. The processor time of loading parts and taking them back is
// counted.
TEST_F(PParallelLoadTest, PartsLoadedApartGiveTheDatabaseThatLoadingInOrderGives)
{
    const std::string bytes = saveToBytes(makeScene("scene", 3000));
    ASSERT_FALSE(bytes.empty());
    const Outcome inOrder = loadWith(bytes, 0, 1);
    ASSERT_EQ(inOrder.result, 0);
    for (const uint32_t workers : {1u, 3u}) {
        for (const uint32_t partBytes : {1u, 300u, 4096u, 50000u}) {
            const uint64_t taken = PParallelLoad::getPartsTakenInAll();
            const uint64_t givenUp = PParallelLoad::getPartsGivenUpInAll();
            const uint64_t partTime = PParallelLoad::getPartNanosecondsInAll();
            const uint64_t takeBackTime = PParallelLoad::getTakeBackNanosecondsInAll();
            const Outcome apart = loadWith(bytes, workers, partBytes);
            EXPECT_EQ(apart.result, 0) << workers << " " << partBytes;
            EXPECT_EQ(apart.description, inOrder.description) << workers << " " << partBytes;
            EXPECT_GT(PParallelLoad::getPartsTakenInAll(), taken) << workers << " " << partBytes;
            EXPECT_EQ(PParallelLoad::getPartsGivenUpInAll(), givenUp) << workers << " " << partBytes;
            EXPECT_GT(PParallelLoad::getPartNanosecondsInAll(), partTime) << workers << " " << partBytes;
            EXPECT_GT(PParallelLoad::getTakeBackNanosecondsInAll(), takeBackTime)
                << workers << " " << partBytes;
        }
    }
}

// A database that took over parts loaded apart shares their objects out
// among threads as it goes, run by run (each part's objects of a class),
// unless a run's end left its chain since (then its own walk meets them
// all). Either way every name and nickname goes back to the string heap
// once, and what stays is deleted once by the walk or by its owner: roots
// given owned user data after the load, loaded nodes held as owned user data
// by an object of a class of its own (deleted by it after they left), nodes
// moved to another database from inside a run or from a run's end.
TEST_F(PParallelLoadTest, ADatabaseLoadedApartGivesBackEveryNameAsItGoes)
{
    if (!PStringHeap::isActive())
        GTEST_SKIP() << "names are not kept in the string heap";
    const std::string bytes = saveToBytes(makeScene("scene", 3000));
    ASSERT_FALSE(bytes.empty());
    struct Case {
        const char* label;
        uint32_t workers;
        bool changed;
        // The root moved away: none, one inside a run, or the oldest root,
        // the end of the first part's run of roots.
        const char* moved;
        bool sharedOut;
    };
    // The string heap's free bytes a load and destruction leave changed,
    // and whether the destruction shared runs out.
    const auto loadAndDestroy = [&](const Case& test, bool* sharedOut) -> int64_t {
        PParallelLoad::configure(test.workers, 0, 4096);
        // The headers this thread keeps from its loads hold names too.
        PBinaryParser::forgetHeaders();
        PStringHeap::releaseFreePages();
        const size_t free = PStringHeap::getFreeBytes();
        const uint64_t runs = PDatabase::getRunsLeftApartInAll();
        PDatabase* elsewhere = makeDatabase("elsewhere");
        PDatabase* database = makeDatabase("loaded");
        PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(database->load(&stream), 0);
        char text[32];
        for (uint32_t i = 0; test.changed && i < 3000; i += 7) {
            std::snprintf(text, sizeof(text), "root%05u", i);
            PObject* root = database->findObject(text);
            std::snprintf(text, sizeof(text), "extra%05u", i);
            PObject* extra = makeObject(database, TestScene::classDescriptor(), text);
            EXPECT_TRUE(root && root->addUserData(extra, nullptr) == 0 && extra->setOwner(root) == 0) << i;
        }
        for (uint32_t i = 2; test.changed && i < 3000; i += 30) {
            std::snprintf(text, sizeof(text), "grand%05u", i);
            auto* grand = static_cast<PNode*>(database->findObject(text));
            EXPECT_TRUE(grand && grand->removeFromParent()) << i;
            std::snprintf(text, sizeof(text), "holder%05u", i);
            PObject* holder = makeObject(database, TestScene::classDescriptor(), text);
            EXPECT_TRUE(grand && holder->addUserData(grand, nullptr) == 0 && grand->setOwner(holder) == 0)
                << i;
        }
        if (test.moved) {
            PObject* root = database->findObject(test.moved);
            EXPECT_TRUE(root && root->moveToDatabase(elsewhere) == 0);
        }
        for (PDatabase* going : {database, elsewhere}) {
            going->setApplicationHold(false);
            EXPECT_EQ(PDatabase::destroyDatabase(going->getID()), 0);
        }
        m_databases.resize(m_databases.size() - 2);
        *sharedOut = PDatabase::getRunsLeftApartInAll() > runs;
        PBinaryParser::forgetHeaders();
        PStringHeap::releaseFreePages();
        return int64_t(PStringHeap::getFreeBytes()) - int64_t(free);
    };
    bool sharedOut = true;
    const int64_t inOrder = loadAndDestroy(Case{"in order", 0, false, nullptr, false}, &sharedOut);
    EXPECT_FALSE(sharedOut);
    const Case cases[] = {
        {"as loaded", 3, false, nullptr, true},
        {"changed after the load", 3, true, nullptr, true},
        {"a root moved from inside a run", 3, true, "root00005", true},
        {"a run's end moved away", 3, true, "root00000", false},
        {"changed, in order", 0, true, "root00005", false},
        // Loaded by more workers than the machine has threads: the
        // destruction shares out among no more threads than it has.
        {"more workers than threads", PParallelLoad::kMaxWorkers, false, nullptr,
         PParallelLoad::getUsableThreadCount() > 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(loadAndDestroy(test, &sharedOut), inOrder);
        EXPECT_EQ(sharedOut, test.sharedOut);
    }
    EXPECT_LT(PDatabase::getMostThreadsLeavingApart(), std::max(PParallelLoad::getUsableThreadCount(), 1u));
}

// A part holding something that cannot load apart (here a root node's user
// data linking to another object) is given up with every part after it, and
// the load goes on in order from its start: the same database, the same
// pending link.
TEST_F(PParallelLoadTest, APartThatCannotLoadApartIsLoadedInOrderInstead)
{
    PDatabase* scene = makeScene("linked", 300);
    PObject* holder = scene->findObject("root00150");
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->addUserData(scene->findObject("root00010"), nullptr), 0);
    const std::string bytes = saveToBytes(scene);
    const Outcome inOrder = loadWith(bytes, 0, 1);
    ASSERT_EQ(inOrder.result, 0);
    const uint64_t givenUp = PParallelLoad::getPartsGivenUpInAll();
    const Outcome apart = loadWith(bytes, 3, 2000);
    EXPECT_EQ(apart.result, 0);
    EXPECT_EQ(apart.description, inOrder.description);
    EXPECT_GT(PParallelLoad::getPartsGivenUpInAll(), givenUp);
}

// The workers of each run (the roots', the binary objects') are kept
// threads that go back to sleep as the run closes: every load after the
// first takes them asleep and makes none, and once a load is over all of
// them sleep again, with the touchers.
TEST_F(PParallelLoadTest, EachRunsWorkersAreKeptThreadsThatSleepAgainAsItCloses)
{
    const std::string bytes = saveToBytes(makeScene("runs", 1000));
    const Outcome inOrder = loadWith(bytes, 0, 1);
    ASSERT_EQ(loadWith(bytes, 3, 4096).description, inOrder.description);
    const uint32_t made = getKeptThreadsMade();
    for (int load = 0; load < 3; ++load) {
        const uint64_t taken = PParallelLoad::getPartsTakenInAll();
        const Outcome apart = loadWith(bytes, 3, 4096);
        EXPECT_EQ(apart.result, 0) << load;
        EXPECT_EQ(apart.description, inOrder.description) << load;
        EXPECT_GT(PParallelLoad::getPartsTakenInAll(), taken) << load;
        EXPECT_EQ(getKeptThreadsMade(), made) << load;
        EXPECT_GE(getKeptThreadsAsleep(), 3u + 2u) << load;
    }
}

// A name given twice in two parts, or twice in one part (neighbours, which
// a scratch database does not look up), fails the load with the code
// loading in order gives, and so does every damaged copy of the file: cut
// anywhere, or with a byte changed in a size, a type or a value.
TEST_F(PParallelLoadTest, DamagedFilesFailAsTheyFailInOrder)
{
    const std::string bytes = saveToBytes(makeScene("damaged", 200));
    std::string twice = bytes;
    const size_t first = twice.find("root00010");
    const size_t second = twice.find("root00180");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    twice.replace(second, 9, "root00010");
    std::string neighbours = bytes;
    const size_t next = neighbours.find("root00011");
    ASSERT_NE(next, std::string::npos);
    neighbours.replace(next, 9, "root00010");
    EXPECT_EQ(loadWith(neighbours, 3, 700).result, P_DUPLICATE_NAME);
    std::vector<std::string> damaged = {twice, neighbours};
    for (const size_t length : {bytes.size() / 3, bytes.size() / 2 + 7, bytes.size() - 5, bytes.size() - 1})
        damaged.push_back(bytes.substr(0, length));
    for (size_t at = bytes.size() / 5; at < bytes.size(); at += bytes.size() / 9) {
        std::string changed = bytes;
        changed[at] = char(changed[at] ^ 0x5A);
        damaged.push_back(changed);
        changed = bytes;
        changed[at - at % 4] = char(0x7F);
        damaged.push_back(changed);
    }
    expectDamagedLoadAsInOrder(damaged, twice);
}

// Binary objects of a page or more loaded from a file read whole keep their
// data where the file's block holds it when together they hold a quarter of
// the block or more, and take copies of it otherwise (the block then goes
// with the load); either way each holds the bytes saved, as a load in order
// (which copies) gives them, and the block goes with the last object that
// holds it. A file cut inside such data, or whose object declares more data
// than its element holds, fails as it fails in order, without a read past
// its bytes.
TEST_F(PParallelLoadTest, BigBinaryDataIsLentByTheFilesBlockUnlessItIsASmallShare)
{
    const struct {
        const char* label;
        uint32_t roots;
        uint32_t blobs;
        uint32_t blobSize;
        bool lent;
    } cases[] = {
        {"mostly data", 50, 30, 20000, true},
        {"data of a page each", 50, 30, PBinaryObject::kLentDataSize, true},
        {"mostly nodes", 3000, 4, 6000, false},
    };
    for (const auto& row : cases) {
        PDatabase* scene = makeDatabase(row.label);
        char text[32];
        for (uint32_t i = 0; i < row.roots; ++i) {
            std::snprintf(text, sizeof(text), "root%05u", i);
            makeObject(scene, PRootNode::classDescriptor(), text);
        }
        for (uint32_t i = 0; i < row.blobs; ++i) {
            std::snprintf(text, sizeof(text), "blob%03u", i);
            PResult result = -1;
            PBinaryObject* blob = scene->createBinaryObject(text, &result);
            ASSERT_EQ(result, 0) << row.label;
            // Beside each big object, one just too small to be lent.
            const uint32_t size = i % 2 ? PBinaryObject::kLentDataSize - 1 : row.blobSize;
            ASSERT_EQ(blob->setData(size, nullptr, true), 0) << row.label;
            for (uint32_t b = 0; b < size; ++b)
                const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 29 + i);
        }
        const std::string bytes = saveToBytes(scene);
        ASSERT_FALSE(bytes.empty()) << row.label;
        const Outcome inOrder = loadWith(bytes, 0, 1);
        ASSERT_EQ(inOrder.result, 0) << row.label;

        PParallelLoad::configure(3, 0, 4096);
        PDatabase* database = makeDatabase("lent");
        PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(database->load(&stream), 0) << row.label;
        EXPECT_EQ(describe(database), inOrder.description) << row.label;
        for (uint32_t i = 0; i < row.blobs; ++i) {
            std::snprintf(text, sizeof(text), "blob%03u", i);
            const PObject* object = database->findObject(text);
            ASSERT_NE(object, nullptr) << row.label << " " << i;
            EXPECT_EQ(static_cast<const PBinaryObject*>(object)->isLent(), row.lent && i % 2 == 0)
                << row.label << " " << i;
        }
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(database->getID());
        m_databases.pop_back();

        // The first object's size field, big-endian, stands before its name.
        const uint32_t size = row.blobSize;
        const char sizeBytes[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        const size_t sizeAt = bytes.rfind(std::string(sizeBytes, 4), bytes.find("blob000"));
        ASSERT_NE(sizeAt, std::string::npos) << row.label;
        std::vector<std::string> damaged;
        for (const uint32_t declared : {size + 1, size + 8, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::string changed = bytes;
            for (int b = 0; b < 4; ++b)
                changed[sizeAt + size_t(b)] = char(declared >> (24 - 8 * b));
            damaged.push_back(changed);
        }
        for (const size_t length :
             {sizeAt + 100, sizeAt + size / 2, bytes.size() - size / 2, bytes.size() - 1})
            damaged.push_back(bytes.substr(0, length));
        for (size_t i = 0; i < damaged.size(); ++i) {
            const Outcome cut = loadWith(damaged[i], 0, 1);
            EXPECT_NE(cut.result, 0) << row.label << " " << i;
            const Outcome apart = loadWith(damaged[i], 3, 4096);
            EXPECT_EQ(apart.result, cut.result) << row.label << " " << i;
            EXPECT_EQ(apart.description, cut.description) << row.label << " " << i;
        }
    }
}

// Root nodes without nickname, user data or children are read and made in
// one step: each kind of such root (and the roots beside them that are read
// the usual way) loads as it was saved, in order and apart, every field of
// the node, its name's hash, the root list's and the class chain's orders.
// Every cut of a file of them, and every byte of it changed, loads as the
// same file loads in order, or fails, without a read past its bytes.
TEST_F(PParallelLoadTest, PlainRootNodesLoadAsTheyWereSaved)
{
    struct Root {
        const char* label;
        const char* name;
        uint32_t nodeMask;
        bool stopTraversal;
        bool enabled;
        const char* nickname;
        bool child;
    };
    const Root kRoots[] = {
        {"plain", "plain", 0, false, true, nullptr, false},
        {"one letter", "p", 0, false, true, nullptr, false},
        {"long name", "aRootNodeWithANameOfMoreThanThirtyTwoLetters", 0, false, true, nullptr, false},
        {"stops traversal", "stops", 0, true, true, nullptr, false},
        {"node mask", "masked", 0x80000005u, false, true, nullptr, false},
        {"disabled", "disabled", 0, false, false, nullptr, false},
        {"every number", "numbers", 7, true, false, nullptr, false},
        {"nickname", "nicknamed", 0, false, true, "nick", false},
        {"child", "parent", 0, false, true, nullptr, true},
        {"placeholder name", PObject::kObjectBeingLoaded, 0, false, true, nullptr, false},
    };
    PDatabase* scene = makeDatabase("plainRoots");
    char text[32];
    for (uint32_t copy = 0; copy < 30; ++copy) {
        for (const Root& kind : kRoots) {
            std::snprintf(text, sizeof(text), "%u", copy);
            const std::string name = copy == 0 ? std::string(kind.name) : std::string(kind.name) + text;
            PRootNode* root =
                static_cast<PRootNode*>(makeObject(scene, PRootNode::classDescriptor(), name.c_str()));
            ASSERT_NE(root, nullptr) << kind.label;
            root->setNodeMask(kind.nodeMask);
            root->setStopTraversal(kind.stopTraversal);
            EXPECT_EQ(root->setEnabled(kind.enabled), 0);
            if (kind.nickname) {
                EXPECT_EQ(root->setNickname(kind.nickname), 0);
            }
            root->setLocalTransform(Matrix4::constructSplat(float(copy) * 0.5f - 3.0f));
            root->setBounds(Vector3::constructXYZ(-float(copy), 0.25f, -1.0f),
                            Vector3::constructXYZ(1.0f, float(copy), 2.5f));
            if (kind.child) {
                std::snprintf(text, sizeof(text), "child%u", copy);
                PNode* child = static_cast<PNode*>(makeObject(scene, PNode::classDescriptor(), text));
                EXPECT_EQ(root->attachFirstChild(child), 0);
            }
        }
        std::snprintf(text, sizeof(text), "blob%u", copy);
        PResult result = -1;
        PBinaryObject* blob = scene->createBinaryObject(text, &result);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(blob->setData(copy * 3, nullptr, true), 0);
    }
    // Everything of each root, sorted (a load makes them in the file's
    // order, the reverse of their chain's), then with `orders` the root
    // list's and the class chains' orders; the world matrix of a root
    // without children is its transform once loaded.
    const auto describeRoots = [](PDatabase* database, bool loaded, bool orders) {
        std::vector<std::string> roots;
        std::ostringstream order;
        for (const PClassChainLink* link = &database->getClassTable()->entries[0]; link; link = link->next) {
            if (!link->object || link->object->getType() != PRootNode::classDescriptor())
                continue;
            std::ostringstream out;
            const PNode* root = static_cast<const PNode*>(link->object);
            const Vector3& low = root->getBoundsMin();
            const Vector3& high = root->getBoundsMax();
            out << root->getName() << ' ' << root->getNameHash() << " ["
                << (root->getNickname() ? root->getNickname() : "") << "] " << root->getNodeMask() << ' '
                << root->getStopTraversal() << root->isEnabled() << ' '
                << std::hash<std::string>()(bytesOf(&root->getLocalTransform(), sizeof(Matrix4))) << ' '
                << low.x << ' ' << low.y << ' ' << low.z << ' ' << high.x << ' ' << high.y << ' ' << high.z
                << (database->findObject(root->getName()) == root ? "" : " (lost)")
                << (root->getFirstChild() ? " children" : "");
            if (loaded && !root->getFirstChild() &&
                std::memcmp(&root->getWorldMatrix(), &root->getLocalTransform(), sizeof(Matrix4)) != 0)
                out << " (world differs)";
            roots.push_back(out.str());
        }
        for (PListIterator it(database->getRootNodes()); it.isValid(); it.next())
            order << static_cast<const PObject*>(it.get())->getName() << '\n';
        std::sort(roots.begin(), roots.end());
        std::ostringstream out;
        out << "objects " << database->getObjectCount() << '\n';
        for (const std::string& root : roots)
            out << root << '\n';
        if (!orders)
            return out.str();
        out << order.str();
        for (const PClassChainLink* link = &database->getClassTable()->entries[0]; link; link = link->next)
            out << (link->object ? link->object->getName() : "class") << '\n';
        return out.str();
    };
    const std::string saved = describeRoots(scene, false, false);
    const std::string bytes = saveToBytes(scene);
    ASSERT_FALSE(bytes.empty());
    const auto load = [&](const std::vector<uint8_t>& file, uint32_t workers, uint32_t partBytes,
                          std::string* description, bool orders = true) {
        PParallelLoad::configure(workers, 0, partBytes);
        PDatabase* database = makeDatabase(workers ? "apart" : "inOrder");
        PMemoryStream stream(file.data(), uint32_t(file.size()));
        const PResult result = database->load(&stream);
        if (description)
            *description = result == P_OK ? describeRoots(database, true, orders) : std::string();
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(database->getID());
        m_databases.pop_back();
        return result;
    };
    const std::vector<uint8_t> whole(bytes.begin(), bytes.end());
    std::string inOrder;
    ASSERT_EQ(load(whole, 0, 1, &inOrder), 0);
    for (const uint32_t workers : {0u, 3u}) {
        for (const uint32_t partBytes : {1u, 700u}) {
            std::string description, apart;
            EXPECT_EQ(load(whole, workers, partBytes, &description, false), 0) << workers << " " << partBytes;
            EXPECT_EQ(description, saved) << workers << " " << partBytes;
            EXPECT_EQ(load(whole, workers, partBytes, &apart), 0) << workers << " " << partBytes;
            EXPECT_EQ(apart, inOrder) << workers << " " << partBytes;
        }
    }
    // Each file in a block of exactly its size, so that a read past it is
    // caught; the cuts and changes fall in the first few roots.
    const size_t reach = std::min<size_t>(bytes.size(), 700);
    for (size_t length = 8; length < reach; ++length) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        EXPECT_NE(load(cut, 0, 1, nullptr), 0) << length;
    }
    for (size_t at = 8; at < reach; at += 3) {
        std::vector<uint8_t> changed = whole;
        changed[at] = uint8_t(changed[at] ^ 0xA5);
        std::string inOrder, apart;
        const PResult result = load(changed, 0, 1, &inOrder);
        EXPECT_EQ(load(changed, 3, 700, &apart), result) << at;
        EXPECT_EQ(apart, inOrder) << at;
    }
}

// A run of plain roots laid out alike (names of one length, the same
// numbers) is read by comparing each element's heads with the last one's:
// loaded in order it gives what parts of one element each give, every one
// of which is read on its own, and so does the run with a byte of it
// changed, so that heads which differ are read as any element is and names
// holding a zero byte are left to the value store.
TEST_F(PParallelLoadTest, PlainRootsLaidOutAlikeLoadAsEachReadOnItsOwn)
{
    constexpr uint32_t kRoots = 24;
    PDatabase* scene = makeDatabase("alike");
    char text[32];
    for (uint32_t i = 0; i < kRoots; ++i) {
        std::snprintf(text, sizeof(text), "plain%05u", i);
        PRootNode* root = static_cast<PRootNode*>(makeObject(scene, PRootNode::classDescriptor(), text));
        ASSERT_NE(root, nullptr);
        // A node mask now and then adds a number: a layout of its own.
        root->setNodeMask(i % 7 == 3 ? 5u : 0u);
        root->setLocalTransform(Matrix4::constructSplat(float(i) + 0.5f));
        root->setBounds(Vector3::constructXYZ(-float(i), 0.0f, 0.0f),
                        Vector3::constructXYZ(0.0f, float(i), 1.0f));
        if (i == 12) {
            EXPECT_EQ(root->setNickname("notPlain"), 0);
        }
    }
    const std::string bytes = saveToBytes(scene);
    ASSERT_FALSE(bytes.empty());

    const Outcome inOrder = loadWith(bytes, 0, 1);
    ASSERT_EQ(inOrder.result, 0);
    EXPECT_EQ(loadWith(bytes, 1, 1).description, inOrder.description);
    {
        PParallelLoad::configure(0, 0, 1);
        PDatabase* loaded = makeDatabase("values");
        PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(loaded->load(&stream), 0);
        for (uint32_t i = 0; i < kRoots; ++i) {
            std::snprintf(text, sizeof(text), "plain%05u", i);
            const PNode* root = static_cast<const PNode*>(loaded->findObject(text));
            ASSERT_NE(root, nullptr) << text;
            EXPECT_EQ(root->getNameHash(), hashName(text, 0)) << text;
            EXPECT_EQ(root->getNodeMask(), i % 7 == 3 ? 5u : 0u) << text;
            const Matrix4 transform = Matrix4::constructSplat(float(i) + 0.5f);
            EXPECT_EQ(std::memcmp(&root->getLocalTransform(), &transform, sizeof(Matrix4)), 0) << text;
            EXPECT_EQ(root->getBoundsMin().x, -float(i)) << text;
            EXPECT_EQ(root->getBoundsMax().y, float(i)) << text;
        }
    }

    // Two roots of the run (saved newest first), each read against the one
    // before it: every byte from the head of the first to the name of the
    // third set to zero or its lowest bit flipped.
    const size_t first = bytes.find("plain00006");
    const size_t last = bytes.find("plain00004");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(last, std::string::npos);
    ASSERT_LT(first, last);
    for (size_t at = first - 40; at < last; ++at) {
        for (const int change : {0x00, 0x01}) {
            std::string changed = bytes;
            changed[at] = change == 0 ? char(0) : char(changed[at] ^ change);
            if (changed[at] == bytes[at])
                continue;
            const Outcome whole = loadWith(changed, 0, 1);
            const Outcome alone = loadWith(changed, 1, 1);
            EXPECT_EQ(alone.result, whole.result) << at << " " << change;
            EXPECT_EQ(alone.description, whole.description) << at << " " << change;
        }
    }
}

// The scan that cuts a run into parts takes an element whose head is the
// same as the one before it on that one's checks, asking only whether it
// fits: cut anywhere in the last elements of a run laid out alike, or with
// an element that encloses the run made to end a few bytes short of its
// content, the file loads apart, in parts of a few elements or in one, as it
// loads in order.
TEST_F(PParallelLoadTest, RunsOfLikeHeadsAreCutWhereTheyFit)
{
    PDatabase* scene = makeDatabase("likeHeads");
    char text[32];
    for (uint32_t i = 0; i < 40; ++i) {
        std::snprintf(text, sizeof(text), "like%05u", i);
        PRootNode* root = static_cast<PRootNode*>(makeObject(scene, PRootNode::classDescriptor(), text));
        ASSERT_NE(root, nullptr);
        root->setLocalTransform(Matrix4::constructSplat(float(i) + 0.5f));
    }
    const std::string bytes = saveToBytes(scene);
    ASSERT_FALSE(bytes.empty());
    // The roots are saved newest first: like00000 ends the run.
    const size_t lastRoot = bytes.find("like00002");
    ASSERT_NE(lastRoot, std::string::npos);

    std::vector<std::string> files;
    for (size_t length = lastRoot; length < bytes.size(); ++length)
        files.push_back(bytes.substr(0, length));
    // The elements that end where the file ends (the document's and the
    // run's) declare their content a byte to a root and more short.
    size_t enclosing = 0;
    for (size_t at = 0; at + 12 <= lastRoot; ++at) {
        const auto u32 = [&](size_t from) {
            return uint32_t(uint8_t(bytes[from])) << 24 | uint32_t(uint8_t(bytes[from + 1])) << 16 |
                   uint32_t(uint8_t(bytes[from + 2])) << 8 | uint32_t(uint8_t(bytes[from + 3]));
        };
        if (u32(at + 4) != bytes.size() - at - 8)
            continue;
        ++enclosing;
        for (const uint32_t shorter : {1u, 11u, 12u, 200u}) {
            std::string changed = bytes;
            const uint32_t size = u32(at + 4) - shorter;
            for (int b = 0; b < 4; ++b)
                changed[at + 4 + size_t(b)] = char(uint8_t(size >> (24 - 8 * b)));
            files.push_back(changed);
        }
    }
    EXPECT_GE(enclosing, 2u);

    for (size_t i = 0; i < files.size(); ++i) {
        const Outcome inOrder = loadWith(files[i], 0, 1);
        for (const uint32_t partBytes : {400u, 1u << 20}) {
            const Outcome apart = loadWith(files[i], 3, partBytes);
            EXPECT_EQ(apart.result, inOrder.result) << i << " " << partBytes;
            EXPECT_EQ(apart.description, inOrder.description) << i << " " << partBytes;
        }
    }
    EXPECT_EQ(loadWith(bytes, 3, 400).description, loadWith(bytes, 0, 1).description);
}

// An object a file names as the placeholder (a name any object may take)
// loads as any other, in order and apart, binary and XML: the objects made
// after it are still made under the placeholder until their loads name
// them, and a part holding it is loaded in order.
TEST_F(PParallelLoadTest, AnObjectNamedAsThePlaceholderLoadsAsAnyOther)
{
    PDatabase* scene = makeScene("placeholder", 300);
    ASSERT_EQ(scene->findObject("root00011")->setName(PObject::kObjectBeingLoaded), 0);
    const uint32_t count = scene->getObjectCount();
    for (const bool xml : {false, true}) {
        const std::string bytes = xml ? saveToXml(scene) : saveToBytes(scene);
        ASSERT_FALSE(bytes.empty());
        const Outcome inOrder = loadWith(bytes, 0, 1);
        ASSERT_EQ(inOrder.result, 0) << xml;
        EXPECT_NE(inOrder.description.find(PObject::kObjectBeingLoaded), std::string::npos) << xml;
        for (const uint32_t partBytes : {1u, 700u}) {
            const Outcome apart = loadWith(bytes, 3, partBytes);
            EXPECT_EQ(apart.result, 0) << xml << " " << partBytes;
            EXPECT_EQ(apart.description, inOrder.description) << xml << " " << partBytes;
        }
        // The fuzz targets take such an object for the file's own, not for
        // one left half loaded.
        const auto fuzzOne = xml ? PXMLParserFuzzOne : PBinaryParserFuzzOne;
        EXPECT_EQ(fuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << xml;
    }
    EXPECT_EQ(scene->getObjectCount(), count);
}

// An XML file is cut into parts at its elements' ends as a binary file is
// at its heads: any part size gives the database that loading in order
// gives, by one worker or three.
TEST_F(PParallelLoadTest, PartsOfAnXmlFileLoadedApartGiveTheDatabaseThatLoadingInOrderGives)
{
    const std::string text = saveToXml(makeScene("xmlScene", 2000));
    ASSERT_FALSE(text.empty());
    const Outcome inOrder = loadWith(text, 0, 1);
    ASSERT_EQ(inOrder.result, 0);
    for (const uint32_t workers : {1u, 3u}) {
        for (const uint32_t partBytes : {1u, 4096u, 60000u}) {
            const uint64_t taken = PParallelLoad::getPartsTakenInAll();
            const uint64_t givenUp = PParallelLoad::getPartsGivenUpInAll();
            const Outcome apart = loadWith(text, workers, partBytes);
            EXPECT_EQ(apart.result, 0) << workers << " " << partBytes;
            EXPECT_EQ(apart.description, inOrder.description) << workers << " " << partBytes;
            EXPECT_GT(PParallelLoad::getPartsTakenInAll(), taken) << workers << " " << partBytes;
            EXPECT_EQ(PParallelLoad::getPartsGivenUpInAll(), givenUp) << workers << " " << partBytes;
        }
    }
}

// Text a part cannot be cut at, or that reads otherwise than the scan took
// it, is loaded in order: an XML file with a name given twice (in two parts
// or in one), cut short, or with a mark (a quote, a "<", a ">", a "/") or a
// declaration or comment put where an element's text is, gives the result
// and database that loading it in order gives.
TEST_F(PParallelLoadTest, DamagedXmlFilesLoadAsTheyLoadInOrder)
{
    const std::string text = saveToXml(makeScene("damagedXml", 300));
    std::string twice = text;
    const size_t second = twice.find("root00280");
    ASSERT_NE(second, std::string::npos);
    twice.replace(second, 9, "root00010");
    std::string neighbours = text;
    const size_t next = neighbours.find("root00011");
    ASSERT_NE(next, std::string::npos);
    neighbours.replace(next, 9, "root00010");
    EXPECT_EQ(loadWith(neighbours, 3, 700).result, P_DUPLICATE_NAME);
    std::vector<std::string> damaged = {twice, neighbours};
    for (const size_t length : {text.size() / 3, text.size() / 2 + 7, text.size() - 5, text.size() - 1})
        damaged.push_back(text.substr(0, length));
    // Unknown elements nested inside a root node up to the reader's deepest
    // level, and one past it (which loading in order refuses).
    const size_t root = text.find('>', text.find("<ROOTNODE", text.size() / 2)) + 1;
    for (const size_t levels : {PXMLParser::kMaxDepth - 5, PXMLParser::kMaxDepth - 4}) {
        std::string deep;
        for (size_t i = 0; i < levels; ++i)
            deep += "<X>";
        deep += "<X/>";
        for (size_t i = 0; i < levels; ++i)
            deep += "</X>";
        damaged.push_back(text.substr(0, root) + deep + text.substr(root));
    }
    const char* const marks[] = {"\"", "<", ">", "/", "<?x?>", "<!-- -->", "</ROOTNODE>", "<ROOTNODE>"};
    size_t mark = 0;
    for (size_t at = text.size() / 7; at < text.size(); at += text.size() / 23, ++mark) {
        std::string changed = text;
        changed.insert(at, marks[mark % (sizeof(marks) / sizeof(marks[0]))]);
        damaged.push_back(changed);
        changed = text;
        changed[at] = char(changed[at] ^ 0x5A);
        damaged.push_back(changed);
    }
    expectDamagedLoadAsInOrder(damaged, twice);
}

// A stream that cannot tell its size is read through the ring as before,
// in order, to the same database.
TEST_F(PParallelLoadTest, AStreamOfUnknownSizeLoadsInOrder)
{
    const std::string bytes = saveToBytes(makeScene("pieces", 100));
    const Outcome inOrder = loadWith(bytes, 0, 1);
    PParallelLoad::configure(3, 0, 300);
    const uint64_t taken = PParallelLoad::getPartsTakenInAll();
    PDatabase* database = makeDatabase("fromPieces");
    PieceStream stream(bytes, 1000, bytes.size());
    const uint64_t partTime = PParallelLoad::getPartNanosecondsInAll();
    ASSERT_EQ(database->load(&stream), 0);
    EXPECT_EQ(describe(database), inOrder.description);
    EXPECT_EQ(PParallelLoad::getPartsTakenInAll(), taken);
    EXPECT_EQ(PParallelLoad::getPartNanosecondsInAll(), partTime);
}

// A file is read ahead of its position by two threads, in pieces in any
// order: the same database as from memory, and the stream ends past the
// bytes it declared. A file cut after it was opened ends the read where it
// ends, as a short stream does.
TEST_F(PParallelLoadTest, FilesAreReadAheadInPiecesAndLoadTheSame)
{
    const std::string bytes = saveToBytes(makeScene("onDisk", 3000));
    const Outcome inOrder = loadWith(bytes, 0, 1);
    TempDir folder;
    folder.Write("scene.zavz", bytes);
    PParallelLoad::configure(3, 0, 5000);
    const uint64_t taken = PParallelLoad::getPartsTakenInAll();
    PDatabase* database = makeDatabase("fromDisk");
    PFileStream stream("scene.zavz", folder.Path().c_str(), true);
    ASSERT_EQ(database->load(&stream), 0);
    EXPECT_EQ(describe(database), inOrder.description);
    EXPECT_GT(PParallelLoad::getPartsTakenInAll(), taken);
    uint8_t after = 0;
    EXPECT_EQ(stream.read(&after, 1), 0u) << "nothing is left to read";
    stream.close();

    std::string data(5 * PStreamWholeRead::kPieceSize + 77, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 11 + i / 1000);
    folder.Write("data.bin", data);
    PFileStream file("data.bin", folder.Path().c_str(), true);
    uint8_t head[100];
    ASSERT_EQ(file.read(head, sizeof(head)), sizeof(head));
    PStreamWholeRead whole;
    ASSERT_TRUE(whole.start(&file, head, 100, data.size() - 100));
    EXPECT_EQ(whole.waitFor(data.size()), data.size());
    EXPECT_TRUE(whole.hasEnded());
    EXPECT_EQ(bytesOf(whole.data() + 100, data.size() - 100), data.substr(100));
    whole.stop();
    EXPECT_EQ(file.read(head, 1), 0u);
    file.close();

    // Asked for more than the file holds: the read ends at its end.
    PFileStream shorter("data.bin", folder.Path().c_str(), true);
    PStreamWholeRead longer;
    ASSERT_TRUE(longer.start(&shorter, nullptr, 0, data.size() + 3 * PStreamWholeRead::kPieceSize));
    EXPECT_EQ(longer.waitFor(data.size() + 1), data.size());
    EXPECT_TRUE(longer.hasEnded());
    EXPECT_EQ(bytesOf(longer.data(), data.size()), data);
    longer.stop();
    shorter.close();
}

// The whole read: every byte lands in one block behind the kept ones, the
// owner may wait for any length, and a stream that ends early ends the read
// with what it gave.
TEST(PStreamWholeReadTest, ReadsTheStreamIntoOneBlockAndEndsWhereItEnds)
{
    std::string data(3 * PStreamWholeRead::kPieceSize + 123, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 4096);
    const std::string kept = "KEPT";
    {
        PMemoryStream stream(data.data(), uint32_t(data.size()));
        PStreamWholeRead whole;
        ASSERT_TRUE(whole.start(&stream, reinterpret_cast<const uint8_t*>(kept.data()), 4, data.size()));
        EXPECT_GE(whole.waitFor(10), 10u);
        EXPECT_EQ(whole.waitFor(data.size() + 4), data.size() + 4);
        EXPECT_TRUE(whole.hasEnded());
        EXPECT_EQ(bytesOf(whole.data(), 4), kept);
        EXPECT_EQ(bytesOf(whole.data() + 4, data.size()), data);
    }
    {
        PieceStream stream(data, 5000, data.size() / 2);
        PStreamWholeRead whole;
        ASSERT_TRUE(whole.start(&stream, nullptr, 0, data.size()));
        EXPECT_EQ(whole.waitFor(data.size()), data.size() / 2);
        EXPECT_TRUE(whole.hasEnded());
        EXPECT_EQ(bytesOf(whole.data(), data.size() / 2), data.substr(0, data.size() / 2));
    }
    {
        // Stopped while reading: nothing is left running or allocated.
        PieceStream stream(data, 1, data.size());
        PStreamWholeRead whole;
        ASSERT_TRUE(whole.start(&stream, nullptr, 0, data.size()));
        whole.stop();
        EXPECT_FALSE(whole.isRunning());
        EXPECT_EQ(whole.data(), nullptr);
    }
    PMemoryStream stream(data.data(), 10);
    PStreamWholeRead whole;
    EXPECT_FALSE(whole.start(&stream, nullptr, 0, 0));
    EXPECT_FALSE(whole.start(nullptr, nullptr, 0, 10));
}

} // namespace
