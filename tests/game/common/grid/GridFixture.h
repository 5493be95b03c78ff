// The grid pools made for a test's lifetime, with the log recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game/common/grid/CGrid.h"
#include "tests/framework/core/RecordingLog.h"

namespace qorvtest {

class GridPoolsTest : public ::testing::Test {
protected:
    GridPoolsTest() { CGridPools::CreateGridPools(); }
    ~GridPoolsTest() override { CGridPools::DestroyGridPools(); }

    // Whether a line of the log holds the text.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : m_log.lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    RecordingLog m_log;
};

} // namespace qorvtest
