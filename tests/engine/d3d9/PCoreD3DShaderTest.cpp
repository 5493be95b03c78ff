// Shader groups drawn through the Direct3D back end: the shader made for a
// group and rebuilt when the group changes, the one shader context, pass
// targets and their restore, program choice while drawing into a texture,
// constants by semantic, and whole draws read back as pixels.
#include "engine/d3d9/PCoreD3DShader.h"

#include <cmath>
#include <cstring>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PUtilityCg.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Surface.h"
#include "tests/engine/d3d9/D3DBufferFixture.h"
#include "tests/engine/d3d9/D3DTextureFixture.h"

using namespace Zaviz;

namespace {

// The position goes through worldViewProj and the colour is passed on untouched through the inout
// parameter, so a group built from it has two streams: position, then colour.
const char kColourVertex[] = "float4x4 worldViewProj;\n"
                             "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION\n"
                             "{ return mul(worldViewProj, p); }\n";
const char kColourPixel[] = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n";
// Like the colour shader, with a two-float texture coordinate as the second stream.
const char kTexturedVertex[] = "float4x4 worldViewProj;\n"
                               "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0) : POSITION\n"
                               "{ return mul(worldViewProj, p); }\n";
// The sampler is called intexture here, but the test looks it up on the group as "texture".
const char kTexturedPixel[] = "sampler2D intexture;\n"
                              "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(intexture, uv); }\n";

// Element of the buffer that readFramebuffer() fills through a plain pointer. The order of the
// three bytes and the absence of padding are part of that layout, so no field may be added or
// moved.
struct Pixel {
    uint8_t r, g, b;
};

// Fixture that builds a drawable thing from source text: Group() compiles programs into a shader
// group, Instance() puts vertex data under it, Draw() runs the full shader protocol once, and the
// result is read back either with Read() as pixels or from the device's constant registers.
class CoreD3DShaders : public D3DBufferTest {
protected:
    // Compiles one program with the entry point "main". Group() passes kind 1 for vertex and 2 for
    // pixel programs. A failure is recorded with its result code and null is returned, since a
    // function with a return value cannot use the ASSERT macros.
    PShaderProgram* Program(const char* name, const char* source, int32_t kind,
                            const char* type = "HLSLSource")
    {
        PResult result = P_OK;
        PShaderProgram* program = PShaderProgram::create(database, name, source, "main", 0, kind,
                                                         findShaderCodeType(type), &result, 0);
        EXPECT_NE(program, nullptr) << result;
        return program;
    }

    // Either source may be null; the group is then made without that program, as the fragment-only
    // test needs. The programs are named after the group with V or P added, so group names must
    // differ within a test.
    PShaderGroup* Group(const char* name, const char* vertex, const char* pixel)
    {
        PResult result = P_OK;
        PShaderProgram* vertexProgram =
            vertex ? Program((std::string(name) + "V").c_str(), vertex, 1) : nullptr;
        PShaderProgram* pixelProgram = pixel ? Program((std::string(name) + "P").c_str(), pixel, 2) : nullptr;
        PShaderGroup* group =
            PShaderGroup::createFromPrograms(vertexProgram, pixelProgram, database, name, &result);
        EXPECT_NE(group, nullptr) << result;
        return group;
    }

    // A render instance of the group over a block of four-float streams,
    // one per group stream, six vertices of the values given.
    PRenderStreamInstance* Instance(PShaderGroup* group, const std::vector<std::vector<float>>& streams)
    {
        // The streams must come in the group's own order, position first for the shaders here,
        // because stream s is matched with the group's parameter stream s.
        PResult result = P_OK;
        PShaderInstance* shaderInstance = createShaderInstance(database, Name("si"), group, &result);
        EXPECT_NE(shaderInstance, nullptr);
        PRenderStreamInstance* instance = Make<PRenderStreamInstance>(Name("ri"));
        EXPECT_EQ(instance->setShaderInstance(shaderInstance, static_cast<PLinkHandler*>(nullptr)), P_OK);
        EXPECT_EQ(instance->getStreamCount(), streams.size());
        for (uint32_t s = 0; s < streams.size(); ++s) {
            // Floats per vertex: 24 values give 4 and 12 values give 2. Widths other than 2 are
            // declared as float4, so a stream has to hold exactly 12 or 24 floats.
            const uint32_t width = uint32_t(streams[s].size() / 6);
            const char* type = width == 2 ? "float2" : "float4";
            // The block's element takes its render type from the group's parameter stream, so that
            // the data answers to the semantic the shader expects.
            PDataBlock* block =
                MakeBlock(Name("block"), 6, {{type, group->getParameterStream(s)->renderType}});
            // Copied as one run, which relies on the block holding this single stream with its six
            // elements packed.
            std::memcpy(block->getData(), streams[s].data(), streams[s].size() * sizeof(float));
            EXPECT_EQ(instance->setStream(s, MakeStream(Name("stream"), block, 0), nullptr), P_OK);
        }
        return instance;
    }

    // Makes a name unique by adding the number of names handed out so far: the first call gives
    // "si0", the next "ri1". The pointer leads into a string owned by the vector, and a later call
    // may reallocate it, so use it before asking for another name.
    const char* Name(const char* base)
    {
        names.push_back(std::string(base) + std::to_string(names.size()));
        return names.back().c_str();
    }

    // Draws six vertices of the instance with the group's shader.
    void Draw(PShaderGroup* group, PRenderInstance* instance, PObject* camera = nullptr)
    {
        // The begin and bind calls must run in this order, and the calls after the draw undo them
        // in reverse. A failed ASSERT leaves only this function: the test goes on, but the context
        // is then not destroyed and the next Draw() cannot get one.
        PShaderContext* context = renderInterface->createShaderContext(camera, ~0u);
        ASSERT_NE(context, nullptr);
        PShaderInterface* shader = renderInterface->getShader(group);
        ASSERT_NE(shader, nullptr);
        const uint32_t passes = shader->beginShader(context, 0);
        // Only pass 0 is drawn, so a group with more passes does not fit this helper.
        ASSERT_EQ(passes, 1u);
        ASSERT_TRUE(shader->beginPass(context, 0));
        shader->bindShaderInstance(context, instance->getShaderInstance());
        ASSERT_TRUE(shader->bindRenderInstance(context, instance));
        ASSERT_TRUE(shader->beginDraw(context, instance));
        // Direct3D 9 accepts draw calls only between the start and end of a scene.
        ASSERT_TRUE(renderInterface->beginScene(0));
        // Six vertices as a triangle list make the two triangles of one quad.
        EXPECT_TRUE(renderInterface->drawArrays(PRenderInterface::kPrimitiveTriangles, 0, 6));
        EXPECT_TRUE(renderInterface->endScene());
        shader->endDraw(context, instance);
        shader->unbindRenderInstance(context, instance);
        shader->unbindShaderInstance(context, instance->getShaderInstance());
        shader->endPass(context, 0);
        shader->endShader(context);
        // The interface allows a single context at a time, so it has to be given back before
        // another Draw() can begin.
        EXPECT_TRUE(renderInterface->destroyShaderContext(context));
    }

    // Creates a texture in the one format these tests use; target marks it as something that can
    // be drawn into.
    PTexture* Texture(uint32_t width, uint32_t height, bool target)
    {
        PTexture* texture = Make<PTexture>(Name("texture"));
        EXPECT_NE(texture, nullptr);
        texture->setAutomipmap(false);
        EXPECT_EQ(texture->initialize(width, height, 1, 12 /* u8x4 */, 0), P_OK);
        texture->setRenderTarget(target);
        return texture;
    }

    // Reads the whole framebuffer, kWidth by kHeight pixels. The tests look at the two ends of its
    // first row, and as the quad covers the full height it does not matter whether that row is the
    // top or the bottom one.
    std::vector<Pixel> Read()
    {
        std::vector<Pixel> pixels(kWidth * kHeight);
        EXPECT_EQ(renderInterface->readFramebuffer(pixels.data()), P_OK);
        return pixels;
    }

    // The quad over the left half of the target (x -1..0), in clip space.
    static std::vector<float> LeftQuad()
    {
        // Six vertices of x, y, z, w, which is 24 floats. Both triangles run in the same
        // direction, so culling would treat them alike. All points have depth 0.5 and w 1.
        return {-1, -1, 0.5f, 1, 0, -1, 0.5f, 1, 0,  1, 0.5f, 1,
                -1, -1, 0.5f, 1, 0, 1,  0.5f, 1, -1, 1, 0.5f, 1};
    }
    // Repeats one vertex value six times: four floats become the 24 that Instance() reads as a
    // float4 stream.
    static std::vector<float> Splat(std::vector<float> value)
    {
        std::vector<float> out;
        for (int i = 0; i < 6; ++i)
            out.insert(out.end(), value.begin(), value.end());
        return out;
    }

    // Owns the strings whose pointers Name() returns, and its size supplies the next number.
    std::vector<std::string> names;
};

TEST_F(CoreD3DShaders, ColouredTexturedAndBlendedQuadsAreDrawnThroughTheShader)
{
    Start();
    renderInterface->setViewport(0, 0, kWidth, kHeight);
    renderInterface->setClearColor(0, 0, 0, 1);
    ASSERT_TRUE(renderInterface->clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth));
    // The three quads lie at the same depth over the same half, so whether a later one shows must
    // not hang on the depth comparison.
    renderInterface->setDepthTest(false, 1);

    // Coloured: red over the left half.
    PShaderGroup* coloured = Group("Coloured", kColourVertex, kColourPixel);
    ASSERT_EQ(coloured->getParameterStreamCount(), 2u);
    PRenderStreamInstance* red = Instance(coloured, {LeftQuad(), Splat({1, 0, 0, 1})});
    Draw(coloured, red);
    std::vector<Pixel> pixels = Read();
    EXPECT_EQ(pixels[0].r, 255);
    EXPECT_EQ(pixels[0].g, 0);
    // The right end of the first row lies outside the quad, which ends at x 0, and must keep the
    // clear colour.
    EXPECT_EQ(pixels[kWidth - 1].r, 0) << "the right half is left alone";

    // Blended: half-transparent blue over the same half.
    coloured->getPass(0)->setBlend(true, PShaderGroupPass::SRC_ALPHA, PShaderGroupPass::ONE_MINUS_SRC_ALPHA);
    PRenderStreamInstance* blue = Instance(coloured, {LeftQuad(), Splat({0, 0, 1, 0.5f})});
    Draw(coloured, blue);
    pixels = Read();
    // Source alpha 0.5 over the red: red keeps 255 * 0.5 and blue gains 255 * 0.5, both 127.5. The
    // margin of 2 allows for rounding.
    EXPECT_NEAR(pixels[0].r, 128, 2);
    EXPECT_NEAR(pixels[0].b, 128, 2);

    // Textured: a 2x2 green texture sampled over the left half.
    PShaderGroup* textured = Group("Textured", kTexturedVertex, kTexturedPixel);
    ASSERT_EQ(textured->getParameterStreamCount(), 2u);
    PTexture* texture = Texture(2, 2, false);
    uint8_t* texels = static_cast<uint8_t*>(texture->getLevelData(0));
    ASSERT_NE(texels, nullptr);
    for (int i = 0; i < 4; ++i) {
        texels[4 * i + 0] = 0;   // blue
        texels[4 * i + 1] = 255; // green
        texels[4 * i + 2] = 0;   // red
        texels[4 * i + 3] = 255;
    }
    // Two floats for each of the six vertices, 12 in all, so Instance() declares the stream as
    // float2. With the same coordinate everywhere, the quad comes out in one colour.
    std::vector<float> uv;
    for (int i = 0; i < 6; ++i)
        uv.insert(uv.end(), {0.5f, 0.5f});
    coloured->getPass(0)->setBlend(false, PShaderGroupPass::ONE, PShaderGroupPass::ZERO);
    PRenderStreamInstance* green = Instance(textured, {LeftQuad(), uv});
    const int32_t textureParameter = textured->findParameter("texture", 0);
    // A name that is not found gives a negative index, which must be caught before the cast to
    // unsigned below.
    ASSERT_GE(textureParameter, 0);
    ASSERT_EQ(green->getShaderInstance()->setTextureParameterAt(uint32_t(textureParameter), texture, nullptr),
              P_OK);
    Draw(textured, green);
    pixels = Read();
    EXPECT_EQ(pixels[0].g, 255);
    // Before this draw the pixel held about 128 of red from the blended quad, so 0 proves that the
    // textured quad replaced it.
    EXPECT_EQ(pixels[0].r, 0);
}

// Covers the life of a shader object: made on the first getShader(), found again on the next,
// rebuilt after a change; then the limit on shader contexts.
TEST_F(CoreD3DShaders, TheShaderFollowsItsGroupAndAFragmentOnlyPassMapsStreamsThroughThePixelCode)
{
    Start();
    PShaderGroup* group = Group("FragmentOnly", nullptr, kColourPixel);
    PCoreD3DShader* shader = static_cast<PCoreD3DShader*>(renderInterface->getShader(group));
    ASSERT_NE(shader, nullptr);
    EXPECT_STREQ(shader->getName(), "D3DShader_FragmentOnly");
    ASSERT_EQ(shader->getPassCount(), 1u);
    const PCoreD3DShaderPass* pass = shader->getPass(0);
    EXPECT_EQ(pass->vertexCode, nullptr);
    ASSERT_NE(pass->pixelCode, nullptr);
    // With no vertex code to supply the streams, the pass maps them from the pixel code, one entry
    // for each of its streams.
    EXPECT_EQ(pass->streamMap.size(), pass->pixelCode->getStreamCount());
    EXPECT_EQ(shader->validate(), P_OK);

    // Asking again finds the same shader and rebuilds nothing; a change of
    // the group rebuilds it.
    const uint32_t rebuilds = shader->getRebuildCount();
    EXPECT_EQ(renderInterface->getShader(group), static_cast<PShaderInterface*>(shader));
    EXPECT_EQ(shader->getRebuildCount(), rebuilds);
    // Changing the counter is what marks the group as altered. By the end of the next getShader()
    // the shader has been rebuilt in place: the same pointer reports one rebuild more.
    group->bumpChangeCounter();
    renderInterface->getShader(group);
    EXPECT_EQ(shader->getRebuildCount(), rebuilds + 1);

    // One context at a time.
    PShaderContext* first = renderInterface->createShaderContext(nullptr, 1);
    ASSERT_NE(first, nullptr);
    // While the first context exists a second request yields null, so callers have to check the
    // result.
    EXPECT_EQ(renderInterface->createShaderContext(nullptr, 1), nullptr);
    EXPECT_TRUE(renderInterface->destroyShaderContext(first));
    // Destroying the first context frees the place, so a new request succeeds again.
    PShaderContext* again = renderInterface->createShaderContext(nullptr, 1);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(renderInterface->destroyShaderContext(again));
}

TEST_F(CoreD3DShaders, APassWithATargetSwitchesAndClearsItThenRestoresTheWindow)
{
    Start();
    PShaderGroup* group = Group("Target", kColourVertex, kColourPixel);
    PTexture* target = Texture(4, 4, true);
    PShaderGroupPass* pass = group->getPass(0);
    // The target, the clear mask and the target mask are set on the pass before getShader() is
    // first asked for this group, so the shader is made from the finished pass.
    ASSERT_EQ(pass->setColorTarget(group, 0, target, 0, 0, nullptr), P_OK);
    ASSERT_EQ(pass->setClearMask(1), P_OK);
    pass->renderTargetMask = 1;

    PShaderContext* context = renderInterface->createShaderContext(nullptr, ~0u);
    PShaderInterface* shader = renderInterface->getShader(group);
    ASSERT_EQ(shader->beginShader(context, 0), 1u);
    // Marked after beginShader(), so the single Clear counted below must come from beginPass().
    const size_t mark = Log().Mark();
    ASSERT_TRUE(shader->beginPass(context, 0));
    EXPECT_TRUE(renderInterface->isRenderingToTexture());
    EXPECT_EQ(renderInterface->getRenderTargetSlot(0).texture, target);
    EXPECT_EQ(Log().CountSince(mark, "Clear"), 1u);
    // The refused call leaves the active pass as it was, so one endPass() is enough to close it.
    EXPECT_FALSE(shader->beginPass(context, 0)) << "a pass is active";
    shader->endPass(context, 0);
    // endPass() undoes the switch made by beginPass(): slot 0 had no texture before the pass and
    // has none again.
    EXPECT_FALSE(renderInterface->isRenderingToTexture());
    EXPECT_EQ(renderInterface->getRenderTargetSlot(0).texture, nullptr);
    shader->endShader(context);
    renderInterface->destroyShaderContext(context);
}

// Checks which vertex code a pass picks. A vertex program may carry a second, inverted code, and
// that one is used while a texture is the target.
TEST_F(CoreD3DShaders, TheInvertedCodeIsDrawnWithWhileRenderingIntoATexture)
{
    Start();
    PShaderGroup* group = Group("Inverted", kColourVertex, kColourPixel);
    PShaderProgram* vertex = group->getPass(0)->vertexProgram;
    PResult result = P_OK;
    PShaderProgramCode* inverted = vertex->addCode(&result);
    ASSERT_NE(inverted, nullptr);
    // The source is the same as that of the ordinary code. The test tells the two apart by their
    // bindings and not by what they draw, so the text need not differ. The size passed includes
    // the terminating zero.
    ASSERT_EQ(inverted->setCode(kColourVertex, sizeof(kColourVertex),
                                findShaderCodeType("HLSLProgramInverted"), 1, 0),
              P_OK);
    group->bumpChangeCounter();
    PTexture* target = Texture(4, 4, true);

    for (const bool intoTexture : {false, true}) {
        SCOPED_TRACE(intoTexture);
        // Bound before beginPass(), because the binding chosen for the target in force is already
        // in the context when that call returns.
        renderInterface->setColorTarget(0, intoTexture ? target : nullptr, 0, 0, 0);
        PShaderContext* context = renderInterface->createShaderContext(nullptr, ~0u);
        PShaderInterface* shader = renderInterface->getShader(group);
        shader->beginShader(context, 0);
        ASSERT_TRUE(shader->beginPass(context, 0));
        PCoreD3DShaderContext* d3d = static_cast<PCoreD3DShaderContext*>(context);
        const PShaderProgramCode* used = intoTexture ? inverted : d3d->pass->vertexCode;
        // Each code has a binding of its own for this render interface, so comparing pointers
        // shows which code was taken.
        EXPECT_EQ(d3d->vertexBinding, used->findBinding(renderInterface.get()));
        shader->endPass(context, 0);
        shader->endShader(context);
        renderInterface->destroyShaderContext(context);
    }
    // The last round leaves the texture bound; this gives the window back.
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
}

TEST_F(CoreD3DShaders, ProjectionsAreRemappedInDepthAndFlippedOnlyIntoATexture)
{
    Start();
    const Matrix4 identity = Matrix4::constructIdentity();
    // A point with z = -w, the near end of a depth range from -w to w. The device range runs from
    // 0 to w, so it must land on 0: (-1 + 1) / 2. The y of 0.5 is there to show a flip.
    const Vector4 point = Vector4::constructXYZW(0.25f, 0.5f, -1.0f, 1.0f);
    Vector4 out = renderInterface->toDeviceProjection(identity).multiplyVector4(point);
    EXPECT_FLOAT_EQ(out.y, 0.5f);
    EXPECT_FLOAT_EQ(out.z, 0.0f) << "(z + w) / 2";
    PTexture* target = Texture(4, 4, true);
    renderInterface->setColorTarget(0, target, 0, 0, 0);
    out = renderInterface->toDeviceProjection(identity).multiplyVector4(point);
    // With a texture as target y changes sign, while the depth remap stays the same.
    EXPECT_FLOAT_EQ(out.y, -0.5f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
}

TEST_F(CoreD3DShaders, ConstantsAreSentBySemanticTransposedOrNotAndRemapped)
{
    Start();
    // The parameter names decide what the engine sends: the matrices are filled from camera and
    // node, while diffuse and userMatrix get their values from the shader instance.
    const char vertex[] = "float4x4 projection;\n"
                          "float4x4 worldViewProj;\n"
                          "float4x4 worldViewProjectionInverseTranspose;\n"
                          "float4x4 worldTranspose;\n"
                          "float4x4 viewInverseTranspose;\n"
                          "float4 diffuse;\n"
                          "float4x4 userMatrix;\n"
                          "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION\n"
                          "{ return mul(worldViewProj, p); }\n";
    PShaderGroup* group = Group("Constants", vertex, kColourPixel);
    PCameraNode* camera = Make<PCameraNode>(Name("camera"));
    ASSERT_EQ(camera->setNearPlane(1.0f), P_OK);
    ASSERT_EQ(camera->setFarPlane(10.0f), P_OK);
    ASSERT_EQ(camera->setFOV(60.0f), P_OK);
    // Called after the setters so that the projection read back for the expected values is the one
    // made from them.
    camera->rebuildProjection();
    PRenderStreamInstance* instance = Instance(group, {LeftQuad(), Splat({1, 1, 1, 1})});
    PShaderInstance* shaderInstance = instance->getShaderInstance();
    const Vector4 colour = Vector4::constructXYZW(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_EQ(shaderInstance->setVectorParameterAt(uint32_t(group->findParameter("diffuse", 0)), colour),
              P_OK);
    Matrix4 user = Matrix4::constructIdentity();
    // A translation tells rows from columns: sent as rows, the registers hold (1,0,0,7),
    // (0,1,0,8), (0,0,1,9) and (0,0,0,1); sent as columns, the last one would hold (7,8,9,1).
    user.col[3] = Vector4::constructXYZW(7, 8, 9, 1);
    ASSERT_EQ(shaderInstance->setMatrixParameterAt(uint32_t(group->findParameter("userMatrix", 0)), user),
              P_OK);

    PCoreD3DShader* shader = static_cast<PCoreD3DShader*>(renderInterface->getShader(group));
    const PShaderProgramCode* code = shader->getPass(0)->vertexCode;
    // The binding knows which register each parameter starts at, which is needed to find the
    // constants on the device after the draw.
    PCoreD3DCgBinding* binding =
        PCoreD3DShader::findOrCreateBinding(renderInterface.get(), shader->getPass(0)->vertexCode);
    ASSERT_NE(binding, nullptr);
    Draw(group, instance, camera);

    // Register r of a parameter; a matrix sent transposed holds the rows.
    auto row = [&](const char* name, uint32_t r) {
        int32_t index = -1;
        for (uint32_t i = 0; i < code->getParameterCount(); ++i)
            if (std::strcmp(code->getParameterDefinition(i)->name, name) == 0)
                index = int32_t(i);
        EXPECT_GE(index, 0) << name;
        float values[4] = {};
        // One register is four floats, so row r of a matrix lies r registers after the parameter's
        // first.
        device->GetVertexShaderConstantF(binding->getFirstRegister(uint32_t(index)) + r, values, 1);
        return Vector4::constructXYZW(values[0], values[1], values[2], values[3]);
    };
    auto expectRow = [&](const char* name, uint32_t r, const Vector4& expected) {
        const Vector4 got = row(name, r);
        EXPECT_NEAR(got.x, expected.x, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(got.y, expected.y, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(got.z, expected.z, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(got.w, expected.w, 1e-4f) << name << " row " << r;
    };
    // The window is the target at this point, so this matrix has the depth remap but no flip, as
    // it did during the draw.
    const Matrix4 deviceProjection = renderInterface->toDeviceProjection(camera->getProjection());
    // Matrix4 stores columns; after transposing, col[r] is row r of the original. The comparisons
    // below depend on this.
    const Matrix4 rows = transposeMatrix4(deviceProjection);
    for (uint32_t r = 0; r < 4; ++r) {
        // Projection and world-view-projection (world and view identity)
        // both as rows of the remapped projection.
        expectRow("projection", r, rows.col[r]);
        expectRow("worldViewProj", r, rows.col[r]);
        // The world matrix not transposed: registers hold its columns.
        expectRow("worldTranspose", r, Matrix4::constructIdentity().col[r]);
        expectRow("userMatrix", r, transposeMatrix4(user).col[r]);
    }
    // Depth remapped: row 2 of the device projection is (row 2 + row 3) / 2
    // of the engine's.
    const Matrix4 engineRows = transposeMatrix4(camera->getProjection());
    EXPECT_NEAR(rows.col[2].z, (engineRows.col[2].z + engineRows.col[3].z) / 2, 1e-5f);
    // The inverse-transpose of world-view-projection, not transposed.
    Matrix4 inverse = Matrix4::constructIdentity();
    // Register r is compared with column r of the inverse, which is the same as row r of its
    // transpose.
    invertMatrix44(&inverse, deviceProjection);
    for (uint32_t r = 0; r < 4; ++r)
        expectRow("worldViewProjectionInverseTranspose", r, inverse.col[r]);
    // A plain vector takes up one register, hence row 0.
    expectRow("diffuse", 0, colour);
}

// Checks how lights are handed out to constants: by order of appearance within one semantic,
// unless the shader instance names a light for that constant.
TEST_F(CoreD3DShaders, LightsAndTheEyeAreSentPerSemanticInTurnAndAThreeRegisterMatrixGetsThreeRows)
{
    Start();
    const char vertex[] = "float4x4 worldViewProj;\n"
                          "float4 lightDirWS0;\n"
                          "float4 lightDirWS1;\n"
                          "float4 lightColor;\n"
                          "float4 lightPosCS;\n"
                          "float4 lightPosOS;\n"
                          "float4 eyePosWS;\n"
                          "float4 eyeDirOS;\n"
                          "float4x3 userMatrix;\n"
                          "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION\n"
                          "{ return mul(worldViewProj, p); }\n";
    PShaderGroup* group = Group("Lights", vertex, kColourPixel);
    // Builds a pure translation; Matrix4 keeps it in column 3.
    auto translation = [](float x, float y, float z) {
        Matrix4 m = Matrix4::constructIdentity();
        m.col[3] = Vector4::constructXYZW(x, y, z, 1);
        return m;
    };
    // Two lights in force at the node, in list order, and a third that the
    // shader instance names itself.
    PLightNode* first = Make<PLightNode>(Name("light"));
    PLightNode* second = Make<PLightNode>(Name("light"));
    PLightNode* named = Make<PLightNode>(Name("light"));
    Matrix4 firstWorld = translation(1, 2, 3);
    // Column 2 of a light's world matrix is what the direction constants are expected to show:
    // (0,0,1) for this light and (0,-1,0) for the second.
    firstWorld.col[2] = Vector4::constructXYZW(0, 0, 1, 0);
    first->setWorldMatrix(firstWorld);
    Matrix4 secondWorld = translation(-4, 5, 6);
    secondWorld.col[2] = Vector4::constructXYZW(0, -1, 0, 0);
    second->setWorldMatrix(secondWorld);
    // Red differs from the colour of the named light, so a constant that took the node's first
    // light instead would be noticed.
    first->setColor(Vector4::constructXYZW(1, 0, 0, 1));
    named->setColor(Vector4::constructXYZW(0.25f, 0.5f, 0.75f, 1));
    PNode* lights[2] = {first, second};
    PTraversalContext lighting;
    lighting.lightCount = 2;
    // The context points at this local array, which therefore has to stay alive until the draw is
    // over.
    lighting.lights = lights;

    PCameraNode* camera = Make<PCameraNode>(Name("camera"));
    camera->setWorldMatrix(translation(0, 0, 10));
    // The view depends on the camera's place, so it is refreshed after the world matrix is set.
    camera->updateViewProjection();
    PRenderStreamInstance* instance = Instance(group, {LeftQuad(), Splat({1, 1, 1, 1})});
    PVisibleRenderNode* node = Make<PVisibleRenderNode>(Name("node"));
    ASSERT_EQ(node->addRenderInstance(instance), P_OK);
    // Moved up by 1 so that object space and world space differ in the cases below.
    node->setWorldMatrix(translation(0, 1, 0));
    node->setTraversalContext(&lighting);
    PShaderInstance* shaderInstance = instance->getShaderInstance();
    ASSERT_EQ(shaderInstance->setLightParameter("lightColor", named, 0, nullptr), P_OK);
    Matrix4 user = Matrix4::constructIdentity();
    // The rows of this matrix are (1,0,0,7), (2,1,0,8), (3,0,1,9) and (4,0,0,1). The first three
    // are expected in the registers and the fourth must not be sent.
    user.col[0] = Vector4::constructXYZW(1, 2, 3, 4);
    user.col[3] = Vector4::constructXYZW(7, 8, 9, 1);
    // A whole matrix for a constant of three registers.
    ASSERT_EQ(shaderInstance->setMatrixParameterAt(uint32_t(group->findParameter("userMatrix", 0)), user, 0,
                                                   int32_t(getDataTypeIndex("float4x4"))),
              P_OK);

    PCoreD3DShader* shader = static_cast<PCoreD3DShader*>(renderInterface->getShader(group));
    const PShaderProgramCode* code = shader->getPass(0)->vertexCode;
    PCoreD3DCgBinding* binding =
        PCoreD3DShader::findOrCreateBinding(renderInterface.get(), shader->getPass(0)->vertexCode);
    ASSERT_NE(binding, nullptr);
    // Registers start out recognisable so that a constant left unsent shows.
    const float marker[4] = {-9, -9, -9, -9};
    // Registers 0 to 63 are overwritten before the draw, so a value of -9 read afterwards means
    // that nothing was sent there.
    for (uint32_t r = 0; r < 64; ++r)
        device->SetVertexShaderConstantF(r, marker, 1);
    Draw(group, instance, camera);

    // Looks a parameter up by name in the vertex code. An unknown name records a failure and
    // yields 0, so that the remaining checks still run.
    auto parameter = [&](const char* name) {
        for (uint32_t i = 0; i < code->getParameterCount(); ++i)
            if (std::strcmp(code->getParameterDefinition(i)->name, name) == 0)
                return int32_t(i);
        ADD_FAILURE() << name;
        return int32_t(0);
    };
    auto expectRow = [&](const char* name, uint32_t r, const Vector4& expected) {
        float got[4] = {};
        device->GetVertexShaderConstantF(binding->getFirstRegister(uint32_t(parameter(name))) + r, got, 1);
        EXPECT_NEAR(got[0], expected.x, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(got[1], expected.y, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(got[2], expected.z, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(got[3], expected.w, 1e-4f) << name << " row " << r;
    };
    // Expected values by hand: the light at (1,2,3) seen from a camera at z 10 is at (1,2,-7), and
    // relative to the node at y 1 it is at (1,1,3). Positions carry w 1 and directions w 0. The
    // node is only translated, so the eye direction is the same in object space as in the world.
    const struct {
        const char* name;
        int32_t semantic;
        Vector4 expected;
    } cases[] = {
        {"lightDirWS0", 10, Vector4::constructXYZW(0, 0, 1, 0)},
        {"lightDirWS1", 10, Vector4::constructXYZW(0, -1, 0, 0)},
        // The shader instance's own light, not the node's first.
        {"lightColor", 4, Vector4::constructXYZW(0.25f, 0.5f, 0.75f, 1)},
        // Each semantic counts its own lights: the first light again.
        {"lightPosCS", 13, Vector4::constructXYZW(1, 2, -7, 1)},
        {"lightPosOS", 9, Vector4::constructXYZW(1, 1, 3, 1)},
        {"eyePosWS", 17, Vector4::constructXYZW(0, 0, 10, 1)},
        {"eyeDirOS", 14, Vector4::constructXYZW(0, 0, 1, 0)},
    };
    for (const auto& c : cases) {
        // The two direction constants share semantic 10 and still get different lights, the first
        // and then the second in the list.
        EXPECT_EQ(code->getParameterDefinition(uint32_t(parameter(c.name)))->type, c.semantic) << c.name;
        expectRow(c.name, 0, c.expected);
    }
    // Three registers: the first three rows of the matrix, nothing beyond.
    ASSERT_EQ(binding->getRegisterCount(uint32_t(parameter("userMatrix"))), 3u);
    const Matrix4 rows = transposeMatrix4(user);
    for (uint32_t r = 0; r < 3; ++r)
        expectRow("userMatrix", r, rows.col[r]);
    // The register right after the matrix may belong to another constant, which would rightly
    // overwrite the marker. The check is therefore made only when no parameter starts there.
    const uint32_t after = binding->getFirstRegister(uint32_t(parameter("userMatrix"))) + 3;
    bool taken = false;
    for (uint32_t i = 0; i < code->getParameterCount(); ++i)
        taken = taken || binding->getFirstRegister(i) == after;
    if (!taken) {
        float got[4] = {};
        device->GetVertexShaderConstantF(after, got, 1);
        EXPECT_EQ(got[0], -9.0f) << "the fourth row is not sent";
    }
    // The node was given the address of a local variable; this clears the pointer before that
    // variable goes away.
    node->setTraversalContext(nullptr);
}

// The vertex code of a group's shader and its binding, to read back the
// registers of a parameter by name.
class SkinnedDraw {
public:
    // Finds the code and binding of pass 0 through getShader(). If either step fails the members
    // stay null and ready() reports it. The pointers are borrowed, so a group that changes later
    // needs a new object.
    SkinnedDraw(D3D9Device* device, PCoreD3DRenderInterface* renderInterface, PShaderGroup* group)
        : m_device(device)
    {
        PCoreD3DShader* shader = static_cast<PCoreD3DShader*>(renderInterface->getShader(group));
        m_code = shader ? shader->getPass(0)->vertexCode : nullptr;
        m_binding = m_code ? PCoreD3DShader::findOrCreateBinding(renderInterface, m_code) : nullptr;
    }
    // Has to be checked first: the other methods use the code or the binding without testing for
    // null.
    bool ready() const { return m_binding != nullptr; }
    // An unknown name records a failure and gives index 0, so the caller carries on with the first
    // parameter.
    int32_t parameter(const char* name) const
    {
        for (uint32_t i = 0; i < m_code->getParameterCount(); ++i)
            if (std::strcmp(m_code->getParameterDefinition(i)->name, name) == 0)
                return int32_t(i);
        ADD_FAILURE() << name;
        return 0;
    }
    // The type number the engine gave the parameter, which tells whether its name was recognised.
    int32_t semantic(const char* name) const
    {
        return m_code->getParameterDefinition(uint32_t(parameter(name)))->type;
    }
    // Reads register r counted from the parameter's first. For an array of matrices r runs on
    // through the elements, so row 1 of element 2 is r = 4 * 2 + 1 = 9.
    Vector4 row(const char* name, uint32_t r) const
    {
        float got[4] = {};
        m_device->GetVertexShaderConstantF(m_binding->getFirstRegister(uint32_t(parameter(name))) + r, got,
                                           1);
        return Vector4::constructXYZW(got[0], got[1], got[2], got[3]);
    }
    // Registers start out recognisable so that a constant left unsent shows.
    void mark() const
    {
        const float marker[4] = {-9, -9, -9, -9};
        // Needed again before each draw, because the device keeps its constants and a value from
        // the previous draw would look as if it had just been sent.
        for (uint32_t r = 0; r < 64; ++r)
            m_device->SetVertexShaderConstantF(r, marker, 1);
    }

private:
    D3D9Device* m_device;
    PShaderProgramCode* m_code = nullptr;
    PCoreD3DCgBinding* m_binding = nullptr;
};

// Compares four components with a margin of 0.0001; the text says which joint, row or case failed.
void ExpectVector(const Vector4& got, const Vector4& expected, const std::string& what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-4f) << what;
    EXPECT_NEAR(got.w, expected.w, 1e-4f) << what;
}

// Puts the offset in column 3, so in a transposed matrix it appears as the w of rows 0 to 2.
Matrix4 Translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::constructIdentity();
    m.col[3] = Vector4::constructXYZW(x, y, z, 1);
    return m;
}

TEST_F(CoreD3DShaders, TheJointCountIsSentForASkinnedNodeOnly)
{
    Start();
    const char vertex[] = "float4x4 worldViewProj;\n"
                          "float4 boneCount;\n"
                          "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION\n"
                          "{ return mul(worldViewProj, p); }\n";
    PShaderGroup* group = Group("Bones", vertex, kColourPixel);
    SkinnedDraw draw(device, renderInterface.get(), group);
    ASSERT_TRUE(draw.ready());
    ASSERT_EQ(draw.semantic("boneCount"), 48);

    // A skin with no joints still sends its count of 0, while a plain node sends nothing. The
    // value -9 in the last case stands for the untouched marker.
    const struct {
        const char* what;
        bool skinned;
        uint32_t joints;
        float sent;
    } cases[] = {
        {"three joints", true, 3, 3.0f},
        {"a skin without joints", true, 0, 0.0f},
        {"a plain node", false, 0, -9.0f},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh instance, because the instance is added to that case's own node.
        PRenderStreamInstance* instance = Instance(group, {LeftQuad(), Splat({1, 1, 1, 1})});
        PVisibleRenderNode* node = nullptr;
        if (c.skinned) {
            PSkinNode* skin = Make<PSkinNode>(Name("skin"));
            ASSERT_EQ(skin->setJointCount(c.joints), P_OK);
            node = skin;
        } else {
            node = Make<PVisibleRenderNode>(Name("node"));
        }
        ASSERT_EQ(node->addRenderInstance(instance), P_OK);
        draw.mark();
        Draw(group, instance);
        // The count arrives in x with zeros behind it; an unsent constant keeps the marker in all
        // four components.
        const Vector4 expected = c.sent == -9.0f ? Vector4::constructXYZW(-9, -9, -9, -9)
                                                 : Vector4::constructXYZW(c.sent, 0, 0, 0);
        ExpectVector(draw.row("boneCount", 0), expected, c.what);
    }
}

TEST_F(CoreD3DShaders, SkinningArraysGetEachJointTimesItsInverseBindMatrixFromTheSkinnedNode)
{
    Start();
    // The two arrays are filled through parameter sources registered under these names. The
    // entries can exist before their sources do, so the Cg utility is initialised if either is
    // still missing.
    PShaderParameterSourceEntry* worldEntry = findShaderParameterSource("ZavizCgSkinningWorldMatrices");
    PShaderParameterSourceEntry* localEntry = findShaderParameterSource("ZavizCgSkinningLocalMatrices");
    ASSERT_NE(worldEntry, nullptr);
    ASSERT_NE(localEntry, nullptr);
    if (!worldEntry->source || !localEntry->source)
        PUtilityCg::instance()->initialise();
    ASSERT_NE(worldEntry->source, nullptr);

    // Two arrays of four matrices take 16 registers each, which leaves room for worldViewProj
    // among the 64 that mark() overwrites.
    const char vertex[] = "float4x4 ZavizCgSkinningWorldMatrices[4];\n"
                          "float4x4 ZavizCgSkinningLocalMatrices[4];\n"
                          "float4 main(float4 p : POSITION, uniform float4x4 worldViewProj)"
                          " : POSITION\n"
                          "{ return mul(worldViewProj, p); }\n";
    PShaderProgram* vertexProgram = Program("SkinV", vertex, 1, "CgSource");
    PShaderProgram* pixelProgram =
        Program("SkinP", "float4 main() : COLOR { return float4(1, 1, 1, 1); }\n", 2);
    PResult result = P_OK;
    PShaderGroup* group =
        PShaderGroup::createFromPrograms(vertexProgram, pixelProgram, database, "Skin", &result);
    ASSERT_NE(group, nullptr) << result;
    SkinnedDraw draw(device, renderInterface.get(), group);
    ASSERT_TRUE(draw.ready());
    // Both arrays have the same type number, so the type alone does not tell world matrices from
    // local ones; the row checks below do.
    ASSERT_EQ(draw.semantic("ZavizCgSkinningWorldMatrices"), 49);
    ASSERT_EQ(draw.semantic("ZavizCgSkinningLocalMatrices"), 49);

    // Three joints: the second not linked stands still; the skeleton's
    // inverse bind matrices move each joint's space by its own offset.
    PSkinNode* skin = Make<PSkinNode>(Name("skin"));
    PSkeleton* skeleton = Make<PSkeleton>(Name("skeleton"));
    PJointNode* joints[3] = {Make<PJointNode>(Name("joint")), nullptr, Make<PJointNode>(Name("joint"))};
    ASSERT_EQ(skin->setJointCount(3), P_OK);
    ASSERT_EQ(skeleton->setMatrixCount(3), P_OK);
    Matrix4 local[3], world[3], inverseBind[3];
    // Local offsets go along x, world offsets along y and inverse bind offsets along z, so a
    // mix-up shows in the wrong component. For joint 2 the world product is a move by (0,30,-300)
    // and the local one by (3,0,-300).
    for (uint32_t i = 0; i < 3; ++i) {
        local[i] = Translation(float(i + 1), 0, 0);
        world[i] = Translation(0, float(10 * (i + 1)), 0);
        inverseBind[i] = Translation(0, 0, -float(100 * (i + 1)));
        if (joints[i]) {
            joints[i]->setLocalTransform(local[i]);
            joints[i]->setWorldMatrix(world[i]);
            ASSERT_EQ(skin->setJoint(i, joints[i], nullptr), P_OK);
        } else {
            // An unlinked joint counts as identity in both spaces, so joint 1 is left with its
            // inverse bind matrix alone, a move by (0,0,-200).
            local[i] = world[i] = Matrix4::constructIdentity();
        }
        ASSERT_EQ(skeleton->setMatrix(i, inverseBind[i]), P_OK);
    }
    ASSERT_EQ(skin->setSkeleton(skeleton, nullptr), P_OK);

    PRenderStreamInstance* instance = Instance(group, {LeftQuad()});
    ASSERT_EQ(skin->addRenderInstance(instance), P_OK);
    draw.mark();
    Draw(group, instance);
    for (uint32_t i = 0; i < 3; ++i) {
        // The inverse bind matrix is on the right and so acts on a vertex first, before the
        // joint's own matrix; the product is then sent as rows.
        const Matrix4 worldRows = transposeMatrix4(Matrix4::multiply(world[i], inverseBind[i]));
        const Matrix4 localRows = transposeMatrix4(Matrix4::multiply(local[i], inverseBind[i]));
        for (uint32_t r = 0; r < 4; ++r) {
            const std::string at = " joint " + std::to_string(i) + " row " + std::to_string(r);
            // Each joint takes four registers, so joint 2 starts at register 8 of its array.
            ExpectVector(draw.row("ZavizCgSkinningWorldMatrices", 4 * i + r), worldRows.col[r], "world" + at);
            ExpectVector(draw.row("ZavizCgSkinningLocalMatrices", 4 * i + r), localRows.col[r], "local" + at);
        }
    }
    // The fourth element is past the joints.
    ExpectVector(draw.row("ZavizCgSkinningWorldMatrices", 12), Vector4::constructXYZW(-9, -9, -9, -9),
                 "past");

    // A node without a skin sends no matrices.
    PRenderStreamInstance* plain = Instance(group, {LeftQuad()});
    ASSERT_EQ(Make<PVisibleRenderNode>(Name("node"))->addRenderInstance(plain), P_OK);
    // Without this the matrices of the skinned draw would still be in the registers, and the check
    // below would read them.
    draw.mark();
    Draw(group, plain);
    ExpectVector(draw.row("ZavizCgSkinningWorldMatrices", 0), Vector4::constructXYZW(-9, -9, -9, -9),
                 "plain");
}

TEST_F(CoreD3DShaders, TheShaderIsSavedAndLoadedWithItsPassCountInBothEncodings)
{
    Start();
    PShaderGroup* group = Group("Saved", kColourVertex, kColourPixel);
    // Groups made by this fixture start with one pass, so a count of 2 after loading must have
    // come from the saved data.
    ASSERT_EQ(group->setPassCount(2), P_OK);
    PCoreD3DShader* shader = static_cast<PCoreD3DShader*>(renderInterface->getShader(group));
    ASSERT_EQ(shader->getPassCount(), 2u);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        PMemoryStream out;
        ASSERT_EQ(database->save(&out, binary), P_OK);
        // The stream is closed before its bytes are taken, so that the writing is finished.
        ASSERT_TRUE(out.close());
        // Copied with an explicit size, because binary data may contain zero bytes. The string
        // must live as long as the input stream that is built on it.
        const std::string bytes(reinterpret_cast<const char*>(out.getWritten()), out.getWrittenSize());
        PResult result = P_OK;
        const uint32_t id = PDatabase::createDatabase(binary ? "SavedBinary" : "SavedText", "", &result);
        ASSERT_EQ(result, P_OK);
        PDatabase* loaded = PDatabase::lookupDatabase(id);
        PMemoryStream in(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(loaded->load(&in), P_OK);
        // The work is done in the loop condition: links between loaded objects are resolved one by
        // one until the call returns 1. The limit of 10000 steps keeps a link that never resolves
        // from hanging the test.
        for (int steps = 0; PLinkResolver::resolveOne(false) != 1 && steps < 10000; ++steps) {
        }
        PObject* copy = loaded->findObject(shader->getName());
        ASSERT_NE(copy, nullptr);
        // Checked before the cast below, which does not verify the type itself.
        ASSERT_TRUE(copy->isA(PCoreD3DShader::classDescriptor()));
        EXPECT_EQ(static_cast<PCoreD3DShader*>(copy)->getPassCount(), 2u);
        // Takes the loaded objects with it, so the copy must not be used after this.
        EXPECT_EQ(PDatabase::destroyDatabase(id), P_OK);
    }
}

TEST_F(CoreD3DShaders, InitializeMakesTheDefaultShadersAndBuiltInProgramsAndTerminateLetsGoOfThem)
{
    Start();
    for (uint32_t i = 0; i < PShaderGroup::kDefaultGroupCount; ++i) {
        SCOPED_TRACE(i);
        PShaderGroup* group = PShaderGroup::getDefaultShaderGroup(i);
        ASSERT_NE(group, nullptr);
        PCoreD3DShader* shader = nullptr;
        // A group keeps its shaders in a linked list that can hold several kinds, so the one of
        // this back end is picked out by its class.
        for (PShader* s = group->getFirstShader(); s; s = s->next)
            if (s->isA(PCoreD3DShader::classDescriptor()))
                shader = static_cast<PCoreD3DShader*>(s);
        ASSERT_NE(shader, nullptr);
        ASSERT_EQ(shader->getPassCount(), 1u);
        EXPECT_NE(shader->getPass(0)->vertexCode, nullptr);
        EXPECT_NE(shader->getPass(0)->pixelCode, nullptr);
        EXPECT_NE(shader->getPass(0)->invertedVertexCode, nullptr);
        // Default groups whose instances need sorting are the ones drawn with blending; the two
        // settings must agree.
        EXPECT_EQ(group->getPass(0)->blendEnable, group->getInstancesRequireSorting());
    }
    EXPECT_NE(renderInterface->getDebugVertexCode(), nullptr);
    EXPECT_NE(renderInterface->getDebugColourVertexCode(), nullptr);
    EXPECT_NE(renderInterface->getNullPixelShader(), nullptr);
    EXPECT_NE(renderInterface->getDefaultTexturedVertexCode(), nullptr);
    EXPECT_NE(renderInterface->getDefaultPrelitPixelCode(), nullptr);

    // A full-screen debug texture draw goes through the built-in programs.
    ASSERT_TRUE(renderInterface->beginScene(0));
    const size_t mark = Log().Mark();
    // With a null texture the call reports P_UNSUPPORTED and yet issues one draw, so the log has
    // to be looked at as well as the result.
    EXPECT_EQ(renderInterface->debugDrawTexture(nullptr, 0, 0, 1, 1), P_UNSUPPORTED);
    EXPECT_TRUE(renderInterface->endScene());
    EXPECT_EQ(Log().CountSince(mark, "DrawPrimitive"), 1u);

    renderInterface->terminate();
    // The built-in code object is still reachable after terminate(); what must be gone is its
    // binding to this render interface.
    EXPECT_EQ(renderInterface->getDebugVertexCode()->findBinding(renderInterface.get()), nullptr);
    // AddRef returns the new count: one for the test and one just added make 2. Anything still
    // holding the device after terminate() would make it higher.
    EXPECT_EQ(device->AddRef(), 2u) << "only the test's own reference and this one remain";
    // Takes back the reference that was added only to read the count.
    device->Release();
}

} // namespace
