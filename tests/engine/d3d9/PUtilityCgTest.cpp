// The Cg utility: the skinning parameter sources it connects, their upload
// of at most 65 joint matrices, the Cg profile table's look-ups and programs
// made from Cg files.
#include "engine/d3d9/PUtilityCg.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/math/Matrix4.h"
#include "engine/d3d9/PCgSkinParameterSource.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderProgram.h"
#include "platform/d3d9/D3D9Device.h"
#include "tests/engine/d3d9/D3DProgramFixture.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;

namespace {

class PUtilityCgTest : public D3DProgramTest {};

TEST_F(PUtilityCgTest, StartingConnectsBothSkinningSourcesOnce)
{
    PUtilityCg& utility = *PUtilityCg::instance();
    EXPECT_STREQ(utility.getName(), "Cg");
    EXPECT_EQ(utility.getPriority(), 64u);
    // The utility is a single instance shared by the whole process, so an earlier start may
    // already have connected the sources. Both results are therefore accepted here, while the
    // second start below must give P_SET_ONCE.
    const PResult first = utility.initialise();
    ASSERT_TRUE(first == P_OK || first == P_SET_ONCE);

    PShaderParameterSourceEntry* local = findShaderParameterSource("ZavizCgSkinningLocalMatrices");
    PShaderParameterSourceEntry* world = findShaderParameterSource("ZavizCgSkinningWorldMatrices");
    ASSERT_EQ(local, PUtilityCg::getLocalMatricesEntry());
    ASSERT_EQ(world, PUtilityCg::getWorldMatricesEntry());
    // The entry holds its source through a base pointer. The cast gives null if a source of
    // another type was connected under this name.
    auto* localSource = dynamic_cast<PCgSkinParameterSource*>(local->source);
    auto* worldSource = dynamic_cast<PCgSkinParameterSource*>(world->source);
    ASSERT_NE(localSource, nullptr);
    ASSERT_NE(worldSource, nullptr);
    EXPECT_TRUE(localSource->isLocal());
    EXPECT_FALSE(worldSource->isLocal());
    // Both are uploaded per render instance.
    EXPECT_EQ(local->interfaceData, nullptr);

    // A second start keeps the sources it finds.
    EXPECT_EQ(utility.initialise(), P_SET_ONCE);
    // Comparing the pointers shows that the sources were kept, not replaced by equal new ones.
    EXPECT_EQ(local->source, localSource);
    EXPECT_EQ(world->source, worldSource);
    EXPECT_EQ(utility.shutdown(), P_OK);
}

TEST_F(PUtilityCgTest, SkinningUploadsAtMost65JointMatrices)
{
    // A joint array of 3-register matrices from register 4.
    PCoreD3DCgVertexBinding binding(renderInterface.get());
    ASSERT_EQ(binding.allocateTables(0, 1), P_OK);
    // Parameter 0 starts at register 4 and takes 3 registers per matrix, so matrix i begins at 4 +
    // 3 * i.
    binding.setRegisters(0, 4, 3);

    // More joints than the limit of 65, so that the cut is really put to the test.
    constexpr uint32_t kJoints = 80;
    std::vector<Matrix4> local(kJoints), world(kJoints), inverseBind(kJoints);
    // Each kind of matrix moves along its own axis: local along x by the joint index, world along
    // y by the index, inverse bind along z by 1. The uploaded translation then tells which
    // matrices were used and for which joint.
    for (uint32_t i = 0; i < kJoints; ++i) {
        local[i] = Matrix4::constructIdentity();
        local[i].setTranslation(Vector3::constructXYZ(float(i), 0, 0));
        world[i] = Matrix4::constructIdentity();
        world[i].setTranslation(Vector3::constructXYZ(0, float(i), 0));
        inverseBind[i] = Matrix4::constructIdentity();
        inverseBind[i].setTranslation(Vector3::constructXYZ(0, 0, 1));
    }
    // The skin is given raw pointers into the three vectors, so these must stay alive and
    // unresized while the sources use it.
    const PCgSkin skin{kJoints, local.data(), world.data(), inverseBind.data()};
    PCoreD3DParameterUpload upload;
    upload.renderInterface = renderInterface.get();
    upload.binding = &binding;
    upload.skin = &skin;
    upload.parameterIndex = 0;

    for (const bool isLocal : {true, false}) {
        PCgSkinParameterSource source(isLocal);
        const size_t mark = device->GetRecorder().Mark();
        ASSERT_EQ(source.prepareValue(&upload, nullptr), P_OK);
        // One call is made per matrix, not one per register.
        EXPECT_EQ(device->GetRecorder().CountSince(mark, "SetVertexShaderConstantF"), 65u);
        // Matrix 64 is the last: its row 0 ends with the translation's x.
        float rows[3][4] = {};
        // Matrix 64 starts at register 4 + 192 = 196 and is read as three rows, 196 to 198.
        ASSERT_EQ(device->GetVertexShaderConstantF(4 + 64 * 3, &rows[0][0], 3), D3D9Result::Ok);
        EXPECT_EQ(rows[0][3], isLocal ? 64.0f : 0.0f);
        EXPECT_EQ(rows[1][3], isLocal ? 0.0f : 64.0f);
        // The 1 comes from the inverse bind matrix and is expected for both sources, so joint and
        // inverse bind must have been combined: (64, 0, 0) and (0, 0, 1) give (64, 0, 1).
        EXPECT_EQ(rows[2][3], 1.0f);
        EXPECT_EQ(source.produceValue(&upload, nullptr), P_OK);
    }
    // Nothing past the 65th matrix was written.
    float after[4] = {1, 1, 1, 1};
    ASSERT_EQ(device->GetVertexShaderConstantF(4 + 65 * 3, after, 1), D3D9Result::Ok);
    EXPECT_EQ(after[0], 0.0f);

    // Without a skin nothing is sent.
    upload.skin = nullptr;
    // A missing skin counts as success with nothing to upload, not as an error.
    const size_t mark = device->GetRecorder().Mark();
    EXPECT_EQ(PCgSkinParameterSource(false).prepareValue(&upload, nullptr), P_OK);
    EXPECT_EQ(device->GetRecorder().CountSince(mark, "SetVertexShaderConstantF"), 0u);
}

TEST(PUtilityCgProfiles, ProfilesAreFoundByIndexNameAndCgProfile)
{
    EXPECT_STREQ(PUtilityCg::getProfileName(0), "UNKNOWN");
    EXPECT_STREQ(PUtilityCg::getProfileName(18), "FP10C_SCE");
    // Index 18 is the last row; past the end this look-up returns null, so its callers have to
    // check.
    EXPECT_EQ(PUtilityCg::getProfileName(19), nullptr);

    // The Cg prefix may be left out and case does not matter: CgVP40 and vp40 both find VP40.
    // Underscores do matter, so vs_2_0 does not find VS20. Unknown, empty and null names give the
    // UNKNOWN row rather than null, so the result can be dereferenced.
    const struct {
        const char* name;
        const char* row;
    } byName[] = {
        {"CgVP40", "VP40"},    {"vp40", "VP40"}, {"fp10b_sce", "FP10B_SCE"}, {"CgARBFP1", "ARBFP1"},
        {"vs_2_0", "UNKNOWN"}, {"", "UNKNOWN"},  {nullptr, "UNKNOWN"},
    };
    for (const auto& row : byName)
        EXPECT_STREQ(PUtilityCg::findProfileByName(row.name)->name, row.row)
            << (row.name ? row.name : "(null)");

    // Kind 1 marks the vertex profiles and 2 the fragment or pixel profiles. A number that is not
    // in the table gives the UNKNOWN row with kind 0.
    const struct {
        int32_t profile;
        const char* row;
        int32_t kind;
    } byProfile[] = {
        {6150, "ARBVP1", 1}, {7005, "VP10_SCE", 1}, {6151, "FP40", 2},
        {6154, "VS20", 1},   {6165, "PS30", 2},     {42, "UNKNOWN", 0},
    };
    for (const auto& row : byProfile) {
        const PCoreD3DCgHandler::ProfileRow* found = PUtilityCg::findProfile(row.profile);
        EXPECT_STREQ(found->name, row.row) << row.profile;
        EXPECT_EQ(found->kind, row.kind) << row.profile;
    }
    // The profile a row is found by and the one it uses can differ: VP10_SCE is found under 7005
    // above but uses 7001.
    EXPECT_EQ(PUtilityCg::findProfileByName("VP10_SCE")->usedProfile, 7001);
}

} // namespace

namespace {

TEST_F(PUtilityCgTest, ProgramsAreMadeFromSourceAndBinaryFiles)
{
    qorvtest::TempDir folder;
    const std::string source =
        folder.Write("Skin.cg", "float4 main(float4 p : POSITION) : POSITION { return p; }\n");
    // The length is given because the second byte is zero; without it the string would end after
    // one byte and the file would be too short for the size check below.
    const std::string binary = folder.Write("Skin.bin", std::string("\x01\x00\x02\x03", 4));
    // Only the path is made, and no file is written to it.
    const std::string absent = folder.File("none.cg");
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("CgFiles", "", &result);
    ASSERT_EQ(result, P_OK);
    PDatabase* database = PDatabase::lookupDatabase(id);
    ASSERT_NE(database, nullptr);

    // The order of the rows matters: the last one expects a duplicate name because the first has
    // already put fromSource into the same database. When both files are given, the binary code
    // comes before the source. An empty list of code types stands for a call that must fail and
    // return null.
    const struct {
        const char* label;
        const char* name;
        const char* source;
        const char* binary;
        PResult result;
        std::vector<const char*> codeTypes;
    } rows[] = {
        {"source only", "fromSource", source.c_str(), nullptr, P_OK, {"CgSource"}},
        {"binary and source", "fromBoth", source.c_str(), binary.c_str(), P_OK, {"CgRsxBinary", "CgSource"}},
        {"binary only", "fromBinary", nullptr, binary.c_str(), P_OK, {"CgRsxBinary"}},
        {"missing source file", "missing", absent.c_str(), nullptr, P_FILE_NOT_FOUND, {}},
        {"no path", "noPath", nullptr, nullptr, P_NULL_POINTER, {}},
        {"no name", nullptr, source.c_str(), nullptr, P_NULL_POINTER, {}},
        {"name in use", "fromSource", source.c_str(), nullptr, P_DUPLICATE_NAME, {}},
    };
    for (const auto& row : rows) {
        PShaderProgram* program =
            PUtilityCg::createCgProgramFromFiles(database, row.name, row.source, row.binary, 1, &result);
        EXPECT_EQ(result, row.result) << row.label;
        if (row.codeTypes.empty()) {
            EXPECT_EQ(program, nullptr) << row.label;
            continue;
        }
        ASSERT_NE(program, nullptr) << row.label;
        ASSERT_EQ(program->getCodeCount(), row.codeTypes.size()) << row.label;
        for (uint32_t i = 0; i < program->getCodeCount(); ++i) {
            const PShaderProgramCode* code = program->getCode(i);
            EXPECT_STREQ(code->getCodeType()->getName(), row.codeTypes[i]) << row.label;
            // The type passed in is 1, and each code of the program, binary or source, has to
            // carry type 1 and profile 6145.
            EXPECT_EQ(code->getProfile(), 6145) << row.label;
            EXPECT_EQ(code->getProfileType(), 1) << row.label;
        }
        // Source code, when there is any, is the last entry. It is compared as a string, so the
        // stored code has to end in a zero byte; a binary is checked by its size instead.
        const PShaderProgramCode* last = program->getCode(program->getCodeCount() - 1);
        if (std::strcmp(row.codeTypes.back(), "CgSource") == 0)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->getCode())), folder.Read(source))
                << row.label;
        else
            EXPECT_EQ(last->getCodeSize(), 4u) << row.label;
    }
    // A null database is reported through the result like a missing name or path, not
    // dereferenced.
    EXPECT_EQ(PUtilityCg::createCgProgramFromFiles(nullptr, "x", source.c_str(), nullptr, 1, &result),
              nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);
    EXPECT_EQ(PDatabase::destroyDatabase(id), P_OK);
}

} // namespace
