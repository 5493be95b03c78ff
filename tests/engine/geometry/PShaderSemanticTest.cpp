// Vertex-input semantics bind to render data types; light and eye
// parameter names give their engine semantics.
#include "engine/geometry/PShaderSemantic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/render/data/PRenderDataType.h"

#include "GeometryFixtures.h"

// This file's own names, apart from those of the files built with it.
namespace pshadersemantictest {

using namespace Zaviz;

namespace {

// The tests compare against built-in render types, so those must exist before any lookup is made.
class PShaderSemanticTest : public ::testing::Test {
protected:
    // Runs before each test, so registering the built-in types must also return P_OK when an
    // earlier test in the same process has already done it.
    void SetUp() override { ASSERT_EQ(PRenderDataType::registerBuiltinTypes(), P_OK); }
};

// Looks up semantics in mixed case, then goes the other way from type to semantic. Numbered names
// are matched as a whole: TEXCOORD9 is known, but TEXCOORD10 gets no binding.
TEST_F(PShaderSemanticTest, SemanticsBindToTheirRenderTypesWithoutRegardToCase)
{
    const struct {
        const char* semantic;
        const char* renderType; // null: no binding
    } rows[] = {
        {"texcoord5", "SkinWeights"}, {"TEXCOORD4", "SkinIndices"},
        {"TEXCOORD", "ST"},           {"TexCoord9", "ST"},
        {"position", "Vertex"},       {"Position", "Vertex"},
        {"COLOR1", "Color"},          {"BITANGENT", "Binormal"},
        {"HPOS", "ScreenVertex"},     {"uv", "ST"},
        {"TEXCOORD10", nullptr},      {"shininess", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& row : rows) {
        PRenderDataType* type = getSemanticRenderType(row.semantic);
        if (!row.renderType) {
            EXPECT_EQ(type, nullptr) << (row.semantic ? row.semantic : "(null)");
            // Rows without a type end here, since the code below would read the name through a
            // null pointer.
            continue;
        }
        ASSERT_NE(type, nullptr) << row.semantic;
        EXPECT_STREQ(type->getName(), row.renderType) << row.semantic;
    }
    // A type's first row names it.
    EXPECT_STREQ(getRenderTypeSemantic(PRenderDataType::vertex()), "POS");
    // Several semantics lead to this type, among them TEXCOORD, TEXCOORD9 and uv, but the way back
    // gives just one.
    EXPECT_STREQ(getRenderTypeSemantic(PRenderDataType::st()), "TEXCOORD");
    EXPECT_EQ(getRenderTypeSemantic(PRenderDataType::nullType()), nullptr);
}

// The result depends on the light or eye word, the property and the space, in either order:
// camPosWorld and EyeWorldPos both give 17. Case and a light's number do not matter. Names without
// a light or eye word, and null, give 50.
TEST_F(PShaderSemanticTest, ParameterNamesOfLightsAndTheEyeGiveTheirSemantics)
{
    const struct {
        const char* name;
        int32_t semantic;
    } rows[] = {
        {"LIGHT0_POS_WS", 11}, {"light0Dir", 8},      {"lightAtt", 5},     {"lightConeOuter", 7},
        {"lightCone", 7},      {"lightConeInner", 6}, {"eyeDir", 14},      {"camPosWorld", 17},
        {"color", 50},         {"LightColorPos", 4},  {"lightDirCam", 12}, {"EyeWorldPos", 17},
        {"spotCone", 50},      {"lightPosCS", 13},    {"eyeDirWS", 16},    {nullptr, 50},
    };
    for (const auto& row : rows)
        EXPECT_EQ(parseParameterSemantic(row.name), row.semantic) << (row.name ? row.name : "(null)");
}

// User bindings stay registered until they are removed, so the test takes both out again; a
// leftover would change later lookups and the printed list.
TEST_F(PShaderSemanticTest, UserBindingsComeFirstAndExactly)
{
    PSemanticBinding custom{nullptr, "NORMAL", PRenderDataType::color()};
    PSemanticBinding tangentSpace{nullptr, "MYBASIS", PRenderDataType::normal()};
    ASSERT_EQ(addSemanticBinding(&custom), P_OK);
    ASSERT_EQ(addSemanticBinding(&tangentSpace), P_OK);
    EXPECT_EQ(addSemanticBinding(&custom), P_DUPLICATE_NAME);
    EXPECT_EQ(getSemanticRenderType("NORMAL"), PRenderDataType::color()) << "the user binding wins";
    // The lower-case name misses the user row and falls through to the built-in one, which ignores
    // case.
    EXPECT_EQ(getSemanticRenderType("normal"), PRenderDataType::normal()) << "users match exactly";
    EXPECT_EQ(getSemanticRenderType("MYBASIS"), PRenderDataType::normal());
    EXPECT_STREQ(getRenderTypeSemantic(PRenderDataType::normal()), "MYBASIS");
    removeSemanticBinding(&custom);
    removeSemanticBinding(&tangentSpace);
    EXPECT_EQ(getSemanticRenderType("NORMAL"), PRenderDataType::normal());
    EXPECT_EQ(getSemanticRenderType("MYBASIS"), nullptr);
}

TEST_F(PShaderSemanticTest, BindingsPrintOneLinePerRow)
{
    PSemanticBinding custom{nullptr, "MYPOS", PRenderDataType::vertex()};
    // Added before the first print, so its absence there is due to the false argument.
    ASSERT_EQ(addSemanticBinding(&custom), P_OK);
    std::string withoutUser;
    {
        // The inner block ends this capture before the second one starts.
        geometrytest::CapturePrint capture;
        printSemanticBindings(false);
        withoutUser = capture.text;
    }
    geometrytest::CapturePrint capture;
    printSemanticBindings(true);
    removeSemanticBinding(&custom);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(withoutUser.rfind("Internal Bindings:\n000: POS binds to type Vertex\n", 0), 0u);
    EXPECT_NE(withoutUser.find("\n009: TEXCOORD4 binds to type SkinIndices\n"), std::string::npos);
    EXPECT_NE(withoutUser.find("\n060: MT2_TANGENT binds to type MorphTarget2_Tangent\n"), std::string::npos);
    // One heading and the 61 rows numbered 000 to 060 make 62 lines.
    EXPECT_EQ(std::count(withoutUser.begin(), withoutUser.end(), '\n'), 62);
    EXPECT_EQ(withoutUser.find("User Bindings"), std::string::npos);
    // The user rows follow the unchanged built-in list, and their numbering starts again at 000.
    EXPECT_EQ(capture.text, withoutUser + "User Bindings:\n000: MYPOS binds to type Vertex\n");
}

} // namespace

} // namespace pshadersemantictest
