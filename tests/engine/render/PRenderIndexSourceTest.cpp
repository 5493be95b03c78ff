// Index sources: ranges with and without restart, validation, scene files,
// dynamic sources and index records on the recording interface.
#include "engine/render/data/PRenderIndexSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PDynamicIndexSource.h"

// This file's own names, apart from those of the files built with it.
namespace prenderindexsourcetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// The index tables below pass 4 for 32-bit, 12 for 16-bit and 16 for 8-bit indices; 0 is a float
// type and is used to provoke a refusal.
const PDataTypeInfo* format(uint32_t index)
{
    return getDataTypeInfo(index);
}

// Collects printed messages for as long as it lives: the constructor installs the object as the
// print callback and the destructor resets it. Lines are kept as strings, so they can be compared
// after the printing call has returned.
class Messages : public PPrintfCallback {
public:
    Messages() { setPrintCallback(this); }
    ~Messages() override { resetPrintCallback(); }
    void print(const char* message) override { lines.push_back(message); }
    std::vector<std::string> lines;
};

class PRenderIndexSourceTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // A source holding the values in the format.
    static PRenderIndexSource* makeSource(PDatabase* database, const char* name, uint32_t formatIndex,
                                          const std::vector<uint32_t>& values)
    {
        PRenderIndexSource* source = make<PRenderIndexSource>(database, name);
        // The allocation comes first because it gives getIndices its storage and fixes the width
        // of one element. A failure comes back as null, which the tests assert on before they use
        // the source.
        if (!source || source->allocateIndices(format(formatIndex), uint32_t(values.size()),
                                               PPrimitiveType::kTriangles) != P_OK)
            return nullptr;
        for (size_t i = 0; i < values.size(); ++i) {
            // The cast must match the element width of the format, otherwise the values land at
            // the wrong offsets. Formats other than the two named ones are written as single
            // bytes, so callers may pass only an 8-bit format besides those. The range is left for
            // the test to set or compute.
            if (formatIndex == PRenderIndexSource::kFormatUInt)
                static_cast<uint32_t*>(source->getIndices())[i] = values[i];
            else if (formatIndex == PRenderIndexSource::kFormatUShort)
                static_cast<uint16_t*>(source->getIndices())[i] = uint16_t(values[i]);
            else
                static_cast<uint8_t*>(source->getIndices())[i] = uint8_t(values[i]);
        }
        return source;
    }
};

} // namespace

TEST_F(PRenderIndexSourceTest, IndexRanges)
{
    // One row sets up a source and states the range expected from it. In the 8-bit row the restart
    // index 0xFFFFFFFF cut to 8 bits is 255, so both 255s are skipped and 4 and 2 give 2 to 4.
    // With restart off, the same setting leaves 255 in as the maximum.
    struct Case {
        const char* label;
        uint32_t format;
        bool restart;
        uint32_t restartIndex;
        std::vector<uint32_t> values;
        PResult result;
        uint32_t minimum;
        uint32_t maximum;
    } const cases[] = {
        {"first index starts both ends", 4, false, 0, {4, 9, 2}, P_OK, 2, 9},
        {"16-bit restart skipped", 12, true, 0xFFFF, {0xFFFF, 7, 3, 0xFFFF, 9}, P_OK, 3, 9},
        {"all restart", 12, true, 0xFFFF, {0xFFFF, 0xFFFF}, P_INVALID_ARGUMENT, 0, 0},
        {"8-bit restart -1 is 255", 16, true, 0xFFFFFFFF, {255, 4, 255, 2}, P_OK, 2, 4},
        {"without restart 255 counts", 16, false, 0xFFFFFFFF, {255, 4, 2}, P_OK, 2, 255},
        {"descending", 4, false, 0, {9, 5, 1}, P_OK, 1, 9},
    };
    ScopedDatabase database;
    for (const Case& row : cases) {
        PRenderIndexSource* source = makeSource(database.get(), row.label, row.format, row.values);
        ASSERT_NE(source, nullptr) << row.label;
        // Restart has to be set before the range is computed, since it decides which values are
        // left out. When nothing remains, the row expects an error and both ends at 0.
        source->setPrimitiveRestart(row.restart, row.restartIndex);
        EXPECT_EQ(source->computeIndexRange(), row.result) << row.label;
        EXPECT_EQ(source->getMinimumIndex(), row.minimum) << row.label;
        EXPECT_EQ(source->getMaximumIndex(), row.maximum) << row.label;
        delete source;
    }
    // A source without indices gives a different error from one whose indices are all restarts:
    // there is no data to look at, as opposed to data that holds no vertex index.
    PRenderIndexSource* empty = make<PRenderIndexSource>(database.get(), "empty");
    EXPECT_EQ(empty->computeIndexRange(), P_INSUFFICIENT_INFORMATION);
    EXPECT_EQ(empty->allocateIndices(format(0), 3, 4), P_INVALID_ARGUMENT) << "float indices";
}

TEST_F(PRenderIndexSourceTest, ValidatePrintsEveryProblem)
{
    ScopedDatabase database;
    PRenderIndexSource* source = makeSource(database.get(), "source", 4, {0, 150, 250, 40});
    ASSERT_NE(source, nullptr);
    // The stated range is deliberately too narrow for the value 250, and its maximum is also above
    // the limit of 100 passed to validate, so a single call meets both kinds of problem.
    source->setIndexRange(0, 200);
    Messages messages;
    EXPECT_FALSE(source->validate(0, 100));
    // Two separate checks show here. The source's own maximum, 200, is held against the caller's
    // limit, then the indices are held against the source's own range. That is why 150 is not
    // reported although it is above 100, and why validate goes on after the first problem.
    EXPECT_EQ(messages.lines,
              (std::vector<std::string>{
                  "Render index source maximumIndex 200 falls outside of specified range 0->100\n",
                  "Index #2 (value=250) falls outside of permissable range 0->200\n"}));
    messages.lines.clear();
    // With the maximum raised to 250 the unchanged indices fit the stated range, and that range
    // fits within 300, so nothing is printed.
    source->setIndexRange(0, 250);
    EXPECT_TRUE(source->validate(0, 300));
    EXPECT_TRUE(messages.lines.empty());
}

TEST_F(PRenderIndexSourceTest, RoundTripAndRangeRules)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // The bytes live outside the inner scope, so the saved database is already gone when they
        // are loaded and the results can come only from the file.
        std::string bytes;
        {
            ScopedDatabase source("IndexSource");
            PRenderIndexSource* quads =
                makeSource(source.get(), "quads", 12, {0xFFFF, 7, 3, 0xFFFF, 9, 1000});
            ASSERT_NE(quads, nullptr);
            // Replaces the triangles makeSource asked for, so that the loaded primitive must have
            // come through the file.
            quads->setPrimitive(PPrimitiveType::kQuads);
            quads->setPrimitiveRestart(true, 0xFFFF);
            quads->setIndexRange(5, 2);
            // 70000 does not fit in 16 bits and would come back as 4464 if the format were
            // narrowed on the way.
            PRenderIndexSource* plain = makeSource(source.get(), "plain", 4, {70000, 3});
            ASSERT_NE(plain, nullptr);
            bytes = saveDatabase(source.get(), binary);
        }
        ScopedDatabase loaded("IndexLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PRenderIndexSource* quads = asRenderIndexSource(loaded->findObject("quads"));
        ASSERT_NE(quads, nullptr);
        EXPECT_EQ(quads->getPrimitive(), PPrimitiveType::kQuads);
        EXPECT_TRUE(quads->getPrimitiveRestart());
        EXPECT_EQ(quads->getRestartIndex(), 0xFFFFu);
        EXPECT_EQ(quads->getFormatIndex(), 12u);
        ASSERT_EQ(quads->getCount(), 6u);
        EXPECT_EQ(quads->getIndex(5), 1000u);
        // 5..2 is no range: reset, then computed from the data.
        EXPECT_EQ(quads->getMinimumIndex(), 3u);
        // The maximum is 1000 and not 65535, so the restart setting was already in force when the
        // range was computed: of the six values, 7, 3, 9 and 1000 count.
        EXPECT_EQ(quads->getMaximumIndex(), 1000u);
        PRenderIndexSource* plain = asRenderIndexSource(loaded->findObject("plain"));
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(plain->getPrimitiveRestart()) << "restart only with the attribute";
        EXPECT_EQ(plain->getIndex(0), 70000u);
        EXPECT_EQ(plain->getMaximumIndex(), 70000u);
    }
}

TEST_F(PRenderIndexSourceTest, DamagedFilesAreRefused)
{
    std::string good;
    {
        ScopedDatabase source("IndexDamage");
        PRenderIndexSource* indices = makeSource(source.get(), "indices", 12, {1, 2, 3});
        ASSERT_NE(indices, nullptr);
        good = saveDatabase(source.get(), false);
    }
    // Returns a copy of the good text with the first match replaced. A pattern that is not found
    // fails the test and yields the text unchanged, since replacing at npos would throw.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* label;
        std::string text;
    } const cases[] = {
        {"unknown primitive", replaced("primitive=\"triangles\"", "primitive=\"hexagons\"")},
        {"unknown format", replaced("format=\"ushort\"", "format=\"ushorts\"")},
        {"missing count", replaced("count=\"3\"", "")},
        {"count beyond the file", replaced("count=\"3\"", "count=\"100000000\"")},
    };
    for (const Case& row : cases) {
        // A fresh database for each row keeps whatever a refused load left behind out of the next
        // one.
        ScopedDatabase loaded("IndexDamageLoaded");
        EXPECT_EQ(loadDatabase(loaded.get(), row.text), P_CORRUPT_DATA) << row.label;
    }
    // The undamaged text must load, which ties the refusals above to the replacements and not to
    // the file itself.
    ScopedDatabase loaded("IndexGoodLoaded");
    EXPECT_EQ(loadDatabase(loaded.get(), good), P_OK);
}

TEST_F(PRenderIndexSourceTest, IndexRecordsAndDraws)
{
    ScopedDatabase database;
    PRenderIndexSource* source = makeSource(database.get(), "strip", 12, {4, 5, 6, 7});
    ASSERT_NE(source, nullptr);
    source->setPrimitive(PPrimitiveType::kQuads);
    PRecordingRenderInterface device;
    ASSERT_NE(source->getBoundData(&device), nullptr);
    PRecordingRenderInterface::DeviceRecord* record = device.FindRecord(source);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->format, 12u);
    // Four indices of two bytes each.
    EXPECT_EQ(record->bytes.size(), 8u);

    ASSERT_TRUE(source->draw(&device, 100));
    ASSERT_EQ(device.GetDraws().size(), 1u);
    // The quad 4, 5, 6, 7 is recorded as the triangles 4, 5, 6 and 4, 6, 7. The 100 passed to draw
    // has no effect on the count here; the vertex count matters when there are no indices, as with
    // the last source below.
    EXPECT_EQ(device.GetDraws()[0].indices, (std::vector<uint32_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(device.GetDraws()[0].minimum, 4u) << "the range is computed when it is empty";
    EXPECT_EQ(device.GetDraws()[0].maximum, 7u);

    // Without a local copy the bound storage is drawn.
    source->setLocalData(false);
    EXPECT_EQ(source->getIndices(), nullptr);
    // This works because getBoundData has already given the device its own copy of the bytes; the
    // local indices are gone by now.
    ASSERT_TRUE(device.drawIndexSourceInstanced(source, 3));
    EXPECT_EQ(device.GetDraws().back().indices, (std::vector<uint32_t>{4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(device.GetDraws().back().instances, 3u);

    PRenderIndexSource* none = make<PRenderIndexSource>(database.get(), "none");
    none->setPrimitive(PPrimitiveType::kTriangles);
    ASSERT_TRUE(none->draw(&device, 6)) << "no indices: the vertices are drawn";
    EXPECT_EQ(device.CountCalls("drawArrays"), 1);

    source->releaseAllBoundData();
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kIndexRecord), 0u);
}

TEST_F(PRenderIndexSourceTest, DynamicSourcesHaveNoRecordsAndDrawFromMemory)
{
    ScopedDatabase database;
    PDynamicIndexSource* dynamic = make<PDynamicIndexSource>(database.get(), "dynamic");
    ASSERT_NE(dynamic, nullptr);
    EXPECT_TRUE(dynamic->isA(PRenderIndexSource::classDescriptor()));
    EXPECT_EQ(asRenderIndexSource(dynamic), dynamic);
    // For a dynamic source the call keeps the count but sets up no storage, so getIndices stays
    // null until data is supplied.
    ASSERT_EQ(dynamic->allocateIndices(format(12), 3, PPrimitiveType::kTriangles), P_OK);
    EXPECT_EQ(dynamic->getIndices(), nullptr) << "nothing allocated";
    EXPECT_EQ(dynamic->getCount(), 3u);

    PRecordingRenderInterface device;
    EXPECT_EQ(dynamic->getBoundData(&device), nullptr);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kIndexRecord), 0u);
    EXPECT_EQ(device.CountCalls("createIndexBufferBinding"), 0);

    uint16_t indices[3] = {2, 0, 1};
    // Hands over count, format and memory together. The draw then reads 2, 0, 1 in that order
    // without a device record having been made.
    dynamic->setIndexData(3, format(12), indices);
    dynamic->setPrimitive(PPrimitiveType::kTriangles);
    ASSERT_TRUE(dynamic->draw(&device, 3));
    EXPECT_EQ(device.GetDraws().back().indices, (std::vector<uint32_t>{2, 0, 1}));
}

} // namespace prenderindexsourcetest
