/*
 * Provides the Cg runtime's calls on top of the Direct 9 shader parser. cgCreateProgram parses the
 * source, builds a tree of parameter records with their registers, chains the leaves and writes a
 * listing as the compiled text; the query calls then walk that tree. Contexts own programs and
 * programs own parameters, while the handles given out are plain pointers checked against sets of
 * live records. A failed call leaves its code in one shared error value, which cgGetError reads
 * and clears.
 */
#include "platform/cg/Cg.h"

#include "platform/d3d9/D3D9ShaderBlob.h"
#include "platform/d3d9/D3D9ShaderSource.h"
#include "platform/d3d9/D3DXShader.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A node of a program's parameter tree. The children vector owns the nodes below; program, next
// and nextLeaf are borrowed pointers. Records stay at one heap address, so these links and the
// handles held by callers survive a growing vector.
struct CgParameterRecord {
    CgProgramRecord* program = nullptr;
    CgParameterRecord* next = nullptr;     // the next parameter at this level
    CgParameterRecord* nextLeaf = nullptr; // the next leaf of the namespace
    std::string name;                      // the full name ("IN.position", "lights[1]")
    // For a member this is the plain name and for an array element the index with its brackets,
    // such as "[1]". FindChild compares against it.
    std::string shortName;                 // the name within its parent
    std::string semantic;
    CGtype type = CG_UNKNOWN_TYPE;
    CGenum direction = CG_IN;
    CGenum variability = CG_UNIFORM;
    // For a uniform, the first register or unit. For a varying, the index in its semantic, when
    // that can be parsed.
    uint32_t resourceIndex = 0;
    // Zero for a parameter that is not an array, and otherwise equal to the number of children.
    int32_t arraySize = 0;
    std::vector<std::unique_ptr<CgParameterRecord>> children; // members or elements
};

// A compiled program with copies of its source and entry name, so the caller's strings are not
// needed after creation. The two parameter lists are kept apart because the queries ask for one
// name space at a time.
struct CgProgramRecord {
    CgContextRecord* context = nullptr;
    CGprofile profile = CG_PROFILE_UNKNOWN;
    std::string source;
    std::string entry;
    std::string compiled;
    std::vector<std::unique_ptr<CgParameterRecord>> programParameters;
    std::vector<std::unique_ptr<CgParameterRecord>> globalParameters;
    CgParameterRecord* firstProgramLeaf = nullptr;
    CgParameterRecord* firstGlobalLeaf = nullptr;
};

struct CgContextRecord {
    std::vector<std::unique_ptr<CgProgramRecord>> programs;
    // The messages of the latest cgCreateProgram on this context; empty when it succeeded.
    std::string listing;
};

namespace {

// Process-wide state of the runtime; Cg calls come from the render thread only.
struct Runtime {
    // The records alive now. A handle is looked up here by its address before it is dereferenced,
    // so a destroyed one is normally refused with an error instead of being read.
    std::set<const CgContextRecord*> contexts;
    std::set<const CgProgramRecord*> programs;
    std::set<const CgParameterRecord*> parameters;
    CGerror error = CG_NO_ERROR;
    // One-shot: the next creation that gets as far as testing it fails and clears it.
    bool failNextCreate = false;
};

Runtime& State()
{
    static Runtime* runtime = new Runtime(); // never destroyed: callers may run at exit
    return *runtime;
}

// Keeps the latest error alone: an earlier one that nobody fetched is overwritten.
void SetError(CGerror error)
{
    State().error = error;
}

// Like its two siblings below, it sets the error itself, so callers just return their empty
// result.
bool ValidContext(CGcontext context)
{
    if (context && State().contexts.count(context))
        return true;
    SetError(CG_INVALID_CONTEXT_HANDLE_ERROR);
    return false;
}

bool ValidProgram(CGprogram program)
{
    if (program && State().programs.count(program))
        return true;
    SetError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    return false;
}

bool ValidParameter(CGparameter parameter)
{
    if (parameter && State().parameters.count(parameter))
        return true;
    SetError(CG_INVALID_PARAM_HANDLE_ERROR);
    return false;
}

// What the compile needs to know of a profile: the name to list, the shader stage, and whether the
// name can be used directly as a Direct3D version.
struct ProfileInfo {
    CGprofile profile;
    const char* name; // the listing's version line
    bool vertex;
    bool direct3D; // a Direct3D assembly profile
};

const ProfileInfo kProfiles[] = {
    {CG_PROFILE_VS_1_1, "vs_1_1", true, true},   {CG_PROFILE_VS_2_0, "vs_2_0", true, true},
    {CG_PROFILE_VS_2_X, "vs_2_x", true, true},   {CG_PROFILE_VS_3_0, "vs_3_0", true, true},
    {CG_PROFILE_PS_2_0, "ps_2_0", false, true},  {CG_PROFILE_PS_2_X, "ps_2_x", false, true},
    {CG_PROFILE_PS_3_0, "ps_3_0", false, true},  {CG_PROFILE_VP20, "vp20", true, false},
    {CG_PROFILE_VP30, "vp30", true, false},      {CG_PROFILE_ARBVP1, "arbvp1", true, false},
    {CG_PROFILE_VP40, "vp40", true, false},      {CG_PROFILE_FP20, "fp20", false, false},
    {CG_PROFILE_FP30, "fp30", false, false},     {CG_PROFILE_FP40, "fp40", false, false},
    {CG_PROFILE_ARBFP1, "arbfp1", false, false},
};

const ProfileInfo* FindProfile(CGprofile profile)
{
    for (const ProfileInfo& info : kProfiles)
        if (info.profile == profile)
            return &info;
    return nullptr;
}

// The first type code of a numeric family, or 0 for a type that is not numeric. Double is folded
// into float and unsigned into int.
int32_t NumericBase(D3D9ShaderBaseType base)
{
    switch (base) {
    case D3D9ShaderBaseType::Half:
        return CG_HALF;
    case D3D9ShaderBaseType::Float:
    case D3D9ShaderBaseType::Double:
        return CG_FLOAT;
    case D3D9ShaderBaseType::Fixed:
        return CG_FIXED;
    case D3D9ShaderBaseType::Int:
    case D3D9ShaderBaseType::Uint:
        return CG_INT;
    case D3D9ShaderBaseType::Bool:
        return CG_BOOL;
    default:
        return 0;
    }
}

CGtype TypeOf(const D3D9ShaderType& type)
{
    switch (type.base) {
    case D3D9ShaderBaseType::Struct:
        return CG_STRUCT;
    case D3D9ShaderBaseType::Sampler:
        return CG_SAMPLER;
    case D3D9ShaderBaseType::Sampler1D:
        return CG_SAMPLER1D;
    case D3D9ShaderBaseType::Sampler2D:
        return CG_SAMPLER2D;
    case D3D9ShaderBaseType::Sampler3D:
        return CG_SAMPLER3D;
    case D3D9ShaderBaseType::SamplerCube:
        return CG_SAMPLERCUBE;
    case D3D9ShaderBaseType::SamplerRect:
        return CG_SAMPLERRECT;
    case D3D9ShaderBaseType::Texture:
    case D3D9ShaderBaseType::Texture1D:
    case D3D9ShaderBaseType::Texture2D:
    case D3D9ShaderBaseType::Texture3D:
    case D3D9ShaderBaseType::TextureCube:
        return CG_TEXTURE;
    default:
        break;
    }
    // A family spans 20 codes: offsets 0 to 3 are one to four columns, and 4 to 19 are the
    // matrices, four columns to a row count. A float4x3 is at 4 + 3 * 4 + 2 = 18, a float3 at 2.
    const int32_t base = NumericBase(type.base);
    if (base == 0)
        return CG_UNKNOWN_TYPE;
    if (type.matrix)
        return static_cast<CGtype>(base + 4 + (static_cast<int32_t>(type.rows) - 1) * 4 +
                                   static_cast<int32_t>(type.columns) - 1);
    return static_cast<CGtype>(base + static_cast<int32_t>(type.columns) - 1);
}

// The base name, rows and columns of a numeric type; false for others.
bool SplitNumeric(CGtype type, const char*& baseName, int32_t& rows, int32_t& columns, bool& matrix)
{
    static const struct {
        int32_t base;
        const char* name;
    } kBases[] = {
        {CG_HALF, "half"}, {CG_FLOAT, "float"}, {CG_FIXED, "fixed"}, {CG_INT, "int"}, {CG_BOOL, "bool"}};
    for (const auto& entry : kBases) {
        const int32_t offset = static_cast<int32_t>(type) - entry.base;
        // An offset outside 0 to 19 belongs to another family.
        if (offset < 0 || offset >= 20)
            continue;
        baseName = entry.name;
        // The reverse of TypeOf: offset 18 gives 14 / 4 + 1 = 4 rows and 14 % 4 + 1 = 3 columns.
        matrix = offset >= 4;
        rows = matrix ? (offset - 4) / 4 + 1 : 1;
        columns = matrix ? (offset - 4) % 4 + 1 : offset + 1;
        return true;
    }
    return false;
}

// Turns parsed variables into parameter trees. One register allocator serves the whole program, so
// the registers depend on the order in which Uniform is called. The program and the source are
// held by reference and must outlive the builder.
class ProgramBuilder {
public:
    ProgramBuilder(CgProgramRecord& program, const D3D9ShaderSource& source)
        : m_program(program), m_source(source), m_registers(source, true)
    {
    }

    // Null, with a line in errors, when the uniform does not fit.
    std::unique_ptr<CgParameterRecord> Uniform(const D3D9ShaderVariable& variable, std::string& errors)
    {
        // The register is allocated before a record exists, so a failure here leaves nothing to
        // unregister.
        uint32_t index = 0;
        if (!m_registers.Allocate(variable, variable.name, index, errors))
            return nullptr;
        return Make(variable, variable.name, variable.name, CG_UNIFORM, CG_IN, index);
    }

    std::unique_ptr<CgParameterRecord> Varying(const D3D9ShaderVariable& variable)
    {
        // No constant register is taken for a varying; Make replaces the 0 passed here by the
        // index of its semantic.
        const CGenum direction = variable.direction == D3D9ShaderDirection::In
                                     ? CG_IN
                                     : (variable.direction == D3D9ShaderDirection::Out ? CG_OUT : CG_INOUT);
        return Make(variable, variable.name, variable.name, CG_VARYING, direction, 0);
    }

private:
    // Builds the record of one variable and, by calling itself, those of its elements or members.
    // The variability and direction of the outermost variable are handed down to the whole tree,
    // and reg is the first register of the part being built.
    std::unique_ptr<CgParameterRecord> Make(const D3D9ShaderVariable& variable, const std::string& fullName,
                                            const std::string& shortName, CGenum variability,
                                            CGenum direction, uint32_t reg)
    {
        auto parameter = std::make_unique<CgParameterRecord>();
        parameter->program = &m_program;
        parameter->name = fullName;
        parameter->shortName = shortName;
        parameter->semantic = variable.semantic;
        parameter->variability = variability;
        parameter->direction = direction;
        parameter->resourceIndex = reg;
        // A semantic such as TEXCOORD3 gives 3. Without one that can be parsed, the number passed
        // in stays.
        if (variability == CG_VARYING) {
            uint32_t usage = 0;
            uint32_t usageIndex = 0;
            if (D3D9ParseSemantic(variable.semantic, usage, usageIndex))
                parameter->resourceIndex = usageIndex;
        }
        // The record becomes a valid handle at once, before the program is complete. If the
        // compile fails later, Forget has to take it out again.
        State().parameters.insert(parameter.get());
        if (variable.arraySize) {
            parameter->type = CG_ARRAY;
            parameter->arraySize = static_cast<int32_t>(variable.arraySize);
            // The element is the same variable without its array size; leaving the size in would
            // make the recursion endless.
            D3D9ShaderVariable element = variable;
            element.arraySize = 0;
            // Elements lie one stride apart: with a first register of 4 and a stride of 2,
            // elements 0, 1 and 2 start at 4, 6 and 8.
            const uint32_t stride = D3D9ShaderRegistersPerElement(m_source, element, true);
            for (uint32_t i = 0; i < variable.arraySize; ++i) {
                std::string suffix = "[";
                suffix.append(std::to_string(i)).append("]");
                auto child =
                    Make(element, fullName + suffix, suffix, variability, direction, reg + i * stride);
                // The recursive call has parsed the same semantic for each element, so the index
                // is counted on here: an array of three at TEXCOORD2 gets 2, 3 and 4.
                if (variability == CG_VARYING)
                    child->resourceIndex = parameter->resourceIndex + i;
                Append(*parameter, std::move(child));
            }
            return parameter;
        }
        parameter->type = TypeOf(variable.type);
        if (variable.type.base == D3D9ShaderBaseType::Struct) {
            // Members follow one another without gaps. With members of 4 and 1 registers and a
            // struct starting at 10, they are at 10 and 14, and a third would start at 15.
            uint32_t offset = reg;
            for (const D3D9ShaderVariable& member :
                 m_source.structs[static_cast<size_t>(variable.type.structIndex)].members) {
                const uint32_t size = D3D9ShaderRegistersPerElement(m_source, member, true) *
                                      (member.arraySize ? member.arraySize : 1u);
                Append(*parameter, Make(member, fullName + "." + member.name, member.name, variability,
                                        direction, offset));
                offset += size;
            }
        }
        return parameter;
    }

    // Links the former last child to the new one, so that cgGetNextParameter can step through
    // members and elements. The top-level lists are not filled this way and need LinkSiblings.
    static void Append(CgParameterRecord& parent, std::unique_ptr<CgParameterRecord> child)
    {
        if (!parent.children.empty())
            parent.children.back()->next = child.get();
        parent.children.push_back(std::move(child));
    }

    CgProgramRecord& m_program;
    const D3D9ShaderSource& m_source;
    D3D9RegisterAllocator m_registers;
};

// The bound is written as i + 1 so that an empty list does not wrap around size() - 1. The last
// record keeps its null next.
void LinkSiblings(std::vector<std::unique_ptr<CgParameterRecord>>& list)
{
    for (size_t i = 0; i + 1 < list.size(); ++i)
        list[i]->next = list[i + 1].get();
}

// Leaves in walk order: structs open into their members, everything else is a leaf.
void CollectLeaves(const std::vector<std::unique_ptr<CgParameterRecord>>& list,
                   std::vector<CgParameterRecord*>& leaves)
{
    for (const auto& parameter : list) {
        // An array stays one leaf even when its elements are structs; its elements are reached
        // through cgGetArrayParameter.
        if (parameter->type == CG_STRUCT)
            CollectLeaves(parameter->children, leaves);
        else
            leaves.push_back(parameter.get());
    }
}

// Threads one name space's leaves through nextLeaf and returns the first, or null when there are
// none. The vector is just scratch, because the links point at the records themselves.
CgParameterRecord* ChainLeaves(const std::vector<std::unique_ptr<CgParameterRecord>>& list)
{
    std::vector<CgParameterRecord*> leaves;
    CollectLeaves(list, leaves);
    for (size_t i = 0; i + 1 < leaves.size(); ++i)
        leaves[i]->nextLeaf = leaves[i + 1];
    return leaves.empty() ? nullptr : leaves.front();
}

// Takes a whole tree out of the set of valid handles. It has to run before the records are freed,
// since it walks them and their addresses must not stay valid afterwards.
void Forget(const std::vector<std::unique_ptr<CgParameterRecord>>& list)
{
    for (const auto& parameter : list) {
        State().parameters.erase(parameter.get());
        Forget(parameter->children);
    }
}

// Checks the options up to the closing null pointer. A null list is accepted as empty, and the
// first unknown option ends the check with an error.
bool ReadArguments(const char** args, std::string& errors)
{
    if (!args)
        return true;
    for (size_t i = 0; args[i]; ++i) {
        const std::string argument = args[i];
        // The definition has to be in the same argument: "-DNAME" passes, a bare "-D" falls
        // through to the unknown options.
        if (argument.rfind("-D", 0) == 0 && argument.size() > 2)
            continue;
        if (argument == "-profileopts") {
            if (!args[i + 1]) {
                errors += "error: -profileopts needs a value\n";
                return false;
            }
            // Steps over the value, which would otherwise be checked as an option of its own.
            ++i;
            continue;
        }
        if (argument == "-O0" || argument == "-O1" || argument == "-O2" || argument == "-O3" ||
            argument == "-fastmath" || argument == "-nofastmath" || argument == "-fastprecision" ||
            argument == "-unroll" || argument == "-strict")
            continue;
        errors += "error: unknown option '" + argument + "'\n";
        return false;
    }
    return true;
}

// The compiled program's "//var" comment lines, one for each uniform leaf
// of numeric or sampler type, as the Cg compiler writes them ahead of the
// code: "//var <type> <name>[<elements>] : <semantic> : <resource> :
// <number> : 1", the resource "c[<register>], <registers>" or "texunit
// <unit>", matrices a register per row. A device runs the code and ignores
// them; the stand-in assembler, whose code has no instructions, reads them
// as the code's constant table.
std::string VarLines(const CgProgramRecord& program)
{
    std::string text;
    uint32_t number = 0;
    for (const CgParameterRecord* first : {program.firstProgramLeaf, program.firstGlobalLeaf}) {
        for (const CgParameterRecord* parameter = first; parameter; parameter = parameter->nextLeaf) {
            // Counted before the tests below, so leaves that get no line still use up a number: a
            // uniform after two varyings is number 3. The count runs on from the program's leaves
            // to the global ones.
            ++number;
            if (parameter->variability != CG_UNIFORM || parameter->direction != CG_IN)
                continue;
            const CgParameterRecord* element = parameter;
            uint32_t elements = 1;
            // An array is described by the type and register of its first element, and its length
            // goes into the brackets and the register count.
            if (parameter->type == CG_ARRAY) {
                element = parameter->children.empty() ? nullptr : parameter->children.front().get();
                elements = parameter->arraySize > 0 ? static_cast<uint32_t>(parameter->arraySize) : 1;
            }
            int32_t rows = 0;
            int32_t columns = 0;
            // This drops arrays of structs, whose element type has no size.
            if (!element || !cgGetTypeSizes(element->type, &rows, &columns) || rows <= 0 || columns <= 0)
                continue;
            const bool sampler = element->type >= CG_SAMPLER1D && element->type <= CG_SAMPLERCUBE;
            text += "//var " + std::string(cgGetTypeString(element->type)) + " " + parameter->name;
            if (parameter->type == CG_ARRAY)
                text += "[" + std::to_string(elements) + "]";
            text += " : " + parameter->semantic + " : ";
            // Constants take one register per row and element: a float4x4[3] from register 8 gives
            // "c[8], 12", while a float3 has one row and gives a count of 1.
            if (sampler)
                text += "texunit " + std::to_string(element->resourceIndex);
            else
                text += "c[" + std::to_string(element->resourceIndex) + "], " +
                        std::to_string(static_cast<uint32_t>(rows) * elements);
            text += " : " + std::to_string(number) + " : 1\n";
        }
    }
    return text;
}

// Reads the program; false with errors when the compiler does not understand it.
bool Compile(CgProgramRecord& program, const ProfileInfo& profile, const char** args, std::string& errors)
{
    // The options are checked before the source is parsed, so a wrong option is reported even for
    // a broken program.
    if (!ReadArguments(args, errors))
        return false;
    D3D9ShaderSource source;
    if (!D3D9ParseShaderSource(program.source.c_str(), program.source.size(), source, errors))
        return false;
    const D3D9ShaderFunction* entry = source.FindFunction(program.entry);
    if (!entry) {
        errors += "error: entry point '" + program.entry + "' not found\n";
        return false;
    }
    D3D9ShaderBlob blob;
    // A profile outside Direct3D is built as shader model 3.0 of its stage; its own name is put
    // into the listing at the end.
    blob.version = D3D9ShaderVersionFromProfile(profile.direct3D ? profile.name
                                                                 : (profile.vertex ? "vs_3_0" : "ps_3_0"));
    if (!D3D9CollectVaryings(source, *entry, blob, errors))
        return false;
    ProgramBuilder builder(program, source);
    // Globals get their registers before the uniforms of the entry point, as both draw on the
    // builder's one allocator. Static globals are not parameters and are left out.
    for (const D3D9ShaderVariable& global : source.globals)
        if (!global.isStatic) {
            // On a failure the records made so far stay in the program's lists, where
            // cgCreateProgram finds them to unregister.
            auto parameter = builder.Uniform(global, errors);
            if (!parameter)
                return false;
            program.globalParameters.push_back(std::move(parameter));
        }
    for (const D3D9ShaderVariable& variable : entry->parameters) {
        auto parameter = variable.uniform ? builder.Uniform(variable, errors) : builder.Varying(variable);
        if (!parameter)
            return false;
        program.programParameters.push_back(std::move(parameter));
    }
    LinkSiblings(program.globalParameters);
    LinkSiblings(program.programParameters);
    // The chains have to be ready before VarLines, which walks the leaves from these two heads.
    program.firstProgramLeaf = ChainLeaves(program.programParameters);
    program.firstGlobalLeaf = ChainLeaves(program.globalParameters);
    program.compiled = VarLines(program) + D3D9ListShader(blob);
    if (!profile.direct3D) {
        // The line breaks on both sides make the search match a whole line, not the same letters
        // within another one. Past the first break, size - 2 = 6 characters are replaced, so both
        // breaks remain.
        const std::string standIn = std::string("\n") + (profile.vertex ? "vs_3_0" : "ps_3_0") + "\n";
        const size_t at = program.compiled.find(standIn);
        if (at != std::string::npos)
            program.compiled.replace(at + 1, standIn.size() - 2, profile.name);
    }
    return true;
}

// Serves structs and arrays alike, because an element's short name includes its brackets.
CgParameterRecord* FindChild(CgParameterRecord* parameter, const std::string& name)
{
    for (const auto& child : parameter->children)
        if (child->shortName == name)
            return child.get();
    return nullptr;
}

} // namespace

CGcontext cgCreateContext()
{
    auto* context = new CgContextRecord();
    State().contexts.insert(context);
    return context;
}

void cgDestroyContext(CGcontext context)
{
    if (!ValidContext(context))
        return;
    // Each call removes the program from this vector, which is what ends the loop. Going from the
    // back spares moving the others.
    while (!context->programs.empty())
        cgDestroyProgram(context->programs.back().get());
    State().contexts.erase(context);
    delete context;
}

// Reading the error resets it, so a second call in a row returns CG_NO_ERROR.
CGerror cgGetError()
{
    const CGerror error = State().error;
    State().error = CG_NO_ERROR;
    return error;
}

const char* cgGetErrorString(CGerror error)
{
    switch (error) {
    case CG_NO_ERROR:
        return "CG ERROR : No error has occurred.";
    case CG_COMPILER_ERROR:
        return "CG ERROR : The compile returned an error.";
    case CG_INVALID_PROFILE_ERROR:
        return "CG ERROR : The profile is not supported.";
    case CG_INVALID_CONTEXT_HANDLE_ERROR:
        return "CG ERROR : Invalid context handle.";
    case CG_INVALID_PROGRAM_HANDLE_ERROR:
        return "CG ERROR : Invalid program handle.";
    case CG_INVALID_PARAM_HANDLE_ERROR:
        return "CG ERROR : Invalid parameter handle.";
    case CG_OUT_OF_ARRAY_BOUNDS_ERROR:
        return "CG ERROR : Index is out of bounds.";
    default:
        return "CG ERROR : Invalid call.";
    }
}

const char* cgGetLastListing(CGcontext context)
{
    if (!ValidContext(context))
        return nullptr;
    // The text belongs to the context: the pointer holds until the next cgCreateProgram on it or
    // its destruction. Null means there is nothing to report.
    return context->listing.empty() ? nullptr : context->listing.c_str();
}

CGprogram cgCreateProgram(CGcontext context, CGenum programType, const char* source, CGprofile profile,
                          const char* entry, const char** args)
{
    if (!ValidContext(context))
        return nullptr;
    // Cleared ahead of the checks, so that a listing from an earlier call is not taken for this
    // one's.
    context->listing.clear();
    if (programType != CG_SOURCE || !source) {
        SetError(CG_INVALID_ENUMERANT_ERROR);
        return nullptr;
    }
    if (State().failNextCreate) {
        State().failNextCreate = false;
        context->listing = "(0) : error : the compiler failed\n";
        SetError(CG_COMPILER_ERROR);
        return nullptr;
    }
    const ProfileInfo* info = FindProfile(profile);
    if (!info) {
        context->listing = "error: profile " + std::to_string(profile) + " is not supported\n";
        SetError(CG_INVALID_PROFILE_ERROR);
        return nullptr;
    }
    auto program = std::make_unique<CgProgramRecord>();
    program->context = context;
    program->profile = profile;
    program->source = source;
    // A null entry name selects "main".
    program->entry = entry ? entry : "main";
    std::string errors;
    if (!Compile(*program, *info, args, errors)) {
        // The program is still owned by the local pointer and is freed on return, so its parameter
        // handles are withdrawn first.
        Forget(program->programParameters);
        Forget(program->globalParameters);
        context->listing = errors;
        SetError(CG_COMPILER_ERROR);
        return nullptr;
    }
    CgProgramRecord* made = program.get();
    // The program becomes a valid handle once it has compiled; a failed one never enters the set.
    State().programs.insert(made);
    context->programs.push_back(std::move(program));
    return made;
}

// Withdraws the handles of the program and its parameters, then frees it by erasing it from its
// context. Strings and parameters obtained from it are invalid afterwards.
void cgDestroyProgram(CGprogram program)
{
    if (!ValidProgram(program))
        return;
    Forget(program->programParameters);
    Forget(program->globalParameters);
    State().programs.erase(program);
    // The context's list is fetched while the program can still be read; the erase below deletes
    // the record.
    auto& programs = program->context->programs;
    for (size_t i = 0; i < programs.size(); ++i)
        if (programs[i].get() == program) {
            programs.erase(programs.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
}

// The strings belong to the program and live as long as it does, so callers copy what they need
// for longer.
const char* cgGetProgramString(CGprogram program, CGenum which)
{
    if (!ValidProgram(program))
        return nullptr;
    switch (which) {
    case CG_COMPILED_PROGRAM:
        return program->compiled.c_str();
    case CG_PROGRAM_SOURCE:
        return program->source.c_str();
    case CG_PROGRAM_ENTRY:
        return program->entry.c_str();
    default:
        SetError(CG_INVALID_ENUMERANT_ERROR);
        return nullptr;
    }
}

CGprofile cgGetProgramProfile(CGprogram program)
{
    return ValidProgram(program) ? program->profile : CG_PROFILE_UNKNOWN;
}

// The start of a walk that cgGetNextLeafParameter continues. It stays within one name space: the
// last program leaf does not lead on to the globals.
CGparameter cgGetFirstLeafParameter(CGprogram program, CGenum nameSpace)
{
    if (!ValidProgram(program))
        return nullptr;
    if (nameSpace == CG_PROGRAM)
        return program->firstProgramLeaf;
    if (nameSpace == CG_GLOBAL)
        return program->firstGlobalLeaf;
    SetError(CG_INVALID_ENUMERANT_ERROR);
    return nullptr;
}

CGparameter cgGetNextLeafParameter(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->nextLeaf : nullptr;
}

CGparameter cgGetFirstParameter(CGprogram program, CGenum nameSpace)
{
    if (!ValidProgram(program))
        return nullptr;
    // An unknown name space picks the program's list for the moment; the check below refuses it
    // before the list is used.
    const auto& list = nameSpace == CG_GLOBAL ? program->globalParameters : program->programParameters;
    if (nameSpace != CG_GLOBAL && nameSpace != CG_PROGRAM) {
        SetError(CG_INVALID_ENUMERANT_ERROR);
        return nullptr;
    }
    return list.empty() ? nullptr : list.front().get();
}

CGparameter cgGetNextParameter(CGparameter parameter)
{
    // Null marks the last sibling as well as an invalid handle; the error value tells them apart.
    return ValidParameter(parameter) ? parameter->next : nullptr;
}

// Resolves a path step by step. For "lights[1].color" it finds the top-level "lights", then its
// child "[1]", then that child's "color". A name that leads nowhere gives null without setting an
// error.
CGparameter cgGetNamedParameter(CGprogram program, const char* name)
{
    if (!ValidProgram(program) || !name)
        return nullptr;
    const std::string path = name;
    // Without a separator this is npos, the whole text is the first name, and the loop below does
    // not run.
    size_t end = path.find_first_of(".[");
    const std::string first = path.substr(0, end);
    CgParameterRecord* found = nullptr;
    // The entry point's parameters are searched first, so they win over a global of the same name.
    for (const auto* list : {&program->programParameters, &program->globalParameters})
        for (const auto& parameter : *list)
            if (!found && parameter->name == first)
                found = parameter.get();
    while (found && end != std::string::npos) {
        if (path[end] == '.') {
            const size_t next = path.find_first_of(".[", end + 1);
            // The piece runs up to the next separator; npos as its length takes the rest of the
            // text.
            found = FindChild(found, path.substr(end + 1, next == std::string::npos ? next : next - end - 1));
            end = next;
        } else {
            const size_t close = path.find(']', end);
            if (close == std::string::npos)
                return nullptr;
            // Both brackets are kept, to match the short names Make gives to elements.
            found = FindChild(found, path.substr(end, close - end + 1));
            end = close + 1 < path.size() ? close + 1 : std::string::npos;
        }
    }
    return found;
}

CGparameter cgGetFirstStructParameter(CGparameter parameter)
{
    if (!ValidParameter(parameter))
        return nullptr;
    // A struct without members is refused like a parameter that is no struct. The other members
    // follow through cgGetNextParameter.
    if (parameter->type != CG_STRUCT || parameter->children.empty()) {
        SetError(CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    return parameter->children.front().get();
}

CGparameter cgGetArrayParameter(CGparameter parameter, int32_t index)
{
    if (!ValidParameter(parameter))
        return nullptr;
    if (parameter->type != CG_ARRAY) {
        SetError(CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    // Make creates one child for each of arraySize elements, so this check also guards the access
    // to children.
    if (index < 0 || index >= parameter->arraySize) {
        SetError(CG_OUT_OF_ARRAY_BOUNDS_ERROR);
        return nullptr;
    }
    return parameter->children[static_cast<size_t>(index)].get();
}

int32_t cgGetArraySize(CGparameter parameter, int32_t dimension)
{
    if (!ValidParameter(parameter))
        return 0;
    // Array types have one dimension here: a nested one is asked for as dimension 1 or above and
    // gives 0, as does a parameter that is no array.
    return dimension == 0 ? parameter->arraySize : 0;
}

CGbool cgIsParameterReferenced(CGparameter parameter)
{
    return ValidParameter(parameter) ? CG_TRUE : CG_FALSE;
}

CGenum cgGetParameterDirection(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->direction : CG_UNKNOWN;
}

CGenum cgGetParameterVariability(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->variability : CG_UNKNOWN;
}

const char* cgGetParameterName(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->name.c_str() : nullptr;
}

const char* cgGetParameterSemantic(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->semantic.c_str() : nullptr;
}

CGtype cgGetParameterType(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->type : CG_UNKNOWN_TYPE;
}

uint32_t cgGetParameterResourceIndex(CGparameter parameter)
{
    return ValidParameter(parameter) ? parameter->resourceIndex : 0u;
}

const char* cgGetTypeString(CGtype type)
{
    switch (type) {
    case CG_STRUCT:
        return "struct";
    case CG_ARRAY:
        return "array";
    case CG_SAMPLER:
        return "sampler";
    case CG_SAMPLER1D:
        return "sampler1D";
    case CG_SAMPLER2D:
        return "sampler2D";
    case CG_SAMPLER3D:
        return "sampler3D";
    case CG_SAMPLERRECT:
        return "samplerRECT";
    case CG_SAMPLERCUBE:
        return "samplerCUBE";
    case CG_TEXTURE:
        return "texture";
    default:
        break;
    }
    // Numeric names, made once each and kept.
    static std::vector<std::pair<int32_t, std::unique_ptr<std::string>>>* names =
        new std::vector<std::pair<int32_t, std::unique_ptr<std::string>>>();
    // A type asked for before returns the same pointer again. The strings are held through
    // unique_ptr, so a growing vector does not move the text that callers already point to.
    for (const auto& entry : *names)
        if (entry.first == type)
            return entry.second->c_str();
    const char* base = nullptr;
    int32_t rows = 0;
    int32_t columns = 0;
    bool matrix = false;
    // An unknown code returns a literal and is not added to the kept names.
    if (!SplitNumeric(type, base, rows, columns, matrix))
        return "unknown";
    std::string text = base;
    // Matrices are named with both sizes, as in "float4x3", and vectors with their columns, as in
    // "float3"; a single column gives just "float".
    if (matrix)
        text += std::to_string(rows) + "x" + std::to_string(columns);
    else if (columns > 1)
        text += std::to_string(columns);
    names->emplace_back(type, std::make_unique<std::string>(text));
    return names->back().second->c_str();
}

// A vector is one row, so float3 gives 1 and 3. Either output may be null. An unknown type gives 0
// and 0 with CG_FALSE and leaves the error value alone.
CGbool cgGetTypeSizes(CGtype type, int32_t* rows, int32_t* columns)
{
    int32_t r = 0;
    int32_t c = 0;
    const char* base = nullptr;
    bool matrix = false;
    bool known = SplitNumeric(type, base, r, c, matrix);
    if (!known &&
        ((type >= CG_SAMPLER1D && type <= CG_SAMPLERCUBE) || type == CG_SAMPLER || type == CG_TEXTURE)) {
        // Samplers and textures count as one by one, which lets VarLines pass samplers through its
        // size test.
        r = c = 1;
        known = true;
    }
    if (rows)
        *rows = known ? r : 0;
    if (columns)
        *columns = known ? c : 0;
    return known ? CG_TRUE : CG_FALSE;
}

void CgFailNextCreateProgram()
{
    // Creations refused earlier, for a bad context, program type or missing source, leave the flag
    // set for a later call.
    State().failNextCreate = true;
}
