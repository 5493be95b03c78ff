/*
 * Drives link texts such as "props#lamp" from request to pointer and checks the resolver's
 * bookkeeping after each step. The tests build loaded databases and owners, ask for a link whose
 * target is missing or named through a database, then do the work by hand with resolveOne(false),
 * which gives 0 for a resolved request, 2 for a failed one and 1 when nothing is queued. A request
 * moves between the pending, in-progress, failed and resolved trees. Tree and queue counts cover
 * all databases together, while pendingCount() looks at the database of the owner.
 */
#include "engine/core/links/PLinkResolver.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <tuple>

#include "LinkFixtures.h"
#include "engine/core/diagnostics/PError.h"
#include "engine/core/links/PDynamicString.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkRequestTraversal.h"
#include "engine/core/links/PLinkResolverMonitor.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PLinkResolverTest : public LinkTest {};

// Remembers every change it is told of.
class RecordingMonitor : public PLinkResolverMonitor {
public:
    // Keeps the arguments of the last call alone, so a test has to read them before the next
    // change. The running count is what reveals that no call came, since the pointers would simply
    // stay as they were.
    void linkChanged(PObject* owner, PObject* newTarget, PObject* oldTarget) override
    {
        ++changes;
        lastOwner = owner;
        lastNew = newTarget;
        lastOld = oldTarget;
    }
    int changes = 0;
    PObject* lastOwner = nullptr;
    PObject* lastNew = nullptr;
    PObject* lastOld = nullptr;
};

// Gives the text held for a member, or the error code in angle brackets, so that both outcomes
// compare as strings: a result of 5 reads "<5>".
std::string linkText(PObject** member)
{
    PDynamicString text;
    const PResult result = PLinkResolver::getLinkText(&text, PLinkProxy<PObject>(member));
    if (result != P_OK)
        return "<" + std::to_string(result) + ">";
    return text.getText();
}

} // namespace

TEST_F(PLinkResolverTest, SetLinkCountsLinksBetweenDatabasesAndTellsMonitors)
{
    // Three databases are needed to see a reference move from one foreign database to another, not
    // just appear and vanish.
    PDatabase* a = makeLoadedDatabase("countA");
    PDatabase* b = makeLoadedDatabase("countB");
    PDatabase* c = makeLoadedDatabase("countC");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* local = makeAlpha(a, "local");
    PObject* b1 = makeAlpha(b, "b1");
    PObject* b2 = makeAlpha(b, "b2");
    PObject* c1 = makeAlpha(c, "c1");
    RecordingMonitor monitor;
    ASSERT_TRUE(monitor.attach());
    // A monitor attaches once; the repeated attach is refused and the first one stays in force.
    EXPECT_FALSE(monitor.attach());

    const PLinkProxy<PObject> proxy(&owner->target);
    EXPECT_EQ(PLinkResolver::setLink(owner, proxy, local), 0);
    EXPECT_EQ(a->getDependencyCount(), 0u) << "a link inside its database is not counted";

    struct Step {
        const char* label;
        PObject* target;
        uint32_t intoB;
        uint32_t intoC;
    };
    // The order matters, as each step starts from the link the step before it left. Going from b2
    // to c1 must drop B's reference and add C's, so the incoming counts turn from 1 and 0 into 0
    // and 1 while A's dependency count stays at 1.
    const Step steps[] = {
        {"into B", b1, 1, 0},
        {"another target in B keeps B's count", b2, 1, 0},
        {"a target in C moves the reference", c1, 0, 1},
        {"cleared", nullptr, 0, 0},
    };
    for (const Step& step : steps) {
        // Read before the call, because setLink overwrites the member and the monitor has to
        // report the value that was there.
        PObject* before = owner->target;
        EXPECT_EQ(PLinkResolver::setLink(owner, proxy, step.target), 0) << step.label;
        EXPECT_EQ(owner->target, step.target) << step.label;
        EXPECT_EQ(b->getIncomingLinkCount(), step.intoB) << step.label;
        EXPECT_EQ(c->getIncomingLinkCount(), step.intoC) << step.label;
        EXPECT_EQ(a->getDependencyCount(), step.intoB + step.intoC) << step.label;
        EXPECT_EQ(monitor.lastOwner, owner) << step.label;
        EXPECT_EQ(monitor.lastNew, step.target) << step.label;
        EXPECT_EQ(monitor.lastOld, before) << step.label;
    }
    const int told = monitor.changes;
    // The last step left the member null, so this call sets the value it already has: it succeeds,
    // but nobody is told.
    EXPECT_EQ(PLinkResolver::setLink(owner, proxy, nullptr), 0);
    EXPECT_EQ(monitor.changes, told) << "no change, no call";
    EXPECT_TRUE(monitor.detach());
    // A null owner is refused with 1 even though the member and the target are usable.
    EXPECT_EQ(PLinkResolver::setLink(nullptr, proxy, b1), 1);
}

TEST_F(PLinkResolverTest, ForwardReferencePendsThenResolvesAndCompletesTheDatabase)
{
    PDatabase* a = makeLoadedDatabase("forward");
    TestLinkOwner* owner = makeOwner(a, "owner");
    // No object has this name yet. The request is still accepted with 0 and waits, because in a
    // file a link may come before its target.
    EXPECT_EQ(requestFieldLink(owner, "#later", &owner->target), 0);
    EXPECT_EQ(owner->target, nullptr);
    EXPECT_EQ(pendingCount(a), 1u);
    EXPECT_EQ(treeCount(PLinkResolver::kPending), 1u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 1);
    EXPECT_EQ(PLinkResolver::countPendingLinks(a->getID()), 1u);
    EXPECT_EQ(linkText(&owner->target), "#later");

    // A second request for the same member is dropped, not counted.
    EXPECT_EQ(requestFieldLink(owner, "#other", &owner->target), 0);
    EXPECT_EQ(pendingCount(a), 1u);
    EXPECT_EQ(linkText(&owner->target), "#later");

    PObject* later = makeAlpha(a, "later");
    int32_t step;
    int rounds = 0;
    // Runs until resolveOne reports an empty queue with 1. The bound of 10 ends the test if the
    // resolver keeps finding work.
    while ((step = PLinkResolver::resolveOne(false)) != 1) {
        EXPECT_EQ(step, 0);
        ASSERT_LT(++rounds, 10);
    }
    // Creating the object did not fill the member by itself; the waiting request was still there
    // and took exactly one round.
    EXPECT_EQ(rounds, 1);
    EXPECT_EQ(owner->target, later);
    EXPECT_EQ(pendingCount(a), 0u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
    EXPECT_EQ(owner->postCloneCount, 1) << "the last resolved link completes the database";
    EXPECT_FALSE(PLinkResolver::areRecordsComplete()) << "resolved while texts were not recorded";
}

TEST_F(PLinkResolverTest, PresentTargetsLinkAtOnceByTheTextRules)
{
    PDatabase* a = makeLoadedDatabase("rulesA");
    PDatabase* props = makeLoadedDatabase("props");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* here = makeAlpha(a, "here");
    PObject* lamp = makeAlpha(props, "lamp");
    PObject* object = makeAlpha(props, "object");

    struct Case {
        const char* label;
        const char* text;
        PObject* expected;
    };
    // The foldered text mixes both separators and still finds props, since just the last part of
    // the path names the database. A text without "#" goes to the object called "object" in that
    // database.
    const Case cases[] = {
        {"own database", "#here", here},
        {"other database", "props#lamp", lamp},
        {"foldered database part", "scenes/room\\props#lamp", lamp},
        {"database without #", "props", object},
        {"empty text clears", "", nullptr},
    };
    // One member is relinked through all the cases, so each target replaces the one before. The
    // empty text comes last to show that it clears a link that was set.
    for (const Case& c : cases) {
        EXPECT_EQ(PLinkResolver::resolveLink(owner, c.text, PLinkProxy<PObject>(&owner->target), true), 0)
            << c.label;
        EXPECT_EQ(owner->target, c.expected) << c.label;
    }
    // The last case cleared the member, so the references that earlier cases added to props must
    // all have been given back.
    EXPECT_EQ(props->getIncomingLinkCount(), 0u);

    // A "#" text whose object is present links while the file is read.
    EXPECT_EQ(requestFieldLink(owner, "#here", &owner->target), 0);
    EXPECT_EQ(owner->target, here);
    EXPECT_EQ(treeCount(PLinkResolver::kPending), 0u);

    struct Failure {
        const char* label;
        const char* text;
        PResult result;
    };
    // 5 covers both a name that is not found and an object that does not fit the member: "#owner"
    // exists but is a TestLinkOwner, while the proxy asks for a TestAlpha. 10 means that the
    // database is not there, and 25 that the path is refused before any search.
    const Failure failures[] = {
        {"no such object", "#nothing", 5},           {"no such database", "elsewhere#lamp", 10},
        {"wrong class for the member", "#owner", 5}, {"parent folder", "../props#lamp", 25},
        {"absolute path", "/data/props#lamp", 25},   {"scheme", "file:props#lamp", 25},
    };
    PrintCatcher catcher;
    for (const Failure& f : failures) {
        EXPECT_EQ(PLinkResolver::resolveLink(owner, f.text, PLinkProxy<TestAlpha>(&owner->alpha), false),
                  f.result)
            << f.label;
        EXPECT_EQ(owner->alpha, nullptr) << f.label;
    }
    // Of the six failures the three with result 25 print a line. A missing object, a missing
    // database and a wrong class stay silent here.
    EXPECT_EQ(catcher.lines.size(), 3u) << "each refused path is reported";
    EXPECT_EQ(PLinkResolver::resolveLink(nullptr, "#here", PLinkProxy<PObject>(&owner->target), false), 1);
    EXPECT_EQ(PLinkResolver::resolveLink(owner, nullptr, PLinkProxy<PObject>(&owner->target), false), 1);
}

TEST_F(PLinkResolverTest, LinkIntoAnotherLoadedDatabaseResolvesAndCounts)
{
    PDatabase* a = makeLoadedDatabase("crossA");
    PDatabase* b = makeLoadedDatabase("crossB");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* lamp = makeAlpha(b, "lamp");
    // The folder "levels/" plays no part in finding the loaded database, which is called crossB.
    // The lamp is already present, yet a text that names a database is queued instead of being
    // linked at once like a "#" text.
    EXPECT_EQ(requestFieldLink(owner, "levels/crossB#lamp", &owner->target), 0);
    EXPECT_EQ(pendingCount(a), 1u);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 0);
    EXPECT_EQ(owner->target, lamp);
    EXPECT_EQ(b->getIncomingLinkCount(), 1u);
    EXPECT_TRUE(PDatabase::dependsOn(a, b->getID()));
    EXPECT_EQ(PLinkResolver::resolveOne(false), 1);
    // B stays while A links into it.
    b->setApplicationHold(false);
    // With the application's hold gone, A's link is what is left to make the destruction fail with
    // 7.
    EXPECT_EQ(PDatabase::destroyDatabase(b->getID()), 7);
}

TEST_F(PLinkResolverTest, RefusedParentFolderTextFailsAndIsKept)
{
    PDatabase* a = makeLoadedDatabase("refused");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PrintCatcher catcher;
    // The request is accepted although its path will be refused; the text is judged when the
    // request is resolved.
    EXPECT_EQ(requestFieldLink(owner, "../x#name", &owner->target), 0);
    // On a thread of its own, so that its last error starts clear: the
    // failure becomes the engine's last error text of that thread.
    auto resolving = std::async(std::launch::async, [] {
        const PResult before = PError::getLastError();
        const int32_t resolved = PLinkResolver::resolveOne(false);
        return std::make_tuple(before, resolved, PError::getLastError());
    });
    // Waits for the thread to end, so the checks below read the member and the trees after the
    // resolver is done with them.
    const auto [before, resolved, after] = resolving.get();
    EXPECT_EQ(resolved, 2);
    EXPECT_EQ(before, 0);
    EXPECT_NE(after, 0);
    EXPECT_EQ(owner->target, nullptr);
    EXPECT_EQ(treeCount(PLinkResolver::kFailed), 1u);
    EXPECT_EQ(pendingCount(a), 1u) << "a failed request still counts";
    ASSERT_EQ(catcher.lines.size(), 1u);
    EXPECT_NE(catcher.lines[0].find("../x#name"), std::string::npos);
    EXPECT_EQ(linkText(&owner->target), "../x#name") << "the text stays for writing";
    // A failed request is not queued again by itself, so there is nothing left to do even though
    // its record remains.
    EXPECT_EQ(PLinkResolver::resolveOne(false), 1);
}

TEST_F(PLinkResolverTest, FailedRequestsRetryAndResolveWhenTheirDatabaseArrives)
{
    PDatabase* a = makeLoadedDatabase("retryA");
    TestLinkOwner* owner = makeOwner(a, "owner");
    TestLinkOwner* second = makeOwner(a, "second");
    // Two text forms wait for the same absent database: one names an object, the other names just
    // the database and so needs the object called "object".
    EXPECT_EQ(requestFieldLink(owner, "late#lamp", &owner->target), 0);
    EXPECT_EQ(requestFieldLink(second, "late", &second->target), 0);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    EXPECT_EQ(treeCount(PLinkResolver::kFailed), 2u);
    // Failing takes a request off the queue but not off its database's count, so the two numbers
    // part ways here: 0 queued, 2 still counted.
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);

    // Moves both records back to the pending tree and queues them again. The count of the database
    // stays at 2, because failed requests never left it.
    PLinkResolver::retryFailedLinks();
    EXPECT_EQ(treeCount(PLinkResolver::kPending), 2u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 2);
    EXPECT_EQ(pendingCount(a), 2u);

    // One goes back to the failed tree; then the database arrives.
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    PDatabase* late = makeLoadedDatabase("late");
    PObject* lamp = makeAlpha(late, "lamp");
    PObject* object = makeAlpha(late, "object");
    // One record is now failed and the other still pending, and the call has to find both. It must
    // also take back the queued work of the pending one, which brings the queue from 1 to 0.
    EXPECT_EQ(PLinkResolver::resolveLinksOfDatabase(late), 0);
    EXPECT_EQ(owner->target, lamp);
    EXPECT_EQ(second->target, object);
    EXPECT_EQ(pendingCount(a), 0u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
    EXPECT_EQ(treeCount(PLinkResolver::kPending) + treeCount(PLinkResolver::kFailed), 0u);
    // Each owner is completed once, when the last request of the database is gone, and not once
    // per resolved link.
    EXPECT_EQ(owner->postCloneCount, 1);
    EXPECT_EQ(second->postCloneCount, 1);
}

TEST_F(PLinkResolverTest, ResolvePendingLinksOfOneDatabase)
{
    PDatabase* a = makeLoadedDatabase("ofA");
    PDatabase* b = makeLoadedDatabase("ofB");
    TestLinkOwner* ownerA = makeOwner(a, "owner");
    TestLinkOwner* ownerB = makeOwner(b, "owner");
    makeAlpha(a, "x");
    EXPECT_EQ(requestFieldLink(ownerA, "ofA#x", &ownerA->target), 0);
    EXPECT_EQ(requestFieldLink(ownerA, "#missing", &ownerA->alpha), 0);
    EXPECT_EQ(requestFieldLink(ownerB, "ofA#x", &ownerB->target), 0);
    // Requests are chosen by the database of their owner, not of their target, so B's request for
    // an object in A is left alone. Of A's two, x resolves and "#missing" fails, and that one
    // failure makes the whole call return 2.
    EXPECT_EQ(PLinkResolver::resolvePendingLinksOf(a->getID()), 2);
    EXPECT_NE(ownerA->target, nullptr);
    EXPECT_EQ(treeCount(PLinkResolver::kFailed), 1u);
    EXPECT_EQ(ownerB->target, nullptr);
    EXPECT_EQ(PLinkResolver::countPendingLinks(b->getID()), 1u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 1);
    EXPECT_EQ(PLinkResolver::resolvePendingLinksOf(b->getID()), 0);
    EXPECT_NE(ownerB->target, nullptr);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
}

// Removes the member's link while the resolver is still working on it.
class RemovingMonitor : public PLinkResolverMonitor {
public:
    // Called while the resolver is in the middle of a request. Clearing the member is a change of
    // its own, so a call with a null target returns early, as does each call after the first
    // removal. The cast relies on the test using TestLinkOwner objects as owners.
    void linkChanged(PObject* owner, PObject* newTarget, PObject*) override
    {
        if (!newTarget || removed)
            return;
        // Set before the unlink, which can lead back into this method.
        removed = true;
        // Read before the unlink as well, to catch the record in the in-progress tree at this very
        // moment.
        inProgressSeen = PLinkResolver::getTreeCount(PLinkResolver::kInProgress);
        result = unlinkField(owner, &static_cast<TestLinkOwner*>(owner)->target);
    }
    bool removed = false;
    uint32_t inProgressSeen = 0;
    // Starts at -1, so a monitor that was never called cannot pass for one whose removal returned
    // 0.
    PResult result = -1;
};

TEST_F(PLinkResolverTest, RemoveLinkDropsTheRequestFromEveryTree)
{
    PDatabase* a = makeLoadedDatabase("remove");
    TestLinkOwner* owner = makeOwner(a, "owner");
    makeAlpha(a, "present");

    // Pending: the count and the semaphore go down with it.
    EXPECT_EQ(requestFieldLink(owner, "#absent", &owner->target), 0);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 1);
    EXPECT_EQ(unlinkField(owner, &owner->target), 0);
    EXPECT_EQ(pendingCount(a), 0u);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
    EXPECT_EQ(treeCount(PLinkResolver::kPending), 0u);

    // Failed.
    EXPECT_EQ(requestFieldLink(owner, "#absent", &owner->target), 0);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    // The failed attempt has already used up the queued work, so just the record and the
    // database's count are left to drop.
    EXPECT_EQ(unlinkField(owner, &owner->target), 0);
    EXPECT_EQ(treeCount(PLinkResolver::kFailed), 0u);
    EXPECT_EQ(pendingCount(a), 0u);

    // In progress: removed while it resolves, dropped when it is done.
    RemovingMonitor monitor;
    monitor.attach();
    // Naming the database keeps the request queued even though the object exists, which gives the
    // monitor a resolveOne to interfere with. The text "#present" would have linked inside the
    // request itself.
    EXPECT_EQ(requestFieldLink(owner, "remove#present", &owner->target), 0);
    // The link is set and then removed within this one call. It still returns 0, but the member
    // ends up null and no record reaches the resolved tree.
    EXPECT_EQ(PLinkResolver::resolveOne(false), 0);
    EXPECT_TRUE(monitor.removed);
    EXPECT_EQ(monitor.inProgressSeen, 1u);
    EXPECT_EQ(monitor.result, 0);
    EXPECT_EQ(owner->target, nullptr);
    EXPECT_EQ(treeCount(PLinkResolver::kInProgress) + treeCount(PLinkResolver::kResolved), 0u);
    EXPECT_EQ(pendingCount(a), 0u);
    monitor.detach();
    EXPECT_EQ(PLinkResolver::removeLink(nullptr, PLinkProxy<PObject>(&owner->target)), 1);
}

TEST_F(PLinkResolverTest, DestroyingADatabaseDropsItsRequests)
{
    PDatabase* a = makeLoadedDatabase("doomed");
    TestLinkOwner* owner = makeOwner(a, "owner");
    TestLinkOwner* other = makeOwner(a, "other");
    EXPECT_EQ(requestFieldLink(owner, "#absent", &owner->target), 0);
    EXPECT_EQ(requestFieldLink(other, "#gone", &other->target), 0);
    // Turns one of the two requests into a failed one, so that destroying the database has to
    // clear both the failed and the pending tree.
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 1);
    a->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(a->getID()), 0);
    EXPECT_EQ(treeCount(PLinkResolver::kPending) + treeCount(PLinkResolver::kFailed), 0u);
    // The queued work must go along with the pending record, or a later resolveOne would look for
    // a request that no longer exists.
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 1);
}

TEST_F(PLinkResolverTest, RecordedLinksAreFoundRelinkedAndRemoved)
{
    // Recording has to be on before the first link is made. Counting, relinking and removing work
    // from the records in the resolved tree, and a link resolved without one would leave them
    // incomplete.
    PLinkResolver::setRecordLinkTexts(true);
    PDatabase* a = makeLoadedDatabase("recA");
    PDatabase* b = makeLoadedDatabase("recB");
    TestLinkOwner* first = makeOwner(a, "first");
    TestLinkOwner* second = makeOwner(a, "second");
    PObject* lamp = makeAlpha(b, "lamp");
    PObject* spare = makeAlpha(b, "spare");
    EXPECT_EQ(requestFieldLink(first, "recB#lamp", &first->target), 0);
    EXPECT_EQ(PLinkResolver::resolveOne(false), 0);
    // Links by object instead of by text, so the record knows its target but has no text to give
    // back.
    EXPECT_EQ(PLinkHandlerLinkResolver::instance()->linkField(second, lamp, &second->target), 0);
    EXPECT_EQ(treeCount(PLinkResolver::kResolved), 2u);
    EXPECT_EQ(linkText(&first->target), "recB#lamp");
    EXPECT_EQ(linkText(&second->target), "<5>") << "a record without text";
    EXPECT_TRUE(PLinkResolver::areRecordsComplete());

    uint32_t count = 0;
    EXPECT_EQ(PLinkResolver::countRecordedLinksTo(&count, lamp), 0);
    EXPECT_EQ(count, 2u);
    // Moves both recorded links, the one with a text and the one without. Both objects live in B,
    // so its incoming count stays at one per link, which makes 2.
    EXPECT_EQ(PLinkResolver::relinkRecordedLinks(lamp, spare), 0);
    EXPECT_EQ(first->target, spare);
    EXPECT_EQ(second->target, spare);
    EXPECT_EQ(b->getIncomingLinkCount(), 2u);

    PrintCatcher catcher;
    EXPECT_EQ(PLinkResolver::removeLinksTo(spare), 0);
    ASSERT_EQ(catcher.lines.size(), 2u);
    EXPECT_EQ(catcher.lines[0], "Removing link between first and spare\n");
    EXPECT_EQ(b->getIncomingLinkCount(), 0u) << "one reference dropped per link";
    EXPECT_EQ(first->target, nullptr);
    EXPECT_EQ(treeCount(PLinkResolver::kResolved), 0u);
    // 19 reports that no record was found, as the call above has already removed both links to
    // spare.
    EXPECT_EQ(PLinkResolver::removeLinksTo(spare), 19);

    // Clearing a recorded link drops its record; turning recording off
    // drops the rest and leaves the records incomplete for good.
    EXPECT_EQ(PLinkHandlerLinkResolver::instance()->linkField(first, lamp, &first->target), 0);
    EXPECT_EQ(unlinkField(first, &first->target), 0);
    EXPECT_EQ(treeCount(PLinkResolver::kResolved), 0u);
    EXPECT_EQ(PLinkHandlerLinkResolver::instance()->linkField(first, lamp, &first->target), 0);
    PLinkResolver::setRecordLinkTexts(false);
    EXPECT_EQ(treeCount(PLinkResolver::kResolved), 0u);
    EXPECT_FALSE(PLinkResolver::areRecordsComplete());
    PLinkResolver::setRecordLinkTexts(true);
    // Turning recording on again does not bring back the dropped record. Calls that need the full
    // set of records therefore refuse with 7 rather than work on some of the links.
    EXPECT_EQ(PLinkResolver::countRecordedLinksTo(&count, lamp), 7);
    EXPECT_EQ(PLinkResolver::relinkRecordedLinks(lamp, spare), 7);
    EXPECT_EQ(PLinkResolver::moveObject(lamp, a), 7);
    EXPECT_EQ(unlinkField(first, &first->target), 19) << "a recorded link without its record";
}

// Collects the tree index of every record it visits.
class IndexCollector : public PLinkRequestTraversal {
public:
    // Adds one digit per record, so the string shows both the order and the number of visits. A
    // single character is enough for indexes up to 9. Returning true lets the walk go on.
    bool visit(PLinkRequestBase*, uint32_t treeIndex) override
    {
        indices += char('0' + treeIndex);
        return true;
    }
    std::string indices;
};

TEST_F(PLinkResolverTest, TraversalsVisitTheTreesInOrder)
{
    PLinkResolver::setRecordLinkTexts(true);
    PDatabase* a = makeLoadedDatabase("visit");
    TestLinkOwner* owner = makeOwner(a, "owner");
    PObject* present = makeAlpha(a, "present");
    EXPECT_EQ(requestFieldLink(owner, "#absent", &owner->target), 0);
    // Has to run before the next request is made, so that this one is sure to be the one that
    // fails. The second then stays pending, and the third links at once and leaves a resolved
    // record.
    EXPECT_EQ(PLinkResolver::resolveOne(false), 2);
    EXPECT_EQ(requestFieldLink(owner, "#absent", &owner->array.data()[0]), 0);
    EXPECT_EQ(requestFieldLink(owner, "#present", &owner->alpha), 0);
    EXPECT_EQ(owner->alpha, present);
    IndexCollector all;
    PLinkResolver::visitLinkRequests(&all);
    // One record in each of three trees. Index 2 does not appear, because no record is in that
    // tree.
    EXPECT_EQ(all.indices, "013");
    IndexCollector failed;
    PLinkResolver::visitLinkRequests(&failed, PLinkResolver::kFailed);
    EXPECT_EQ(failed.indices, "1");
    // Takes the request that is still pending off the queue; the failed one for the other member
    // is not touched.
    unlinkField(owner, &owner->array.data()[0]);
}

TEST_F(PLinkResolverTest, ResolveOneWithNothingToDoReturnsAtOnce)
{
    EXPECT_EQ(PLinkResolver::resolveOne(false), 1);
    EXPECT_EQ(PLinkResolver::getQueuedWorkCount(), 0);
}

TEST_F(PLinkResolverTest, MovingObjectsNeedsObjectsOutsidePools)
{
    PLinkResolver::setRecordLinkTexts(true);
    PDatabase* a = makeLoadedDatabase("moveA");
    PDatabase* b = makeLoadedDatabase("moveB");
    PObject* object = makeAlpha(a, "object");
    // Recording is on, so the refusal is about the object itself: the result is 24, not the 7
    // given for incomplete records.
    EXPECT_EQ(PLinkResolver::moveObject(object, b), 24);
}
