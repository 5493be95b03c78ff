// A small hierarchy of test classes registered the way the engine registers
// its own, and a test base that starts the registry and cleans databases up.
//
//   XXX
//   +- TESTALPHA        (create, size of TestAlpha)
//   |  +- TESTALPHAONE  (create, own size)
//   |  +- TESTALPHATWO  (create, same size as TESTALPHAONE)
//   +- TESTBETA         (create, same size as TESTALPHA)
//   +- TESTOWNER        (create; deletes the object it owns)
//   +- TESTNOCREATE     (no create callback)
//   +- TESTFAILCREATE   (a create callback that makes nothing)
//   +- TESTLINKOWNER    (create; links to an object, a TestAlpha and an
//                        array of objects; counts postClone)
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/links/PLinkArray.h"
#include "engine/core/objects/PObject.h"

namespace qorvtest {

class TestAlpha : public Zaviz::PObject {
public:
    TestAlpha(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
    int32_t value = 0;
};

class TestAlphaOne : public TestAlpha {
public:
    using TestAlpha::TestAlpha;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
    double extra[4] = {};
};

class TestAlphaTwo : public TestAlpha {
public:
    using TestAlpha::TestAlpha;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
    double extra[4] = {};
};

class TestBeta : public Zaviz::PObject {
public:
    TestBeta(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
    int32_t value = 0;
};

// Deletes the object it owns, as a node deletes its children.
class TestOwner : public Zaviz::PObject {
public:
    TestOwner(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    ~TestOwner() override;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
    Zaviz::PObject* owned = nullptr;
    // Counts TestOwner destructions of the whole process.
    static int s_destroyed;
};

// Releases and clones its links the way engine classes do.
class TestLinkOwner : public Zaviz::PObject {
public:
    TestLinkOwner(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    ~TestLinkOwner() override;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();

    Zaviz::PResult releaseLinks() override;
    Zaviz::PResult cloneInto(Zaviz::PObject* clone, Zaviz::PLinkHandler* handler) override;
    Zaviz::PResult postClone() override;

    Zaviz::PObject* target = nullptr;
    TestAlpha* alpha = nullptr;
    Zaviz::PLinkArray<Zaviz::PObject> array;
    int32_t value = 0;
    int32_t postCloneCount = 0;

private:
    void releaseOwnLinks();
};

Zaviz::PClassDescriptor* noCreateClass();
Zaviz::PClassDescriptor* failCreateClass();

// Registers the engine's own classes and the test classes once, and runs
// the three start-up steps.
void registerTestClasses();

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Destroys every database the test made (holds released first).
    void TearDown() override;

    // A new database; the test fails when it cannot be made.
    Zaviz::PDatabase* makeDatabase(const char* name);
    // A new entered object of the class.
    Zaviz::PObject* makeObject(Zaviz::PDatabase* database, const Zaviz::PClassDescriptor* type,
                               const char* name);

    std::vector<uint32_t> m_databases;
};

} // namespace qorvtest
