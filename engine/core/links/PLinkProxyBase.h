// The untyped face of a link member: a short-lived stack object that knows
// the address of one `T*` member of an engine object and the class T, so
// that the untyped link resolver can read, write and make requests for it.
// Destroying a proxy never touches the member.
#pragma once

namespace Zaviz {

class PClassDescriptor;
class PCloneLinkRequestBase;
class PLinkRequestBase;
class PObject;

class PLinkProxyBase {
public:
    // The member address must not be null: owners pass their own member.
    explicit PLinkProxyBase(void* member) : m_member(member) {}
    PLinkProxyBase(const PLinkProxyBase& other) : m_member(other.m_member) {}
    PLinkProxyBase& operator=(const PLinkProxyBase&) = delete;
    virtual ~PLinkProxyBase() = default;

    // Stores the target (a writable proxy only).
    virtual void setTarget(PObject* target) const = 0;
    virtual PObject* getTarget() const = 0;
    // The class every target of the member must be.
    virtual const PClassDescriptor* getTargetClass() const = 0;
    // A request record on the member from the "PLinkRequests" pool, the
    // text copied (null text: none); null when the pool cannot give a block
    // or the proxy cannot make requests.
    virtual PLinkRequestBase* makeLinkRequest(PObject* owner, const char* text) const;
    // A clone-link record from the "PCloneLinkRequests" pool; null as above.
    virtual PCloneLinkRequestBase* makeCloneLinkRequest(PObject* owner, PObject* sourceTarget) const;

    // The address of the member: the identity of the link in every request
    // tree.
    void* getMember() const { return m_member; }

private:
    void* m_member;
};

} // namespace Zaviz
