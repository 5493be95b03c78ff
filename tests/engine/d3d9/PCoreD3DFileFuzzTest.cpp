// The Direct3D back end's fuzz entry over a scene holding shader programs
// (HLSL source, compiled HLSL and Cg source), a texture and an indexed data
// source: the scene is the fuzzer's seed (tests/data/fuzz/PCoreD3DFileFuzz,
// given to the fuzzer by `make fuzz` and replayed by `make test`;
// QORV_UPDATE_FUZZ_SEEDS=1 writes it again after a change of the writer),
// and cuts and flipped bytes through it go through the entry, which
// compiles, binds and draws what loaded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXShader.h"
#include "tests/engine/d3d9/D3DProgramFixture.h"
#include "tests/support/EngineDatabase.h"
#include "tests/support/TempDir.h"

// Declared by hand because the entry is defined in another source file. It stands outside the
// namespaces below, as the name has to match the global function at link time.
int PCoreD3DFileFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace pcored3dfilefuzztest {

using namespace Zaviz;
using qorvtest::make;

namespace {

// Goes into the seed twice, compiled to byte code and as plain text, so that loading it reaches
// both ways of handling HLSL.
const char kHlslVertex[] = R"(
float4x4 worldViewProj;
float4 main(float4 position : POSITION, float2 uv : TEXCOORD0) : POSITION
{
    return mul(position, worldViewProj);
}
)";

// Stored only as text; nothing in the seed scene compiles it beforehand. Its sampler and its tint
// are uniform parameters of main, whereas the vertex shader above declares its matrix globally.
const char kCgFragment[] = R"(
float4 main(float2 uv : TEXCOORD0, uniform sampler2D diffuse, uniform float4 tint) : COLOR
{
    return tex2D(diffuse, uv) * tint;
}
)";

// Adds one piece of code to a program and answers true only if the code was created and both its
// bytes and its entry point were accepted. The entry is fixed to "main", the name both shaders
// use. For source text the callers pass sizeof, so the closing zero byte is stored too.
bool addCode(PShaderProgram* program, const char* type, const void* bytes, uint32_t size, int32_t kind)
{
    PResult result = P_OK;
    PShaderProgramCode* code = program->addCode(&result);
    return code && code->setCode(bytes, size, findShaderCodeType(type), kind, 0) == P_OK &&
           code->setCodeEntry("main") == P_OK;
}

// Builds the scene that is saved as the seed and stops with false at the first step that fails.
// The loading check in the test looks up three of these objects by the names given here.
bool buildSeedScene(PDatabase* database)
{
    PShaderProgram* vertex = make<PShaderProgram>(database, "vertexProgram");
    PShaderProgram* fragment = make<PShaderProgram>(database, "fragmentProgram");
    if (!vertex || !fragment)
        return false;
    D3DXBuffer* compiled = nullptr;
    D3DXBuffer* errors = nullptr;
    const bool made = D3DXCompileShader(kHlslVertex, uint32_t(sizeof(kHlslVertex)), nullptr, nullptr, "main",
                                        "vs_2_0", 0, &compiled, &errors, nullptr) == D3D9Result::Ok &&
                      compiled;
    // The compiler may hand back messages even when it succeeds, so this buffer is released
    // whatever the result was.
    if (errors)
        errors->Release();
    // The order of the conditions matters: made is tested first, so compiled is never read through
    // when the compiler gave no buffer.
    const bool added =
        made &&
        addCode(vertex, "HLSLProgram", compiled->GetBufferPointer(), compiled->GetBufferSize(),
                PCoreD3DHLSLHandler::kVertexProgram) &&
        addCode(vertex, "HLSLSource", kHlslVertex, sizeof(kHlslVertex),
                PCoreD3DHLSLHandler::kVertexProgram) &&
        addCode(fragment, "CgSource", kCgFragment, sizeof(kCgFragment), PCoreD3DHLSLHandler::kPixelProgram);
    // Released only after its bytes have been passed on, and before the early return, so the
    // failing path gives it back as well.
    if (compiled)
        compiled->Release();
    if (!added)
        return false;

    PTexture* texture = make<PTexture>(database, "texture");
    texture->setAutomipmap(false);
    if (!texture || texture->initialize2D(4, 4, PTexelFormat::kU8x4, 1) != P_OK)
        return false;
    PRenderDataSource* source = make<PRenderDataSource>(database, "source");
    const PRenderDataSource::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("uchar4"), PRenderDataType::color()}};
    // Each vertex interleaves a float3 position with a uchar4 colour; four vertices are enough for
    // the index values 0 to 3 below.
    if (!source || source->createInterleavedStreams(2, streams, 4) != P_OK)
        return false;
    PRenderIndexSource* indices = make<PRenderIndexSource>(database, "indices");
    if (!indices || indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), 6,
                                             PPrimitiveType::kTriangles) != P_OK)
        return false;
    // Two triangles that share the edge from vertex 0 to vertex 2 and together use all four
    // vertices. No index goes beyond the data, so the undamaged seed is a scene that can be drawn.
    const uint16_t values[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices->getIndices(), values, sizeof(values));
    source->setIndexSource(indices);
    return true;
}

class PCoreD3DFileFuzzTest : public D3DTestWindow {
protected:
    void SetUp() override
    {
        StartEngineForPrograms();
        D3DTestWindow::SetUp();
    }
};

} // namespace

// Works in three stages: write the seed if asked to, load it once and look for its objects, then
// run the fuzz entry over the whole seed and over damaged forms of it. Loading first matters,
// since a seed that no longer loads would let the damage runs pass without reaching the drawing
// code.
TEST_F(PCoreD3DFileFuzzTest, TheSeedIsAWholeSceneAndItsDamageIsSurvived)
{
    const std::string folder = qorvtest::DataPath("fuzz/PCoreD3DFileFuzz");
    const std::string path = folder + "/programs-textures-and-indices";
    // Being set is enough; the value is not looked at. The new file is then read back below, so a
    // run that writes the seed also tests it.
    if (std::getenv("QORV_UPDATE_FUZZ_SEEDS") != nullptr) {
        PResult result = P_OK;
        const uint32_t id = PDatabase::createDatabase("D3DSeed", "", &result);
        PDatabase* database = PDatabase::lookupDatabase(id);
        ASSERT_NE(database, nullptr);
        // Fixed creation details keep the saved bytes the same from run to run.
        database->setCreationInfo("seeds", "machine", "2024-01-02 03:04:05");
        ASSERT_TRUE(buildSeedScene(database));
        PMemoryStream stream;
        ASSERT_EQ(database->save(&stream, true), P_OK);
        // The stream is closed before its bytes are fetched, so that they are complete.
        ASSERT_TRUE(stream.close());
        std::filesystem::create_directories(folder);
        // The file stream is a temporary that ends with this statement; that closes the file
        // before it is read again.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.getWritten()),
                   std::streamsize(stream.getWrittenSize()));
        // The application's hold is given up before the database is destroyed, here and after the
        // loading check.
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(id);
    }
    const std::string seed = qorvtest::TempDir::Read(path);
    ASSERT_FALSE(seed.empty()) << path;
    {
        PResult result = P_OK;
        const uint32_t id = PDatabase::createDatabase("D3DSeedLoaded", "", &result);
        PDatabase* loaded = PDatabase::lookupDatabase(id);
        ASSERT_NE(loaded, nullptr);
        PMemoryStream stream(seed.data(), uint32_t(seed.size()));
        EXPECT_EQ(loaded->load(&stream), P_OK) << "the seed loads whole";
        // Works through the links left open by the load, one a call, until the answer 1 ends the
        // loop.
        while (PLinkResolver::resolveOne(false) != 1) {
        }
        auto* vertex = static_cast<PShaderProgram*>(loaded->findObject("vertexProgram"));
        ASSERT_NE(vertex, nullptr);
        // The two pieces are the compiled program and its source text.
        EXPECT_EQ(vertex->getCodeCount(), 2u);
        EXPECT_NE(loaded->findObject("fragmentProgram"), nullptr);
        EXPECT_NE(loaded->findObject("texture"), nullptr);
        loaded->setApplicationHold(false);
        PDatabase::destroyDatabase(id);
    }
    D3DMessageLog quiet;
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    // The undamaged seed goes first, so a failure here is not mistaken for one caused by damage.
    EXPECT_EQ(PCoreD3DFileFuzzOne(bytes, seed.size()), 0);
    // Every seventh position: the sweep stays short, as each input starts a
    // device and a render interface of its own.
    for (size_t position = 0; position < seed.size(); position += 7) {
        SCOPED_TRACE(position);
        // Passes only the first position bytes, as a file cut short would be; at position 0 that
        // is an empty input.
        EXPECT_EQ(PCoreD3DFileFuzzOne(bytes, position), 0);
        // A fresh copy each time, so every input differs from the seed in a single byte.
        std::string flipped = seed;
        // An exclusive or with a value other than 0 always changes the byte, so no round repeats
        // the undamaged seed.
        flipped[position] = char(flipped[position] ^ 0x5A);
        EXPECT_EQ(PCoreD3DFileFuzzOne(reinterpret_cast<const uint8_t*>(flipped.data()), flipped.size()), 0);
    }
}

} // namespace pcored3dfilefuzztest
