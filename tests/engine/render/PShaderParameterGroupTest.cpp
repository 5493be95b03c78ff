// Shader parameter tables: type names, lookup by name, typed setters, sparse
// records, growing with links, SHADERINPUT values and custom sources.
#include "engine/render/shader/PShaderParameterGroup.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/io/PCrc32.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderParameterType.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

// A table whose definitions are fixed by the test.
class TestTable : public PShaderParameterGroup {
public:
    // The flag picks between dense and sparse storage in the base class. Giving definitions does
    // not size the table: a test must call resize before it sets values, and may ask for more
    // slots than there are definitions.
    TestTable(bool sparse, std::initializer_list<PShaderParameterDefinition> definitions)
        : PShaderParameterGroup(sparse), m_definitions(definitions)
    {
    }
    // Null past the end is how a slot without a definition is reported to the base class. The
    // pointer stays usable for the table's lifetime because the vector is not changed after
    // construction.
    const PShaderParameterDefinition* getParameterDefinition(uint32_t index) const override
    {
        return index < m_definitions.size() ? &m_definitions[index] : nullptr;
    }

private:
    std::vector<PShaderParameterDefinition> m_definitions;
};

// The hash is taken from the lower-cased name, which is why "Diffuse" later finds "diffuse". The
// default format 37 is also what a value saved without a format reads back with, so it suits
// entries such as textures that have no number format.
PShaderParameterDefinition named(const char* name, int32_t type, int32_t format = 37)
{
    return {name, crc32LowerCase(name, -1), type, format};
}

class PShaderParameterGroupTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }
};

} // namespace

TEST_F(PShaderParameterGroupTest, TypeNamesAreReadInAnyCaseAndWrittenByTheirFirstName)
{
    // The exact row count is pinned, so adding or removing a name needs a change here as well.
    ASSERT_EQ(PShaderParameterType::getNameRowCount(), 77u);
    for (uint32_t row = 0; row < PShaderParameterType::getNameRowCount(); ++row) {
        // Several rows can carry the same code. Reading must accept each of them, while writing
        // picks a single name per code.
        int32_t type = -1;
        const std::string name = PShaderParameterType::getNameRow(row, &type);
        SCOPED_TRACE(name);
        std::string upper = name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(PShaderParameterType::fromName(name.c_str()), type);
        EXPECT_EQ(PShaderParameterType::fromName(upper.c_str()), type);
        // Written back, every name of a code gives its first name, which
        // reads as the same code.
        EXPECT_EQ(PShaderParameterType::fromName(PShaderParameterType::toName(type)), type);
    }
    // Codes 53 and -1 lie just outside the named range. They give an empty string and not a null
    // pointer, which EXPECT_STREQ would tell apart. Code 50 is a real entry with the name
    // "unknown".
    const struct {
        int32_t type;
        const char* written;
    } kWritten[] = {{18, "model"},
                    {1, "color"},
                    {20, "modelviewproj"},
                    {30, "projection"},
                    {50, "unknown"},
                    {51, "screenSpaceOffset"},
                    {52, "cameraPackedData"},
                    {53, ""},
                    {-1, ""}};
    for (const auto& row : kWritten)
        EXPECT_STREQ(PShaderParameterType::toName(row.type), row.written) << row.type;
    // An alias that is read but not written: it gives 20, and 20 is written as "modelviewproj".
    EXPECT_EQ(PShaderParameterType::fromName("WorldViewProjection"), 20);
    // A null or unlisted name gives 50, the code for "unknown", rather than an error, so a caller
    // that needs to refuse bad names has to test for 50.
    EXPECT_EQ(PShaderParameterType::fromName(nullptr), 50);
    EXPECT_EQ(PShaderParameterType::fromName("no such type"), 50);
}

TEST_F(PShaderParameterGroupTest, TextureSearchFindsInTextureFirst)
{
    // The hashes are fixed numbers because lookup compares hashes; a change in the hash function
    // shows here first, before it turns into puzzling lookup results.
    EXPECT_EQ(crc32LowerCase("texture", -1), 0x82660d72u);
    EXPECT_EQ(crc32LowerCase("intexture", -1), 0xcca243d4u);
    // "texture" stands at 0 and 3 with "intexture" between them at 2, so the order of preference
    // and the start index can be tested separately.
    TestTable table(false,
                    {named("texture", 3), named("diffuse", 1), named("intexture", 3), named("texture", 3)});
    ASSERT_EQ(table.resize(4, nullptr), P_OK);
    // A search for "texture" returns index 2 although an exact match stands at 0: "intexture" is
    // tried first over the whole range from the start index.
    EXPECT_EQ(table.findParameter("texture", 0), 2);
    // From index 3 on there is no "intexture", so the exact name is used after all. The upper case
    // spelling makes no difference.
    EXPECT_EQ(table.findParameter("TEXTURE", 3), 3) << "no intexture from index 3 on";
    EXPECT_EQ(table.findParameter("intexture", 0), 2);
    EXPECT_EQ(table.findParameter("Diffuse", 0), 1);
    // The second argument is the first index looked at, and "diffuse" at 1 lies before 2.
    EXPECT_EQ(table.findParameter("diffuse", 2), -1);
    EXPECT_EQ(table.findParameter("", 0), -1) << "hash 0 finds nothing";
    // A setter called by name turns the failed lookup, -1, into P_OUT_OF_RANGE instead of using it
    // as an index.
    EXPECT_EQ(table.setFloatParameter("", 1.0f, 0), P_OUT_OF_RANGE);
}

TEST_F(PShaderParameterGroupTest, TypedSettersCheckTheDefinition)
{
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    // Dense and sparse tables must give the same result codes; they differ in what is left after a
    // slot is cleared.
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        TestTable table(sparse, {named("diffuse", 1, float4), named("texture", 3), named("light", 4),
                                 named("source", 49)});
        // There are five slots for four definitions. Slot 4 is thus inside the table but
        // undefined, and slot 5 is outside it. Both are refused with the same code.
        ASSERT_EQ(table.resize(5, nullptr), P_OK);
        const Vector4 colour = Vector4::constructXYZW(1, 2, 3, 4);
        EXPECT_EQ(table.setVectorParameter("diffuse", colour, 0), P_OK);
        const PShaderParameterValue* value = table.getParameterValue(0);
        ASSERT_NE(value, nullptr);
        // The record takes its type and format from the definition, not from the setter that was
        // called.
        EXPECT_EQ(value->type, 1);
        EXPECT_EQ(value->format, float4);
        EXPECT_EQ(value->payload.f[3], 4.0f);

        // The calls from here to the light setter hand a slot to a setter of the wrong kind: a
        // vector to a texture slot, a float to a light slot, and a source, a texture and a light
        // to slots defined as something else. The null arguments show that the type is checked
        // even when there is nothing to store.
        EXPECT_EQ(table.setVectorParameter("texture", colour, 0), P_INVALID_ARGUMENT);
        EXPECT_EQ(table.setFloatParameterAt(2, 1.0f), P_INVALID_ARGUMENT);
        EXPECT_EQ(table.setSourceParameterAt(0, nullptr), P_INVALID_ARGUMENT);
        EXPECT_EQ(table.setTextureParameterAt(0, nullptr, nullptr, nullptr), P_INVALID_ARGUMENT);
        EXPECT_EQ(table.setLightParameterAt(1, nullptr, nullptr, nullptr), P_INVALID_ARGUMENT);
        EXPECT_EQ(table.setFloatParameterAt(4, 1.0f), P_OUT_OF_RANGE) << "no definition";
        EXPECT_EQ(table.setFloatParameterAt(5, 1.0f, 0, 0), P_OUT_OF_RANGE);
        EXPECT_EQ(table.clearParameterAt(5, nullptr), P_OUT_OF_RANGE);
        // Clearing succeeds in both modes, but a dense table has a record for the slot regardless,
        // so null from getParameterValue means "no value" in a sparse table.
        EXPECT_EQ(table.clearParameterAt(0, nullptr), P_OK);
        // A dense table keeps its value; a sparse one falls back to nothing.
        EXPECT_EQ(table.getParameterValue(0) != nullptr, !sparse);
        if (sparse) {
            EXPECT_EQ(table.getParameterValue(1), nullptr) << "the texture type check made no record";
        }
    }
}

TEST_F(PShaderParameterGroupTest, SparseTextureRecordsComeAndGoWithTheirTexture)
{
    ScopedDatabase database;
    PTexture* texture = make<PTexture>(database.get(), "texture");
    PShaderGroup* owner = make<PShaderGroup>(database.get(), "owner");
    ASSERT_NE(owner, nullptr);
    // The count of records in use covers more than this table, so the test compares it with this
    // starting value and not with zero.
    const uint32_t before = getShaderParameterValuesInUse();
    {
        // The inner scope ends the table's life before the last count is taken.
        TestTable table(true, {named("texture", 3)});
        ASSERT_EQ(table.resize(1, owner), P_OK);
        // Setting null on an empty sparse slot succeeds without creating a record that would then
        // have to be removed.
        EXPECT_EQ(table.setTextureParameterAt(0, owner, nullptr, nullptr), P_OK);
        EXPECT_EQ(table.getParameterValue(0), nullptr) << "clearing an empty slot makes no record";
        EXPECT_EQ(table.setTextureParameterAt(0, owner, texture, nullptr), P_OK);
        ASSERT_NE(table.getParameterValue(0), nullptr);
        EXPECT_EQ(table.getParameterValue(0)->payload.texture, texture);
        EXPECT_EQ(getShaderParameterValuesInUse(), before + 1);
        // Setting null on a filled slot removes the record itself and not just its texture link,
        // so the count returns to the starting value.
        EXPECT_EQ(table.setTextureParameterAt(0, owner, nullptr, nullptr), P_OK);
        EXPECT_EQ(table.getParameterValue(0), nullptr);
        EXPECT_EQ(getShaderParameterValuesInUse(), before);
        // A record left linked when the table goes is given back with it.
        EXPECT_EQ(table.setTextureParameterAt(0, owner, texture, nullptr), P_OK);
        // The links are released while the table and its owner both exist. The owner is passed in
        // by the caller here, as it was when the link was made.
        EXPECT_EQ(table.releaseLinks(owner), P_OK);
    }
    EXPECT_EQ(getShaderParameterValuesInUse(), before);
}

TEST_F(PShaderParameterGroupTest, GrowingADenseTableKeepsItsLinks)
{
    ScopedDatabase database;
    PTexture* texture = make<PTexture>(database.get(), "texture");
    PShaderParameterObject* shared = make<PShaderParameterObject>(database.get(), "shared");
    PShaderGroup* group = make<PShaderGroup>(database.get(), "group");
    ASSERT_NE(group, nullptr);
    // The table starts with two slots and later grows to 40, so that it has to move to a larger
    // array with live links in it.
    ASSERT_EQ(group->setParameterCount(2), P_OK);
    ASSERT_EQ(group->setParameterDefinition(0, "texture", 3, 37), P_OK);
    ASSERT_EQ(group->setParameterDefinition(1, "diffuse", 1, int32_t(getDataTypeIndex("float"))), P_OK);
    ASSERT_EQ(group->setTextureParameterAt(0, texture, nullptr), P_OK);
    ASSERT_EQ(group->setFloatParameterAt(1, 0.25f), P_OK);
    // Slot 1 now has both a number of its own and a link to a shared object, and both must survive
    // the move.
    ASSERT_EQ(group->setParameterObjectAt(1, shared, nullptr), P_OK);
    ASSERT_EQ(group->setParameterCount(40), P_OK);
    EXPECT_EQ(group->getParameterValue(0)->payload.texture, texture);
    // The group returns its own record with 0.25 in it although an object is linked. Following the
    // object is left to the shader instance.
    EXPECT_EQ(group->getParameterValue(1)->payload.f[0], 0.25f);
    EXPECT_EQ(group->getParameterValue(1)->object, shared);
    // New slots start with type 50, "unknown", until they are given a definition.
    EXPECT_EQ(group->getParameterValue(39)->type, 50);
    // The links were moved with their records: releasing them now touches
    // only the new array (the old one is freed, which ASan would report).
    EXPECT_EQ(group->releaseLinks(), P_OK);
    delete group;
}

TEST_F(PShaderParameterGroupTest, CustomSourcesAreRegisteredByExactName)
{
    // This entry keeps its default name, and registering it is refused with P_INSUFFICIENT_DATA,
    // since nothing could find it later.
    PShaderParameterSourceEntry unnamed;
    PShaderParameterSourceEntry first;
    first.name = "TestCameraDepth";
    PShaderParameterSourceEntry twin;
    twin.name = "TestCameraDepth";
    EXPECT_EQ(registerShaderParameterSource(&unnamed), P_INSUFFICIENT_DATA);
    EXPECT_EQ(registerShaderParameterSource(&first), P_OK);
    // The twin is a different entry with an equal name. It is refused, and the lookup after it
    // must still return the first one.
    EXPECT_EQ(registerShaderParameterSource(&twin), P_DUPLICATE_NAME);
    // The registry hands back the address of the caller's entry, not a copy. An entry must
    // therefore outlive its registration, and this local one is unregistered before the test ends.
    EXPECT_EQ(findShaderParameterSource("TestCameraDepth"), &first);
    // Case matters here, unlike in parameter names and type names.
    EXPECT_EQ(findShaderParameterSource("testcameradepth"), nullptr);
    EXPECT_EQ(findShaderParameterSource(nullptr), nullptr);
    EXPECT_EQ(prepareShaderParameterSource(&first, nullptr, nullptr), P_OK) << "no producing object";
    EXPECT_EQ(unregisterShaderParameterSource(&first), P_OK);
    EXPECT_EQ(findShaderParameterSource("TestCameraDepth"), nullptr);
}

TEST_F(PShaderParameterGroupTest, ShaderInputValuesRoundTripInBothEncodings)
{
    PShaderParameterSourceEntry source;
    source.name = "TestShadowTerm";
    // The source stays registered through both rounds, because a file holds its name and loading
    // has to find the entry again by that name.
    ASSERT_EQ(registerShaderParameterSource(&source), P_OK);
    const int32_t float4 = int32_t(getDataTypeIndex("float4"));
    const int32_t float4x4 = int32_t(getDataTypeIndex("float4x4"));
    const int32_t half2 = int32_t(getDataTypeIndex("half2"));
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        std::string bytes;
        {
            ScopedDatabase saved("Saved");
            PTexture* texture = make<PTexture>(saved.get(), "texture");
            ASSERT_EQ(texture->initialize2D(4, 4, 31, 0), P_OK);
            // The returned pointer leads into the object's own value, so writing through it fills
            // the object that will be saved. It is valid as long as that object lives.
            auto value = [&](const char* name) {
                return &make<PShaderParameterObject>(saved.get(), name)->getValue();
            };
            PShaderParameterValue* colour = value("colour");
            colour->type = 1;
            colour->format = float4;
            for (int i = 0; i < 4; ++i)
                colour->payload.f[i] = float(i) + 0.5f;
            PShaderParameterValue* matrix = value("matrix");
            matrix->type = 2;
            matrix->format = float4x4;
            for (int i = 0; i < 16; ++i)
                matrix->payload.f[i] = float(i);
            PShaderParameterValue* halves = value("halves");
            halves->type = 0;
            // A half2 value is set as ordinary floats in the payload and narrowed in the file. 1.5
            // and -2 fit a half exactly, which is why the loaded numbers can be compared for
            // equality.
            halves->format = half2;
            halves->payload.f[0] = 1.5f;
            halves->payload.f[1] = -2.0f;
            // Nothing but the type is set. Without a format there is no telling how many
            // components to write, so the file gets no data and the load must accept that.
            value("unformatted")->type = 1;
            PShaderParameterValue* custom = value("custom");
            custom->type = 49;
            custom->payload.source = &source;
            PShaderParameterObject* textured = make<PShaderParameterObject>(saved.get(), "textured");
            textured->type = 3;
            // The texture is linked through the resolver, as it is an object reference and not
            // plain data like the floats above.
            ASSERT_EQ(PLinkHandlerLinkResolver::instance()->linkField(textured, texture,
                                                                      &textured->payload.texture),
                      P_OK);
            // This object has a type but no data of its own; what must survive is its link to
            // another parameter object in the same file.
            PShaderParameterObject* chained = make<PShaderParameterObject>(saved.get(), "chained");
            chained->type = 20;
            ASSERT_EQ(PLinkHandlerLinkResolver::instance()->linkField(chained, textured, &chained->object),
                      P_OK);
            bytes = saveDatabase(saved.get(), binary);
            ASSERT_FALSE(bytes.empty());
            if (!binary) {
                EXPECT_NE(bytes.find("type=\"color\"  />"), std::string::npos) << "no format, no data";
                EXPECT_NE(bytes.find("type=\"modelviewproj\""), std::string::npos);
            }
        }
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        auto find = [&](const char* name) {
            return static_cast<PShaderParameterObject*>(loaded->findObject(name));
        };
        ASSERT_NE(find("colour"), nullptr);
        EXPECT_EQ(find("colour")->format, float4);
        // Component i was saved as i + 0.5, so index 3 gives 3.5. The last component is checked
        // because it is the one lost if too few are read.
        EXPECT_EQ(find("colour")->payload.f[3], 3.5f);
        EXPECT_EQ(find("matrix")->payload.f[15], 15.0f);
        EXPECT_EQ(find("halves")->format, half2);
        EXPECT_EQ(find("halves")->payload.f[0], 1.5f);
        EXPECT_EQ(find("halves")->payload.f[1], -2.0f);
        EXPECT_EQ(find("unformatted")->type, 1);
        EXPECT_EQ(find("unformatted")->format, 37);
        // The loaded value points at the very entry registered above, found by name.
        EXPECT_EQ(find("custom")->payload.source, &source);
        // The link must lead to the texture in the loaded database, so the expected pointer is
        // looked up there.
        EXPECT_EQ(find("textured")->payload.texture, loaded->findObject("texture"));
        // The link is compared directly on the field, without following it, so the chain itself is
        // shown to be restored and not just its final value.
        EXPECT_EQ(find("chained")->object, find("textured"));
        EXPECT_EQ(find("chained")->type, 20);
    }
    unregisterShaderParameterSource(&source);
}

TEST_F(PShaderParameterGroupTest, AnUnknownCustomSourceFailsTheLoad)
{
    std::string bytes;
    {
        ScopedDatabase saved("Saved");
        PShaderParameterObject* custom = make<PShaderParameterObject>(saved.get(), "custom");
        // The type is custom but no source is set, so the saved text has a place where a source
        // name can be put in by hand.
        custom->type = 49;
        bytes = saveDatabase(saved.get(), false);
    }
    const std::string from = "type=\"custom\"";
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    // The added name was registered by nobody in this test. The file is well formed otherwise, so
    // the failed lookup is what makes the load return P_CORRUPT_DATA instead of leaving the value
    // without a source.
    bytes.replace(at, from.size(), "type=\"custom\" custom=\"NoSuchSource\"");
    ScopedDatabase loaded("Loaded");
    EXPECT_EQ(loadDatabase(loaded.get(), bytes), P_CORRUPT_DATA);
}
