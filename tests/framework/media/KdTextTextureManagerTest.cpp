// Text-texture pools on a running engine: the pools a table makes, the size
// a line is given, taking and giving back textures, and what is refused.
#include "framework/media/KdTextTextureManager.h"

#include <gtest/gtest.h>

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "tests/framework/media/MediaDataRoot.h"

using Zaviz::PTexture;

namespace {

// SetUp creates the manager but does not call Init, because the pools come from a table that each
// test writes first. A test that writes none sees the manager without pools.
class KdTextTextureManagerTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        m_manager = KdCreateSingleton<KdTextTextureManager>();
    }
    void TearDown() override
    {
        // Also runs after a test that has already called Shutdown itself, so a second Shutdown
        // must do no harm. It comes before the singleton is destroyed.
        m_manager->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        MediaDataRoot::TearDown();
    }
    void WriteTable(const std::string& rows)
    {
        // Rows hold count, width and height in that order, separated by tabs and ended by "\r\n".
        // The header line is added here, so callers pass data rows alone.
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n" + rows);
    }
    std::string Chosen(int32_t width, int32_t height)
    {
        int32_t outWidth = -1;
        int32_t outHeight = -1;
        // Asking for a size takes no texture: repeated calls on a pool with one texture keep
        // giving the same answer until Acquire empties it.
        if (!m_manager->ChooseSize(width, height, outWidth, outHeight))
            return "refused";
        return std::to_string(outWidth) + "x" + std::to_string(outHeight);
    }

    KdTextTextureManager* m_manager = nullptr;
};

} // namespace

TEST_F(KdTextTextureManagerTest, TheTableMakesOnePoolPerRowWithinBounds)
{
    // Three of the nine rows make a pool: the first two and the last. The last row sits on the
    // upper bounds of 2048 by 128, while the refused rows each break one rule, so a bad row is
    // skipped without stopping the rows after it.
    WriteTable("2\t256\t32\r\n"
               "1\t512\t32\r\n"
               "0\t64\t16\r\n"      // no textures
               "4\t4096\t32\r\n"    // wider than the glyph buffer
               "4\t64\t256\r\n"     // higher than the glyph buffer
               "-3\t64\t16\r\n"     // a negative count
               "9999\t64\t16\r\n"   // too many textures
               "x\ty\tz\r\n"        // no numbers
               "1\t2048\t128\r\n"); // the largest size
    ASSERT_TRUE(m_manager->Init());
    EXPECT_EQ(m_manager->GetPoolCount(), 3u);
    ASSERT_NE(m_manager->FindPool(256, 32), nullptr);
    EXPECT_STREQ(m_manager->FindPool(256, 32)->GetName().GetText(), "TexturePool256x32");
    EXPECT_NE(m_manager->FindPool(2048, 128), nullptr);
    EXPECT_EQ(m_manager->FindPool(4096, 32), nullptr);

    // Each texture: one 8-bit channel, no mip levels, its pool reference in
    // its attribute list.
    const uint32_t database = FindDatabase("TextTexture");
    ASSERT_NE(database, 0u);
    EXPECT_EQ(database, m_manager->GetDatabase());
    PTexture* texture = m_manager->Acquire(256, 32);
    ASSERT_NE(texture, nullptr);
    // rfind with position 0 tests for a prefix, which leaves the rest of the name free to differ
    // between textures of one pool.
    EXPECT_EQ(std::string(texture->getName()).rfind("TextTexture_256x32", 0), 0u) << texture->getName();
    EXPECT_EQ(texture->getWidth(), 256u);
    EXPECT_EQ(texture->getHeight(), 32u);
    EXPECT_FALSE(texture->getAutomipmap());
    auto* list = Zaviz::PUserAttributeList::asUserAttributeList(texture->getFirstUserData());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getOwner(), texture);
    const Zaviz::PUserAttribute* reference =
        list->findAttribute(Zaviz::PUserAttributeSemantic::textTexturePointer());
    ASSERT_NE(reference, nullptr);
    // The reference to the pool is kept as an integer attribute. Release depends on it to find the
    // way back, and the test of strangers below forges one of another type.
    EXPECT_EQ(reference->getType(), Zaviz::PUserAttribute::kInt);
    m_manager->Release(texture);

    // Shutdown has to take away all three things that Init made: the pools, the texture database
    // and the loaded table.
    m_manager->Shutdown();
    EXPECT_EQ(m_manager->GetPoolCount(), 0u);
    EXPECT_EQ(FindDatabase("TextTexture"), 0u);
    EXPECT_EQ(KdDictionaryManager::GetInstance()->Find("TextTexture"), nullptr);
}

TEST_F(KdTextTextureManagerTest, AMissingTableMakesNoPool)
{
    // A missing table is no error for Init; it leaves the manager running with no pools, and each
    // later request is refused.
    ASSERT_TRUE(m_manager->Init());
    EXPECT_EQ(m_manager->GetPoolCount(), 0u);
    EXPECT_EQ(Chosen(0, 0), "refused");
    EXPECT_EQ(m_manager->Acquire(256, 32), nullptr);
}

TEST_F(KdTextTextureManagerTest, ALineIsGivenTheNearestPoolWithAFreeTexture)
{
    // One texture per pool, so a single Acquire is enough to exhaust a size.
    WriteTable("1\t256\t32\r\n1\t512\t32\r\n");
    ASSERT_TRUE(m_manager->Init());
    // From (0, 0) the height-first search stops at 256x32, the width-first
    // one at 512x32: the nearer wins.
    EXPECT_EQ(Chosen(0, 0), "256x32");
    // 256 is too narrow for 300, which leaves 512x32 as the only pool that can hold the line.
    EXPECT_EQ(Chosen(300, 20), "512x32");
    EXPECT_EQ(Chosen(256, 32), "256x32") << "an exact size is answered at once";
    EXPECT_EQ(Chosen(-40, -3), "256x32") << "a negative request counts from nothing";
    EXPECT_EQ(Chosen(600, 40), "refused") << "no pool is that large";
    // One past the largest width of 2048, and below one past the largest height of 128.
    EXPECT_EQ(Chosen(2049, 0), "refused");
    EXPECT_EQ(Chosen(0, 129), "refused");

    PTexture* small = m_manager->Acquire(256, 32);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(Chosen(0, 0), "512x32") << "the small pool is exhausted";
    // This texture is not given back, so at the end of the test the small pool is the only one
    // with something free.
    ASSERT_NE(m_manager->Acquire(512, 32), nullptr);

    // Every pool exhausted: refused, the answer left alone, no texture.
    int32_t width = 7;
    // 7 and 9 match no pool, so a write to the outputs during a refused call would show.
    int32_t height = 9;
    EXPECT_FALSE(m_manager->ChooseSize(0, 0, width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
    EXPECT_EQ(m_manager->Acquire(256, 32), nullptr);
    EXPECT_EQ(m_manager->Acquire(128, 16), nullptr) << "no pool of that size";

    m_manager->Release(small);
    EXPECT_EQ(Chosen(0, 0), "256x32");
}

TEST_F(KdTextTextureManagerTest, AGivenBackTextureIsTheNextTakenAndStrangersAreIgnored)
{
    // Two textures of 128x16, so that taking both empties the pool and each later Acquire tells
    // exactly what Release has put back.
    WriteTable("3\t256\t32\r\n2\t128\t16\r\n");
    ASSERT_TRUE(m_manager->Init());
    PTexture* first = m_manager->Acquire(128, 16);
    PTexture* second = m_manager->Acquire(128, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    m_manager->Release(first);
    EXPECT_EQ(m_manager->Acquire(128, 16), first) << "last in, first out";
    m_manager->Release(second);
    // If the second call added the texture again, the pool would hand it out twice. With the first
    // texture still in use, one Acquire must succeed and the next must give null.
    m_manager->Release(second); // twice: the free list stays whole
    EXPECT_EQ(m_manager->Acquire(128, 16), second);
    EXPECT_EQ(m_manager->Acquire(128, 16), nullptr);

    // Textures no pool made, of a pooled size: none reaches a free list.
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(m_manager->GetDatabase());
    // Both strangers have the size of a real pool and live in the manager's own database, so
    // neither size nor database is enough to tell them apart. This one has no attribute list at
    // all.
    auto* bare = static_cast<PTexture*>(Make(database, PTexture::classDescriptor(), "Bare"));
    ASSERT_EQ(bare->initialize2D(128, 16, Zaviz::PTexelFormat::kU8, 0), 0);
    auto* forged = static_cast<PTexture*>(Make(database, PTexture::classDescriptor(), "Forged"));
    ASSERT_EQ(forged->initialize2D(128, 16, Zaviz::PTexelFormat::kU8, 0), 0);
    auto* list = static_cast<Zaviz::PUserAttributeList*>(
        Make(database, Zaviz::PUserAttributeList::classDescriptor(), "ForgedList"));
    ASSERT_EQ(list->resize(1), 0);
    list->getAttribute(0)->setSemantic(Zaviz::PUserAttributeSemantic::textTexturePointer());
    // The semantic is the right one but the value is a string, so a check of the semantic alone
    // would take it for a pool reference.
    ASSERT_EQ(list->getAttribute(0)->setString("not a number"), 0);
    ASSERT_EQ(forged->addUserData(list, nullptr), 0);
    PTexture* otherPool = m_manager->Acquire(256, 32);
    ASSERT_NE(otherPool, nullptr);
    for (PTexture* stranger : {bare, forged, static_cast<PTexture*>(nullptr)})
        m_manager->Release(stranger);
    EXPECT_EQ(m_manager->Acquire(128, 16), nullptr) << "the 128x16 pool is still exhausted";
    // The list is detached before it is deleted, or the texture would keep a pointer to a dead
    // list.
    forged->removeUserData(list);
    delete list;
    delete forged;
    delete bare;

    // Every element of every pool finds its way back.
    m_manager->Release(otherPool);
    // The pool holds three textures, so getting this very one back shows that it went to the front
    // of its own free list.
    EXPECT_EQ(m_manager->Acquire(256, 32), otherPool);
}
