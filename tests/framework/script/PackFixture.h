// Assembles a pack for a test; fails the test with the assembler's message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/KdLSPackAssembler.h"

namespace qorvtest {

inline std::vector<uint8_t> AssemblePack(const std::string& source)
{
    KdLSPackAssembler assembler;
    std::vector<uint8_t> image;
    EXPECT_TRUE(assembler.Assemble(source, image)) << assembler.GetError();
    return image;
}

} // namespace qorvtest
