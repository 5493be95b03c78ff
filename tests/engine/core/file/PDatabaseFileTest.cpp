// Whole-database files: a save over an existing file replaces it only when
// complete (a save that fails part-way leaves it byte for byte), and loading
// stops at once while it is aborted.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../links/LinkFixtures.h"
#include "SceneFileFixtures.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseMonitor.h"
#include "engine/core/database/PLoadingFlags.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/scene/PRootNode.h"
#include "platform/os/FileSystem.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

constexpr const char* kFileName = "scene.zvz";

// A file stream whose writes fail once `budget` bytes have gone out: the
// device filling up half-way through a save.
class FailingFileStream : public PFileStream {
public:
    FailingFileStream(const char* path, uint64_t budget)
        : PFileStream(kFileName, path, false), m_budget(budget)
    {
    }

    bool writeRaw(const void* buffer, uint32_t size) override
    {
        if (size > m_budget) {
            m_budget = 0;
            return false;
        }
        m_budget -= size;
        return PFileStream::writeRaw(buffer, size);
    }

private:
    uint64_t m_budget;
};

class PDatabaseFileTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        registerFileStreamSchemes();
    }

    // Enough objects for a file of many stream buffers.
    void addScenes(PDatabase* database, const char* prefix, int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = prefix + std::to_string(i);
            TestScene* scene =
                static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), name.c_str()));
            scene->label = "scene number " + name;
            // The count is the number of samples the file holds.
            scene->samples.assign(200, float(i));
            scene->count = int32_t(scene->samples.size());
        }
    }

    std::string folder() const { return "file:" + m_dir.Path(); }
    std::string filePath() const { return m_dir.File(kFileName); }

    // Saves through a plain file stream: the save's and the close's results.
    std::pair<PResult, bool> saveToFile(PDatabase* database, bool binary)
    {
        PFileStream stream(kFileName, folder().c_str(), false);
        EXPECT_TRUE(stream.isOpen());
        const PResult saved = database->save(&stream, binary);
        return {saved, stream.close()};
    }

    std::vector<std::string> folderNames() const
    {
        std::vector<std::string> names;
        qorv::os::listFolder(m_dir.Path().c_str(), names);
        return names;
    }

    TempDir m_dir;
};

} // namespace

TEST_F(PDatabaseFileTest, FailedWriteLeavesThePreviousFileByteIdentical)
{
    PDatabase* database = makeDatabase("saved");
    addScenes(database, "first", 20);
    ASSERT_EQ(saveToFile(database, true), std::make_pair(PResult(0), true));
    const std::string previous = TempDir::Read(filePath());
    ASSERT_EQ(previous, saveToBytes(database));

    // The next save is larger, so every failure point below lies inside it.
    addScenes(database, "second", 20);
    const std::string next = saveToBytes(database);
    ASSERT_GT(next.size(), previous.size());
    // The save reports a failure inside the document; the bytes still
    // pending at its end fail only the close.
    const struct {
        const char* label;
        uint64_t budget;
        PResult saved;
    } cases[] = {
        {"first buffer", 0, 9},
        {"half-way", next.size() / 2, 9},
        {"last pending bytes, written by the close", next.size() - 1, 0},
    };
    for (const auto& c : cases) {
        FailingFileStream stream(folder().c_str(), c.budget);
        ASSERT_TRUE(stream.isOpen()) << c.label;
        EXPECT_EQ(database->save(&stream, true), c.saved) << c.label;
        EXPECT_FALSE(stream.close()) << c.label;
        EXPECT_EQ(TempDir::Read(filePath()), previous) << c.label;
        EXPECT_EQ(folderNames(), std::vector<std::string>{kFileName})
            << c.label << ": no temporary file is left";
    }

    // A complete save replaces the file.
    ASSERT_EQ(saveToFile(database, true), std::make_pair(PResult(0), true));
    EXPECT_EQ(TempDir::Read(filePath()), next);
    EXPECT_EQ(folderNames(), std::vector<std::string>{kFileName});
}

TEST_F(PDatabaseFileTest, AbandonedOrUnclosedWritesNeverTouchTheFile)
{
    const std::string previous = "previous contents";
    m_dir.Write(kFileName, previous);
    PDatabase* database = makeDatabase("abandoned");
    addScenes(database, "only", 5);

    {
        PFileStream stream(kFileName, folder().c_str(), false);
        ASSERT_EQ(database->save(&stream, false), 0);
        stream.abandonWrite();
        EXPECT_TRUE(stream.hasWriteFailed());
        EXPECT_FALSE(stream.close());
    }
    EXPECT_EQ(TempDir::Read(filePath()), previous) << "abandoned";
    {
        PFileStream stream(kFileName, folder().c_str(), false);
        ASSERT_EQ(database->save(&stream, true), 0);
        // Deleted without close.
    }
    EXPECT_EQ(TempDir::Read(filePath()), previous) << "never closed";
    EXPECT_EQ(folderNames(), std::vector<std::string>{kFileName});

    // A new file appears only at the close, whole.
    PFileStream fresh("fresh.zvz", folder().c_str(), false);
    ASSERT_EQ(database->save(&fresh, false), 0);
    EXPECT_FALSE(qorv::os::fileExists(m_dir.File("fresh.zvz").c_str()));
    EXPECT_TRUE(fresh.close());
    EXPECT_EQ(TempDir::Read(m_dir.File("fresh.zvz")), saveToXml(database));
}

TEST_F(PDatabaseFileTest, AbortedLoadingMakesNoObject)
{
    PDatabase* source = makeDatabase("source");
    addScenes(source, "scene", 3);
    const std::string bytes = saveToBytes(source);
    ASSERT_FALSE(bytes.empty());

    struct AbortWhileAlive {
        AbortWhileAlive() { setLoadingAborted(true); }
        ~AbortWhileAlive() { setLoadingAborted(false); }
    };
    {
        AbortWhileAlive abort;
        PDatabase* stopped = makeDatabase("stopped");
        EXPECT_EQ(loadFromBytes(stopped, bytes), 9);
        EXPECT_EQ(stopped->findObject("scene0"), nullptr);
    }
    PDatabase* loaded = makeDatabase("loaded");
    EXPECT_EQ(loadFromBytes(loaded, bytes), 0);
    EXPECT_NE(loaded->findObject("scene2"), nullptr);
    EXPECT_FALSE(isLenientLoading()) << "off unless set";
}

namespace {

// Looks every object up by its name as it enters the database.
class NameCheckingMonitor : public PDatabaseMonitor {
public:
    void objectAdded(PObject* object) override
    {
        ++added;
        PDatabase* database = getDatabase();
        if (database->findObject(object->getName()) != object || !database->hasObjectNamed(object->getName()))
            missed.push_back(object->getName());
    }

    int added = 0;
    std::vector<std::string> missed;
};

} // namespace

TEST_F(PDatabaseFileTest, ObjectsBeingReadAreFoundByNameAndDuplicatesRefusedAsBefore)
{
    PDatabase* source = makeDatabase("source");
    addScenes(source, "scene", 40);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        const std::string bytes = binary ? saveToBytes(source) : saveToXml(source);

        PDatabase* loaded = makeDatabase(binary ? "loadedBinary" : "loadedXml");
        NameCheckingMonitor monitor;
        loaded->addMonitor(&monitor);
        ASSERT_EQ(loadFromBytes(loaded, bytes), 0);
        loaded->removeMonitor(&monitor);
        EXPECT_EQ(monitor.added, 40);
        EXPECT_EQ(monitor.missed, std::vector<std::string>{});
        EXPECT_EQ(loaded->getObjectCount(), source->getObjectCount());
        for (int i = 0; i < 40; ++i)
            EXPECT_NE(loaded->findObject(("scene" + std::to_string(i)).c_str()), nullptr) << i;
        // Renaming and removing after the read work on the name index.
        PObject* renamed = loaded->findObject("scene3");
        ASSERT_NE(renamed, nullptr);
        EXPECT_EQ(renamed->setName("scene4"), P_DUPLICATE_NAME);
        EXPECT_EQ(renamed->setName("renamed"), 0);
        EXPECT_EQ(loaded->findObject("renamed"), renamed);
        EXPECT_EQ(loaded->findObject("scene3"), nullptr);
    }

    // Two objects of one name: the read is refused alike into an empty
    // database and into one that has objects already.
    std::string twice = saveToXml(source);
    for (size_t at = twice.find("\"scene1\""); at != std::string::npos; at = twice.find("\"scene1\"", at))
        twice.replace(at, 8, "\"scene2\"");
    PDatabase* empty = makeDatabase("empty");
    PDatabase* filled = makeDatabase("filled");
    addScenes(filled, "other", 2);
    const PResult intoEmpty = loadFromBytes(empty, twice);
    EXPECT_NE(intoEmpty, 0);
    EXPECT_EQ(loadFromBytes(filled, twice), intoEmpty);
    EXPECT_EQ(empty->getObjectCount() + 2, filled->getObjectCount());
    EXPECT_EQ(empty->findObject("scene0") != nullptr, filled->findObject("scene0") != nullptr);
}

// Root nodes read one after another come back under their own names,
// whatever their length (the copy of a loaded name takes words of 4 and 8
// bytes that may overlap, or a block move), each listed once as a root.
TEST_F(PDatabaseFileTest, RootNodesReadInARunKeepTheirNamesOfEveryLength)
{
    PDatabase* source = makeDatabase("rootSource");
    const size_t kLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 40};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(kLengths); ++i) {
        std::string name(kLengths[i], char('a' + i));
        name.back() = char('A' + i);
        names.push_back(name);
        ASSERT_NE(makeObject(source, PRootNode::classDescriptor(), name.c_str()), nullptr) << name;
    }
    const std::string bytes = saveToBytes(source);
    PDatabase* loaded = makeDatabase("rootLoaded");
    ASSERT_EQ(loadFromBytes(loaded, bytes), 0);
    std::vector<std::string> listed;
    for (PListIterator it(loaded->getRootNodes()); it.isValid(); it.next())
        listed.push_back(static_cast<PObject*>(it.get())->getName());
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
    for (const std::string& name : names) {
        PObject* found = loaded->findObject(name.c_str());
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(std::string(found->getName()), name);
        EXPECT_EQ(found->getType(), PRootNode::classDescriptor()) << name;
    }
}

TEST_F(PDatabaseFileTest, LoadingRunsPostCloneOnEveryObjectOfAClassWithItsOwn)
{
    PDatabase* source = makeDatabase("source");
    for (int i = 0; i < 200; ++i) {
        makeAlpha(source, ("alpha" + std::to_string(i)).c_str());
        if (i == 50 || i == 150)
            makeOwner(source, ("owner" + std::to_string(i)).c_str());
        if (i % 10 == 0)
            makeObject(source, PRootNode::classDescriptor(), ("root" + std::to_string(i)).c_str());
    }
    // Noted as the objects were made: the class with a postClone of its own
    // and its ancestors, not the classes that keep the base's.
    EXPECT_TRUE(PClassDescriptor::needsPostClone(TestLinkOwner::classDescriptor()));
    EXPECT_TRUE(PClassDescriptor::needsPostClone(PObject::classDescriptor()));
    EXPECT_FALSE(PClassDescriptor::needsPostClone(TestAlpha::classDescriptor()));

    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        const std::string bytes = binary ? saveToBytes(source) : saveToXml(source);
        PDatabase* loaded = makeDatabase(binary ? "loadedBinary" : "loadedXml");
        ASSERT_EQ(loadFromBytes(loaded, bytes), 0);
        ASSERT_EQ(loaded->getObjectCount(), source->getObjectCount());
        for (const char* name : {"owner50", "owner150"}) {
            auto* owner = static_cast<TestLinkOwner*>(loaded->findObject(name));
            ASSERT_NE(owner, nullptr) << name;
            EXPECT_EQ(owner->postCloneCount, 1) << name;
        }
        // A walk of its own visits them again, and only them of their class.
        EXPECT_EQ(loaded->postCloneAll(), 0);
        EXPECT_EQ(static_cast<TestLinkOwner*>(loaded->findObject("owner50"))->postCloneCount, 2);
        EXPECT_EQ(static_cast<TestLinkOwner*>(loaded->findObject("owner150"))->postCloneCount, 2);
    }
}

TEST_F(PDatabaseFileTest, ObjectsPastOrShortOfTheirTypeCountsAreWhole)
{
    PDatabase* source = makeDatabase("source");
    for (int i = 0; i < 30; ++i) {
        PObject* root =
            makeObject(source, PRootNode::classDescriptor(), ("root" + std::to_string(i)).c_str());
        Matrix4 transform = Matrix4::constructIdentity();
        transform.setTranslation(Vector3::constructXYZ(float(i), 0.0f, 0.0f));
        static_cast<PRootNode*>(root)->setLocalTransform(transform);
    }
    const std::string xml = saveToXml(source);
    const std::string counted = "typeName=\"ROOTNODE\" typeCount=\"30\"";
    ASSERT_NE(xml.find(counted), std::string::npos);

    // The count reserves the pool's room up front; objects past it come
    // from chunks made as they are needed, and a count far above the
    // objects leaves the rest unused.
    const struct {
        const char* label;
        const char* count;
    } cases[] = {{"as many as written", "30"}, {"fewer than written", "3"}, {"many more", "5000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string edited = xml;
        edited.replace(edited.find(counted), counted.size(),
                       std::string("typeName=\"ROOTNODE\" typeCount=\"") + c.count + "\"");
        // Into an empty database, and into one whose pool has blocks given
        // back, which wait behind the reserved room.
        PDatabase* fresh = makeDatabase((std::string("fresh ") + c.count).c_str());
        PDatabase* reused = makeDatabase((std::string("reused ") + c.count).c_str());
        for (int i = 0; i < 7; ++i)
            makeObject(reused, PRootNode::classDescriptor(), ("old" + std::to_string(i)).c_str());
        for (int i = 0; i < 7; i += 2)
            delete reused->findObject(("old" + std::to_string(i)).c_str());
        for (PDatabase* database : {fresh, reused}) {
            ASSERT_EQ(loadFromBytes(database, edited), 0);
            std::set<const PObject*> seen;
            for (int i = 0; i < 30; ++i) {
                auto* root =
                    static_cast<PRootNode*>(database->findObject(("root" + std::to_string(i)).c_str()));
                ASSERT_NE(root, nullptr) << i;
                EXPECT_TRUE(seen.insert(root).second);
                EXPECT_EQ(root->getWorldMatrix().getTranslation().x, float(i));
                EXPECT_EQ(root->getFirstChild(), nullptr);
            }
            for (int i = 1; database == reused && i < 7; i += 2)
                EXPECT_NE(database->findObject(("old" + std::to_string(i)).c_str()), nullptr) << i;
        }
    }
}
