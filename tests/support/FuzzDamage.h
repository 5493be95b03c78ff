// What the engine's damage tests share: scene files fed to a fuzz target's
// entry cut short and with single bytes inverted, the engine kept quiet
// meanwhile, and the fuzz targets' seeds checked in under tests/data/fuzz.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/diagnostics/PPrint.h"
#include "tests/support/TempDir.h"

namespace qorvtest {

// Silences the engine's messages while it lives: damaged files print their
// problems, and a sweep does not need to see them.
class QuietPrint : public Zaviz::PPrintfCallback {
public:
    QuietPrint() { Zaviz::setPrintCallback(this); }
    ~QuietPrint() override { Zaviz::resetPrintCallback(); }
    QuietPrint(const QuietPrint&) = delete;
    QuietPrint& operator=(const QuietPrint&) = delete;
    void print(const char*) override {}
};

// A fuzz target's entry: it returns 0 for every input.
using FuzzEntry = int (*)(const uint8_t* data, size_t size);

// Feeds `entry` the file cut at each position and the whole file with the
// byte at that position inverted; each call must return 0 (the sanitizers
// watch for the rest). Every byte below `everyByteBelow` is a position, and
// every `step`-th byte beyond it.
inline void expectDamageSurvived(const std::string& good, FuzzEntry entry, size_t step = 1,
                                 size_t everyByteBelow = 0)
{
    for (size_t position = 0; position < good.size(); position += position < everyByteBelow ? 1 : step) {
        SCOPED_TRACE(position);
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(good.data()), position), 0);
        std::string inverted = good;
        inverted[position] = char(~inverted[position]);
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(inverted.data()), inverted.size()), 0);
    }
}

// The bytes of the fuzz target's seed tests/data/fuzz/<target>/<name>,
// given to the fuzzer by `make fuzz` and replayed by `make test`. With
// QORV_UPDATE_FUZZ_SEEDS set, what `make` returns is written there first,
// after a change of the writer. Empty, with a failure, when there is no seed
// or `make` gave nothing.
template <class Make> std::string readFuzzSeed(const std::string& target, const std::string& name, Make make)
{
    const std::string folder = DataPath("fuzz/" + target);
    const std::string path = folder + "/" + name;
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr) {
        const std::string made = make();
        if (made.empty()) {
            ADD_FAILURE() << "nothing was made for " << path;
            return std::string();
        }
        std::filesystem::create_directories(folder);
        std::ofstream(path, std::ios::binary).write(made.data(), std::streamsize(made.size()));
    }
    std::string seed = TempDir::Read(path);
    if (seed.empty())
        ADD_FAILURE() << "no seed at " << path;
    return seed;
}

} // namespace qorvtest
