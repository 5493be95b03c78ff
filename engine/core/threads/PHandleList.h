// A process-wide list of handle records of one kind (threads, semaphores,
// events): the handle a caller holds is the list node, whose data is the
// record. The list is locked, since any thread may create and destroy.
#pragma once

#include <mutex>

#include "engine/core/containers/PList.h"

namespace Zaviz {

class PHandleList {
public:
    // The new handle, or null when its node cannot be had.
    PListNode* add(void* record);
    // The handle's record when the handle was listed (the handle is then
    // removed and freed), null otherwise; an unlisted handle is never read.
    void* remove(PListNode* handle);

private:
    std::mutex m_guard;
    PList m_list;
};

} // namespace Zaviz
