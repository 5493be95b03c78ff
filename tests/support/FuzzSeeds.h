// The fuzz targets' seeds replayed by the tests: every file of a target's
// seed folder, tests/data/fuzz/<Target>, goes through its entry as the
// fuzzer would start from it. The target is built with the sanitizers of the
// test build, so a seed that faults fails the test; a folder without seeds
// fails too: every target starts from inputs that reach its reader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/TempDir.h"

namespace qorvtest {

inline void replayFuzzSeeds(const std::string& target, int (*entry)(const uint8_t* data, size_t size))
{
    const std::string folder = DataPath("fuzz/" + target);
    std::error_code error;
    std::vector<std::filesystem::path> seeds;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        if (file.is_regular_file())
            seeds.push_back(file.path());
    }
    ASSERT_FALSE(error) << folder << ": " << error.message();
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << folder;
    std::sort(seeds.begin(), seeds.end());
    for (const auto& path : seeds) {
        const std::string bytes = TempDir::Read(path.string());
        // Named before it runs: a seed that faults is the last one named.
        std::printf("%s (%zu bytes)\n", path.filename().c_str(), bytes.size());
        std::fflush(stdout);
        SCOPED_TRACE(path.filename().string());
        // Each input gets a block of exactly its size, so that a read past
        // it is caught.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        entry(input.empty() ? nullptr : input.data(), input.size());
    }
}

} // namespace qorvtest
