// Base of the engine's statically registered named types (key types, render
// data types, modifier definitions, ...): a borrowed name and the link of the
// registry list the entry sits in.
#pragma once

#include "engine/core/containers/PSimpleListElement.h"

namespace Zaviz {

template <class T> class PNamedEntry : public PSimpleListElement<T> {
public:
    explicit PNamedEntry(const char* name) : m_name(name) {}

    const char* getName() const { return m_name; }

protected:
    // For entries that own and replace their name (built at run time).
    void setEntryName(const char* name) { m_name = name; }

private:
    const char* m_name;
};

} // namespace Zaviz
