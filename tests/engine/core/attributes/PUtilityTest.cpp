/*
 * Checks the process-wide utility list: the order registration gives it, and how start and stop
 * walk it. Recording utilities append to the shared g_calls, so a test clears that vector before
 * each phase it inspects. Start and stop run over the whole list, so the exact call lists expected
 * here hold only while no other test's recording utility is registered.
 */
#include "engine/core/attributes/PUtility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace putilitytest {

using namespace Zaviz;

namespace {

std::vector<std::string> g_calls;

class RecordingUtility : public PUtility {
public:
    // The result is what initialise() will report; the default 0 lets a start go on, anything else
    // ends it.
    RecordingUtility(const char* name, uint32_t priority, PResult result = 0)
        : PUtility(name, priority), m_result(result)
    {
    }
    PResult initialise() override
    {
        g_calls.push_back(std::string("init ") + getName());
        return m_result;
    }
    PResult shutdown() override
    {
        g_calls.push_back(std::string("stop ") + getName());
        // A nonzero result from each stop shows that shutdownAll carries on regardless, since the
        // tests still see the last utility stopped.
        return 3;
    }

private:
    PResult m_result;
};

std::vector<std::string> listed()
{
    std::vector<std::string> names;
    for (PUtility* utility = PUtility::getUtilityList(); utility; utility = utility->getNext())
        names.push_back(utility->getName());
    return names;
}

} // namespace

TEST(PUtility, ListedInAscendingPriorityNewestFirstAmongEquals)
{
    // The engine's own table, registered in its construction order.
    RecordingUtility text("Text", 255), mesh("Mesh", 255), intersect("IntersectMesh", 255),
        core("CoreD3D", 128), cg("Cg", 64), index("IndexSource", 255), semantic("Semantic", 255),
        unique("Unique", 255);
    PUtilityUtilTraversal* traversal = PUtilityUtilTraversal::instance();
    // An engine start earlier in the run may have listed it already.
    traversal->unregisterUtility();
    // Registered ahead of the others, it ends up last among the entries of priority 255, because a
    // newer equal goes in front.
    ASSERT_EQ(traversal->registerUtility(), 0);
    for (PUtility* utility :
         std::vector<PUtility*>{&text, &mesh, &intersect, &core, &cg, &index, &semantic, &unique})
        ASSERT_EQ(utility->registerUtility(), 0);
    // A utility already listed is refused with 18 and keeps its place.
    EXPECT_EQ(text.registerUtility(), 18);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Cg", "CoreD3D", "Unique", "Semantic", "IndexSource",
                                                  "IntersectMesh", "Mesh", "Text", "UtilTraversal"}));

    g_calls.clear();
    EXPECT_EQ(PUtility::initialiseAll(), 0);
    // Nine utilities are listed, but the traversal does not record its calls.
    EXPECT_EQ(g_calls.size(), 8u);
    EXPECT_EQ(g_calls.front(), "init Cg");
    g_calls.clear();
    PUtility::shutdownAll();
    EXPECT_EQ(g_calls.front(), "stop Cg");
    EXPECT_EQ(g_calls.back(), "stop Text");
    traversal->unregisterUtility();
}

TEST(PUtility, StartStopsAtTheFirstFailure)
{
    RecordingUtility first("first", 1), failing("failing", 2, 13), later("later", 3);
    // Registered out of priority order, so the recorded order can only come from the list's
    // sorting.
    for (PUtility* utility : std::vector<PUtility*>{&later, &failing, &first})
        ASSERT_EQ(utility->registerUtility(), 0);
    g_calls.clear();
    EXPECT_EQ(PUtility::initialiseAll(), 13);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init first", "init failing"}));
    g_calls.clear();
    PUtility::shutdownAll();
    // Stopping goes in the same ascending order as starting and includes "later", which was never
    // started.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop first", "stop failing", "stop later"}));
}

} // namespace putilitytest
