// Shared set-up of the geometry tests: the engine started once with the
// render, animation and geometry hooks, and databases made and destroyed
// per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"

namespace Zaviz {
class PRenderDataSource;
}

namespace geometrytest {

// Adds the hooks once and starts the engine when it is not running.
void startGeometryEngine();

class ScopedDatabase {
public:
    explicit ScopedDatabase(const char* name = "GeometryTest");
    ~ScopedDatabase();
    ScopedDatabase(const ScopedDatabase&) = delete;
    ScopedDatabase& operator=(const ScopedDatabase&) = delete;
    Zaviz::PDatabase* get() const { return m_database; }
    Zaviz::PDatabase* operator->() const { return m_database; }

private:
    Zaviz::PDatabase* m_database = nullptr;
};

// Collects what the engine prints while it lives.
class CapturePrint : public Zaviz::PPrintfCallback {
public:
    CapturePrint();
    ~CapturePrint() override;
    void print(const char* message) override { text += message; }
    std::string text;
};

// The database written to memory in the binary (or XML) encoding; empty on
// failure.
std::string saveDatabase(Zaviz::PDatabase* database, bool binary);
// Loads the bytes into the database and resolves the links they left.
Zaviz::PResult loadDatabase(Zaviz::PDatabase* database, const std::string& bytes);

// A float stream's values as floats (components per element given).
std::vector<float> readFloats(Zaviz::PRenderDataSource* source, uint32_t stream, uint32_t components);
// The source's indices widened to 32 bits.
std::vector<uint32_t> readIndices(Zaviz::PRenderDataSource* source);

} // namespace geometrytest
