// The cloners: link handlers that copy a set of objects from a source
// database into a target database and keep the links between copied objects
// inside the copy. While objects are cloned, a link whose target lies in the
// source and passes the cloner's class filter is recorded; finish() points
// it at the target's copy (cloning the target when the filter still accepts
// it) or, failing both, at the original. Every other link is made at once to
// the original target. A cloner serves one clone operation: construct,
// clone through it, finish, destroy.
#pragma once

#include <cstdint>

#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PBlockPool.h"

namespace Zaviz {

class PCloneLinkRequestBase;
class PClassDescriptor;

class PDatabaseClone : public PLinkHandler {
public:
    PDatabaseClone(PDatabase* source, PDatabase* target);
    // Frees the requests still pending and the records of the clones.
    ~PDatabaseClone() override;

    // Defers a link into the source that the filter accepts; links any
    // other at once. 13 when the request cannot be made.
    PResult link(PObject* owner, PObject* target, const PLinkProxyBase& proxy) override;
    // 13 when the record cannot be had; 18 when the source has a clone
    // already.
    PResult recordClone(PObject* source, PObject* clone) override;
    // The recorded clone of the source, else a new clone made through this
    // handler.
    PObject* cloneObject(PObject* source, PDatabase* database, PResult* result) override;
    // Whether objects of the class are copied along when linked to.
    virtual bool filter(const PClassDescriptor* type) const = 0;

    // Fixes up the deferred links (requests made meanwhile included), then
    // runs postClone on every clone in the order of the sources' addresses:
    // 0, or the first failure (the remaining requests stay pending).
    PResult finish();

    // The clone recorded for the source, or null.
    PObject* findClone(const PObject* source) const;
    PDatabase* getSourceDatabase() const { return m_source; }
    PDatabase* getTargetDatabase() const { return m_target; }
    void setTargetDatabase(PDatabase* target) { m_target = target; }

    // A source and its clone, keyed in the tree by the source's address.
    struct ClonedObjectRecord;

private:
    // Links the request's member to its fixed-up target.
    PResult resolveRequest(PCloneLinkRequestBase* request);

    // Records of {tree node, source, clone}: 20 bytes with 32-bit pointers,
    // sized by the record here.
    PBlockPool m_recordPool;
    PDatabase* m_source;
    PDatabase* m_target;
    PCloneLinkRequestBase* m_pending = nullptr;
    PRedBlackTree m_clones;
};

// Clones scenes: while the deep flag is set, linked nodes are copied too.
class PSceneCloner : public PDatabaseClone {
public:
    PSceneCloner(PDatabase* source, PDatabase* target) : PDatabaseClone(source, target) {}

    bool filter(const PClassDescriptor* type) const override;
    void setDeep(bool deep) { m_deep = deep ? 1 : 0; }
    bool isDeep() const { return m_deep != 0; }

private:
    uint8_t m_deep = 1;
};

} // namespace Zaviz

namespace KdUtilsZaviz {

// A scene cloner that also copies the shader instances and textures the
// cloned nodes link to (each once, however often it is linked).
class KdShaderInstanceCloner : public Zaviz::PSceneCloner {
public:
    KdShaderInstanceCloner(Zaviz::PDatabase* source, Zaviz::PDatabase* target) : PSceneCloner(source, target)
    {
    }

    bool filter(const Zaviz::PClassDescriptor* type) const override;
};

} // namespace KdUtilsZaviz
