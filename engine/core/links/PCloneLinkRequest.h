// A link met while a set of objects is cloned whose target must be fixed up
// when the clone pass ends: the source target and the clone that owns the
// member, with a proxy on the clone's member. Records are elements of the
// cloner's simple list and come from the unlocked block pool
// "PCloneLinkRequests" (one clone pass at a time, on one thread).
//
// PCloneLinkRequest<T> is made through PLinkProxy<T> (engine/core/links/
// PLinkProxy.h, which includes this header).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/containers/PSimpleListElement.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/core/links/PLinkProxyBase.h"

namespace Zaviz {

class PObject;
template <class T> class PLinkProxy;

class PCloneLinkRequestBase : public PSimpleListElement<PCloneLinkRequestBase> {
public:
    static constexpr uint32_t kBlocksPerChunk = 100;
    // Every typed record is the base and one embedded proxy.
    static constexpr std::size_t kBlockSize = 64;

    PCloneLinkRequestBase(PObject* owner, PObject* sourceTarget)
        : m_sourceTarget(sourceTarget), m_owner(owner)
    {
    }

    // The proxy on the clone's member.
    virtual const PLinkProxyBase& getProxy() const = 0;

    PObject* getSourceTarget() const { return m_sourceTarget; }
    PObject* getOwner() const { return m_owner; }

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static PResult createPool();
    static void destroyPool();
    // Gives empty chunks back: at the end of every clone pass.
    static void compactPool();
    static uint32_t getPoolChunkCount();

private:
    PObject* m_sourceTarget;
    PObject* m_owner;
};

template <class T> class PCloneLinkRequest : public PCloneLinkRequestBase {
public:
    PCloneLinkRequest(const PLinkProxy<T>& proxy, PObject* owner, PObject* sourceTarget)
        : PCloneLinkRequestBase(owner, sourceTarget), m_proxy(proxy)
    {
    }

    const PLinkProxyBase& getProxy() const override { return m_proxy; }

private:
    PLinkProxy<T> m_proxy;
};

} // namespace Zaviz
