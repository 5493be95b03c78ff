// A network instance whose targets are the nodes of one subtree, found by
// name under its root ("rootOfTarget"); "#object" names bind database
// objects and user-attribute lists.
#pragma once

#include "engine/animation/network/PAnimationNetworkInstance.h"

namespace Zaviz {

class PNode;

class PAnimationNetworkInstanceSimpleHierarchy : public PAnimationNetworkInstance {
public:
    PAnimationNetworkInstanceSimpleHierarchy(PDatabase* database, const char* name);
    ~PAnimationNetworkInstanceSimpleHierarchy() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "rootOfTarget" (required: 6 when missing), then the base.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Names are matched against the subtree in pre-order, the first node
    // of a name winning; "#" names through the hash-name rule. 21 without
    // a root, 1 for null arrays; unbound names stay null.
    PResult findTargets(const char* const* names, PAnimationTargetRecord* records, uint32_t count) override;
    // 1 for a null name; 19 when nothing was bound.
    PResult findTarget(const char* name, PAnimationTargetRecord* record) override;

    // setRootOfTarget, setTarget, then prepare: the first non-zero result.
    PResult bind(PAnimationTargetBlenderController* blender, PNode* root);
    // A new root makes the next prepare bind the targets again.
    PResult setRootOfTarget(PNode* root);
    PNode* getRootOfTarget() const { return m_rootOfTarget; }

private:
    PNode* m_rootOfTarget = nullptr;
};

} // namespace Zaviz
