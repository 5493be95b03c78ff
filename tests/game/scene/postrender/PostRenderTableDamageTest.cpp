// Damaged "Feature/PostRender" tables through the fuzz target's entry: every
// listed scene is looked up and tuned, and each input must be read without
// a fault, with finite values inside their clamps.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/FuzzDamage.h"

int PostRenderTableFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace postrendertabledamagetest {

namespace {

const std::string Header = "Scene\tEnabled\tP1\tP2\tP3\tP4\tP5\r\n";

int Feed(const std::string& input)
{
    return PostRenderTableFuzzOne(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(PostRenderTableDamage, DamagedTablesAreReadSafely)
{
    const struct {
        const char* label;
        std::string input;
    } cases[] = {
        {"good data", Header + "World01\t1\t0.5\t-0.25\t1\t0.75\t0.125\r\n\f\x04\x04\x02\x08"},
        {"values that are no finite number", Header + "W\t1\tnan\tinf\t-inf\t1e999\t-1e999\n\f\x04\x08"},
        {"rows shorter and longer than the header", Header + "W\nV\t1\t0.5\nU\t1\t1\t1\t1\t1\t1\tx\tx\n"},
        {"a scene name of 300 characters", Header + std::string(300, 's') + "\t1\t2\t2\t2\t2\t2\n"},
        {"only a header", Header},
        {"nothing", ""},
        {"no table, only tuning", "\f\x01\x02\x04\x08\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Feed(c.input), 0);
    }
    // Every cut and every inverted byte of the good data.
    qorvtest::expectDamageSurvived(cases[0].input, &PostRenderTableFuzzOne);
}

} // namespace

} // namespace postrendertabledamagetest
