// The test base of the link tests: the object-model fixture with the link
// pools and the resolver started, and a print catcher.
#pragma once

#include <string>
#include <vector>

#include "../objects/ObjectFixtures.h"
#include "engine/core/diagnostics/PPrint.h"

namespace qorvtest {

class LinkTest : public DatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A database marked loaded (links into it can be held).
    Zaviz::PDatabase* makeLoadedDatabase(const char* name);
    TestLinkOwner* makeOwner(Zaviz::PDatabase* database, const char* name);
    TestAlpha* makeAlpha(Zaviz::PDatabase* database, const char* name);
    static uint32_t pendingCount(Zaviz::PDatabase* database);
    static uint32_t treeCount(uint32_t tree);
};

// Collects engine messages while it lives.
class PrintCatcher : public Zaviz::PPrintfCallback {
public:
    PrintCatcher() { Zaviz::setPrintCallback(this); }
    ~PrintCatcher() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

} // namespace qorvtest
