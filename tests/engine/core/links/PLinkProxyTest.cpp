/*
 * Covers three layers of the link code: proxies that read, write and make requests for one member,
 * the text a writer gets for a link, and link arrays that change size while linked. Most tests put
 * the owner in one database and the targets in another, so the target database's incoming link
 * count shows whether links were added and dropped correctly. Links set through the resolver or a
 * handler are also removed through it.
 */
#include "engine/core/links/PLinkProxy.h"

#include <gtest/gtest.h>

#include <string>

#include "LinkFixtures.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkArray.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/links/PLinkText.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PLinkProxyTest : public LinkTest {};

// Returns the text for a link, or the result code in angle brackets when formatting fails, so a
// failure shows its code in the comparison instead of passing as an empty link. A null text
// becomes an empty string.
std::string formatted(const PLinkProxyBase& proxy, const PDatabase* writing, bool* noSave)
{
    PDynamicString text;
    const PResult result = PLinkText::format(&text, proxy, writing, noSave);
    if (result != P_OK)
        return "<" + std::to_string(result) + ">";
    return text.getText() ? text.getText() : "";
}

} // namespace

TEST_F(PLinkProxyTest, ConstProxyReadsButNeitherWritesNorRequests)
{
    PDatabase* a = makeLoadedDatabase("proxies");
    TestLinkOwner* owner = makeOwner(a, "owner");
    TestAlpha* alpha = makeAlpha(a, "alpha");
    owner->alpha = alpha;

    const PConstLinkProxy<TestAlpha> reader(&owner->alpha);
    EXPECT_EQ(reader.getTarget(), alpha);
    // The call compiles on a const proxy but must change nothing, so the next check reads the
    // member itself rather than asking the proxy.
    reader.setTarget(nullptr);
    EXPECT_EQ(owner->alpha, alpha);
    EXPECT_EQ(reader.makeLinkRequest(owner, "#x"), nullptr);
    EXPECT_EQ(reader.makeCloneLinkRequest(owner, alpha), nullptr);
    EXPECT_EQ(reader.getTargetClass(), TestAlpha::classDescriptor());

    const PLinkProxy<TestAlpha> writer(&owner->alpha);
    const PLinkProxy<TestAlpha> copy(writer);
    EXPECT_EQ(copy.getMember(), &owner->alpha);
    // A request made straight from the proxy belongs to the caller, which is why each one is
    // deleted here by hand.
    PLinkRequestBase* request = writer.makeLinkRequest(owner, nullptr);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->getText(), nullptr) << "a request without text keeps none";
    EXPECT_EQ(request->getKey(), &owner->alpha);
    EXPECT_EQ(request->getTarget(), alpha);
    delete request;
    request = writer.makeLinkRequest(owner, "#alpha");
    ASSERT_NE(request, nullptr);
    EXPECT_STREQ(request->getText(), "#alpha");
    delete request;

    PCloneLinkRequestBase* clone = writer.makeCloneLinkRequest(owner, alpha);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getSourceTarget(), alpha);
    EXPECT_EQ(clone->getOwner(), owner);
    EXPECT_EQ(clone->getProxy().getMember(), &owner->alpha);
    delete clone;
    PCloneLinkRequestBase::compactPool();
    // The member was assigned directly at the start, without the resolver, so it is cleared
    // directly too.
    owner->alpha = nullptr;
}

TEST_F(PLinkProxyTest, WritersGetTheTextOfEveryKindOfLink)
{
    PDatabase* a = makeLoadedDatabase("writeA");
    PDatabase* b = makeLoadedDatabase("writeB");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* here = makeAlpha(a, "here");
    PObject* there = makeAlpha(b, "there");
    PObject* hidden = makeAlpha(b, "hidden");
    hidden->setNoSave(true);
    const PLinkProxy<PObject> proxy(&owner->target);
    // Starting from true makes the first EXPECT_FALSE prove that formatting resets the flag even
    // for a null link.
    bool noSave = true;

    EXPECT_EQ(formatted(proxy, a, &noSave), "");
    EXPECT_FALSE(noSave);
    // The test makes no database called writeC, so the request stays pending and the writer has to
    // take the text from it.
    ASSERT_EQ(requestFieldLink(owner, "writeC#later", &owner->target), 0);
    EXPECT_EQ(formatted(proxy, a, &noSave), "writeC#later") << "an unresolved link keeps its text";
    // Drops the pending request so that it no longer claims the member that setLink fills next.
    ASSERT_EQ(unlinkField(owner, &owner->target), 0);

    PLinkResolver::setLink(owner, proxy, here);
    EXPECT_EQ(formatted(proxy, a, &noSave), "#here");
    // The same link gives a different text for each writing database: the name before # is left
    // out only when the target lives in the database being written.
    EXPECT_EQ(formatted(proxy, b, &noSave), "writeA#here");
    PLinkResolver::setLink(owner, proxy, there);
    EXPECT_EQ(formatted(proxy, a, &noSave), "writeB#there");
    PLinkResolver::setLink(owner, proxy, hidden);
    EXPECT_EQ(formatted(proxy, a, &noSave), "");
    // A null link and a link to an unsaved object both give an empty text; only this flag tells
    // them apart.
    EXPECT_TRUE(noSave);
    PLinkResolver::setLink(owner, proxy, nullptr);
}

// Records and requests are keyed by the address of the word holding the link. Whenever a resize
// moves a link to another word, its key must move as well, or later lookups and unlinking would
// miss it. The steps below cross between inline and heap storage in both directions.
TEST_F(PLinkProxyTest, ResizingALinkArrayMovesEveryLinkThroughTheResolver)
{
    // Recording is switched on before any link is made, since the counts of resolved records below
    // depend on it.
    PLinkResolver::setRecordLinkTexts(true);
    PDatabase* a = makeLoadedDatabase("arrayA");
    PDatabase* b = makeLoadedDatabase("arrayB");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* first = makeAlpha(b, "first");
    PObject* second = makeAlpha(b, "second");
    PLinkArray<PObject>& array = owner->array;
    PLinkHandler* handler = PLinkHandlerLinkResolver::instance();

    ASSERT_EQ(resizeLinkArray(&array, 1, owner), 0);
    EXPECT_TRUE(array.isInline());
    ASSERT_EQ(handler->linkField(owner, first, &array.data()[0]), 0);
    // Kept to show that resizing to the same count leaves the storage where it is.
    PObject** inlineWord = &array.data()[0];

    // 1 -> 1: the single link stays in the inline word.
    ASSERT_EQ(resizeLinkArray(&array, 1, owner), 0);
    EXPECT_EQ(array.get(0), first);
    EXPECT_EQ(&array.data()[0], inlineWord);

    // 1 -> 2: the inline link moves to heap storage, its record follows.
    ASSERT_EQ(resizeLinkArray(&array, 2, owner), 0);
    EXPECT_FALSE(array.isInline());
    EXPECT_EQ(array.get(0), first);
    EXPECT_EQ(array.get(1), nullptr);
    ASSERT_EQ(handler->linkField(owner, second, &array.data()[1]), 0);
    // Both targets are in the second database and the owner in the first, so a link lost or
    // counted twice during the move would show here as 1 or 3.
    EXPECT_EQ(b->getIncomingLinkCount(), 2u);
    uint32_t count = 0;
    EXPECT_EQ(PLinkResolver::countRecordedLinksTo(&count, first), 0);
    EXPECT_EQ(count, 1u);

    // 2 -> 1: the first link goes back into the word that held the heap
    // address, the second is unlinked and the heap storage freed.
    ASSERT_EQ(resizeLinkArray(&array, 1, owner), 0);
    EXPECT_TRUE(array.isInline());
    EXPECT_EQ(array.get(0), first);
    EXPECT_EQ(b->getIncomingLinkCount(), 1u);
    EXPECT_EQ(PLinkResolver::getTreeCount(PLinkResolver::kResolved), 1u);
    PDynamicString text;
    EXPECT_EQ(PLinkResolver::getLinkText(&text, PLinkProxy<PObject>(&array.data()[0])), 5)
        << "the record was re-keyed to the inline word";

    // A pending link follows a resize as well.
    ASSERT_EQ(resizeLinkArray(&array, 3, owner), 0);
    // The request is made for slot 2 while the array has three slots. After growing to four,
    // resolving must fill slot 2 of the current storage; a request still holding an old address
    // would leave it null.
    ASSERT_EQ(requestFieldLink(owner, "arrayB#later", &array.data()[2]), 0);
    ASSERT_EQ(resizeLinkArray(&array, 4, owner), 0);
    makeAlpha(b, "later");
    EXPECT_EQ(PLinkResolver::resolveOne(false), 0);
    EXPECT_NE(array.get(2), nullptr);

    // -> 0: everything unlinked.
    ASSERT_EQ(resizeLinkArray(&array, 0, owner), 0);
    EXPECT_EQ(array.getCount(), 0u);
    // Reading past the end gives null, so index 0 is allowed on an empty array.
    EXPECT_EQ(array.get(0), nullptr);
    EXPECT_EQ(b->getIncomingLinkCount(), 0u);
    EXPECT_EQ(PLinkResolver::getTreeCount(PLinkResolver::kResolved), 0u);
}

TEST_F(PLinkProxyTest, DiscardingResizeLeavesEveryLinkNull)
{
    PDatabase* a = makeLoadedDatabase("jointsA");
    PDatabase* b = makeLoadedDatabase("jointsB");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* joint = makeAlpha(b, "joint");
    PLinkArray<PObject>& array = owner->array;
    PLinkHandler* handler = PLinkHandlerLinkResolver::instance();
    // The counts run through a first fill, an unchanged size, growth, shrinking and emptying. The
    // repeated 1 matters: unlike resizeLinkArray, the discarding form must clear the slot even
    // though the size stays the same.
    for (uint32_t count : {1u, 1u, 3u, 2u, 0u}) {
        ASSERT_EQ(resizeLinkArrayDiscarding(&array, count, owner), 0);
        EXPECT_EQ(array.getCount(), count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(array.get(i), nullptr) << count;
            // Filling each slot gives the next pass live links to discard.
            ASSERT_EQ(handler->linkField(owner, joint, &array.data()[i]), 0);
        }
        // If the three old links were still counted when shrinking to 2, this would read 5 instead
        // of 2.
        EXPECT_EQ(b->getIncomingLinkCount(), count) << "the old links were unlinked";
    }
}
