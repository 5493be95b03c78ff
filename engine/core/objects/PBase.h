// Root of every engine class: a class answers its descriptor and tests is-a
// against another class's descriptor.
#pragma once

namespace Zaviz {

class PClassDescriptor;

class PBase {
public:
    virtual const PClassDescriptor* getType() const;
    // True when this object's class is `other` or derives from it.
    virtual bool isA(const PClassDescriptor* other) const;
    virtual ~PBase() = default;

    static PClassDescriptor* classDescriptor();
};

} // namespace Zaviz
