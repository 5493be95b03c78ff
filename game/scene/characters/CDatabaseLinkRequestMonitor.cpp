#include "game/scene/characters/CDatabaseLinkRequestMonitor.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkRequestTraversal.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PObject.h"

namespace {

// Counts the pending requests whose owner is the object or one the object
// owns. The walk holds the request trees' locks, so the requests are
// cancelled after it.
class CLinkRequestTraversalUnlinkObject : public Zaviz::PLinkRequestTraversal {
public:
    explicit CLinkRequestTraversalUnlinkObject(const Zaviz::PObject* object) : m_object(object) {}
    bool visit(Zaviz::PLinkRequestBase* request, uint32_t) override
    {
        for (const Zaviz::PObject* owner = request->getOwner(); owner; owner = owner->getOwner()) {
            if (owner == m_object) {
                ++m_count;
                break;
            }
        }
        return true;
    }
    uint32_t GetCount() const { return m_count; }

private:
    const Zaviz::PObject* m_object;
    uint32_t m_count = 0;
};

} // namespace

CDatabaseLinkRequestMonitor::CDatabaseLinkRequestMonitor(Zaviz::PDatabase* database) : m_watched(database)
{
    if (m_watched)
        m_watched->addMonitor(this);
}

CDatabaseLinkRequestMonitor::~CDatabaseLinkRequestMonitor()
{
    // A database destroyed meanwhile has forgotten its monitors.
    if (m_watched && getDatabase())
        m_watched->removeMonitor(this);
}

void CDatabaseLinkRequestMonitor::objectRemoved(Zaviz::PObject* object)
{
    if (!object)
        return;
    CLinkRequestTraversalUnlinkObject traversal(object);
    Zaviz::PLinkResolver::visitLinkRequests(&traversal, Zaviz::PLinkResolver::kPending);
    if (traversal.GetCount()) {
        Zaviz::PLinkResolver::dropRequestsOfOwner(object);
        m_cancelled += traversal.GetCount();
    }
    Zaviz::PLinkResolver::removeLinksTo(object);
}
