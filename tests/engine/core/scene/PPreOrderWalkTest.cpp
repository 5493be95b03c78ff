/*
 * Checks the order in which PPreOrderWalk visits a node tree and that it stays inside the subtree
 * it was given. A helper runs a whole walk and joins the visited names with commas, so one string
 * shows both the order and the set of nodes. The test builds a single tree and compares that
 * string for several starting nodes.
 */
#include "engine/core/scene/PPreOrderWalk.h"

#include <gtest/gtest.h>

#include <string>

#include "SceneFixtures.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PPreOrderWalkTest : public SceneTest {
protected:
    static std::string walked(PNode* root)
    {
        std::string names;
        for (PPreOrderWalk walk(root); walk.isValid(); walk.next())
            names += std::string(names.empty() ? "" : ",") + walk.get()->getName();
        return names;
    }
};

} // namespace

TEST_F(PPreOrderWalkTest, VisitsEachNodeBeforeItsChildrenAndStaysBelowTheStart)
{
    // top
    //   a: a1 (a1x), a2
    //   b
    // c (a sibling of top)
    PNode* top = node("top");
    PNode* parentOfTop = node("above");
    PNode* a = node("a");
    PNode* a1 = node("a1");
    PNode* a1x = node("a1x");
    PNode* a2 = node("a2");
    PNode* b = node("b");
    PNode* c = node("c");
    // Children go to the front of the list: added last-first.
    ASSERT_EQ(parentOfTop->addChild(c), 0);
    ASSERT_EQ(parentOfTop->addChild(top), 0);
    ASSERT_EQ(top->addChild(b), 0);
    ASSERT_EQ(top->addChild(a), 0);
    ASSERT_EQ(a->addChild(a2), 0);
    ASSERT_EQ(a->addChild(a1), 0);
    ASSERT_EQ(a1->addChild(a1x), 0);

    // The row for top matters most: c is its next sibling, so a walk that followed the start's own
    // siblings would append ",c".
    const struct {
        PNode* start;
        const char* expected;
    } cases[] = {
        {top, "top,a,a1,a1x,a2,b"},
        {a, "a,a1,a1x,a2"},
        {a1x, "a1x"},
        {b, "b"},
        {parentOfTop, "above,top,a,a1,a1x,a2,b,c"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(walked(row.start), row.expected) << row.start->getName();
    // A null root must give a walk that is invalid from the start, so the loop body never runs.
    EXPECT_EQ(walked(nullptr), "");
}
