/*
 * Compiles Cg source for Direct3D and finds which registers and declaration usages a program's
 * parameters and inputs take. compile runs the source in a context of its own and records the
 * referenced inputs and uniforms by name in the program code. createBinding makes a binding whose
 * createShader may come back to compileCgForDirect3D, which leaves the Cg program in the binding.
 * processStreamsAndParameters then resolves the code's names through that program, or through a
 * D3DX constant table when there is none. Compiler options live in process-wide lists, one per
 * profile, which are consulted when a Cg program is created.
 */
#include "engine/d3d9/PCoreD3DCgHandler.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"
#include "engine/d3d9/PCoreD3DHLSLHandler.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/geometry/PShaderSemantic.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/shader/PShaderParameterSource.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "platform/cg/CgD3D9.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXConstantTable.h"
#include "platform/d3d9/D3DXShader.h"

namespace Zaviz {

namespace {

// acceptsProfile hands out pointers into this table, so the rows must stay alive for the whole
// run. A profile that is absent here is not refused: chooseProfile replaces it with the latest one
// Cg reports for the code's stage.
constexpr PCoreD3DCgHandler::ProfileRow kDirect3DProfiles[] = {
    {"VS20", CG_PROFILE_VS_2_0, CG_PROFILE_VS_2_0, CG_PROFILE_GENERIC_VERTEX, 1},
    {"PS20", CG_PROFILE_PS_2_0, CG_PROFILE_PS_2_0, CG_PROFILE_GENERIC_FRAGMENT, 2},
    {"VS2X", CG_PROFILE_VS_2_X, CG_PROFILE_VS_2_X, CG_PROFILE_GENERIC_VERTEX, 1},
    {"PS2X", CG_PROFILE_PS_2_X, CG_PROFILE_PS_2_X, CG_PROFILE_GENERIC_FRAGMENT, 2},
    {"VS30", CG_PROFILE_VS_3_0, CG_PROFILE_VS_3_0, CG_PROFILE_GENERIC_VERTEX, 1},
    {"PS30", CG_PROFILE_PS_3_0, CG_PROFILE_PS_3_0, CG_PROFILE_GENERIC_FRAGMENT, 2},
    {"VS40", CG_PROFILE_VP40, CG_PROFILE_VP40, CG_PROFILE_GENERIC_VERTEX, 1},
    {"PS40", CG_PROFILE_FP40, CG_PROFILE_FP40, CG_PROFILE_GENERIC_FRAGMENT, 2},
};

// The text is a copy, so callers need not keep theirs. profileOption decides the place among the
// arguments: in the group behind -profileopts, or after it.
struct CompilerOption {
    std::string text;
    bool enabled;
    bool profileOption;
};

struct OptionList {
    int32_t profile;
    std::vector<CompilerOption> options;
};

// Built on first use and never deleted, so the lists stay usable while static objects are torn
// down. findOptionList walks exactly 8 entries, so a new row must raise the count in both places.
OptionList* optionLists()
{
    static OptionList* const lists = new OptionList[8]{
        {CG_PROFILE_VP20, {}},           {CG_PROFILE_VP30, {}},
        {CG_PROFILE_ARBVP1, {}},         {CG_PROFILE_FP20, {}},
        {CG_PROFILE_FP30, {}},           {CG_PROFILE_ARBFP1, {}},
        {CG_PROFILE_GENERIC_VERTEX, {}}, {CG_PROFILE_GENERIC_FRAGMENT, {}},
    };
    return lists;
}

OptionList* findOptionList(int32_t profile)
{
    for (uint32_t i = 0; i < 8; ++i)
        if (optionLists()[i].profile == profile)
            return &optionLists()[i];
    return nullptr;
}

// Depth-texture look-ups of shared shader sources become plain look-ups here.
const char* const kDepthDefines[] = {
    "-DtexDepth2Dproj_precise=tex2Dproj",
    "-DtexDepth2D_precise=tex2D",
    "-DtexDepth2Dproj=tex2Dproj",
    "-DtexDepth2D=tex2D",
};

bool isCgSource(const PShaderProgramCode* code)
{
    return code && code->getCodeType() && std::strcmp(code->getCodeType()->getName(), "CgSource") == 0;
}

// The registered render data type named like the text, without regard to case.
PRenderDataType* findRenderTypeNoCase(const char* name)
{
    // An exact match wins. The walk below accepts a built-in type only if a look-up of its own
    // name leads back to it, so a type that is not registered, or whose name belongs to another,
    // is passed over.
    if (PRenderDataType* type = PRenderDataType::find(name))
        return type;
    for (uint32_t i = 0; i < PRenderDataType::kBuiltinCount; ++i) {
        PRenderDataType* type = PRenderDataType::getBuiltin(i);
        if (type && strcasecmp(type->getName(), name) == 0 && PRenderDataType::find(type->getName()) == type)
            return type;
    }
    return nullptr;
}

struct CgInterface {
    std::vector<CGparameter> inputs;
    std::vector<CGparameter> parameters;
};

// Leaf iteration steps into structs, so their members arrive as single parameters. Program
// parameters come before globals, and this order becomes the stream and parameter indices. Outputs
// and parameters the program does not use are dropped, as is anything neither varying nor uniform.
void collectInterface(CGprogram program, CgInterface& found)
{
    for (CGenum nameSpace : {CG_PROGRAM, CG_GLOBAL}) {
        for (CGparameter parameter = cgGetFirstLeafParameter(program, nameSpace); parameter;
             parameter = cgGetNextLeafParameter(parameter)) {
            if (!cgIsParameterReferenced(parameter) || cgGetParameterDirection(parameter) != CG_IN)
                continue;
            const CGenum variability = cgGetParameterVariability(parameter);
            if (variability == CG_VARYING)
                found.inputs.push_back(parameter);
            else if (variability == CG_UNIFORM)
                found.parameters.push_back(parameter);
        }
    }
}

// Every input needs both a render type and a data type. One that lacks either fails the whole
// fill, and compile then empties the code's streams and parameters.
PResult fillInputs(PShaderProgramCode* code, const CgInterface& found)
{
    PResult result = code->setStreamCount(uint32_t(found.inputs.size()));
    for (uint32_t i = 0; result == P_OK && i < found.inputs.size(); ++i) {
        const CGparameter parameter = found.inputs[i];
        const char* name = cgGetParameterName(parameter);
        if (!name)
            return P_INSUFFICIENT_INFORMATION;
        // For IN.position the leaf is position. The leaf is tried first as a render type name,
        // then the full name as a semantic, and last the semantic declared in the source, so a
        // known member name outranks the declared semantic.
        const char* dot = std::strrchr(name, '.');
        const char* leaf = dot ? dot + 1 : name;
        PRenderDataType* renderType = findRenderTypeNoCase(leaf);
        if (!renderType)
            renderType = getSemanticRenderType(name);
        if (!renderType)
            renderType = getSemanticRenderType(cgGetParameterSemantic(parameter));
        if (!renderType)
            return P_INSUFFICIENT_INFORMATION;
        const char* typeName = cgGetTypeString(cgGetParameterType(parameter));
        const uint32_t dataType = typeName ? getDataTypeIndex(typeName) : kNoDataType;
        if (dataType == kNoDataType)
            return P_INSUFFICIENT_INFORMATION;
        result = code->setStream(i, name, renderType, int32_t(dataType));
    }
    return result;
}

PResult fillParameters(PShaderProgramCode* code, const CgInterface& found)
{
    PResult result = code->setParameterCount(uint32_t(found.parameters.size()));
    for (uint32_t i = 0; result == P_OK && i < found.parameters.size(); ++i) {
        const CGparameter parameter = found.parameters[i];
        const char* name = cgGetParameterName(parameter);
        int32_t semantic = 0;
        int32_t dataType = 0;
        result = PCoreD3DCgHandler::mapCgParameter(name, cgGetParameterSemantic(parameter),
                                                   cgGetParameterType(parameter), &semantic, &dataType);
        // A nameless parameter goes by its semantic; mapCgParameter has already failed if both are
        // absent.
        if (result == P_OK)
            result = code->setParameterDefinition(i, name ? name : cgGetParameterSemantic(parameter),
                                                  semantic, dataType);
    }
    return result;
}

// The leaf a parameter name reaches: structs by their first member,
// arrays by their first element.
CGparameter findCgLeaf(CGprogram program, const char* name)
{
    // A parameter the code calls texture may be declared as intexture in the source, so that name
    // is tried second.
    CGparameter parameter = cgGetNamedParameter(program, name);
    if (!parameter && std::strcmp(name, "texture") == 0)
        parameter = cgGetNamedParameter(program, "intexture");
    // Gives up after 16 steps: a type nested deeper counts as not found, and its parameter is
    // skipped.
    for (uint32_t depth = 0; parameter && depth < 16; ++depth) {
        const CGtype type = cgGetParameterType(parameter);
        if (type == CG_STRUCT)
            parameter = cgGetFirstStructParameter(parameter);
        else if (type == CG_ARRAY)
            parameter = cgGetArrayParameter(parameter, 0);
        else
            return parameter;
    }
    return nullptr;
}

// Inputs whose render type differs from their semantic's swap semantics
// with a later input that wants the other's.
void matchInputSemantics(PCoreD3DCgBinding* binding, const PShaderProgramCode* code, const uint32_t* bytecode)
{
    D3DXSemantic semantics[PCoreD3DHLSLHandler::kMaxInputSemantics];
    uint32_t count = 0;
    if (!bytecode || D3DXGetShaderInputSemantics(bytecode, semantics, &count) != D3D9Result::Ok)
        return;
    const uint32_t inputCount = code->getStreamCount();
    bool assigned[PCoreD3DHLSLHandler::kMaxInputSemantics] = {};
    for (uint32_t i = 0; i < count && i < inputCount; ++i) {
        if (assigned[i])
            continue;
        PRenderDataType* semanticType = PCoreD3DHLSLHandler::getUsageRenderType(semantics[i].usage);
        PRenderDataType* inputType = code->getStreamRenderType(i);
        // Take inputs normal, position against semantics position, normal. At i = 0 the types
        // differ and j = 1 fits the other way round, so input 0 gets the normal semantic, input 1
        // the position one, and both are marked done. Without such a partner, input i keeps the
        // semantic at its own index.
        if (semanticType != inputType) {
            for (uint32_t j = 0; j < inputCount && j < count; ++j) {
                if (j == i || assigned[j])
                    continue;
                if (code->getStreamRenderType(j) == semanticType &&
                    PCoreD3DHLSLHandler::getUsageRenderType(semantics[j].usage) == inputType) {
                    binding->setInput(j, semantics[i].usage, semantics[i].usageIndex);
                    binding->setInput(i, semantics[j].usage, semantics[j].usageIndex);
                    assigned[i] = assigned[j] = true;
                    break;
                }
            }
        }
        if (!assigned[i]) {
            binding->setInput(i, semantics[i].usage, semantics[i].usageIndex);
            assigned[i] = true;
        }
    }
}

} // namespace

PCoreD3DCgHandler* PCoreD3DCgHandler::instance()
{
    static PCoreD3DCgHandler* const handler = new PCoreD3DCgHandler;
    return handler;
}

bool PCoreD3DCgHandler::canCompile(const PShaderProgramCode* code)
{
    return isCgSource(code);
}

const PCoreD3DCgHandler::ProfileRow* PCoreD3DCgHandler::acceptsProfile(int32_t profile)
{
    for (const ProfileRow& row : kDirect3DProfiles)
        if (row.profile == profile)
            return &row;
    return nullptr;
}

CGprofile PCoreD3DCgHandler::chooseProfile(const PShaderProgramCode* code)
{
    // A listed profile set in the code wins. Otherwise the stage picks the latest profile, and
    // code of neither stage gets the unknown one.
    if (acceptsProfile(code->getProfile()))
        return CGprofile(code->getProfile());
    if (code->getProfileType() == PCoreD3DHLSLHandler::kVertexProgram)
        return cgD3D9GetLatestVertexProfile();
    if (code->getProfileType() == PCoreD3DHLSLHandler::kPixelProgram)
        return cgD3D9GetLatestPixelProfile();
    return CG_PROFILE_UNKNOWN;
}

PResult PCoreD3DCgHandler::addCompilerOption(int32_t profile, const char* option, bool profileOption)
{
    OptionList* list = findOptionList(profile);
    if (!list)
        return P_NOT_FOUND;
    if (!option)
        return P_NULL_POINTER;
    list->options.push_back({option, true, profileOption});
    return P_OK;
}

// Takes out the first entry with this text, so an option added twice stays once. An absent or null
// option still gives P_OK; only a profile without a list is an error.
PResult PCoreD3DCgHandler::removeCompilerOption(int32_t profile, const char* option)
{
    OptionList* list = findOptionList(profile);
    if (!list)
        return P_NOT_FOUND;
    for (auto it = list->options.begin(); option && it != list->options.end(); ++it) {
        if (it->text == option) {
            list->options.erase(it);
            break;
        }
    }
    return P_OK;
}

// Switches the options that are in the list now; one added later starts enabled whatever was set
// here.
PResult PCoreD3DCgHandler::enableCompilerOptions(int32_t profile, bool enabled)
{
    OptionList* list = findOptionList(profile);
    if (!list)
        return P_NOT_FOUND;
    for (CompilerOption& option : list->options)
        option.enabled = enabled;
    return P_OK;
}

// Hands out pointers into the stored option strings, not copies, so the arguments must be used
// before the list changes. A profile without a list gets just the depth defines.
uint32_t PCoreD3DCgHandler::getCompilerArguments(int32_t profile, const char** arguments, uint32_t capacity)
{
    uint32_t count = 0;
    auto add = [&](const char* argument) {
        if (count < capacity)
            arguments[count] = argument;
        ++count;
    };
    if (const OptionList* list = findOptionList(profile)) {
        bool profileOptions = false;
        for (const CompilerOption& option : list->options)
            profileOptions = profileOptions || (option.enabled && option.profileOption);
        if (profileOptions) {
            add("-profileopts");
            for (const CompilerOption& option : list->options)
                if (option.enabled && option.profileOption)
                    add(option.text.c_str());
        }
        // These go out newest first, the reverse of the order they were added in, while the group
        // behind -profileopts keeps its order.
        for (auto it = list->options.rbegin(); it != list->options.rend(); ++it)
            if (it->enabled && !it->profileOption)
                add(it->text.c_str());
    }
    for (const char* define : kDepthDefines)
        add(define);
    return count < capacity ? count : capacity;
}

// P_OK means only that the compiler was called. When the source does not compile, the program is
// null and the Cg error is still pending, so callers must check both.
PResult PCoreD3DCgHandler::createCgProgram(const PShaderProgramCode* code, CGcontext context,
                                           CGprogram* outProgram)
{
    if (outProgram)
        *outProgram = nullptr;
    if (!code || !outProgram)
        return P_NULL_POINTER;
    const CGprofile profile = chooseProfile(code);
    if (!code->getCode() || code->getCodeSize() == 0)
        return P_NULL_POINTER;
    // The source comes from a scene file: it must end within its bytes.
    const char* source = reinterpret_cast<const char*>(code->getCode());
    if (!std::memchr(source, 0, code->getCodeSize()))
        return P_NULL_POINTER;
    // Room for 63 arguments and the null pointer that ends the list for Cg, even when the options
    // fill it.
    const char* arguments[64];
    const uint32_t count = getCompilerArguments(profile, arguments, 63);
    arguments[count] = nullptr;
    *outProgram = cgCreateProgram(context, CG_SOURCE, source, profile, code->getCodeEntry(), arguments);
    return P_OK;
}

// Works in a temporary context and keeps nothing of Cg's afterwards: just the names, types and
// semantics stay in the code. The program a binding uses is compiled separately in the context
// passed to createShader.
PResult PCoreD3DCgHandler::compile(PShaderProgramCode* code)
{
    if (!code)
        return P_NULL_POINTER;
    CGcontext context = cgCreateContext();
    if (!context || cgGetError() != CG_NO_ERROR || D3D9Failed(cgD3D9GetLastError())) {
        if (context)
            cgDestroyContext(context);
        return P_SYSTEM_ERROR;
    }
    CGprogram program = nullptr;
    const PResult created = createCgProgram(code, context, &program);
    // Read the error in any case: a failure's error must not fail the next compile.
    const CGerror pending = cgGetError();
    if (created != P_OK || !program || pending != CG_NO_ERROR) {
        // The listing is fetched and printed while the context still exists; destroying the
        // context takes any program made in it along.
        const char* listing = cgGetLastListing(context);
        printf("Cg Output:\n%s\n", listing ? listing : "No output");
        cgDestroyContext(context);
        return P_SYSTEM_ERROR;
    }
    CgInterface found;
    collectInterface(program, found);
    PResult result = fillInputs(code, found);
    if (result == P_OK)
        result = fillParameters(code, found);
    // A half-read interface would bind wrongly: the code keeps none.
    if (result != P_OK) {
        code->setStreamCount(0);
        code->setParameterCount(0);
    }
    // Clears an error the queries above may have raised. The next compile checks cgGetError right
    // after creating its context and would otherwise take it for its own failure.
    cgGetError();
    cgDestroyProgram(program);
    cgDestroyContext(context);
    return result;
}

// Fails only when name and semantic are both absent, and then leaves the outputs untouched.
PResult PCoreD3DCgHandler::mapCgParameter(const char* name, const char* semantic, int32_t cgType,
                                          int32_t* outSemantic, int32_t* outDataType)
{
    static const int32_t kFloat4 = int32_t(getDataTypeIndex("float4"));
    int32_t code = PShaderParameterType::kUnknown;
    int32_t dataType = int32_t(kNoDataType);
    if (cgType == CG_STRUCT || cgType == CG_ARRAY)
        code = PShaderParameterType::kCustom;
    const char* typeName = nullptr;
    switch (cgType) {
    case CG_HALF:
    case CG_HALF1x1:
        typeName = "half";
        break;
    case CG_HALF2:
    case CG_HALF1x2:
        typeName = "half2";
        break;
    case CG_HALF3:
    case CG_HALF1x3:
        typeName = "half3";
        break;
    case CG_HALF4:
    case CG_HALF1x4:
        typeName = "half4";
        break;
    case CG_FLOAT:
    case CG_FLOAT1x1:
        typeName = "float";
        break;
    case CG_FLOAT2:
    case CG_FLOAT1x2:
        typeName = "float2";
        break;
    case CG_FLOAT3:
    case CG_FLOAT1x3:
        typeName = "float3";
        break;
    case CG_FLOAT4x4:
        typeName = "float4x4";
        break;
    default:
        break;
    }
    // Types without a case above end as float4, which covers CG_FLOAT4 itself as well as samplers,
    // structs and arrays. One-row matrices share the case of the vector of the same width.
    dataType = typeName ? int32_t(getDataTypeIndex(typeName)) : kFloat4;
    if (cgType >= CG_SAMPLER1D && cgType <= CG_SAMPLERCUBE)
        code = PShaderParameterType::kTexture;
    const bool hasName = name && *name;
    const bool hasSemantic = semantic && *semantic;
    if (!hasName && !hasSemantic)
        return P_NULL_POINTER;
    // A name with a registered parameter source overrides the choice made from the type, even for
    // a sampler. The look-ups after it run only while the code is unknown: the semantic first,
    // then the name as a type name, then the name parsed as a semantic. If all fail, the code is
    // 0.
    if (hasName && findShaderParameterSource(name))
        code = PShaderParameterType::kCustom;
    if (code == PShaderParameterType::kUnknown && hasSemantic)
        code = PShaderParameterType::fromName(semantic);
    if (code == PShaderParameterType::kUnknown && hasName)
        code = PShaderParameterType::fromName(name);
    if (code == PShaderParameterType::kUnknown && hasName)
        code = parseParameterSemantic(name);
    if (code == PShaderParameterType::kUnknown)
        code = 0;
    *outSemantic = code;
    *outDataType = dataType;
    return P_OK;
}

PResult PCoreD3DCgHandler::compileCgForDirect3D(PCoreD3DCgBinding* binding, CGcontext context,
                                                const PShaderProgramCode* code, D3DXBuffer** outBuffer)
{
    if (outBuffer)
        *outBuffer = nullptr;
    if (!binding || !code || !outBuffer)
        return P_NULL_POINTER;
    // The new program goes straight into the binding's slot, so an earlier one must be destroyed
    // first or nothing would refer to it any more. It is kept after assembly because
    // processStreamsAndParameters reads the registers from it.
    CGprogram* program = binding->getCgProgramSlot();
    if (*program) {
        cgDestroyProgram(*program);
        *program = nullptr;
    }
    const PResult created = createCgProgram(code, context, program);
    if (created != P_OK)
        return created;
    const CGerror pending = cgGetError();
    if (!*program || pending != CG_NO_ERROR) {
        const char* listing = cgGetLastListing(context);
        printf("Cg Output:\n%s\n", listing ? listing : "No output");
        return P_SYSTEM_ERROR;
    }
    const char* compiled = cgGetProgramString(*program, CG_COMPILED_PROGRAM);
    if (!compiled)
        return P_SYSTEM_ERROR;
    // Direct3D's depth output register takes no component.
    std::string text = compiled;
    // "mov oDepth.z, r0.x" becomes "mov oDepth, r0.x": the six letters of oDepth stay and two
    // characters go. The search resumes at the same place, which no longer matches.
    for (size_t at = text.find("oDepth.z"); at != std::string::npos; at = text.find("oDepth.z", at))
        text.erase(at + 6, 2);
    D3DXBuffer* errors = nullptr;
    const D3D9Result assembled =
        D3DXAssembleShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, 0, outBuffer, &errors);
    // The assembler may hand back messages whether or not it succeeds, so they are released before
    // the result is checked.
    if (errors)
        errors->Release();
    if (D3D9Failed(assembled))
        return P_SYSTEM_ERROR;
    return P_OK;
}

PResult PCoreD3DCgHandler::processStreamsAndParameters(PCoreD3DCgBinding* binding,
                                                       const PShaderProgramCode* code)
{
    if (!binding || !code)
        return P_NULL_POINTER;
    const uint32_t inputCount = code->getStreamCount();
    const uint32_t parameterCount = code->getParameterCount();
    if (binding->allocateTables(inputCount, parameterCount) != P_OK)
        return P_OUT_OF_MEMORY;
    // A program in the slot means createShader compiled Cg source. Names that Cg does not find are
    // skipped here and keep a zero word, while in the D3DX branch below a missing parameter ends
    // the call with P_NOT_FOUND.
    if (CGprogram program = binding->getCgProgram()) {
        for (uint32_t i = 0; i < parameterCount; ++i) {
            const PShaderParameterDefinition* definition = code->getParameterDefinition(i);
            if (!definition || !definition->name)
                continue;
            const CGparameter leaf = findCgLeaf(program, definition->name);
            if (!leaf)
                continue;
            // The rows become the register count, 4 for a float4x4. Where they stay 0,
            // setRegisters stores 1.
            int32_t rows = 0;
            int32_t columns = 0;
            cgGetTypeSizes(cgGetParameterType(leaf), &rows, &columns);
            binding->setRegisters(i, cgGetParameterResourceIndex(leaf), uint32_t(rows));
        }
        for (uint32_t i = 0; i < inputCount; ++i) {
            const char* name = code->getStreamName(i);
            const CGparameter parameter = name ? cgGetNamedParameter(program, name) : nullptr;
            uint32_t usage = 0;
            uint32_t usageIndex = 0;
            if (parameter && PCoreD3DHLSLHandler::parseSemantic(cgGetParameterSemantic(parameter), &usage,
                                                                &usageIndex) == P_OK)
                binding->setInput(i, usage, usageIndex);
        }
        return P_OK;
    }

    // createShader kept neither the compiled buffer nor a constant table, so HLSL source is
    // compiled a second time here to get both.
    D3DXBuffer* compiled = nullptr;
    D3DXConstantTable* table = nullptr;
    const uint32_t* bytecode = nullptr;
    if (code->getCodeType() && std::strcmp(code->getCodeType()->getName(), "HLSLSource") == 0) {
        if (PCoreD3DHLSLHandler::compileHLSL(code, &compiled, &table) == P_OK)
            bytecode = static_cast<const uint32_t*>(compiled->GetBufferPointer());
    } else {
        bytecode = PCoreD3DHLSLHandler::getBytecode(code);
        if (bytecode)
            D3DXGetShaderConstantTable(bytecode, &table);
    }
    PResult result = P_OK;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        const PShaderParameterDefinition* definition = code->getParameterDefinition(i);
        if (!definition || !definition->name)
            continue;
        D3DXConstantDesc desc;
        if (!table || PCoreD3DHLSLHandler::resolveConstant(table, definition->name, &desc) != P_OK) {
            printf("PCoreD3DCgBinding::processStreamsAndParameters: Unable to find parameter %s\n",
                   definition->name);
            result = P_NOT_FOUND;
            break;
        }
        // registerCount spans a whole array, so eight float4x4 give 32 against 4 rows, and 4 is
        // stored. When the compiler kept fewer registers than rows, say 3 of 4, the smaller number
        // stops an upload from running into the next constant.
        binding->setRegisters(i, desc.registerIndex,
                              desc.registerCount < desc.rows ? desc.registerCount : desc.rows);
    }
    if (table)
        table->Release();
    if (result == P_OK && code->getProfileType() == PCoreD3DHLSLHandler::kVertexProgram)
        matchInputSemantics(binding, code, bytecode);
    // Must come after matchInputSemantics, as bytecode may point into this buffer.
    if (compiled)
        compiled->Release();
    return result;
}

// The order counts: createShader leaves the Cg program that processStreamsAndParameters reads, and
// the binding is added to the code only once it is complete. After any failure it is deleted here,
// so the code must not hold on to a binding it refused.
PCoreD3DCgBinding* PCoreD3DCgHandler::createBinding(PCoreD3DRenderInterface* renderInterface,
                                                    PShaderProgramCode* code, PResult* outError)
{
    PResult ignored = P_OK;
    PResult& error = outError ? *outError : ignored;
    if (!renderInterface || !code) {
        error = P_NULL_POINTER;
        return nullptr;
    }
    PCoreD3DCgBinding* binding = nullptr;
    // Any code that is not a vertex program gets a pixel binding.
    if (code->getProfileType() == PCoreD3DHLSLHandler::kVertexProgram)
        binding = new (std::nothrow) PCoreD3DCgVertexBinding(renderInterface);
    else
        binding = new (std::nothrow) PCoreD3DCgPixelBinding(renderInterface);
    if (!binding) {
        error = P_OUT_OF_MEMORY;
        return nullptr;
    }
    error = binding->createShader(renderInterface->getDevice(), renderInterface->getCgContext(), code);
    if (error == P_OK)
        error = processStreamsAndParameters(binding, code);
    if (error == P_OK)
        error = code->addBinding(binding);
    if (error != P_OK) {
        delete binding;
        return nullptr;
    }
    return binding;
}

} // namespace Zaviz
