// Shared set-up of the render tests: the engine started once with the render
// classes and the test classes, databases made and destroyed per test, and
// scene files written to and read from memory.
#pragma once

#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/PRenderInterfaceBound.h"
#include "tests/support/EngineDatabase.h"

namespace qorvtest {

// TESTBOUND: a bound object of no particular kind (its device records are
// vertex buffers), to test what every bound class shares.
class TestBound : public Zaviz::PRenderInterfaceBound {
public:
    TestBound(Zaviz::PDatabase* database, const char* name) : PRenderInterfaceBound(database, name) {}
    ~TestBound() override;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();

    Zaviz::PRenderInterfaceBoundData* createBoundData(Zaviz::PRenderInterface*) override { return nullptr; }
    Zaviz::PRenderInterfaceBoundData*
    updateBoundData(Zaviz::PRenderInterface*, Zaviz::PRenderInterfaceBoundData* data, uint32_t) override
    {
        return data;
    }
    void releaseBoundData(Zaviz::PRenderInterface*, Zaviz::PRenderInterfaceBoundData*) override {}
};

// TESTTARGETOWNER: an object holding one RENDERTARGET child. The write mode
// chooses what is written: the reference, or a RENDERTARGET without
// "texture".
class TestTargetOwner : public Zaviz::PObject {
public:
    TestTargetOwner(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    ~TestTargetOwner() override;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();

    Zaviz::PResult load(Zaviz::PParser* parser) override;
    Zaviz::PResult save(Zaviz::PParser* parser) override;
    Zaviz::PResult releaseLinks() override;

    Zaviz::PRenderTargetReference target;
    bool writeWithoutTexture = false;
};

// TESTLIGHT: a node of the light-node class, for the root's light lists.
class TestLight : public Zaviz::PNode {
public:
    TestLight(Zaviz::PDatabase* database, const char* name) : PNode(database, name) {}
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
};

// Starts the engine with the render hooks and the test classes (once per
// process; the engine stays started).
void startRenderEngine();

// A database for one test, destroyed (with its objects) at the end.
class ScopedDatabase : public EngineTestDatabase {
public:
    explicit ScopedDatabase(const char* name = "RenderTest") : EngineTestDatabase(name, &startRenderEngine) {}
};

} // namespace qorvtest
