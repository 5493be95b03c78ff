#include "engine/render/PRenderInterface.h"

#include <mutex>

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

namespace {

struct InterfaceList {
    std::mutex guard;
    PRenderInterface* head = nullptr;
    uint32_t nextId = 1;
};

InterfaceList& interfaces()
{
    // Never destroyed: interfaces may go while static objects go at exit.
    static InterfaceList* const instance = new InterfaceList;
    return *instance;
}

} // namespace

PRenderInterface::PRenderInterface()
{
    InterfaceList& list = interfaces();
    std::lock_guard<std::mutex> lock(list.guard);
    m_id = list.nextId++;
    if (list.nextId == 0)
        list.nextId = 1;
    m_nextInterface = list.head;
    list.head = this;
}

PRenderInterface::~PRenderInterface()
{
    InterfaceList& list = interfaces();
    std::lock_guard<std::mutex> lock(list.guard);
    for (PRenderInterface** link = &list.head; *link; link = &(*link)->m_nextInterface) {
        if (*link == this) {
            *link = m_nextInterface;
            break;
        }
    }
}

PClassDescriptor* PRenderInterface::classDescriptor()
{
    return PElementSchema::renderInterfaceClass();
}

const PClassDescriptor* PRenderInterface::getType() const
{
    return classDescriptor();
}

bool PRenderInterface::beginScene(uint32_t flags)
{
    return flags == 0 || clear(flags);
}

PRenderInterface* findRenderInterface(uint32_t id)
{
    if (id == 0)
        return nullptr;
    InterfaceList& list = interfaces();
    std::lock_guard<std::mutex> lock(list.guard);
    for (PRenderInterface* candidate = list.head; candidate; candidate = candidate->m_nextInterface) {
        if (candidate->m_id == id)
            return candidate;
    }
    return nullptr;
}

}  // namespace Zaviz
