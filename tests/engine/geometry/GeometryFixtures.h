// Shared set-up of the geometry tests: the engine started once with the
// render, animation and geometry hooks, and databases made and destroyed
// per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "tests/support/EngineDatabase.h"

namespace Zaviz {
class PRenderDataSource;
}

namespace geometrytest {

// Adds the hooks once and starts the engine when it is not running.
void startGeometryEngine();

class ScopedDatabase : public qorvtest::EngineTestDatabase {
public:
    explicit ScopedDatabase(const char* name = "GeometryTest")
        : EngineTestDatabase(name, &startGeometryEngine)
    {
    }
};

// Collects what the engine prints while it lives.
class CapturePrint : public Zaviz::PPrintfCallback {
public:
    CapturePrint();
    ~CapturePrint() override;
    void print(const char* message) override { text += message; }
    std::string text;
};

using qorvtest::loadDatabase;
using qorvtest::saveDatabase;

// A float stream's values as floats (components per element given).
std::vector<float> readFloats(Zaviz::PRenderDataSource* source, uint32_t stream, uint32_t components);
// The source's indices widened to 32 bits.
std::vector<uint32_t> readIndices(Zaviz::PRenderDataSource* source);

} // namespace geometrytest
