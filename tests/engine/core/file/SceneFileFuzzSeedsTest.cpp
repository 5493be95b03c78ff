// The seeds of the scene-file fuzz targets (tests/data/fuzz/PBinaryParserFuzz
// and PXMLParserFuzz, given to the fuzzers by `make fuzz` and replayed by
// `make test`) are scenes of this writer, of classes the engine registers:
// they must stay what it writes today. QORV_UPDATE_FUZZ_SEEDS=1 rewrites
// them after a change of the writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../links/LinkFixtures.h"
#include "SceneFileFixtures.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;
using namespace qorvtest;

int PBinaryParserFuzzOne(const uint8_t* data, size_t size);
int PXMLParserFuzzOne(const uint8_t* data, size_t size);

namespace {

class SceneFileFuzzSeedsTest : public LinkTest {
protected:
    PNode* node(PDatabase* database, const PClassDescriptor* type, const char* name)
    {
        return static_cast<PNode*>(makeObject(database, type, name));
    }

    PBinaryObject* blob(PDatabase* database, const char* name, uint32_t size)
    {
        PBinaryObject* made = database->createBinaryObject(name, nullptr);
        EXPECT_NE(made, nullptr);
        EXPECT_EQ(made->setData(size, nullptr, true), 0);
        for (uint32_t i = 0; i < size; ++i)
            const_cast<uint8_t*>(made->getData())[i] = uint8_t(i * 7 + 3);
        return made;
    }

    // A root with a few levels of nodes, flags and transforms set, a
    // linked and an owned user-data entry, and a binary object.
    PDatabase* smallScene()
    {
        PDatabase* database = makeDatabase("seedSmall");
        database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
        PNode* root = node(database, PRootNode::classDescriptor(), "root");
        PNode* arm = node(database, PNode::classDescriptor(), "arm");
        PNode* hand = node(database, PNode::classDescriptor(), "hand");
        EXPECT_EQ(root->appendChild(arm), 0);
        EXPECT_EQ(arm->appendChild(hand), 0);
        Matrix4 transform = Matrix4::constructRotationX(0.5f);
        transform.setTranslation(Vector3::constructXYZ(1.0f, -2.0f, 3.5f));
        arm->setLocalTransform(transform);
        arm->setBounds(Vector3::constructXYZ(-1.0f, -1.0f, -1.0f), Vector3::constructXYZ(1.0f, 2.0f, 3.0f));
        hand->setNickname("left hand");
        hand->setEnabled(false);
        hand->setNodeMask(0x40000);
        hand->setStopTraversal(true);
        PBinaryObject* texture = blob(database, "texture", 48);
        EXPECT_EQ(hand->addUserData(texture, nullptr), 0);
        PBinaryObject* owned = blob(database, "owned", 16);
        EXPECT_EQ(arm->addUserData(owned, nullptr), 0);
        EXPECT_EQ(owned->setOwner(arm), 0);
        return database;
    }

    // Nodes under two roots, every fourth one with user data, and binary
    // data: inputs past what the fuzzers grow alone. The XML reader's seed
    // is kept smaller, since text that large slows its fuzzer down without
    // reaching further.
    PDatabase* largerScene(const char* name, int nodeCount, uint32_t dataSize)
    {
        PDatabase* database = makeDatabase(name);
        database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
        PNode* roots[2] = {node(database, PRootNode::classDescriptor(), "north"),
                           node(database, PRootNode::classDescriptor(), "south")};
        PBinaryObject* data = blob(database, "data", dataSize);
        PNode* parent = nullptr;
        for (int i = 0; i < nodeCount; ++i) {
            const std::string name = "n" + std::to_string(i);
            PNode* child = node(database, PNode::classDescriptor(), name.c_str());
            PNode* into = i % 5 == 0 || !parent ? roots[i % 2] : parent;
            EXPECT_EQ(into->appendChild(child), 0);
            child->setLocalTransform(Matrix4::constructRotationX(0.1f * float(i)));
            if (i % 4 == 0) {
                EXPECT_EQ(child->addUserData(data, nullptr), 0);
            }
            parent = child;
        }
        return database;
    }
};

} // namespace

TEST_F(SceneFileFuzzSeedsTest, SeedsAreTheWritersScenesAndReplayCleanly)
{
    struct Seed {
        const char* target;
        const char* file;
        std::string bytes;
        int (*entry)(const uint8_t*, size_t);
    };
    PDatabase* small = smallScene();
    const Seed seeds[] = {
        {"PBinaryParserFuzz", "small-scene", saveToBytes(small), PBinaryParserFuzzOne},
        {"PBinaryParserFuzz", "larger-scene", saveToBytes(largerScene("seedLarger", 40, 2048)),
         PBinaryParserFuzzOne},
        {"PXMLParserFuzz", "small-scene.xml", saveToXml(small), PXMLParserFuzzOne},
        {"PXMLParserFuzz", "larger-scene.xml", saveToXml(largerScene("seedMedium", 10, 256)),
         PXMLParserFuzzOne},
    };
    const bool update = std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr;
    for (const Seed& seed : seeds) {
        ASSERT_FALSE(seed.bytes.empty()) << seed.file;
        const std::string folder = DataPath(std::string("fuzz/") + seed.target);
        const std::string path = folder + "/" + seed.file;
        if (update) {
            std::filesystem::create_directories(folder);
            std::ofstream(path, std::ios::binary)
                .write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
        }
        EXPECT_EQ(TempDir::Read(path), seed.bytes) << seed.target << "/" << seed.file << " is not current";

        // Each seed loads whole: the fuzzers start inside good files.
        PDatabase* loaded = makeDatabase((std::string("seedLoaded") + seed.file).c_str());
        EXPECT_EQ(loadFromBytes(loaded, seed.bytes), 0) << seed.file;
        EXPECT_NE(loaded->findObject("root") ? loaded->findObject("root") : loaded->findObject("north"),
                  nullptr);
        EXPECT_EQ(seed.entry(reinterpret_cast<const uint8_t*>(seed.bytes.data()), seed.bytes.size()), 0);
    }
    EXPECT_GT(seeds[1].bytes.size(), 4096u);
}
