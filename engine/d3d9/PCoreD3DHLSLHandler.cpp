/*
 * Turns HLSL source or ready-made bytecode into the parameters and input streams of a program
 * code. compile obtains a constant table and bytecode, flattens the table into named entries, sets
 * them as parameters and, for vertex programs, adds the input semantics as streams.
 * resolveConstant goes the other way, from a flattened name back to registers, so both sides must
 * treat names alike. The default profiles and the built-in group are file-wide state that affects
 * later compile calls.
 */
#include "engine/d3d9/PCoreD3DHLSLHandler.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/geometry/PShaderSemantic.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXShader.h"

namespace Zaviz {

namespace {

// Packs four characters with the first in the highest byte, so 'V', 'S', '1', '1' gives
// 0x56533131. The casts through uint8_t keep a negative char from spreading its sign bits over the
// others.
constexpr uint32_t profileKey(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

struct Profile {
    uint32_t key;
    const char* name;
};

constexpr Profile kVertexProfiles[] = {
    {profileKey('V', 'S', '1', '1'), "vs_1_1"}, {profileKey('V', 'S', '2', '0'), "vs_2_0"},
    {profileKey('V', 'S', '2', 'X'), "vs_2_x"}, {profileKey('V', 'S', '3', '0'), "vs_3_0"},
    {profileKey('V', 'S', '4', '0'), "vs_4_0"},
};
constexpr Profile kPixelProfiles[] = {
    {profileKey('P', 'S', '2', '0'), "ps_2_0"},
    {profileKey('P', 'S', '2', 'X'), "ps_2_x"},
    {profileKey('P', 'S', '3', '0'), "ps_3_0"},
    {profileKey('P', 'S', '4', '0'), "ps_4_0"},
};

// getProfileName falls back on these two for a key that is not in its table. They point at string
// literals, so nothing has to free them.
const char* g_defaultVertexProfile = "vs_1_1";
const char* g_defaultPixelProfile = "ps_2_0";
// While this is set, parameter and stream names come from the group instead of the shader. The
// pointer is borrowed and not released here.
PShaderGroup* g_builtinGroup = nullptr;

struct Usage {
    const char* name;
    const char* renderType;
};

// Indexed by the usage number that D3DXGetShaderInputSemantics reports, so the order of the rows
// is fixed: usage 5 must stay TEXCOORD. parseSemantic returns the same numbers.
constexpr Usage kUsages[PCoreD3DHLSLHandler::kUsageCount] = {
    {"POSITION", "Vertex"},
    {"BLENDWEIGHT", "SkinWeights"},
    {"BLENDINDICES", "SkinIndices"},
    {"NORMAL", "Normal"},
    {"PSIZE", "ST"},
    {"TEXCOORD", "ST"},
    {"TANGENT", "Tangent"},
    {"BINORMAL", "Binormal"},
    {"TESSFACTOR", "ST"},
    {"POSITIONT", "ScreenVertex"},
    {"COLOR", "Color"},
    {"FOG", "ST"},
    {"DEPTH", "ST"},
    {"SAMPLE", "ST"},
};

struct ConstantName {
    const char* name;
    // A PShaderParameterType number, of the same kind that fromName gives.
    int32_t semantic;
};

// Constant names of the effect conventions, compared without regard to case.
constexpr ConstantName kConstantNames[] = {
    {"world", 18},
    {"worldinverse", 21},
    {"worldinversetranspose", 24},
    {"worldview", 19},
    {"worldviewinverse", 22},
    {"worldviewinversetranspose", 25},
    {"worldviewproj", 20},
    {"worldviewprojection", 20},
    {"worldviewprojectioninverse", 23},
    {"worldviewprojectioninversetranspose", 26},
    {"projection", 30},
    {"texturematrix", 2},
    {"worldviewtranspose", 28},
    {"worldtranspose", 27},
    {"diffuse", 1},
    {"specular", 1},
    {"ambient", 1},
    {"specularpower", 1},
    {"emissive", 1},
    {"view", 31},
    {"viewprojection", 34},
    {"viewinverse", 32},
    {"viewinversetranspose", 33},
};

int32_t constantNameSemantic(const char* name)
{
    for (const ConstantName& row : kConstantNames) {
        if (strcasecmp(row.name, name) == 0)
            return row.semantic;
    }
    return PShaderParameterType::kUnknown;
}

bool isCodeType(const PShaderProgramCode* code, const char* name)
{
    return code && code->getCodeType() && std::strcmp(code->getCodeType()->getName(), name) == 0;
}

// Goes from the most definite evidence to the loosest: the constant's own type, a registered
// parameter source, the engine's semantic names, then the effect names. The first hit wins, so a
// registered source hides a semantic of the same name. No hit gives 0.
int32_t parameterSemantic(const D3DXConstantDesc& desc, const char* name)
{
    // Depends on the texture and sampler types being numbered in one run from Texture1D to
    // SamplerCube.
    if (desc.parameterType >= D3DXParameterType::Texture1D &&
        desc.parameterType <= D3DXParameterType::SamplerCube)
        return PShaderParameterType::kTexture;
    if (findShaderParameterSource(name))
        return PShaderParameterType::kCustom;
    int32_t semantic = parseParameterSemantic(name);
    if (semantic == PShaderParameterType::kUnknown)
        semantic = PShaderParameterType::fromName(name);
    if (semantic == PShaderParameterType::kUnknown)
        semantic = constantNameSemantic(name);
    // Prefixed names such as "matWorld" or "g_mView".
    if (semantic == PShaderParameterType::kUnknown && std::strlen(name) > 3)
        semantic = constantNameSemantic(name + 3);
    return semantic == PShaderParameterType::kUnknown ? 0 : semantic;
}

struct Entry {
    std::string name;
    int32_t semantic;
    int32_t dataType;
};

// The parameters of the constants under parent, in table order: structs
// give their members as "a.b", arrays one parameter per element "a[k]".
void collectParameters(const D3DXConstantTable* table, D3DXHandle parent, uint32_t count,
                       const std::string& prefix, std::vector<Entry>& entries, uint32_t depth)
{
    // Looked up on the first call and kept, so the type indices must not change afterwards.
    static const int32_t kFloat4 = int32_t(getDataTypeIndex("float4"));
    static const int32_t kFloat4x4 = int32_t(getDataTypeIndex("float4x4"));
    // The table's own nesting is finite, but it comes with the code's bytes.
    if (depth > 16)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXHandle handle = table->GetConstant(parent, i);
        D3DXConstantDesc desc;
        uint32_t descCount = 1;
        if (!handle || table->GetConstantDesc(handle, &desc, &descCount) != D3D9Result::Ok || !desc.name)
            continue;
        // The leading '$' is dropped here and in findConstant alike, so a name collected here can
        // be found again there.
        const std::string name = prefix + (desc.name[0] == '$' ? desc.name + 1 : desc.name);
        if (desc.parameterClass == D3DXParameterClass::Struct) {
            collectParameters(table, handle, desc.structMembers, name + ".", entries, depth + 1);
            continue;
        }
        const uint32_t elements = desc.elements > 0 ? desc.elements : 1;
        // The registers of one element decide between vector and matrix.
        const uint32_t registers = desc.registerCount / elements;
        // An array of 3 matrices in 12 registers has 4 per element and gives float4x4; a figure
        // other than 4 gives float4.
        const int32_t dataType = registers == 4 ? kFloat4x4 : kFloat4;
        const int32_t semantic = parameterSemantic(desc, name.c_str());
        // A single element keeps the plain name, without "[0]".
        if (elements < 2) {
            entries.push_back({name, semantic, dataType});
            continue;
        }
        for (uint32_t k = 0; k < elements; ++k)
            entries.push_back({name + "[" + std::to_string(k) + "]", semantic, dataType});
    }
}

// In built-in-group mode a constant stands for the group's first parameter
// of its semantic.
PResult addParameters(PShaderProgramCode* code, const std::vector<Entry>& entries)
{
    // Two lists in step: groupDefinitions[i] belongs to kept[i] and is null outside group mode.
    // kept points into entries, which must not change while it is in use.
    std::vector<const Entry*> kept;
    std::vector<const PShaderParameterDefinition*> groupDefinitions;
    for (const Entry& entry : entries) {
        if (!g_builtinGroup) {
            kept.push_back(&entry);
            groupDefinitions.push_back(nullptr);
            continue;
        }
        for (uint32_t i = 0; i < g_builtinGroup->getParameterCount(); ++i) {
            const PShaderParameterDefinition* definition = g_builtinGroup->getParameterDefinition(i);
            // The match is by semantic alone, so two constants of one semantic both get the same
            // group definition, and a constant without a match is left out.
            if (definition && definition->name && definition->type == entry.semantic) {
                kept.push_back(&entry);
                groupDefinitions.push_back(definition);
                break;
            }
        }
    }
    PResult result = code->setParameterCount(uint32_t(kept.size()));
    for (uint32_t i = 0; result == P_OK && i < kept.size(); ++i) {
        const PShaderParameterDefinition* definition = groupDefinitions[i];
        result = definition
                     ? code->setParameterDefinition(i, definition->name, definition->type, definition->format)
                     : code->setParameterDefinition(i, kept[i]->name.c_str(), kept[i]->semantic,
                                                    kept[i]->dataType);
    }
    return result;
}

PResult addStreams(PShaderProgramCode* code, const uint32_t* bytecode)
{
    D3DXSemantic semantics[PCoreD3DHLSLHandler::kMaxInputSemantics];
    uint32_t count = 0;
    // Code without readable bytecode keeps its streams as they were, and this counts as success.
    if (!bytecode || D3DXGetShaderInputSemantics(bytecode, semantics, &count) != D3D9Result::Ok)
        return P_OK;
    // Group streams are taken by position, not by semantic: input i gets the group's stream i, and
    // inputs past the group's last stream are dropped.
    if (g_builtinGroup && count > g_builtinGroup->getParameterStreamCount())
        count = g_builtinGroup->getParameterStreamCount();
    PResult result = code->setStreamCount(count);
    for (uint32_t i = 0; result == P_OK && i < count; ++i) {
        if (g_builtinGroup) {
            const PShaderGroup::ParameterStream* stream = g_builtinGroup->getParameterStream(i);
            result = code->setStream(i, stream->name, stream->renderType, stream->dataType);
            continue;
        }
        const uint32_t usage = semantics[i].usage;
        std::string name =
            PCoreD3DHLSLHandler::getUsageName(usage) ? PCoreD3DHLSLHandler::getUsageName(usage) : "";
        // Index 0 is left off, as parseSemantic reads a missing index as 0: TEXCOORD with index 2
        // becomes "TEXCOORD2", with index 0 just "TEXCOORD".
        if (semantics[i].usageIndex != 0)
            name += std::to_string(semantics[i].usageIndex);
        result = code->setStream(i, name.c_str(), PCoreD3DHLSLHandler::getUsageRenderType(usage), 0);
    }
    return result;
}

uint32_t topLevelCount(const D3DXConstantTable* table)
{
    D3DXConstantTableDesc desc;
    return table->GetDesc(desc) == D3D9Result::Ok ? desc.constants : 0;
}

uint32_t memberCount(const D3DXConstantTable* table, D3DXHandle parent)
{
    // A parent of 0 stands for the top level of the table. A description that cannot be read
    // counts as no members, so a search below it finds nothing.
    if (!parent)
        return topLevelCount(table);
    D3DXConstantDesc desc;
    uint32_t count = 1;
    return table->GetConstantDesc(parent, &desc, &count) == D3D9Result::Ok ? desc.structMembers : 0;
}

} // namespace

PCoreD3DHLSLHandler* PCoreD3DHLSLHandler::instance()
{
    static PCoreD3DHLSLHandler* const handler = new PCoreD3DHLSLHandler;
    return handler;
}

bool PCoreD3DHLSLHandler::canCompile(const PShaderProgramCode* code)
{
    // The first type is text, the other two bytecode. compile takes whatever is not "HLSLSource"
    // for bytecode, so this test belongs before it.
    return isCodeType(code, "HLSLSource") || isCodeType(code, "HLSLProgram") ||
           isCodeType(code, "HLSLProgramInverted");
}

// Returns the code block itself, not a copy, so the pointer is good only as long as the block.
// Null means no code, fewer than 12 bytes, or a shader size that is 0 or larger than the block.
const uint32_t* PCoreD3DHLSLHandler::getBytecode(const PShaderProgramCode* code)
{
    if (!code || !code->getCode() || code->getCodeSize() < 3 * sizeof(uint32_t))
        return nullptr;
    // The code block is a new[] byte array, aligned for any word.
    const uint32_t* words = reinterpret_cast<const uint32_t*>(code->getCode());
    const uint32_t size = D3DXGetShaderSize(words);
    return size > 0 && size <= code->getCodeSize() ? words : nullptr;
}

PResult PCoreD3DHLSLHandler::compile(PShaderProgramCode* code)
{
    if (!code)
        return P_NULL_POINTER;
    // Source and bytecode meet in the same two values, a constant table and a bytecode pointer.
    // Either may stay null, and then the parameters or the streams are left alone.
    D3DXBuffer* compiled = nullptr;
    D3DXConstantTable* table = nullptr;
    const uint32_t* bytecode = nullptr;
    if (isCodeType(code, "HLSLSource")) {
        if (compileHLSL(code, &compiled, &table) == P_OK)
            bytecode = static_cast<const uint32_t*>(compiled->GetBufferPointer());
    } else {
        bytecode = getBytecode(code);
        if (bytecode)
            D3DXGetShaderConstantTable(bytecode, &table);
    }
    PResult result = P_OK;
    if (table) {
        std::vector<Entry> entries;
        // The entries hold their own copies of the names, since those in the descriptions belong
        // to the table released below.
        collectParameters(table, 0, topLevelCount(table), "", entries, 0);
        result = addParameters(code, entries);
        table->Release();
    }
    if (result == P_OK && code->getProfileType() == kVertexProgram)
        result = addStreams(code, bytecode);
    // For source, bytecode points into this buffer, so it is released after addStreams has read
    // it.
    if (compiled)
        compiled->Release();
    return result;
}

// A kind other than kVertexProgram is looked up among the pixel profiles. The vertex key for 'V',
// 'S', '3', '0' gives "vs_3_0"; an unknown key gives the current default instead of failing.
const char* PCoreD3DHLSLHandler::getProfileName(int32_t kind, uint32_t key)
{
    if (kind == kVertexProgram) {
        for (const Profile& profile : kVertexProfiles)
            if (profile.key == key)
                return profile.name;
        return g_defaultVertexProfile;
    }
    for (const Profile& profile : kPixelProfiles)
        if (profile.key == key)
            return profile.name;
    return g_defaultPixelProfile;
}

// An unknown key is refused and leaves the default as it was. A new default affects later compiles
// of vertex codes whose own key is not in the table.
PResult PCoreD3DHLSLHandler::setDefaultVertexProfile(uint32_t key)
{
    for (const Profile& profile : kVertexProfiles) {
        if (profile.key == key) {
            g_defaultVertexProfile = profile.name;
            return P_OK;
        }
    }
    return P_OUT_OF_RANGE;
}

// Searches the pixel table, so a vertex key is refused here.
PResult PCoreD3DHLSLHandler::setDefaultPixelProfile(uint32_t key)
{
    for (const Profile& profile : kPixelProfiles) {
        if (profile.key == key) {
            g_defaultPixelProfile = profile.name;
            return P_OK;
        }
    }
    return P_OUT_OF_RANGE;
}

// On success the caller owns the buffer and the table and must release both. The outputs are
// cleared first, so a code without content leaves them null.
PResult PCoreD3DHLSLHandler::compileHLSL(const PShaderProgramCode* code, D3DXBuffer** outBuffer,
                                         D3DXConstantTable** outConstantTable)
{
    if (outBuffer)
        *outBuffer = nullptr;
    if (outConstantTable)
        *outConstantTable = nullptr;
    if (!code || !code->getCode() || code->getCodeSize() == 0)
        return P_SYSTEM_ERROR;
    const char* entry = code->getCodeEntry() ? code->getCodeEntry() : "main";
    const char* profile = getProfileName(code->getProfileType(), uint32_t(code->getProfile()));
    D3DXBuffer* errors = nullptr;
    // The source is stored with its terminating zero.
    const D3D9Result compiled =
        D3DXCompileShader(reinterpret_cast<const char*>(code->getCode()), code->getCodeSize() - 1, nullptr,
                          nullptr, entry, profile, 0, outBuffer, &errors, outConstantTable);
    if (D3D9Failed(compiled)) {
        const char* listing = errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr;
        printf("PCoreD3DHLSLHandler::compileHLSL: HLSL Output:\n%s\n", listing ? listing : "No output");
        if (errors)
            errors->Release();
        return P_SYSTEM_ERROR;
    }
    // A successful compile can also hand back messages, such as warnings; they are released
    // without being printed.
    if (errors)
        errors->Release();
    return P_OK;
}

// Searches one level of the table, below parent or at the top when it is 0, and count must be the
// number of constants there. The comparison is exact, including case; 0 means not found.
D3DXHandle PCoreD3DHLSLHandler::findConstant(const D3DXConstantTable* table, D3DXHandle parent,
                                             const char* name, uint32_t count)
{
    if (!table || !name)
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXHandle handle = table->GetConstant(parent, i);
        D3DXConstantDesc desc;
        uint32_t descCount = 1;
        if (!handle || table->GetConstantDesc(handle, &desc, &descCount) != D3D9Result::Ok || !desc.name)
            continue;
        const char* constantName = desc.name[0] == '$' ? desc.name + 1 : desc.name;
        if (std::strcmp(constantName, name) == 0)
            return handle;
    }
    // Tries one other name. The second call cannot come back here, since "intexture" is not
    // "texture".
    if (std::strcmp(name, "texture") == 0)
        return findConstant(table, parent, "intexture", count);
    return 0;
}

// Walks the path one struct at a time: for "skin.bones[2]" the first pass makes skin the parent,
// the second finds bones and picks element 2. A path with 16 or more struct levels gives
// P_NOT_FOUND. On failure the description may already have been written to.
PResult PCoreD3DHLSLHandler::resolveConstant(const D3DXConstantTable* table, const char* path,
                                             D3DXConstantDesc* outDescription)
{
    if (!table || !path || !outDescription)
        return P_NULL_POINTER;
    D3DXHandle parent = 0;
    std::string rest = path;
    for (uint32_t depth = 0; depth < 16; ++depth) {
        const size_t dot = rest.find('.');
        const size_t bracket = rest.find('[');
        const uint32_t count = memberCount(table, parent);
        uint32_t descCount = 1;
        if (dot == std::string::npos && bracket == std::string::npos) {
            D3DXHandle handle = findConstant(table, parent, rest.c_str(), count);
            if (!handle)
                handle = findConstant(table, parent, "$defaultTexture", count);
            if (!handle || table->GetConstantDesc(handle, outDescription, &descCount) != D3D9Result::Ok)
                return P_NOT_FOUND;
            return P_OK;
        }
        // A dot ahead of any bracket means that a struct name comes first, so the search goes down
        // one level and the rest is read again.
        if (dot != std::string::npos && (bracket == std::string::npos || dot < bracket)) {
            parent = findConstant(table, parent, rest.substr(0, dot).c_str(), count);
            if (!parent)
                return P_NOT_FOUND;
            rest = rest.substr(dot + 1);
            continue;
        }
        const D3DXHandle handle = findConstant(table, parent, rest.substr(0, bracket).c_str(), count);
        if (!handle || table->GetConstantDesc(handle, outDescription, &descCount) != D3D9Result::Ok)
            return P_NOT_FOUND;
        // strtoul stops at the closing bracket; a bracket without digits reads as element 0.
        const uint32_t element = uint32_t(std::strtoul(rest.c_str() + bracket + 1, nullptr, 10));
        const uint32_t elements = outDescription->elements > 0 ? outDescription->elements : 1;
        if (element >= elements)
            return P_NOT_FOUND;
        // Elements follow each other by the registers one of them takes (4
        // for a float4x4, 1 for a vector).
        const uint32_t perElement = outDescription->registerCount / elements;
        // With four float4x4 in 16 registers perElement is 4, so element 2 starts 8 registers
        // further on and has 8 left. The count thus runs to the end of the array, not of the
        // element.
        outDescription->registerIndex += element * perElement;
        outDescription->registerCount -= element * perElement;
        return P_OK;
    }
    return P_NOT_FOUND;
}

// Splits "TEXCOORD3" into usage 5 and index 3; without digits the index is 0. Empty text gives the
// same error as null, the match depends on case, and either output may be null.
PResult PCoreD3DHLSLHandler::parseSemantic(const char* text, uint32_t* outUsage, uint32_t* outIndex)
{
    if (!text || !*text)
        return P_NULL_POINTER;
    // The longest usage name wins, so that "POSITIONT" is not read as
    // "POSITION" followed by an index.
    uint32_t best = kUsageCount;
    size_t bestLength = 0;
    for (uint32_t usage = 0; usage < kUsageCount; ++usage) {
        const size_t length = std::strlen(kUsages[usage].name);
        if (length > bestLength && std::strncmp(text, kUsages[usage].name, length) == 0) {
            best = usage;
            bestLength = length;
        }
    }
    // kUsageCount is one past the last row and stands for no match.
    if (best == kUsageCount)
        return P_SYSTEM_ERROR;
    if (outUsage)
        *outUsage = best;
    if (outIndex)
        *outIndex = text[bestLength] ? uint32_t(std::strtoul(text + bestLength, nullptr, 10)) : 0;
    return P_OK;
}

const char* PCoreD3DHLSLHandler::getUsageName(uint32_t usage)
{
    return usage < kUsageCount ? kUsages[usage].name : nullptr;
}

PRenderDataType* PCoreD3DHLSLHandler::getUsageRenderType(uint32_t usage)
{
    return usage < kUsageCount ? PRenderDataType::find(kUsages[usage].renderType) : nullptr;
}

void PCoreD3DHLSLHandler::setBuiltinGroup(PShaderGroup* group)
{
    // Stored without taking a reference, so the group has to stay alive while it is set. Null
    // brings back the shader's own names, and codes compiled earlier keep what they were given.
    g_builtinGroup = group;
}

PShaderGroup* PCoreD3DHLSLHandler::getBuiltinGroup()
{
    return g_builtinGroup;
}

} // namespace Zaviz
