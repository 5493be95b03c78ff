#include "engine/core/links/PLinkFields.h"

#include <gtest/gtest.h>

#include <string>

#include "../scene/SceneFixtures.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/links/PLinkText.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// A node member of a node, as a skin's pivot or a hierarchy's root is.
class PLinkFieldsTest : public SceneTest {
protected:
    void TearDown() override
    {
        if (m_owner)
            unlinkField(m_owner, &m_pivot);
        PLinkResolver::setRecordLinkTexts(false);
        SceneTest::TearDown();
    }

    // The text a writer gets for the member.
    std::string written() const
    {
        PDynamicString text;
        bool noSave = false;
        const PResult result =
            PLinkText::format(&text, PConstLinkProxy<PNode>(&m_pivot), m_database, &noSave);
        if (result != P_OK)
            return "<" + std::to_string(result) + ">";
        return text.getText() ? text.getText() : "";
    }

    TestSceneNode* m_owner = nullptr;
    PNode* m_pivot = nullptr;
};

} // namespace

TEST_F(PLinkFieldsTest, NodeMembersAreRequestedWrittenLinkedAndUnlinked)
{
    m_owner = node("owner");
    TestSceneNode* pivot = node("pivot");
    TestSceneNode* other = node("other");
    makeAlpha(m_database, "notANode");

    // A text naming a present node links at once; the writer gets it back.
    EXPECT_EQ(requestFieldLink(m_owner, "#pivot", &m_pivot), 0);
    EXPECT_EQ(m_pivot, pivot);
    EXPECT_EQ(written(), "#pivot");
    EXPECT_EQ(unlinkField(m_owner, &m_pivot), 0);
    EXPECT_EQ(m_pivot, nullptr);
    EXPECT_EQ(written(), "");

    // A node still to come waits as a request that unlinking drops.
    EXPECT_EQ(requestFieldLink(m_owner, "#later", &m_pivot), 0);
    EXPECT_EQ(pendingCount(m_database), 1u);
    EXPECT_EQ(written(), "#later") << "an unresolved member keeps its text";
    EXPECT_EQ(unlinkField(m_owner, &m_pivot), 0);
    EXPECT_EQ(pendingCount(m_database), 0u);

    // The member only takes nodes.
    PObject* found = nullptr;
    EXPECT_EQ(PLinkResolver::linkToObjectByName(m_database, "notANode", m_owner, PLinkProxy<PNode>(&m_pivot),
                                                &found),
              20);
    EXPECT_EQ(m_pivot, nullptr);

    // Clones and setters link through a handler.
    EXPECT_EQ(PLinkHandlerLinkResolver::instance()->linkField<PNode>(m_owner, other, &m_pivot), 0);
    EXPECT_EQ(m_pivot, other);
    EXPECT_EQ(written(), "#other");
}

TEST_F(PLinkFieldsTest, RecordedSetKeepsTheMembersRecordInStep)
{
    m_owner = node("owner");
    TestSceneNode* pivot = node("pivot");
    PLinkResolver::setRecordLinkTexts(true);

    EXPECT_EQ(setFieldLinkRecorded<PNode>(m_owner, pivot, &m_pivot), 0);
    EXPECT_EQ(m_pivot, pivot);
    EXPECT_EQ(treeCount(PLinkResolver::kResolved), 1u);
    uint32_t count = 0;
    EXPECT_EQ(PLinkResolver::countRecordedLinksTo(&count, pivot), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(setFieldLinkRecorded<PNode>(m_owner, nullptr, &m_pivot), 0);
    EXPECT_EQ(m_pivot, nullptr);
    EXPECT_EQ(treeCount(PLinkResolver::kResolved), 0u) << "clearing drops the record";
    EXPECT_EQ(setFieldLinkRecorded<PNode>(nullptr, pivot, &m_pivot), 1);
}
