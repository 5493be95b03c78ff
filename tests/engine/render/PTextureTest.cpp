// Textures and cube maps: size and level rules, image blocks, scene files
// (blocks and the read-only image elements), clones, flips of plain and
// block-compressed images, face swaps, device records, damaged files.
#include "engine/render/data/PTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTextureImageBlockType.h"

// This file's own names, apart from those of the files built with it.
namespace ptexturetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Takes textures and cube maps through sizing, image blocks, files, clones, flips, face swaps and
// device records. The fixture starts the render engine before each test, and its helpers put bytes
// into level 0 and read them back from a face and level. File tests save one database to a string
// and load it into another, so nothing but the bytes is shared. The print callback, the registry
// of block types and the keep-local-data setting are process-wide, so tests that change them put
// them back. Device tests bind a texture first, because dirty bits and records exist only for a
// binding.
class Messages : public PPrintfCallback {
public:
    Messages() { setPrintCallback(this); }
    ~Messages() override { resetPrintCallback(); }
    // Copies the message into a string, so the caller's buffer may be reused afterwards.
    void print(const char* message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

class PTextureTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // A missing image gives an empty vector, so a comparison fails with a readable message where a
    // null pointer would be read otherwise. The count is not checked against the image size; that
    // is up to the caller.
    static std::vector<uint8_t> bytesOf(PTexture* texture, uint32_t face, uint32_t level, size_t count)
    {
        const uint8_t* data = static_cast<const uint8_t*>(texture->getImageData(face, level));
        return data ? std::vector<uint8_t>(data, data + count) : std::vector<uint8_t>();
    }

    // A 2D texture with the bytes as its level 0.
    static PTexture* makeTexture(PDatabase* database, const char* name, uint32_t width, uint32_t height,
                                 uint32_t format, const std::vector<uint8_t>& level0)
    {
        PTexture* texture = make<PTexture>(database, name);
        if (!texture || texture->initialize2D(width, height, format, 0) != P_OK)
            return nullptr;
        // With no bytes given the level stays as it was allocated, which is enough for tests that
        // look only at sizes or blocks.
        if (!level0.empty())
            std::memcpy(texture->getLevelData(0), level0.data(), level0.size());
        return texture;
    }
};

// A DXT1 block: colours 0xAAAA, 0xBBBB and four row bytes.
std::vector<uint8_t> dxt1(uint8_t tag, uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3)
{
    // Tag 0x10 gives the colour bytes 10 10 11 11, so a block can be recognised after it has
    // moved, while the four row bytes show what happened inside it.
    return {tag, tag, uint8_t(tag + 1), uint8_t(tag + 1), r0, r1, r2, r3};
}

// Appends the parts in order, which for blocks means left to right and then down the block rows,
// as they lie in the image.
std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

// Pins the numbers behind the names, since the other tests and saved files depend on the mapping.
// 33 is the last known format; 34 answers for every unknown name and has zero bits.
TEST_F(PTextureTest, TexelFormats)
{
    EXPECT_EQ(PTexelFormat::fromName("dxt1"), 22u);
    EXPECT_EQ(PTexelFormat::fromName("depth32"), 33u);
    EXPECT_EQ(PTexelFormat::fromName("rgba"), 34u);
    EXPECT_STREQ(PTexelFormat::toName(12), "u8x4");
    EXPECT_STREQ(PTexelFormat::toName(34), "UNKNOWN");
    EXPECT_EQ(PTexelFormat::bitsPerTexel(22), 4u);
    EXPECT_EQ(PTexelFormat::bitsPerTexel(26), 128u);
    EXPECT_EQ(PTexelFormat::bitsPerTexel(34), 0u);
    EXPECT_TRUE(PTexelFormat::isCompressed(24));
    EXPECT_FALSE(PTexelFormat::isCompressed(25));
}

// Covers the arithmetic of images and levels, and when a repeated or impossible size is turned
// down.
TEST_F(PTextureTest, SizeAndLevelRules)
{
    ScopedDatabase database;
    PTexture* texture = make<PTexture>(database.get(), "sizes");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getTextureFlags(), 258u);
    // 256 halves eight times down to 1, so 8 is the most levels that fit below the base and 9 is
    // the first count refused.
    EXPECT_EQ(texture->initialize(256, 128, 1, PTexelFormat::kU8x4, 9), P_OUT_OF_RANGE);
    EXPECT_EQ(texture->initialize(256, 128, 1, PTexelFormat::kU8x4, 40), P_OUT_OF_RANGE);
    ASSERT_EQ(texture->initialize(256, 128, 1, PTexelFormat::kU8x4, 8), P_OK);
    PRecordingRenderInterface device;
    // Binding creates the record whose dirty bits are read below. Without it the repeated
    // initialize could not be seen to change nothing.
    ASSERT_NE(texture->getBoundData(&device), nullptr);
    EXPECT_EQ(texture->initialize(256, 128, 1, PTexelFormat::kU8x4, 8), P_OK);
    EXPECT_EQ(texture->getFirstBinding().dirty, 0u) << "the same call changes nothing";
    // 16384 * 16384 texels of 16 bytes are exactly 2^32 bytes, one more than 32 bits can count.
    // Each side is within its own limit, so the failure is about memory and not about range.
    EXPECT_EQ(texture->initialize(16384, 16384, 1, PTexelFormat::kF32x4, 0), P_OUT_OF_MEMORY)
        << "4 GB of texels";

    // Compressed images are counted in whole 4x4 blocks: 6x6 in DXT1 rounds up to 2x2 blocks of 8
    // bytes, so a row is 16 and the image 32. Plain rows have no padding: 3 texels of 3 bytes are
    // 9.
    struct SizeCase {
        uint32_t width, height, format;
        uint64_t image, row;
    } const sizes[] = {
        {6, 6, PTexelFormat::kDxt1, 32, 16},
        {6, 6, PTexelFormat::kU8x4, 144, 24},
        {4, 4, PTexelFormat::kDxt5, 16, 16},
        {3, 1, PTexelFormat::kU8x3, 9, 9},
    };
    for (const SizeCase& row : sizes) {
        ASSERT_EQ(texture->initialize2D(row.width, row.height, row.format, 0), P_OK);
        EXPECT_EQ(texture->getImageSize(), row.image) << PTexelFormat::toName(row.format);
        EXPECT_EQ(texture->getRowSize(), row.row) << PTexelFormat::toName(row.format);
    }
    ASSERT_EQ(texture->initialize2D(4, 4, PTexelFormat::kU8x4, 2), P_OK);
    // Level 0 takes 4 * 4 * 4 = 64 bytes and level 1 takes 16, so level 2 starts at 80. Its single
    // texel brings the face to 84.
    EXPECT_EQ(texture->getLevelOffset(2), 80u);
    EXPECT_EQ(texture->getFaceSize(), 84u);
    EXPECT_NE(texture->getLevelData(2), nullptr);
    // Asking for a level that was not stored gives null, not the nearest one.
    EXPECT_EQ(texture->getLevelData(3), nullptr);

    // The level rule: halvings with automipmap, the stored count without.
    ASSERT_EQ(texture->initialize2D(256, 64, PTexelFormat::kU8, 0), P_OK);
    EXPECT_TRUE(texture->getAutomipmap());
    // The larger side decides: 256 halves eight times, although 64 reaches 1 earlier.
    EXPECT_EQ(texture->getDeviceLevelCount(), 8u);
    texture->setAutomipmap(false);
    EXPECT_EQ(texture->getDeviceLevelCount(), 0u);
    texture->setAutomipmap(true);
    ASSERT_EQ(texture->initialize2D(1, 1, PTexelFormat::kU8, 0), P_OK);
    // A single texel cannot be halved, so even automatic levels give none.
    EXPECT_EQ(texture->getDeviceLevelCount(), 0u);

    texture->setMagFilter(3);
    EXPECT_EQ(texture->getMagFilter(), 1u) << "only 0 or 1";
}

// A texture holds a list of typed blocks with at most one of each type, and its levels live in the
// "Raw" one. The test removes that block to show which calls depend on it.
TEST_F(PTextureTest, ImageBlocks)
{
    ScopedDatabase database;
    PTexture* texture = makeTexture(database.get(), "blocks", 2, 2, PTexelFormat::kU8, {});
    ASSERT_NE(texture, nullptr);
    PTextureImageBlockType* raw = PTextureImageBlockType::find("Raw");
    ASSERT_NE(raw, nullptr);
    // Nothing was added by hand: initialize2D made this block itself.
    ASSERT_NE(texture->findImageBlock(raw), nullptr);
    EXPECT_EQ(texture->addImageBlock(raw, nullptr, 0), P_DUPLICATE_NAME);
    PTextureImageBlockType* swizzled = PTextureImageBlockType::find("CellRsxSwizzled");
    ASSERT_NE(swizzled, nullptr);
    // The bytes come from PMemoryBase's allocator and are not released here, because the texture
    // takes them over.
    EXPECT_EQ(texture->addImageBlock(swizzled, PMemoryBase::operator new(4), 4), P_OK);
    EXPECT_EQ(texture->getImageBlockCount(), 2u);
    texture->removeImageBlocks(raw);
    EXPECT_EQ(texture->getImageBlockCount(), 1u);
    // Removal fills the gap with the last block, so an index is not stable across it; a block is
    // better found by its type.
    EXPECT_EQ(texture->getImageBlock(0)->type, swizzled) << "the last block takes the place";
    // Level access needs the raw block. Reading gives null without it, and writing is refused
    // rather than making a new block.
    EXPECT_EQ(texture->getLevelData(0), nullptr);
    EXPECT_EQ(texture->setLevelData("abcd", 0), P_NOT_INITIALISED);
    EXPECT_EQ(texture->setImageBlockCount(3), P_OK);
    // Growing the count adds entries without a type, so code that walks the blocks has to expect a
    // null type.
    EXPECT_EQ(texture->getImageBlock(2)->type, nullptr);

    // A local object is harmless here because both registrations are refused, so the registry
    // keeps no pointer to it.
    PTextureImageBlockType duplicate("Raw", nullptr, nullptr);
    EXPECT_EQ(PTextureImageBlockType::registerType(&duplicate), P_DUPLICATE_NAME);
    PTextureImageBlockType unnamed(nullptr, nullptr, nullptr);
    EXPECT_EQ(PTextureImageBlockType::registerType(&unnamed), P_INSUFFICIENT_DATA);
}

// Uses texels wider than a byte, because only those show whether the byte order is converted on
// the way out and back.
TEST_F(PTextureTest, BlocksRoundTripInBothEncodings)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            ScopedDatabase source("TextureSource");
            // 16-bit texels: written as big-endian values.
            PTexture* texture = make<PTexture>(source.get(), "wall");
            // Automatic levels are turned off so that the one stored level counts and comes back
            // as 1.
            texture->setAutomipmap(false);
            ASSERT_EQ(texture->initialize2D(2, 2, PTexelFormat::kU5551, 1), P_OK);
            // Four texels fill the 2x2 base with 8 bytes, and the fifth is the 1x1 level of 2
            // bytes.
            const uint16_t texels[5] = {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x0F0F};
            std::memcpy(texture->getLevelData(0), texels, 8);
            std::memcpy(texture->getLevelData(1), texels + 4, 2);
            texture->setWrapS(0);
            texture->setMinFilter(2);
            texture->setMaxAnisotropy(4.0f);
            // Red and blue on, green and alpha off: a pattern that a swapped or shared flag would
            // break.
            texture->setGammaRemap(true, false, true, false);
            PCubeMapTexture* cube = make<PCubeMapTexture>(source.get(), "sky");
            ASSERT_EQ(cube->initialize2D(1, 1, PTexelFormat::kU8x4, 0), P_OK);
            for (uint32_t face = 0; face < 6; ++face) {
                // The face number is the first byte, so faces loaded in the wrong order are
                // noticed.
                const uint8_t texel[4] = {uint8_t(face), 1, 2, 3};
                ASSERT_EQ(cube->setImageData(face, texel, 0), P_OK);
            }
            bytes = saveDatabase(source.get(), binary);
        }
        // The length is given explicitly as five texels of two bytes. High bytes come first in the
        // file, whatever the order in memory is.
        if (binary)
            EXPECT_NE(bytes.find(std::string("\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x0F\x0F", 10)),
                      std::string::npos);
        else
            EXPECT_EQ(bytes.find("TEXTUREIMAGE "), std::string::npos) << "saved as blocks only";
        ScopedDatabase loaded("TextureLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PTexture* texture = asTexture(loaded->findObject("wall"));
        ASSERT_NE(texture, nullptr);
        EXPECT_FALSE(texture->getAutomipmap());
        EXPECT_EQ(texture->getNumberMipMapLevels(), 1u);
        EXPECT_EQ(texture->getWrapS(), 0u);
        EXPECT_EQ(texture->getMinFilter(), 2u);
        EXPECT_EQ(texture->getMaxAnisotropy(), 4.0f);
        // The mask 60 covers four bits, one for each channel, so the comparison also proves that
        // the other two are off.
        EXPECT_EQ(texture->getTextureFlags() & 60u, PTexture::kGammaRemapR | PTexture::kGammaRemapB);
        uint16_t texels[5] = {};
        ASSERT_NE(texture->getLevelData(1), nullptr);
        std::memcpy(texels, texture->getLevelData(0), 8);
        std::memcpy(texels + 4, texture->getLevelData(1), 2);
        EXPECT_EQ(texels[0], 0x1234);
        EXPECT_EQ(texels[3], 0xDEF0);
        EXPECT_EQ(texels[4], 0x0F0F);
        PCubeMapTexture* cube = static_cast<PCubeMapTexture*>(loaded->findObject("sky"));
        // The static_cast above checks nothing; this line proves that the file brought back a cube
        // map and not a plain texture.
        ASSERT_TRUE(cube->isA(PCubeMapTexture::classDescriptor()));
        EXPECT_EQ(cube->getWrapT(), 2u);
        for (uint32_t face = 0; face < 6; ++face)
            EXPECT_EQ(bytesOf(cube, face, 0, 4), (std::vector<uint8_t>{uint8_t(face), 1, 2, 3})) << face;
    }
}

// Saving writes blocks only, so the image elements cannot be covered by a round trip and the file
// is written out here by hand.
TEST_F(PTextureTest, HandWrittenImageElementsAreRead)
{
    const std::string text = "<?xml version=\"1.0\" ?>\n<ZAVZFILE version=\"2.6.0.0\" >\n<ZAVZDATABASE >\n"
                             "<TEXTURE width=\"2\" height=\"2\" texelFormat=\"u8\" automipmap=\"0\" "
                             "numberMipMapLevels=\"1\" id=\"hand\" >\n"
                             "<TEXTUREIMAGE >\n1 2 3 4 </TEXTUREIMAGE>\n"
                             "<TEXTUREMIPMAP >\n9 </TEXTUREMIPMAP>\n"
                             "</TEXTURE>\n"
                             "<TEXTURE width=\"4\" height=\"4\" texelFormat=\"u8\" id=\"auto\" />\n"
                             "</ZAVZDATABASE>\n</ZAVZFILE>\n";
    ScopedDatabase loaded("HandWritten");
    ASSERT_EQ(loadDatabase(loaded.get(), text), P_OK);
    PTexture* texture = asTexture(loaded->findObject("hand"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(bytesOf(texture, 0, 0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // The element after the image is level 1, which for a 2x2 base is a single texel.
    EXPECT_EQ(bytesOf(texture, 0, 1, 1), (std::vector<uint8_t>{9}));
    PTexture* automatic = asTexture(loaded->findObject("auto"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->getAutomipmap()) << "no level count: automipmap";
    // A 4x4 texture halves twice, to 2x2 and 1x1.
    EXPECT_EQ(automatic->getDeviceLevelCount(), 2u);
    EXPECT_EQ(automatic->getImageBlockCount(), 0u) << "no image: no blocks";
}

// The file holds a block whose type is unknown by the time it is loaded. The default is to drop it
// with a message; with local data kept, a type is made for it.
TEST_F(PTextureTest, UnknownBlockTypesAreDiscardedUnlessDataIsKept)
{
    // Declared outside the scopes below because the registry and the source texture's block both
    // point to it while they are in use.
    PTextureImageBlockType privateType("TestPrivateBlock", nullptr, nullptr);
    std::string bytes;
    {
        ASSERT_EQ(PTextureImageBlockType::registerType(&privateType), P_OK);
        ScopedDatabase source("PrivateSource");
        PTexture* texture = makeTexture(source.get(), "tex", 2, 2, PTexelFormat::kU8, {5, 6, 7, 8});
        ASSERT_NE(texture, nullptr);
        uint8_t* extra = static_cast<uint8_t*>(PMemoryBase::operator new(3));
        std::memcpy(extra, "xyz", 3);
        ASSERT_EQ(texture->addImageBlock(&privateType, extra, 3), P_OK);
        bytes = saveDatabase(source.get(), true);
        // Taken out before any loading, so that the loads meet the name as an unknown one.
        PTextureImageBlockType::unregisterType(&privateType);
    }
    {
        Messages messages;
        ScopedDatabase loaded("PrivateDropped");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PTexture* texture = asTexture(loaded->findObject("tex"));
        ASSERT_NE(texture, nullptr);
        // Only the unknown block is dropped; the raw one beside it keeps its texels.
        EXPECT_EQ(texture->getImageBlockCount(), 1u);
        EXPECT_EQ(bytesOf(texture, 0, 0, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
        EXPECT_EQ(messages.lines,
                  std::vector<std::string>{"Discarding image block type TestPrivateBlock at load time\n"});
    }
    // Holds for the whole process, so it is switched off again after this load.
    PRenderInterfaceBound::setKeepLocalData(true);
    {
        ScopedDatabase loaded("PrivateKept");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PTexture* texture = asTexture(loaded->findObject("tex"));
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->getImageBlockCount(), 2u);
        PTextureImageBlockType* made = PTextureImageBlockType::find("TestPrivateBlock");
        ASSERT_NE(made, nullptr);
        // The loader registered this type itself, which is why it is marked dynamic and can be
        // released as a group.
        EXPECT_TRUE(made->isDynamic());
        const PTexture::ImageBlock* block = texture->findImageBlock(made);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->data), block->size), "xyz");
    }
    PRenderInterfaceBound::setKeepLocalData(false);
    // Runs after the loaded database has closed, so no texture block still points to a released
    // type. Types such as "Raw" that were not made at load time stay.
    PTextureImageBlockType::releaseDynamicTypes();
    EXPECT_EQ(PTextureImageBlockType::find("TestPrivateBlock"), nullptr);
    EXPECT_NE(PTextureImageBlockType::find("Raw"), nullptr);
}

// Saves a good texture as XML and damages one attribute at a time. The result code separates
// impossible data from a level count that is merely out of range.
TEST_F(PTextureTest, DamagedTexturesAreRefused)
{
    std::string good;
    {
        ScopedDatabase source("TextureDamage");
        PTexture* texture = makeTexture(source.get(), "tex", 4, 4, PTexelFormat::kU8x4, {});
        ASSERT_NE(texture, nullptr);
        texture->setAutomipmap(false);
        good = saveDatabase(source.get(), false);
    }
    // Takes the text by value, so each case starts from the undamaged file. The check that the
    // attribute was found matters: otherwise a changed file format would leave the text intact
    // without notice.
    auto replacedIn = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    auto replaced = [&](const std::string& from, const std::string& to) {
        return replacedIn(good, from, to);
    };
    // Textures at the limits of their sizes and levels, without automatic
    // levels so that the file states the count.
    auto fileOf = [](uint32_t width, uint32_t height, uint32_t depth, uint32_t levels) {
        ScopedDatabase source("TextureLimit");
        PTexture* texture = make<PTexture>(source.get(), "tex");
        // EXPECT instead of ASSERT, because the lambda returns a string.
        EXPECT_EQ(texture->initialize(width, height, depth, PTexelFormat::kU8, levels), P_OK);
        texture->setAutomipmap(false);
        return saveDatabase(source.get(), false);
    };
    const std::string widest = fileOf(16384, 1, 1, 0);
    const std::string tallest = fileOf(1, 16384, 1, 0);
    const std::string deepest = fileOf(1, 1, 2048, 0);
    const std::string mostLevels = fileOf(4, 4, 1, 2);
    // Limits come in pairs, the largest value that loads and the next one that does not, such as
    // 16384 and 16385. The size of 64 that two rows replace is the 4x4 image at 4 bytes a texel.
    struct Case {
        const char* label;
        std::string text;
        PResult result;
    } const cases[] = {
        {"unknown texel format", replaced("texelFormat=\"u8x4\"", "texelFormat=\"u8x9\""), P_CORRUPT_DATA},
        {"missing width", replaced("width=\"4\"", ""), P_CORRUPT_DATA},
        {"oversized width", replaced("width=\"4\"", "width=\"100000\""), P_CORRUPT_DATA},
        {"negative height", replaced("height=\"4\"", "height=\"-4\""), P_CORRUPT_DATA},
        {"too many levels", replaced("numberMipMapLevels=\"0\"", "numberMipMapLevels=\"40\""),
         P_OUT_OF_RANGE},
        {"more blocks than the file", replaced("imageBlockCount=\"1\"", "imageBlockCount=\"99999999\""),
         P_CORRUPT_DATA},
        {"block larger than the file", replaced("size=\"64\"", "size=\"1000000000\""), P_CORRUPT_DATA},
        {"block smaller than the levels", replaced("size=\"64\"", "size=\"8\""), P_CORRUPT_DATA},
        {"block without type name", replaced("typename=\"Raw\"", ""), P_CORRUPT_DATA},
        {"width of 16384", widest, P_OK},
        {"width of 16385", replacedIn(widest, "width=\"16384\"", "width=\"16385\""), P_CORRUPT_DATA},
        {"height of 16384", tallest, P_OK},
        {"height of 16385", replacedIn(tallest, "height=\"16384\"", "height=\"16385\""), P_CORRUPT_DATA},
        {"depth of 2048", deepest, P_OK},
        {"depth of 2049", replacedIn(deepest, "depth=\"2048\"", "depth=\"2049\""), P_CORRUPT_DATA},
        {"two levels below a 4x4", mostLevels, P_OK},
        {"three levels below a 4x4",
         replacedIn(mostLevels, "numberMipMapLevels=\"2\"", "numberMipMapLevels=\"3\""), P_OUT_OF_RANGE},
    };
    for (const Case& row : cases) {
        // A new database for each row, so that a refused load leaves nothing behind for the next.
        ScopedDatabase loaded("TextureDamageLoaded");
        EXPECT_EQ(loadDatabase(loaded.get(), row.text), row.result) << row.label;
    }
    ScopedDatabase loaded("TextureGoodLoaded");
    // The unedited file loads, so the refusals above come from the edits.
    EXPECT_EQ(loadDatabase(loaded.get(), good), P_OK);
}

// The settings are changed before cloning, so the copy cannot pass by having the same defaults.
TEST_F(PTextureTest, ClonesCopyBlocksAndSettings)
{
    ScopedDatabase database;
    PTexture* texture = makeTexture(database.get(), "original", 2, 1, PTexelFormat::kU8, {3, 4});
    ASSERT_NE(texture, nullptr);
    texture->setLodBias(0.5f);
    texture->setEnableCompare(true);
    PResult result = P_OK;
    PTexture* copy = asTexture(texture->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getWidth(), 2u);
    EXPECT_EQ(copy->getTexelFormat(), PTexelFormat::kU8);
    EXPECT_EQ(copy->getLodBias(), 0.5f);
    EXPECT_TRUE(copy->getTextureFlags() & PTexture::kEnableCompare);
    // The copy has its own image memory, so flipping or refilling one texture leaves the other
    // alone.
    EXPECT_NE(copy->getLevelData(0), texture->getLevelData(0));
    EXPECT_EQ(bytesOf(copy, 0, 0, 2), (std::vector<uint8_t>{3, 4}));
}

// Plain images only need their rows exchanged. Compressed ones also need the rows inside each
// block reversed, and the block tags and row bytes keep the two steps apart.
TEST_F(PTextureTest, VerticalFlips)
{
    ScopedDatabase database;
    // Plain rows.
    PTexture* plain =
        makeTexture(database.get(), "plain", 2, 3, PTexelFormat::kU8x2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6});
    // With three rows the first and last change places and the middle one stays.
    ASSERT_EQ(plain->flipVertical(), P_OK);
    EXPECT_EQ(bytesOf(plain, 0, 0, 12), (std::vector<uint8_t>{5, 5, 6, 6, 3, 3, 4, 4, 1, 1, 2, 2}));

    // 8x8 DXT1: block rows exchanged, the rows inside each block reversed.
    const auto a = dxt1(0x10, 1, 2, 3, 4), b = dxt1(0x20, 5, 6, 7, 8), c = dxt1(0x30, 9, 10, 11, 12),
               d = dxt1(0x40, 13, 14, 15, 16);
    PTexture* square = makeTexture(database.get(), "square", 8, 8, PTexelFormat::kDxt1, joined({a, b, c, d}));
    ASSERT_EQ(square->flipVertical(), P_OK);
    EXPECT_EQ(bytesOf(square, 0, 0, 32), joined({dxt1(0x30, 12, 11, 10, 9), dxt1(0x40, 16, 15, 14, 13),
                                                 dxt1(0x10, 4, 3, 2, 1), dxt1(0x20, 8, 7, 6, 5)}));

    // Heights that are not a whole number of blocks, each with its pinned outcome. All return
    // P_OK, so a caller cannot tell from the result whether the image was flipped. At height 2,
    // only row bytes 0 and 1 trade places; the other two lie below the image and stay.
    struct Case {
        const char* label;
        uint32_t height;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
        size_t messages;
    } const cases[] = {
        {"8x10: extra lines", 10, joined({a, b, c, d, a, b}), joined({a, b, c, d, a, b}), 1},
        {"8x2: two rows inside each block", 2, joined({a, b}),
         joined({dxt1(0x10, 2, 1, 3, 4), dxt1(0x20, 6, 5, 7, 8)}), 0},
        {"8x6: the first block row only", 6, joined({a, b, c, d}),
         joined({dxt1(0x10, 2, 1, 3, 4), dxt1(0x20, 6, 5, 7, 8), c, d}), 0},
        {"8x5: nothing", 5, joined({a, b, c, d}), joined({a, b, c, d}), 0},
    };
    for (const Case& row : cases) {
        PTexture* texture =
            makeTexture(database.get(), row.label, 8, row.height, PTexelFormat::kDxt1, row.before);
        ASSERT_NE(texture, nullptr) << row.label;
        // Created after the texture, so only what the flip prints is counted.
        Messages messages;
        EXPECT_EQ(texture->flipVertical(), P_OK);
        EXPECT_EQ(bytesOf(texture, 0, 0, row.after.size()), row.after) << row.label;
        EXPECT_EQ(messages.lines.size(), row.messages) << row.label;
    }

    // DXT5: the alpha index rows (12 bits each) are reversed too.
    std::vector<uint8_t> block(16, 0);
    // The start value that must not move when the index rows below it are reversed.
    block[0] = 0xFF;
    uint64_t indices = 0;
    // Sixteen indices of 3 bits fill 48 bits, the six bytes after the two alpha values. Rows 0 and
    // 2 hold 0 to 3, rows 1 and 3 hold 4 to 7, so a reversed order differs from the first.
    for (int i = 0; i < 16; ++i)
        indices |= uint64_t(i & 7) << (3 * i);
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(indices >> (8 * i));
    std::memcpy(&block[8], dxt1(0x50, 1, 2, 3, 4).data(), 8);
    PTexture* alpha = makeTexture(database.get(), "alpha", 4, 4, PTexelFormat::kDxt5, block);
    ASSERT_EQ(alpha->flipVertical(), P_OK);
    const std::vector<uint8_t> flipped = bytesOf(alpha, 0, 0, 16);
    uint64_t flippedIndices = 0;
    for (int i = 0; i < 6; ++i)
        flippedIndices |= uint64_t(flipped[2 + i]) << (8 * i);
    // A row is four indices of 3 bits, hence the step of 12. Row 0 after the flip must equal row 3
    // before it.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ((flippedIndices >> (12 * row)) & 0xFFF, (indices >> (12 * (3 - row))) & 0xFFF) << row;
    EXPECT_EQ(flipped[0], 0xFF);
    // The colour half starts at byte 8, and after its four colour bytes the row bytes 12 to 15
    // come out reversed.
    EXPECT_EQ(std::vector<uint8_t>(flipped.begin() + 12, flipped.end()), (std::vector<uint8_t>{4, 3, 2, 1}));

    PCubeMapTexture* cube = make<PCubeMapTexture>(database.get(), "compressedCube");
    ASSERT_EQ(cube->initialize2D(4, 4, PTexelFormat::kDxt1, 0), P_OK);
    // Vertical flips of compressed cube maps are refused; horizontal ones are not, as the next
    // test shows.
    EXPECT_EQ(cube->flipVertical(), P_INVALID_ARGUMENT);
}

// Mirroring a cube map takes two steps: each face is mirrored in itself, and then the first two
// faces trade places.
TEST_F(PTextureTest, HorizontalFlipsAndFaceSwaps)
{
    ScopedDatabase database;
    PCubeMapTexture* cube = make<PCubeMapTexture>(database.get(), "cube");
    ASSERT_EQ(cube->initialize2D(2, 1, PTexelFormat::kU8x2, 0), P_OK);
    for (uint32_t face = 0; face < 6; ++face) {
        // The first byte of a texel names its face and the second its column, so both steps can be
        // read from the result.
        const uint8_t texels[4] = {uint8_t(face), 1, uint8_t(face), 2};
        ASSERT_EQ(cube->setImageData(face, texels, 0), P_OK);
    }
    PRecordingRenderInterface device;
    ASSERT_NE(cube->getBoundData(&device), nullptr);
    ASSERT_EQ(cube->flipHorizontal(), P_OK);
    EXPECT_EQ(bytesOf(cube, 0, 0, 4), (std::vector<uint8_t>{1, 2, 1, 1}))
        << "mirrored, then faces 0 and 1 swapped";
    EXPECT_EQ(bytesOf(cube, 1, 0, 4), (std::vector<uint8_t>{0, 2, 0, 1}));
    // Face 2 is mirrored but not moved, which shows that the swap concerns the first pair only.
    EXPECT_EQ(bytesOf(cube, 2, 0, 4), (std::vector<uint8_t>{2, 2, 2, 1}));

    // Binding again uploads the flip and clears its dirty bits, so the next check sees the swap
    // alone.
    cube->getBoundData(&device);
    ASSERT_EQ(cube->swapFaces(3, 3), P_OK);
    EXPECT_EQ(cube->getFirstBinding().dirty, 0u) << "a face with itself changes nothing";
    ASSERT_EQ(cube->swapFaces(0, 1), P_OK);
    // Just two bits are raised for the two faces that changed, so the other four need no new
    // upload.
    EXPECT_EQ(cube->getFirstBinding().dirty, 32u | 64u);
    EXPECT_EQ(bytesOf(cube, 0, 0, 4), (std::vector<uint8_t>{0, 2, 0, 1}));

    // DXT1 mirrored inside each block: the four 2-bit indices reversed.
    PCubeMapTexture* compressed = make<PCubeMapTexture>(database.get(), "compressed");
    ASSERT_EQ(compressed->initialize2D(4, 4, PTexelFormat::kDxt1, 0), P_OK);
    // All six faces get the same block, so the exchange of the first two cannot disturb the check.
    for (uint32_t face = 0; face < 6; ++face)
        ASSERT_EQ(compressed->setImageData(face, dxt1(0x10, 0xE4, 0x1B, 0x00, 0xFF).data(), 0), P_OK);
    ASSERT_EQ(compressed->flipHorizontal(), P_OK);
    // 0xE4 holds the indices 0, 1, 2, 3 from the low bits up, and reversed they are 0x1B. 0x00 and
    // 0xFF read the same both ways, and the colour bytes stay.
    EXPECT_EQ(bytesOf(compressed, 0, 0, 8), dxt1(0x10, 0x1B, 0xE4, 0x00, 0xFF));
}

// The device keeps a texture as one run of bytes, level after level, and locks return pointers
// into that run.
TEST_F(PTextureTest, TextureRecordsHoldEveryLevelAndLockInsideTheLevel)
{
    ScopedDatabase database;
    PTexture* texture = make<PTexture>(database.get(), "mapped");
    texture->setAutomipmap(false);
    ASSERT_EQ(texture->initialize2D(4, 4, PTexelFormat::kU8x4, 2), P_OK);
    // A mark on the first byte of level 1, which must turn up at offset 64, right behind the 4x4
    // base.
    static_cast<uint8_t*>(texture->getLevelData(1))[0] = 0x5A;
    PRecordingRenderInterface device;
    ASSERT_NE(texture->getBoundData(&device), nullptr);
    PRecordingRenderInterface::DeviceRecord* record = device.FindRecord(texture);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->bytes.size(), 84u);
    EXPECT_EQ(record->bytes[64], 0x5A);
    EXPECT_EQ(record->format, PTexelFormat::kU8x4);

    PTextureLockRequest level;
    level.level = 1;
    uint8_t* mapped = static_cast<uint8_t*>(device.lockTextureLevel(texture, level, 0));
    ASSERT_EQ(mapped, record->bytes.data() + 64);
    // Level 1 is two texels wide at 4 bytes each, so the pitch belongs to the level and not to the
    // base.
    EXPECT_EQ(level.pitch, 8u);
    EXPECT_EQ(level.last, 1u) << "passed through";
    // The level is still mapped, so a second lock gives null until the unlock on the next line.
    EXPECT_EQ(device.lockTexture(texture), nullptr) << "one mapping at a time";
    EXPECT_EQ(device.unlockTextureLevel(texture, level, 0), P_OK);
    EXPECT_EQ(device.lockTexture(texture), record->bytes.data());
    EXPECT_EQ(device.unlockTexture(texture, 0), P_OK);

    // Rectangles have to lie inside the level. For the wrapping one, 2 + 0xFFFFFFFF is 1 in 32
    // bits, so a plain sum compared with the width would let it pass. An empty rectangle that
    // starts past the edge is refused too.
    struct Rectangle {
        const char* label;
        uint32_t x, y, width, height;
        bool inside;
    } const rectangles[] = {
        {"whole level", 0, 0, 4, 4, true},
        {"one texel past the right edge", 1, 0, 4, 1, false},
        {"one row past the bottom", 0, 3, 1, 2, false},
        {"x outside", 4, 0, 0, 1, false},
        {"wrapping width", 2, 0, 0xFFFFFFFFu, 1, false},
        {"inner texel", 3, 3, 1, 1, true},
    };
    for (const Rectangle& row : rectangles) {
        PTextureSurfaceLockRequest surface;
        surface.x = row.x;
        surface.y = row.y;
        surface.width = row.width;
        surface.height = row.height;
        void* data = device.lockTextureSurface(texture, surface, 0);
        EXPECT_EQ(data != nullptr, row.inside) << row.label;
        if (data) {
            // Base rows are 4 * 4 = 16 bytes, so the texel at 3, 3 lies at 48 + 12 = 60.
            EXPECT_EQ(data, record->bytes.data() + row.y * 16 + row.x * 4) << row.label;
            // Only a successful lock is released, and it has to be, since the next row's lock
            // would otherwise be refused.
            device.unlockTextureSurface(texture, surface, 0);
        }
    }
    // Releasing the bindings also removes the device's record, so none is left behind for a
    // texture that goes away.
    texture->releaseAllBoundData();
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kTextureRecord), 0u);
}

// Each texture flag whose default is on or off comes back as it was saved,
// in both encodings: a flag written only when it is on could never load off
// where its default is on.
class PTextureFlagRoundTripTest : public PTextureTest {};

// Both values are saved in turn, so whichever one is the default, the other has to come from the
// file.
TEST_F(PTextureFlagRoundTripTest, FlagsComeBackAsSavedWhateverTheirDefault)
{
    for (bool binary : {true, false}) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(binary ? "binary" : "XML") + (on ? " on" : " off"));
            std::string bytes;
            {
                ScopedDatabase source("FlagSource");
                PTexture* texture = make<PTexture>(source.get(), "flags");
                ASSERT_EQ(texture->initialize2D(2, 2, PTexelFormat::kU8x4, 0), P_OK);
                texture->setResolveMSAA(on);
                bytes = saveDatabase(source.get(), binary);
            }
            ScopedDatabase loaded("FlagLoaded");
            ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
            PTexture* texture = asTexture(loaded->findObject("flags"));
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ((texture->getTextureFlags() & PTexture::kResolveMsaa) != 0, on);
        }
    }
}

} // namespace ptexturetest
