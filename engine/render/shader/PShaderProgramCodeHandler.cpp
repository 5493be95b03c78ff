/*
 * Keeps the engine-wide singly linked list of code handlers and offers a code entry to them in
 * turn. Registering appends at the tail, so the order of registration is the order of asking. A
 * mutex guards changes to the list, which links the handlers through their own nextHandler field
 * and does not own them.
 */
#include "engine/render/shader/PShaderProgramCodeHandler.h"

#include <mutex>

namespace Zaviz {

namespace {

struct HandlerList {
    std::mutex guard;
    PShaderProgramCodeHandler* head = nullptr;
};

HandlerList& handlers()
{
    static HandlerList* const list = new HandlerList;
    return *list;
}

} // namespace

PResult registerShaderProgramCodeHandler(PShaderProgramCodeHandler* handler)
{
    if (!handler)
        return P_NULL_POINTER;
    HandlerList& list = handlers();
    std::lock_guard<std::mutex> lock(list.guard);
    PShaderProgramCodeHandler** link = &list.head;
    for (; *link; link = &(*link)->nextHandler) {
        // Checked before nextHandler is written: clearing it on a handler already listed would cut
        // off those behind it.
        if (*link == handler)
            return P_DUPLICATE_NAME;
    }
    handler->nextHandler = nullptr;
    *link = handler;
    return P_OK;
}

PResult unregisterShaderProgramCodeHandler(PShaderProgramCodeHandler* handler)
{
    HandlerList& list = handlers();
    std::lock_guard<std::mutex> lock(list.guard);
    for (PShaderProgramCodeHandler** link = &list.head; *link; link = &(*link)->nextHandler) {
        // A null or unlisted handler matches nothing, and the result is still P_OK.
        if (*link == handler) {
            *link = handler->nextHandler;
            handler->nextHandler = nullptr;
            break;
        }
    }
    return P_OK;
}

PResult compileShaderProgramCode(PShaderProgramCode* code)
{
    HandlerList& list = handlers();
    // Compiling runs outside the lock: a handler may take long, and
    // handlers are registered once, when their back end starts.
    PShaderProgramCodeHandler* handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(list.guard);
        handler = list.head;
    }
    // A handler that accepts the entry but fails to compile it does not end the search; the next
    // one is asked.
    for (; handler; handler = handler->nextHandler) {
        if (handler->canCompile(code) && handler->compile(code) == P_OK)
            return P_OK;
    }
    return P_INSUFFICIENT_INFORMATION;
}

} // namespace Zaviz
