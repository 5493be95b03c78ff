// Keeps the class registry of this test program as the other tests expect
// it: descriptors registered while a snapshot lives are unregistered again
// when it goes, and the start-up steps are run again, so that class order
// (and the files written in it) does not depend on which tests ran before.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/objects/PClassDescriptor.h"

namespace qorvtest {

class RegistrySnapshot {
public:
    RegistrySnapshot()
    {
        for (Zaviz::PClassDescriptor* d = Zaviz::PClassDescriptor::getFirstRegistered(); d; d = d->next)
            m_before.push_back(d);
    }
    ~RegistrySnapshot()
    {
        std::vector<Zaviz::PClassDescriptor*> added;
        for (Zaviz::PClassDescriptor* d = Zaviz::PClassDescriptor::getFirstRegistered(); d; d = d->next) {
            if (std::find(m_before.begin(), m_before.end(), d) == m_before.end())
                added.push_back(d);
        }
        for (Zaviz::PClassDescriptor* d : added)
            Zaviz::PClassDescriptor::unregister(d);
        EXPECT_EQ(Zaviz::PClassDescriptor::assignPrimes(), 0);
        EXPECT_EQ(Zaviz::PClassDescriptor::orderClasses(), 0);
        EXPECT_EQ(Zaviz::PClassDescriptor::buildAttributeIndex(), 0);
    }
    RegistrySnapshot(const RegistrySnapshot&) = delete;
    RegistrySnapshot& operator=(const RegistrySnapshot&) = delete;

private:
    std::vector<Zaviz::PClassDescriptor*> m_before;
};

} // namespace qorvtest
