// Shared set-up of the modifier tests: the engine started once with the
// render and modifier hooks, databases per test, scene files in memory and
// a print callback that collects the engine's messages.
#pragma once

#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "tests/support/EngineDatabase.h"

namespace modifiertest {

// Starts the engine once per process; it stays started.
void startModifierEngine();

class ScopedDatabase : public qorvtest::EngineTestDatabase {
public:
    explicit ScopedDatabase(const char* name) : EngineTestDatabase(name, &startModifierEngine) {}
};

// Collects every engine message while it lives.
class CapturedPrints : public Zaviz::PPrintfCallback {
public:
    CapturedPrints() { Zaviz::setPrintCallback(this); }
    ~CapturedPrints() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

using qorvtest::loadDatabase;
using qorvtest::saveDatabase;

} // namespace modifiertest
