// Shaders of shader groups on the device, the shader context, the device
// records of render instances, and what is bound and uploaded per draw:
// streams by the pass's declaration, constants by each parameter's semantic.
// Also the default groups' shaders and the built-in programs set-up makes.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/d3d9/PCgSkinParameterSource.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PCoreD3DRenderInstanceData.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSkeleton.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterMath.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/cg/Cg.h"
#include "platform/cg/CgD3D9.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXConstantTable.h"
#include "platform/d3d9/D3DXShader.h"

namespace Zaviz {

namespace {

// Passed as the profile for the programs and codes that the built-in set-up makes. What tells a
// vertex from a pixel program there is the separate kind argument.
constexpr int32_t kUnknownProfile = 6145;
// A format code, compared with the format of a value or a definition. It is not a semantic: "case
// 30" in uploadShaderInstance tests definition->type, a separate numbering that happens to share
// the number.
constexpr int32_t kFloat4x4 = 30;

// --- Built-in programs ----------------------------------------------------------------------
// The device draws positions through the constant marked as the
// world-view-projection matrix; the debug programs mark "transform" so.
const char kDebugVertexSource[] = "float4x4 transform : WORLDVIEWPROJECTION;\n"
                                  "float4 color;\n"
                                  "float4 main(float4 p : POSITION, out float4 c : COLOR0) : POSITION\n"
                                  "{ c = color; return mul(transform, p); }\n";
// The colour comes from the vertex stream and passes through the inout parameter, so this program
// declares no "color" constant. That is why createBuiltinPrograms looks up only "transform" in it.
const char kDebugColourVertexSource[] =
    "float4x4 transform : WORLDVIEWPROJECTION;\n"
    "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION\n"
    "{ return mul(transform, p); }\n";
// Takes no inputs and writes zero to all four channels, alpha included.
const char kNullPixelSource[] = "float4 main() : COLOR { return float4(0, 0, 0, 0); }\n";

// Default groups: positions already in clip space; a texture coordinate
// and a colour where the group has those streams, in the group's order.
struct DefaultPrograms {
    // The three sources are HLSL text whose entry point must be called "main", the name
    // compileBuiltin hands to the compiler.
    const char* vertex;
    // The same as the vertex source but with y negated and x, z and w kept: (0.5, 0.25, 0, 1)
    // leaves as (0.5, -0.25, 0, 1). It becomes the "HLSLProgramInverted" code of the same vertex
    // program.
    const char* invertedVertex;
    // There is no inverted counterpart, because the flip touches the position alone and the pixel
    // source reads just the interpolated values.
    const char* pixel;
};

// With neither colour nor texture coordinate in the vertices, the whole surface takes its colour
// from the "diffuse" constant.
const DefaultPrograms kUntextured = {
    "float4 main(float4 p : POSITION) : POSITION { return p; }\n",
    "float4 main(float4 p : POSITION) : POSITION { return float4(p.x, -p.y, p.z, p.w); }\n",
    "float4 diffuse;\nfloat4 main() : COLOR { return diffuse; }\n"};
// The vertex colour is interpolated and written out unchanged, so the pixel program needs no
// constant and no sampler.
const DefaultPrograms kPrelitUntextured = {
    "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION { return p; }\n",
    "float4 main(float4 p : POSITION, inout float4 c : COLOR0) : POSITION { return float4(p.x, -p.y, p.z, "
    "p.w); }\n",
    "float4 main(float4 c : COLOR0) : COLOR { return c; }\n"};
// The vertex and pixel sources have to agree on TEXCOORD0, and the vertex declaration must supply
// it. The sampler parameter "intexture" is found by its name in the compiled interface.
const DefaultPrograms kTextured = {
    "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0) : POSITION { return p; }\n",
    "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0) : POSITION "
    "{ return float4(p.x, -p.y, p.z, p.w); }\n",
    "sampler2D intexture;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(intexture, uv); }\n"};
// The pixel result is the product of texel and vertex colour, so a white vertex colour gives the
// plain texture and a zero alpha in either makes the result's alpha zero.
const DefaultPrograms kPrelitTextured = {
    "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0, inout float4 c : COLOR0) : POSITION "
    "{ return p; }\n",
    "float4 main(float4 p : POSITION, inout float2 uv : TEXCOORD0, inout float4 c : COLOR0) : POSITION "
    "{ return float4(p.x, -p.y, p.z, p.w); }\n",
    "sampler2D intexture;\n"
    "float4 main(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR { return tex2D(intexture, uv) * c; }\n"};

// Maps a default group's index to its sources: 0 has position alone, 1 adds a colour, 2 and 4 add
// a texture coordinate, and the remaining indices have both. It never returns null, which lets
// buildDefaultGroupShaders dereference the result directly.
const DefaultPrograms* defaultPrograms(uint32_t group)
{
    switch (group) {
    case 0:
        return &kUntextured;
    case 1:
        return &kPrelitUntextured;
    case 2:
    case 4:
        return &kTextured;
    default:
        return &kPrelitTextured;
    }
}

// The compiled device code of a built-in source; empty when the compiler
// refuses it.
std::string compileBuiltin(const char* source, bool vertex)
{
    // Starts as null so that a compiler which reports success without filling in a buffer is
    // caught by the test below.
    D3DXBuffer* code = nullptr;
    if (D3DXCompileShader(source, uint32_t(std::strlen(source)), nullptr, nullptr, "main",
                          vertex ? "vs_2_0" : "ps_2_0", 0, &code, nullptr, nullptr) != D3D9Result::Ok ||
        !code)
        return std::string();
    // The length is given explicitly because device code is binary and may hold zero bytes, at
    // which a plain C string copy would stop. The copy must come before Release, which gives up
    // the buffer the pointer refers to.
    std::string bytes(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    code->Release();
    return bytes;
}

// Compiles the code's interface with the HLSL handler (whatever handlers are
// registered), so that the built-ins declare their parameters from the start.
void declareBuiltin(PShaderProgramCode* code)
{
    // The flag is cleared only after a successful compile. On failure it stays as it was, so the
    // code doesn't claim an interface that was not read.
    if (code && PCoreD3DHLSLHandler::instance()->compile(code) == P_OK)
        code->flags &= ~PShaderProgramCode::kDeclaresNothing;
}

// Adds an "HLSLProgram"-family code made from the source to the program:
// the code already there of that type is kept.
PShaderProgramCode* addBuiltinCode(PShaderProgram* program, const char* codeType, const char* source,
                                   int32_t kind)
{
    // An unregistered code type yields null here, before anything is compiled or added to the
    // program.
    PShaderProgramCodeType* type = findShaderCodeType(codeType);
    if (!program || !type)
        return nullptr;
    // This makes repeated calls harmless: a code already present, for instance the one
    // builtinProgram has just created, is returned as it is and nothing is compiled a second time.
    if (PShaderProgramCode* existing = program->findCode(type))
        return existing;
    const std::string bytes = compileBuiltin(source, kind == PCoreD3DHLSLHandler::kVertexProgram);
    // The source is compiled before addCode is called, so a source the compiler refuses leaves the
    // program without an empty code entry.
    if (bytes.empty())
        return nullptr;
    PResult result = P_OK;
    PShaderProgramCode* code = program->addCode(&result);
    if (!code || code->setCode(bytes.data(), uint32_t(bytes.size()), type, kind, kUnknownProfile) != P_OK)
        return nullptr;
    declareBuiltin(code);
    return code;
}

// The program of the name in the database, made with one code from the
// source when missing.
PShaderProgram* builtinProgram(PDatabase* database, const char* name, const char* source, int32_t kind)
{
    // The name acts as the key: a later call with it returns the same program and ignores the
    // source. If an object of another class holds the name, the result is null rather than a
    // second object of that name.
    if (PObject* found = database->findObject(name))
        return found->isA(PShaderProgram::classDescriptor()) ? static_cast<PShaderProgram*>(found) : nullptr;
    // Nothing is created in the database until there is device code to put in it.
    const std::string bytes = compileBuiltin(source, kind == PCoreD3DHLSLHandler::kVertexProgram);
    if (bytes.empty())
        return nullptr;
    PResult result = P_OK;
    PShaderProgram* program =
        PShaderProgram::create(database, name, bytes.data(), nullptr, kUnknownProfile, kind,
                               findShaderCodeType("HLSLProgram"), &result, uint32_t(bytes.size()));
    // The new program has a single code at index 0, and its parameters are declared at once.
    // findCodeParameter relies on this, as it searches the declared definitions.
    if (program)
        declareBuiltin(program->getCode(0));
    return program;
}

// Returns the index of the first parameter with the name, or -1 when there is none. A null code
// counts as having no parameters, since the loop condition tests it first, and definitions without
// a name are passed over.
int32_t findCodeParameter(const PShaderProgramCode* code, const char* name)
{
    for (uint32_t i = 0; code && i < code->getParameterCount(); ++i) {
        const PShaderParameterDefinition* definition = code->getParameterDefinition(i);
        if (definition->name && std::strcmp(definition->name, name) == 0)
            return int32_t(i);
    }
    return -1;
}

// Passes a null program through as null, so it can wrap builtinProgram directly without a check in
// between.
PShaderProgramCode* hlslProgramCode(const PShaderProgram* program)
{
    return program ? program->findCode(findShaderCodeType("HLSLProgram")) : nullptr;
}

// --- The shader context -----------------------------------------------------------------------
// One per process, reused: drawing is main-thread only and never nested.
alignas(PCoreD3DShaderContext) unsigned char g_contextStorage[sizeof(PCoreD3DShaderContext)];
// Guards g_contextStorage: set by createShaderContext and cleared by destroyShaderContext. While
// it is set, a further create returns null instead of constructing over the live context.
bool g_contextInUse = false;

// A group keeps its shaders in a linked list that may hold other classes too, hence the class test
// on each. The first match is used, and null means that the group has no shader of this class yet.
PCoreD3DShader* findD3DShader(PShaderGroup* group)
{
    for (PShader* shader = group->getFirstShader(); shader; shader = shader->next) {
        if (shader->isA(PCoreD3DShader::classDescriptor()))
            return static_cast<PCoreD3DShader*>(shader);
    }
    return nullptr;
}

// Creates the shader, adds it to the group's own database and then links it into the group. A null
// result means one of these steps failed, and getShader then returns null in turn.
PCoreD3DShader* makeD3DShader(PShaderGroup* group, const char* pattern)
{
    PDatabase* database = group->getDatabase();
    if (!database)
        return nullptr;
    // The group's name fills the "%s" of the pattern, so a group "Hair" gives a name based on
    // "D3DShader_Hair". A nameless group contributes an empty string, as a null must not reach the
    // formatting.
    PUniqueObjectName name(database, pattern, group->getName() ? group->getName() : "");
    if (!name.getName())
        return nullptr;
    PResult result = P_OK;
    PObject* object = database->createObject(PCoreD3DShader::classDescriptor(), name.getName(), &result);
    if (!object)
        return nullptr;
    // Until the database has accepted the object it belongs to this function, which therefore
    // deletes it on failure.
    if (database->addObject(object) != P_OK) {
        delete object;
        return nullptr;
    }
    PCoreD3DShader* shader = static_cast<PCoreD3DShader*>(object);
    if (group->addShader(shader) != P_OK) {
        delete shader;
        return nullptr;
    }
    return shader;
}

// What each pass of a render instance's shader reads, for its declarations.
class RenderInstancePassInputs : public PCoreD3DPassInputSource {
public:
    RenderInstancePassInputs(PCoreD3DRenderInterface* renderInterface, PRenderInstance* instance)
        : m_renderInterface(renderInterface), m_instance(instance)
    {
        // The chain from instance to shader instance to group may break at each link. m_shader
        // then stays null, and the source reports no shader and zero passes.
        PShaderInstance* shaderInstance = instance ? instance->getShaderInstance() : nullptr;
        PShaderGroup* group = shaderInstance ? shaderInstance->getShaderGroup() : nullptr;
        // getShader is called for its effect: it makes a missing shader and rebuilds an existing
        // one, so the passes read later match the group as it is now. It returns the interface
        // type, so the concrete shader is looked up again.
        if (group && renderInterface->getShader(group))
            m_shader = findD3DShader(group);
    }
    bool hasShader() const override { return m_shader != nullptr; }
    uint32_t getPassCount() const override { return m_shader ? m_shader->getPassCount() : 0; }
    int32_t getPassInputs(uint32_t pass, PCoreD3DPassInput* inputs, uint32_t capacity) override
    {
        // The binding is the one for the pass's stream code, made on demand, because its vertex
        // inputs decide what the declaration must contain.
        PCoreD3DShaderPass* record = m_shader ? m_shader->getPass(pass) : nullptr;
        PCoreD3DCgBinding* binding =
            record ? PCoreD3DShader::findOrCreateBinding(m_renderInterface, record->streamCode()) : nullptr;
        // -1 tells a pass without a usable vertex binding apart from one that has a binding with
        // zero inputs.
        if (!binding)
            return -1;
        const uint32_t count = binding->getInputCount();
        // Writing stops at the capacity, but the full count is returned. With 6 inputs and room
        // for 4, four entries are filled and 6 comes back, so the caller can see that its array
        // was too small.
        for (uint32_t i = 0; i < count && i < capacity; ++i) {
            inputs[i].usage = D3D9DeclUsage(binding->getInputUsage(i));
            inputs[i].usageIndex = uint8_t(binding->getInputUsageIndex(i));
            // streamMap is indexed by vertex input and holds the index of a stream in the
            // instance. An input beyond its end or mapped to -1 is still reported, with a null
            // stream.
            const int32_t mapped = i < record->streamMap.size() ? record->streamMap[i] : -1;
            inputs[i].stream = mapped >= 0 ? m_instance->getStream(uint32_t(mapped)) : nullptr;
        }
        return int32_t(count);
    }

private:
    PCoreD3DRenderInterface* m_renderInterface;
    PRenderInstance* m_instance;
    PCoreD3DShader* m_shader = nullptr;
};

// Both libraries clear their stored error when asked for it, so calling this consumes the errors.
// The two calls are made separately before the "or", since a short circuit would leave a device
// error behind to be blamed on a later operation.
bool errorPending()
{
    const bool cgError = cgGetError() != CG_NO_ERROR;
    const bool deviceError = cgD3D9GetLastError() != D3D9Result::Ok;
    return cgError || deviceError;
}

// The value keeps a matrix as plain floats. Copying the bytes avoids reading them through a
// Matrix4 pointer, which could break aliasing and alignment rules, and the assertion stops the
// build if the two sizes ever differ.
Matrix4 matrixOf(const PShaderParameterValue& value)
{
    Matrix4 matrix = Matrix4::constructIdentity();
    static_assert(sizeof(Matrix4) == sizeof(value.payload.f));
    std::memcpy(&matrix, value.payload.f, sizeof(matrix));
    return matrix;
}

Vector4 vectorOf(const PShaderParameterValue& value)
{
    return Vector4::constructXYZW(value.payload.f[0], value.payload.f[1], value.payload.f[2],
                                  value.payload.f[3]);
}

// Puts a scalar into a full four-component constant, with the number in x and zero in the rest.
// For example, a near plane of 0.1 is sent as (0.1, 0, 0, 0).
Vector4 first(float x)
{
    return Vector4::constructXYZW(x, 0, 0, 0);
}

Matrix4 inverseOf(const Matrix4& matrix)
{
    Matrix4 inverse = Matrix4::constructIdentity();
    invertMatrix44(&inverse, matrix);
    return inverse;
}

// Combines the null test and the class test, so callers need to check the result for null and
// nothing more.
const PLightNode* asLight(const PObject* object)
{
    return object && object->isA(PLightNode::classDescriptor()) ? static_cast<const PLightNode*>(object)
                                                                : nullptr;
}

// The light a light parameter's value links to, null when it links none.
const PLightNode* valueLight(const PShaderParameterValue* value)
{
    // The payload is read as a light only after the value's type and its link have been checked,
    // because the same payload serves floats, textures and sources too.
    if (!value || !PShaderParameterType::isLight(value->type) || !value->hasLightTarget())
        return nullptr;
    return asLight(value->payload.light);
}

// A light's value for a light semantic: its colour, attenuation or cone
// angles, or its direction (column 2 of its world matrix) or position
// (column 3) in world space, camera space (through the view) or, given the
// drawn node's inverse world matrix, object space. Zero for any other code
// and for the object-space codes without a node.
Vector4 lightValue(int32_t semantic, const PLightNode& light, const Matrix4& view,
                   const Matrix4* inverseWorld)
{
    const Matrix4& world = light.getWorldMatrix();
    switch (semantic) {
    case 4:
        return light.getColor();
    case 5: {
        const Vector3& attenuation = light.getAttenuation();
        return Vector4::constructXYZW(attenuation.x, attenuation.y, attenuation.z, 0.0f);
    }
    case 6:
        // The one angle fills all four components, so the shader can read it from whichever
        // component it likes.
        return Vector4::constructXYZW(light.getInnerConeAngle(), light.getInnerConeAngle(),
                                      light.getInnerConeAngle(), light.getInnerConeAngle());
    case 7:
        return Vector4::constructXYZW(light.getOuterConeAngle(), light.getOuterConeAngle(),
                                      light.getOuterConeAngle(), light.getOuterConeAngle());
    case 8:
    case 9:
        // Semantic 8 takes column 2, the direction, and 9 takes column 3, the position. Both need
        // the drawn node, so they are sent from uploadRenderInstance and not from
        // uploadShaderInstance, which has no node to offer.
        return inverseWorld ? inverseWorld->multiplyVector4(world.col[semantic == 8 ? 2 : 3])
                            : Vector4::constructXYZW(0, 0, 0, 0);
    case 10:
        return world.col[2];
    case 11:
        return world.col[3];
    case 12:
        // In an affine world matrix column 2 has w = 0, so the view turns the direction without
        // moving it. Column 3, used by the next case, has w = 1 and picks up the view's
        // translation as well.
        return view.multiplyVector4(world.col[2]);
    case 13:
        return view.multiplyVector4(world.col[3]);
    default:
        return Vector4::constructXYZW(0, 0, 0, 0);
    }
}

// Gives null for a null node and for a node that isn't skinned. uploadRenderInstance uses that as
// its test for sending joint data.
const PSkinNode* asSkin(const PObject* object)
{
    return object && object->isA(PSkinNode::classDescriptor()) ? static_cast<const PSkinNode*>(object)
                                                               : nullptr;
}

// The joints of a skin node as the skinning sources read them: per joint
// its local and world matrix and its inverse bind matrix, as many as the
// sources send. A joint not linked stands still (the identity), so the
// ones after it keep their places in the array.
class SkinMatrices {
public:
    explicit SkinMatrices(const PSkinNode& node)
    {
        const PSkeleton* skeleton = node.getSkeleton();
        if (!skeleton)
            return;
        // The count is the smallest of three: the node's joints, the skeleton's matrices and the
        // array size. A node with 40 joints on a skeleton of 30 matrices sends at most 30. Without
        // the limits, the loop would read past the skeleton or write past the arrays.
        uint32_t count = node.getJointCount();
        if (count > skeleton->getMatrixCount())
            count = skeleton->getMatrixCount();
        if (count > PCgSkinParameterSource::kMaxMatrices)
            count = PCgSkinParameterSource::kMaxMatrices;
        for (uint32_t i = 0; i < count; ++i) {
            const PJointNode* joint = node.getJoint(i);
            m_local[i] = joint ? joint->getLocalTransform() : Matrix4::constructIdentity();
            m_world[i] = joint ? joint->getWorldMatrix() : Matrix4::constructIdentity();
            m_inverseBind[i] = *skeleton->getInverseBindMatrix(i);
        }
        m_skin.jointCount = count;
        // m_skin points into this object's own arrays. The object must therefore outlive each use
        // of skin(), and a copy of it would still point to the original's matrices.
        m_skin.localMatrices = m_local;
        m_skin.worldMatrices = m_world;
        m_skin.inverseBindMatrices = m_inverseBind;
    }
    // A count of zero is reported as null, so a source has one case to test for instead of an
    // empty set of matrices.
    const PCgSkin* skin() const { return m_skin.jointCount ? &m_skin : nullptr; }

private:
    PCgSkin m_skin;
    // These three arrays have room for the largest number of matrices, whatever the skin uses. The
    // object is correspondingly big, and uploadRenderInstance puts it on the heap and only when it
    // is needed.
    Matrix4 m_local[PCgSkinParameterSource::kMaxMatrices];
    Matrix4 m_world[PCgSkinParameterSource::kMaxMatrices];
    Matrix4 m_inverseBind[PCgSkinParameterSource::kMaxMatrices];
};

} // namespace

// --- Default groups and built-in programs -----------------------------------------------------

void PCoreD3DRenderInterface::buildDefaultGroupShaders()
{
    // The default groups live in the internal database.
    PDatabaseWriteLock lock(PDatabase::getInternalDatabase(), true);
    for (uint32_t index = 0; index < PShaderGroup::kDefaultGroupCount; ++index) {
        PShaderGroup* group = PShaderGroup::getDefaultShaderGroup(index);
        PDatabase* database = group ? group->getDatabase() : nullptr;
        // The programs are created in the group's own database and attached to its first pass, so
        // a group that lacks either is left out.
        if (!database || group->getPassCount() == 0)
            continue;
        // The handler holds the current group as shared state while this group's programs are
        // compiled. It is set anew for each group handled and put back to null after the loop, so
        // that later compiles don't run under a default group.
        PCoreD3DHLSLHandler::setBuiltinGroup(group);
        PShaderGroupPass* pass = group->getPass(0);
        // Groups whose instances must be sorted are drawn with ordinary alpha blending: source
        // times its alpha plus destination times the remainder. At alpha 0.25 a quarter of the
        // result is the new colour and three quarters what was there.
        if (group->getInstancesRequireSorting())
            pass->setBlend(true, PShaderGroupPass::SRC_ALPHA, PShaderGroupPass::ONE_MINUS_SRC_ALPHA);
        const DefaultPrograms& programs = *defaultPrograms(index);
        // A program the pass already has is kept and merely gains the codes it lacks. A new
        // program is made and attached to the pass only when there is none.
        PShaderProgram* vertex = pass->vertexProgram;
        if (!vertex) {
            PUniqueObjectName name(database, PLiteralName(), "vertex");
            vertex = name.getName() ? builtinProgram(database, name.getName(), programs.vertex,
                                                     PCoreD3DHLSLHandler::kVertexProgram)
                                    : nullptr;
            if (vertex)
                pass->setVertexProgram(group, vertex, nullptr);
        }
        // For a program made just above this finds the existing code and changes nothing. It
        // matters for a program that came with the pass, and a null program from a failed creation
        // is tolerated.
        addBuiltinCode(vertex, "HLSLProgram", programs.vertex, PCoreD3DHLSLHandler::kVertexProgram);
        // The inverted code sits in the same program under its own type name, so either
        // orientation can be picked by code type without touching the pass.
        addBuiltinCode(vertex, "HLSLProgramInverted", programs.invertedVertex,
                       PCoreD3DHLSLHandler::kVertexProgram);
        PShaderProgram* pixel = pass->fragmentProgram;
        if (!pixel) {
            PUniqueObjectName name(database, PLiteralName(), "fragment");
            pixel = name.getName() ? builtinProgram(database, name.getName(), programs.pixel,
                                                    PCoreD3DHLSLHandler::kPixelProgram)
                                   : nullptr;
            if (pixel)
                pass->setFragmentProgram(group, pixel, nullptr);
        }
        addBuiltinCode(pixel, "HLSLProgram", programs.pixel, PCoreD3DHLSLHandler::kPixelProgram);
        // The shader is made and brought up to date with the group now.
        getShader(group);
    }
    PCoreD3DHLSLHandler::setBuiltinGroup(nullptr);
}

void PCoreD3DRenderInterface::createBuiltinPrograms()
{
    {
        // The inner block limits the write lock to the part that may create programs; the lookups
        // after it run with the lock released.
        PDatabaseWriteLock lock(PDatabase::getInternalDatabase(), true);
        PDatabase* database = lock.get();
        if (database) {
            // The members keep pointers to codes inside programs held by the database. When a
            // program could not be made, hlslProgramCode passes the null on and the member becomes
            // null.
            m_nullPixelCode = hlslProgramCode(builtinProgram(database, "D3DNullPixelShader", kNullPixelSource,
                                                             PCoreD3DHLSLHandler::kPixelProgram));
            m_debugVertexCode = hlslProgramCode(builtinProgram(
                database, "D3DDebugVertexShader", kDebugVertexSource, PCoreD3DHLSLHandler::kVertexProgram));
            m_debugColourVertexCode = hlslProgramCode(builtinProgram(database, "D3DDebugColorVertexShader",
                                                                     kDebugColourVertexSource,
                                                                     PCoreD3DHLSLHandler::kVertexProgram));
        }
    }
    // The indices are looked up once and kept, which avoids a search by name later. An index is -1
    // when the code is null or doesn't declare the parameter, so it must be checked before use as
    // an unsigned index.
    m_debugColourIndex = findCodeParameter(m_debugVertexCode, "color");
    m_debugTransformIndex = findCodeParameter(m_debugVertexCode, "transform");
    m_debugColourTransformIndex = findCodeParameter(m_debugColourVertexCode, "transform");
    // The default groups' codes are borrowed, not made here. buildDefaultGroupShaders has to run
    // first for groups that arrive without programs, or these pointers end up null.
    const PShaderGroup* textured = PShaderGroup::getDefaultShaderGroup(2);
    const PShaderGroupPass* texturedPass = textured ? textured->getPass(0) : nullptr;
    m_group2VertexCode = texturedPass ? hlslProgramCode(texturedPass->vertexProgram) : nullptr;
    m_group2PixelCode = texturedPass ? hlslProgramCode(texturedPass->fragmentProgram) : nullptr;
    // Only the pixel code is taken from group 1: it returns the interpolated vertex colour and so
    // works with a vertex program that writes COLOR0.
    const PShaderGroup* prelit = PShaderGroup::getDefaultShaderGroup(1);
    const PShaderGroupPass* prelitPass = prelit ? prelit->getPass(0) : nullptr;
    m_group1PixelCode = prelitPass ? hlslProgramCode(prelitPass->fragmentProgram) : nullptr;
}

D3D9PixelShader* PCoreD3DRenderInterface::getNullPixelShader()
{
    // The cast gives null both for a missing binding and for one that isn't a pixel binding, so
    // the single test below covers both.
    auto* binding =
        dynamic_cast<PCoreD3DCgPixelBinding*>(PCoreD3DShader::findOrCreateBinding(this, m_nullPixelCode));
    return binding ? binding->getShader() : nullptr;
}

void PCoreD3DRenderInterface::releaseShaderBindings()
{
    // The shaders and the declaration are first cleared as pending state and then applied, which
    // takes them off the device before their bindings are removed. In the opposite order the
    // device would still have them set while their bindings go.
    m_bindings.setPendingVertexShader(nullptr);
    m_bindings.setPendingPixelShader(nullptr);
    m_bindings.setPendingVertexDeclaration(nullptr);
    if (m_device)
        m_bindings.apply(m_device);
    // These three codes belong to programs of their own that no default group's pass refers to, so
    // the loop over the groups below would not reach them.
    for (PShaderProgramCode* code : {m_nullPixelCode, m_debugVertexCode, m_debugColourVertexCode})
        if (code)
            code->removeBinding(this);
    for (uint32_t index = 0; index < PShaderGroup::kDefaultGroupCount; ++index) {
        PShaderGroup* group = PShaderGroup::getDefaultShaderGroup(index);
        // The shaders are unbound before the codes' bindings are removed, so they let go of this
        // interface while the bindings still exist.
        for (PShader* shader = group ? group->getFirstShader() : nullptr; shader; shader = shader->next)
            shader->unbindFromRenderInterface(this);
        for (uint32_t pass = 0; group && pass < group->getPassCount(); ++pass) {
            const PShaderGroupPass* groupPass = group->getPass(pass);
            // Goes through every code of both programs, because a vertex program can hold the
            // inverted code beside the normal one, each with a binding of its own.
            for (const PShaderProgram* program : {groupPass->vertexProgram, groupPass->fragmentProgram})
                for (uint32_t i = 0; program && i < program->getCodeCount(); ++i)
                    program->getCode(i)->removeBinding(this);
        }
    }
}

// --- Shaders and the context ----------------------------------------------------------------

PShaderInterface* PCoreD3DRenderInterface::getShader(PShaderGroup* group)
{
    if (!group)
        return nullptr;
    // The shader is made at the first request and found again in the group's list afterwards.
    PCoreD3DShader* shader = findD3DShader(group);
    if (!shader)
        shader = makeD3DShader(group, "D3DShader_%s");
    if (!shader)
        return nullptr;
    // The rebuild is asked for on each call, also for a shader that already existed, so a change
    // to the group is picked up the next time its shader is requested.
    shader->rebuild(group);
    return shader;
}

PShaderContext* PCoreD3DRenderInterface::createShaderContext(PObject* camera, uint32_t passMask)
{
    // A null return means that a context is still open. Each successful create therefore has to be
    // followed by destroyShaderContext before the next one can succeed.
    if (g_contextInUse)
        return nullptr;
    g_contextInUse = true;
    // Constructed in place in the static storage, without a heap allocation. It must be ended
    // through destroyShaderContext and not with delete.
    PCoreD3DShaderContext* context = new (g_contextStorage) PCoreD3DShaderContext(this, camera, passMask);
    context->device = m_device;
    return context;
}

bool PCoreD3DRenderInterface::destroyShaderContext(PShaderContext* context)
{
    // Accepts nothing but the context in the static storage. The address comparison works as long
    // as the PShaderContext base lies at the very start of PCoreD3DShaderContext; a base placed
    // before it would shift the pointer and make the test fail.
    if (!context || static_cast<void*>(context) != static_cast<void*>(g_contextStorage))
        return false;
    PCoreD3DShaderContext* d3d = static_cast<PCoreD3DShaderContext*>(context);
    // appliedMask tells which kinds of device state were changed under this context. Those are put
    // back to their defaults while the context still exists, and a mask of zero skips the work.
    if (d3d->appliedMask)
        PCoreD3DDeviceStateCache::instance().applyDefaultState(d3d->appliedMask);
    // An object made by placement new needs its destructor called by hand. The flag is cleared
    // after it, so the storage isn't offered again while the old context is still being taken
    // down.
    d3d->~PCoreD3DShaderContext();
    g_contextInUse = false;
    return true;
}

bool PCoreD3DRenderInterface::isShaderContextInUse() const
{
    return g_contextInUse;
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::createRenderInstanceData(PRenderInstance* instance)
{
    // Building the source brings the group's shader up to date as a side effect, so the
    // declarations are made from current passes. The source lives on the stack and is valid during
    // this call only.
    RenderInstancePassInputs source(this, instance);
    return createRenderInstancePasses(instance, source);
}

PRenderInterfaceBoundData* PCoreD3DRenderInterface::uploadRenderInstanceData(PRenderInstance* instance,
                                                                             PRenderInterfaceBoundData* data,
                                                                             uint32_t)
{
    // A fresh source is built for the upload too, so inputs and streams are read from the shader
    // and instance as they are now and not as they were at creation.
    RenderInstancePassInputs source(this, instance);
    return uploadRenderInstancePasses(static_cast<PCoreD3DRenderInstanceData*>(data), source);
}

// --- Streams ----------------------------------------------------------------------------------

bool PCoreD3DRenderInterface::bindInstanceStreams(PCoreD3DCgBinding*, PRenderInstance* instance,
                                                  uint32_t pass, const std::vector<int32_t>& streamMap)
{
    if (!instance)
        return false;
    // The record is the one made for this interface by createRenderInstanceData. Without it, or
    // without a declaration for this pass, there is nothing to match the streams to, and the draw
    // is refused before a stream is bound.
    auto* record = static_cast<PCoreD3DRenderInstanceData*>(instance->getBoundData(this));
    PCoreD3DVertexDeclarationEntry* entry = record ? record->getPass(pass) : nullptr;
    if (!entry || !entry->declaration)
        return false;
    // The declaration is only marked as pending here; it reaches the device when the binding state
    // is next applied.
    m_bindings.setPendingVertexDeclaration(entry->declaration);
    auto streamOf = [&](uint32_t input) -> PRenderStream* {
        const int32_t mapped = input < streamMap.size() ? streamMap[input] : -1;
        return mapped >= 0 ? instance->getStream(uint32_t(mapped)) : nullptr;
    };
    // With slots, several inputs may share one block, which is bound once under the slot's number.
    // The block is taken from the slot's first input and bound from offset 0, so the position of
    // each input within the vertex must come from the declaration.
    if (!entry->slots.empty()) {
        for (uint32_t s = 0; s < entry->slots.size(); ++s) {
            PRenderStream* stream = streamOf(entry->slots[s].firstInput);
            PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
            if (!block || bindStream(s, block, entry->slots[s].stride, 0, false) != P_OK)
                return false;
        }
        return true;
    }
    // Without slots, input i is bound to device stream i, and the offset inside the block is given
    // at binding time instead.
    for (uint32_t i = 0; i < streamMap.size(); ++i) {
        PRenderStream* stream = streamOf(i);
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        const int32_t sub = stream ? stream->getSubStream() : -1;
        // getSubStream may be negative, so it is tested before the conversion to unsigned, which
        // would turn -1 into a huge index.
        const PDataBlock::Stream* layout = block && sub >= 0 ? block->getStream(uint32_t(sub)) : nullptr;
        // An input without a usable stream leaves a gap rather than moving the later ones down,
        // because the stream number has to stay equal to the input's index.
        if (!layout)
            continue;
        if (bindStream(i, block, layout->stride, layout->offset, false) != P_OK) {
            // Takes back the streams from i down to 0, the failed one included. For i = 2 the loop
            // unbinds 2, 1 and 0; testing before the decrement lets an unsigned counter stop there
            // without wrapping around.
            for (uint32_t j = i + 1; j-- > 0;)
                unbindStream(j);
            return false;
        }
    }
    return true;
}

bool PCoreD3DRenderInterface::unbindInstanceStreams(PRenderInstance* instance,
                                                    const std::vector<int32_t>& streamMap)
{
    // Every stream the draw bound goes, whichever slot numbering it used.
    (void)instance;
    (void)streamMap;
    // The loop depends on unbindStream taking the stream's entry off the m_activeStreams list. If
    // it left the head in place, this would never end.
    while (m_activeStreams)
        unbindStream(m_activeStreams->stream);
    return !errorPending();
}

bool PCoreD3DRenderInterface::unbindParameterTextures(PCoreD3DCgBinding* binding,
                                                      const PShaderProgramCode* code,
                                                      const std::vector<int32_t>& parameterMap)
{
    // A null binding or code makes the loop condition false at once. Only texture parameters
    // mapped to a group parameter are cleared, since uploadShaderInstance sets no texture for
    // unmapped ones.
    for (uint32_t i = 0; binding && code && i < code->getParameterCount(); ++i) {
        if (code->getParameterDefinition(i)->type == PShaderParameterType::kTexture &&
            i < parameterMap.size() && parameterMap[i] >= 0)
            setTexture(nullptr, binding->getFirstRegister(i));
    }
    return !errorPending();
}

// --- Constants --------------------------------------------------------------------------------

Matrix4 PCoreD3DRenderInterface::toDeviceProjection(const Matrix4& projection) const
{
    // z' = (z + w) / 2 after the projection; y negated into a texture, whose
    // rows the device stores top-down.
    Matrix4 remap = Matrix4::constructIdentity();
    // Columns 2 and 3 together turn a depth range of -w to w into 0 to w. With w = 1, z = -1 gives
    // -0.5 + 0.5 = 0, z = 0 gives 0.5 and z = 1 gives 1, while w itself stays unchanged.
    remap.col[2] = Vector4::constructXYZW(0, 0, 0.5f, 0);
    remap.col[3] = Vector4::constructXYZW(0, 0, 0.5f, 1);
    if (isRenderingToTexture())
        remap.col[1] = Vector4::constructXYZW(0, -1, 0, 0);
    // The remap stands on the left, so it acts on the result of the projection. Callers may pass a
    // projection already multiplied by view or world matrices.
    return Matrix4::multiply(remap, projection);
}

bool PCoreD3DRenderInterface::uploadShaderInstance(PCoreD3DCgBinding* binding, const PShaderProgramCode* code,
                                                   PShaderInstance* instance,
                                                   const std::vector<int32_t>& parameterMap,
                                                   const PCameraNode* camera)
{
    // Having no binding or no code counts as success, as there is nothing to send.
    if (!binding || !code)
        return true;
    // Stands in for the camera's matrices when there is none. It must stay a named local, because
    // the references below may refer to it until the function ends.
    const Matrix4 identity = Matrix4::constructIdentity();
    const Matrix4& projection = camera ? camera->getProjection() : identity;
    const Matrix4& view = camera ? camera->getView() : identity;
    const float nearPlane = camera ? camera->getNearPlane() : 0.0f;
    const float farPlane = camera ? camera->getFarPlane() : 1.0f;
    for (uint32_t i = 0; i < code->getParameterCount(); ++i) {
        const PShaderParameterDefinition* definition = code->getParameterDefinition(i);
        // parameterMap leads from the code's parameter to the shader instance's value. Unmapped
        // parameters get a null value, which matters to the cases that read it; the camera and
        // size semantics work without one.
        const int32_t mapped = i < parameterMap.size() ? parameterMap[i] : -1;
        const PShaderParameterValue* value =
            instance && mapped >= 0 ? instance->getParameterValue(uint32_t(mapped)) : nullptr;
        const int32_t semantic = definition->type;
        switch (semantic) {
        case PShaderParameterType::kConstant:
        case PShaderParameterType::kColor:
            // Leaving the case without a call keeps whatever the constant held before.
            if (!value || value->format == 37)
                break;
            // Either side may mark the parameter as a matrix. Sending one as a vector would fill
            // just the first of its four registers.
            if (value->format == kFloat4x4 || definition->format == kFloat4x4)
                binding->setMatrix(i, this, matrixOf(*value));
            else
                binding->setVector(i, this, vectorOf(*value));
            break;
        case PShaderParameterType::kTexture:
            if (value && value->hasTextureTarget())
                setTexture(value->payload.texture, binding->getFirstRegister(i));
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 11:
        case 12:
        case 13:
            // Only a light linked by the value is sent here. An unlinked parameter is left to
            // uploadRenderInstance, which takes a light from those in force at the node; it tests
            // valueLight the same way, so one of the two handles it.
            if (const PLightNode* light = valueLight(value))
                binding->setVector(i, this, lightValue(semantic, *light, view, nullptr));
            break;
        case 16:
        case 17:
            // The camera's viewing direction or position in world space.
            binding->setVector(i, this,
                               camera ? camera->getWorldMatrix().col[semantic == 16 ? 2 : 3]
                                      : Vector4::constructXYZW(0, 0, 0, 0));
            break;
        // Projection matrices get the device remap, here and in case 34, while the plain view
        // matrices below don't, since they never reach clip space.
        case 30:
            binding->setMatrix(i, this, toDeviceProjection(projection));
            break;
        case 31:
            binding->setMatrix(i, this, view);
            break;
        case 32:
            binding->setMatrix(i, this, inverseOf(view));
            break;
        case 33:
            binding->setMatrix(i, this, transposeMatrix4(inverseOf(view)));
            break;
        case 34:
            // The view is applied first and the projection second, and the remap goes on top of
            // both.
            binding->setMatrix(i, this, toDeviceProjection(Matrix4::multiply(projection, view)));
            break;
        case 35:
            binding->setVector(i, this, first(nearPlane));
            break;
        case 36:
            binding->setVector(i, this, first(farPlane));
            break;
        case 37:
            binding->setVector(i, this, first(nearPlane * farPlane));
            break;
        case 38:
            binding->setVector(i, this, first(farPlane - nearPlane));
            break;
        case 39:
            // Equal planes, or a missing far distance, would divide by zero; zero is sent instead.
            // With near 1 and far 101 the value is 1 / 100 = 0.01.
            binding->setVector(i, this, first(farPlane != nearPlane ? 1.0f / (farPlane - nearPlane) : 0.0f));
            break;
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47: {
            uint32_t width = 0, height = 0, bytesPerRow = 0;
            // Semantics 40 to 43 describe the framebuffer that is read, 44 to 47 the viewport.
            // bytesPerRow is filled in because the call demands it and isn't used.
            if (semantic < 44)
                getFramebufferReadSize(width, height, bytesPerRow);
            else
                getViewportSize(width, height);
            const float w = float(width), h = float(height);
            // A size of zero gives a reciprocal of zero instead of an infinity.
            const float values[4] = {w, h, w ? 1.0f / w : 0.0f, h ? 1.0f / h : 0.0f};
            // Both groups of four share the order width, height, 1/width, 1/height. Semantic 46
            // gives (46 - 40) % 4 = 2, so an 800 pixel wide viewport sends 1/800 = 0.00125.
            binding->setVector(i, this, first(values[(semantic - 40) % 4]));
            break;
        }
        case PShaderParameterType::kCustom:
            if (value && value->type == PShaderParameterType::kCustom && value->payload.source) {
                // Carries what a source needs to send its own data: the interface, the binding and
                // the parameter's index. No skin is set here, because no node is known;
                // uploadRenderInstance does that in its own custom case.
                PCoreD3DParameterUpload upload;
                upload.renderInterface = this;
                upload.binding = binding;
                upload.parameterIndex = i;
                produceShaderParameterSource(value->payload.source, &upload,
                                             const_cast<PShaderParameterValue*>(value));
            }
            break;
        case PShaderParameterType::kCameraPackedData:
            // Packs into one constant the four numbers that semantics 35 to 38 send separately, in
            // the same order.
            binding->setVector(
                i, this,
                Vector4::constructXYZW(nearPlane, farPlane, nearPlane * farPlane, farPlane - nearPlane));
            break;
        // Semantics that depend on the drawn node, such as 8, 9, 14, 15, 18 to 29 and 48, fall
        // through here and are handled in uploadRenderInstance.
        default:
            break;
        }
        // Checked after each parameter, so an error stops the upload at its cause. Constants sent
        // before it stay set.
        if (errorPending())
            return false;
    }
    return true;
}

bool PCoreD3DRenderInterface::uploadRenderInstance(PCoreD3DCgBinding* binding, const PShaderProgramCode* code,
                                                   PRenderInstance* instance,
                                                   const std::vector<int32_t>& parameterMap,
                                                   const PCameraNode* camera)
{
    if (!binding || !code)
        return true;
    const Matrix4 identity = Matrix4::constructIdentity();
    const PVisibleRenderNode* node = instance ? instance->getOwnerNode() : nullptr;
    const Matrix4& world = node ? node->getWorldMatrix() : identity;
    const Matrix4& view = camera ? camera->getView() : identity;
    const Matrix4& projection = camera ? camera->getProjection() : identity;
    // Matrices act on column vectors, so the right-hand one applies first: world, then view, and
    // for wvp the projection and the device remap. These products are shared by the cases below
    // instead of being built per parameter.
    const Matrix4 worldView = Matrix4::multiply(view, world);
    const Matrix4 wvp = toDeviceProjection(Matrix4::multiply(projection, worldView));
    const Matrix4 inverseWorld = inverseOf(world);
    // The lights in force where the node was last queued; each light
    // semantic takes them in turn, so a second parameter of one semantic
    // gets the second light.
    const PTraversalContext* lighting = node ? node->getTraversalContext() : nullptr;
    // Zero when the node has no traversal context or the context has no light array, which keeps
    // takeLight from touching a null pointer.
    const uint32_t lightCount = lighting && lighting->lights ? lighting->lightCount : 0;
    // One counter per light semantic, indexed by the code itself, so kLastLight must cover the
    // codes passed to takeLight. With lights A and B, parameters of semantics 4, 4 and 11 get A's
    // colour, B's colour and A's position.
    uint32_t nextLight[PShaderParameterType::kLastLight + 1] = {};
    auto takeLight = [&](int32_t semantic) -> const PLightNode* {
        uint32_t& counter = nextLight[semantic];
        // Once the lights run out the parameter isn't sent, so its constant keeps the earlier
        // value.
        if (counter >= lightCount)
            return nullptr;
        return asLight(lighting->lights[counter++]);
    };
    const PShaderInstance* shaderInstance = instance ? instance->getShaderInstance() : nullptr;
    const PSkinNode* skinNode = asSkin(node);
    // Gathered once, at the first skinning parameter.
    std::unique_ptr<SkinMatrices> skinMatrices;
    for (uint32_t i = 0; i < code->getParameterCount(); ++i) {
        const int32_t semantic = code->getParameterDefinition(i)->type;
        const int32_t mapped = i < parameterMap.size() ? parameterMap[i] : -1;
        const PShaderParameterValue* value =
            shaderInstance && mapped >= 0 ? shaderInstance->getParameterValue(uint32_t(mapped)) : nullptr;
        switch (semantic) {
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 11:
        case 12:
        case 13:
            // A light named by the shader instance was sent with it.
            if (!valueLight(value)) {
                if (const PLightNode* light = takeLight(semantic))
                    binding->setVector(i, this, lightValue(semantic, *light, view, nullptr));
            }
            break;
        case 8:
        case 9: {
            // A linked light is used here too, unlike in the cases above: uploadShaderInstance
            // skips 8 and 9 because they need the node's inverse world matrix.
            const PLightNode* light = valueLight(value);
            if (!light)
                light = takeLight(semantic);
            if (light)
                binding->setVector(i, this, lightValue(semantic, *light, view, &inverseWorld));
            break;
        }
        case 14:
        case 15:
            // The camera's viewing direction or position in the node's space.
            if (camera)
                binding->setVector(
                    i, this,
                    inverseWorld.multiplyVector4(camera->getWorldMatrix().col[semantic == 14 ? 2 : 3]));
            break;
        // Codes 18 to 29 form four groups of three, ordered world, world-view,
        // world-view-projection: 18 to 20 plain, 21 to 23 inverse, 24 to 26 inverse transposed and
        // 27 to 29 transposed. So 25 is the inverse transpose of world-view, the form used for
        // normals.
        case 18:
            binding->setMatrix(i, this, world);
            break;
        case 19:
            binding->setMatrix(i, this, worldView);
            break;
        case 21:
            binding->setMatrix(i, this, inverseWorld);
            break;
        case 22:
            binding->setMatrix(i, this, inverseOf(worldView));
            break;
        case 24:
            binding->setMatrix(i, this, transposeMatrix4(inverseWorld));
            break;
        case 25:
            binding->setMatrix(i, this, transposeMatrix4(inverseOf(worldView)));
            break;
        case 28:
            binding->setMatrix(i, this, transposeMatrix4(worldView));
            break;
        case 20:
            binding->setMatrix(i, this, wvp);
            break;
        // The inverse is taken of wvp with the remap inside, so it leads from the device's clip
        // space, with its depth of 0 to w, back to object space.
        case 23:
            binding->setMatrix(i, this, inverseOf(wvp));
            break;
        case 26:
            binding->setMatrix(i, this, transposeMatrix4(inverseOf(wvp)));
            break;
        case 27:
            binding->setMatrix(i, this, transposeMatrix4(world));
            break;
        case 29:
            binding->setMatrix(i, this, transposeMatrix4(wvp));
            break;
        case 48:
            // The joint count of a skinned node; other nodes send nothing.
            if (skinNode)
                binding->setVector(i, this, first(boneCountParameter(semantic, skinNode->getJointCount())));
            break;
        case PShaderParameterType::kCustom: {
            // Sources uploaded per render instance: the skinning matrices
            // read the joints of the node drawn, when it is skinned.
            if (value && value->type == PShaderParameterType::kCustom && value->payload.source) {
                // A failed allocation gives null instead of throwing. The source then receives a
                // null skin, just as it does for a node that isn't skinned.
                if (skinNode && !skinMatrices)
                    skinMatrices.reset(new (std::nothrow) SkinMatrices(*skinNode));
                PCoreD3DParameterUpload upload;
                upload.renderInterface = this;
                upload.binding = binding;
                // The pointer refers to memory owned by skinMatrices, which lives until this
                // function returns; the source may not keep it for later.
                upload.skin = skinMatrices ? skinMatrices->skin() : nullptr;
                upload.parameterIndex = i;
                prepareShaderParameterSource(value->payload.source, &upload,
                                             const_cast<PShaderParameterValue*>(value));
            }
            break;
        }
        default:
            break;
        }
        // Looks for errors after each parameter, as uploadShaderInstance does, so a false return
        // means the later parameters were not sent.
        if (errorPending())
            return false;
    }
    return true;
}

} // namespace Zaviz
