// The texture loader registry and loading a texture file through it.
#include "engine/render/data/PTextureLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/io/PStream.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/render/data/PTexture.h"
#include "tests/support/TempDir.h"

// This file's own names, apart from those of the files built with it.
namespace ptextureloadertest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Registers small test loaders and checks their order in the registry and how loadTexture goes
// through them. The registry is one static list shared by the whole process, so each test takes
// its loaders out again through the Registered guard. The loader functions append to this log,
// which shows afterwards which of them ran and in what order; a test clears it before the load it
// wants to observe. The last test is separate and checks that binary objects survive saving,
// loading and cloning.
std::vector<std::string> g_calls;

// Stands for a loader that does not know the file: it returns null, and loadTexture goes on to the
// next one.
PObject* makesNothing(PStream*, PDatabase*)
{
    g_calls.push_back("nothing");
    return nullptr;
}

// Reads the first byte of the file as the width of a 1-texel-high u8
// texture.
PObject* makesTexture(PStream* stream, PDatabase* database)
{
    g_calls.push_back("texture");
    uint8_t width = 0;
    // An empty file fails the read and a first byte of zero would give a texture without texels.
    // Both count as not loadable.
    if (stream->read(&width, 1) != 1 || width == 0) {
        g_calls.push_back("unreadable");
        return nullptr;
    }
    PResult result = P_OK;
    // The name is only a placeholder; loadTexture is expected to rename the object after the file.
    PTexture* texture = createTexture(database, "loading", &result);
    if (texture && texture->initialize2D(width, 1, 0, 0) != P_OK)
        return nullptr;
    return texture;
}

// Registers loaders for one test and takes them out again.
class Registered {
public:
    explicit Registered(std::initializer_list<PTextureLoader*> loaders) : m_loaders(loaders)
    {
        for (PTextureLoader* loader : m_loaders)
            PTextureLoader::registerLoader(loader);
    }
    // Unregistering in the destructor also works when an ASSERT leaves the test early. The loaders
    // are locals declared before the guard, so they are still alive here and the list never keeps
    // a pointer to a dead one.
    ~Registered()
    {
        for (PTextureLoader* loader : m_loaders)
            PTextureLoader::unregisterLoader(loader);
    }

private:
    // Not owned; the loaders must outlive this object.
    std::vector<PTextureLoader*> m_loaders;
};

// Walks the linked list from its head, so the names come out in the order in which loaders are
// tried.
std::vector<std::string> order()
{
    std::vector<std::string> names;
    for (PTextureLoader* loader = PTextureLoader::first(); loader; loader = loader->getNext())
        names.push_back(loader->getName());
    return names;
}

} // namespace

// Lower numbers come first, and among equal ones the loader registered last goes ahead: "third"
// and "first" both have 10, and "third" stands before "first".
TEST(PTextureLoader, PriorityOrderAndNames)
{
    PTextureLoader first("first", makesNothing, 10);
    PTextureLoader second("second", makesNothing, 5);
    PTextureLoader third("third", makesNothing, 10);
    PTextureLoader high("high", makesNothing, 300);
    PTextureLoader negative("negative", makesNothing, -1);
    // Both 300 and -1 end as 255, the last place in the order, so a negative priority does not
    // move a loader to the front.
    EXPECT_EQ(high.getPriority(), 255u);
    EXPECT_EQ(negative.getPriority(), 255u);
    Registered registered{&first, &second, &third, &high};
    EXPECT_EQ(order(), (std::vector<std::string>{"second", "third", "first", "high"}));
    // The lookup ignores case.
    EXPECT_TRUE(PTextureLoader::isRegistered("THIRD"));
    // This loader was constructed but left out of the guard: making one does not register it.
    EXPECT_FALSE(PTextureLoader::isRegistered("negative"));
    EXPECT_FALSE(PTextureLoader::isRegistered(nullptr));
}

// Goes through the failures in turn: no loader, no path, no file, and a file that no loader
// accepts. Each has its own result code.
TEST(PTextureLoader, LoadTextureTriesTheLoadersAndThePrefix)
{
    startRenderEngine();
    ScopedDatabase database("LoaderTarget");
    PResult result = P_OK;
    // Has to run before the guard below registers anything, since it needs an empty registry.
    EXPECT_EQ(loadTexture("anything", database.get(), &result), nullptr);
    EXPECT_EQ(result, P_NOT_INITIALISED) << "no loader registered";

    PTextureLoader nothing("nothing", makesNothing, 1);
    PTextureLoader texture("texture", makesTexture, 2);
    Registered registered{&nothing, &texture};
    EXPECT_EQ(loadTexture(nullptr, database.get(), &result), nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);

    TempDir folder;
    // One byte of value 3, which makesTexture takes as the width; the loaded texture is checked
    // for it below.
    const std::string path = folder.Write("brick.tex", std::string("\x03", 1));
    EXPECT_EQ(loadTexture((path + ".missing").c_str(), database.get(), &result), nullptr);
    EXPECT_EQ(result, P_ACCESS_DENIED) << "the prefixed file does not open";

    g_calls.clear();
    PObject* loaded = loadTexture(path.c_str(), database.get(), &result);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(result, P_OK);
    // The first loader declined and the second was still asked, with the file readable from its
    // first byte.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"nothing", "texture"})) << "in priority order";
    PTexture* made = asTexture(loaded);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getWidth(), 3u);
    EXPECT_STRNE(made->getName(), "loading") << "named after the file";

    const std::string empty = folder.Write("empty.tex", std::string());
    // This file does open, unlike the missing one. "nothing" declines, "texture" reads no byte,
    // and the list is exhausted.
    EXPECT_EQ(loadTexture(empty.c_str(), database.get(), &result), nullptr);
    EXPECT_EQ(result, P_INSUFFICIENT_INFORMATION) << "no loader made an object";
}

TEST(PBinaryObjectFile, EmptyObjectsHaveNoDataElementAndClonesOwnTheirBytes)
{
    startRenderEngine();
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            ScopedDatabase source("BlobSource");
            auto* empty = make<PBinaryObject>(source.get(), "empty");
            auto* font = make<PBinaryObject>(source.get(), "font");
            ASSERT_NE(empty, nullptr);
            // Without source bytes this only sets up three bytes of storage, which the next line
            // fills through the const pointer.
            ASSERT_EQ(font->setData(3, nullptr, true), P_OK);
            std::memcpy(const_cast<uint8_t*>(font->getData()), "ttf", 3);
            bytes = saveDatabase(source.get(), binary);
        }
        if (!binary) {
            // The slash in a closing tag keeps it from matching, so only opening tags are counted.
            // With two objects saved, a count of 1 means that the empty one wrote no element.
            size_t opened = 0;
            for (size_t at = bytes.find("<BINARYDATA"); at != std::string::npos;
                 at = bytes.find("<BINARYDATA", at + 1))
                ++opened;
            EXPECT_EQ(opened, 1u) << "one data element, the font's";
        }
        ScopedDatabase loaded("BlobLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        auto* empty = static_cast<PBinaryObject*>(loaded->findObject("empty"));
        auto* font = static_cast<PBinaryObject*>(loaded->findObject("font"));
        ASSERT_NE(empty, nullptr);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(empty->getSize(), 0u);
        ASSERT_EQ(font->getSize(), 3u);
        EXPECT_EQ(std::memcmp(font->getData(), "ttf", 3), 0);
        PResult result = P_OK;
        auto* copy = static_cast<PBinaryObject*>(font->cloneWithHandler(nullptr, nullptr, &result));
        ASSERT_EQ(result, P_OK);
        ASSERT_NE(copy, nullptr);
        // Different addresses with equal content: the clone does not depend on how long the font
        // keeps its bytes.
        EXPECT_NE(copy->getData(), font->getData());
        EXPECT_EQ(std::memcmp(copy->getData(), "ttf", 3), 0);
    }
}

} // namespace ptextureloadertest
