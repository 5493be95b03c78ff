/*
 * Compiles shader source into a blob that describes a program's interface: version, constants with
 * their registers, and input and output semantics. Compilation parses the source, lays out globals
 * and then the entry function's uniform parameters, collects the varyings and encodes the blob as
 * code words. The assembler fills the same blob from listing text, and the disassembler and the
 * query functions decode code words back into one. Helpers append messages to a shared string and
 * return false, and the two entry points that build code hand that string out as a text buffer
 * with CompileError.
 */
#include "platform/d3d9/D3DXShader.h"

#include "platform/d3d9/D3D9ShaderSource.h"
#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXConstantTable.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char may hold.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Narrows the parser's base types to those of the constant table. Uint is reported as Int and
// SamplerRect as Sampler2D; a struct is Void because its members carry the types. A base type
// without a case becomes Float, so a new object type needs a case of its own.
D3DXParameterType TypeOf(D3D9ShaderBaseType base)
{
    switch (base) {
    case D3D9ShaderBaseType::Int:
    case D3D9ShaderBaseType::Uint:
        return D3DXParameterType::Int;
    case D3D9ShaderBaseType::Bool:
        return D3DXParameterType::Bool;
    case D3D9ShaderBaseType::Sampler:
        return D3DXParameterType::Sampler;
    case D3D9ShaderBaseType::Sampler1D:
        return D3DXParameterType::Sampler1D;
    case D3D9ShaderBaseType::Sampler2D:
    case D3D9ShaderBaseType::SamplerRect:
        return D3DXParameterType::Sampler2D;
    case D3D9ShaderBaseType::Sampler3D:
        return D3DXParameterType::Sampler3D;
    case D3D9ShaderBaseType::SamplerCube:
        return D3DXParameterType::SamplerCube;
    case D3D9ShaderBaseType::Texture:
        return D3DXParameterType::Texture;
    case D3D9ShaderBaseType::Texture1D:
        return D3DXParameterType::Texture1D;
    case D3D9ShaderBaseType::Texture2D:
        return D3DXParameterType::Texture2D;
    case D3D9ShaderBaseType::Texture3D:
        return D3DXParameterType::Texture3D;
    case D3D9ShaderBaseType::TextureCube:
        return D3DXParameterType::TextureCube;
    case D3D9ShaderBaseType::Struct:
    case D3D9ShaderBaseType::Void:
        return D3DXParameterType::Void;
    default:
        return D3DXParameterType::Float;
    }
}

// Lays out the constants of a program in declaration order.
class ConstantLayout {
public:
    // Holds references to the source, the constants and the errors, so all three must outlive the
    // layout. One allocator serves the whole program, which lets each allocation take the earlier
    // ones into account.
    ConstantLayout(const D3D9ShaderSource& source, std::vector<D3D9ShaderConstant>& constants,
                   std::string& errors)
        : m_source(source), m_constants(constants), m_errors(errors), m_registers(source, false)
    {
    }

    // Reserves registers first, then appends the variable as a root with parent -1. && skips Add
    // when the allocation fails, so a variable without registers leaves no entry.
    bool AddTop(const D3D9ShaderVariable& variable, const std::string& name)
    {
        uint32_t index = 0;
        return m_registers.Allocate(variable, name, index, m_errors) && Add(variable, name, -1, index);
    }

private:
    bool Error(const D3D9ShaderVariable& variable, const std::string& message)
    {
        m_errors += "(" + std::to_string(variable.line) + "): error: " + message + "\n";
        return false;
    }

    // Appends a constant and then, for a struct, its members by recursion, so a parent precedes
    // its descendants in the vector. reg is the first register of this constant. When it returns
    // false the entries appended so far remain, and the caller must discard the whole list.
    bool Add(const D3D9ShaderVariable& variable, const std::string& name, int32_t parent, uint32_t reg)
    {
        const D3D9ShaderType& type = variable.type;
        D3D9ShaderConstant constant;
        constant.name = name;
        constant.semantic = variable.semantic;
        constant.parent = parent;
        // An arraySize of 0 marks a variable that is not an array, which counts as one element.
        constant.elements = variable.arraySize ? variable.arraySize : 1u;
        constant.registerIndex = reg;
        // Covers the whole array: with 4 registers per element, an array of 3 takes 12.
        constant.registerCount = D3D9ShaderRegistersPerElement(m_source, variable, false) * constant.elements;
        constant.parameterType = TypeOf(type.base);
        if (type.IsObject()) {
            constant.registerSet = D3DXRegisterSet::Sampler;
            constant.parameterClass = D3DXParameterClass::Object;
            // Objects count 4 bytes per element whatever their kind, so an array of 3 samplers
            // reports 12.
            constant.bytes = 4 * constant.elements;
        } else if (type.base == D3D9ShaderBaseType::Struct) {
            constant.parameterClass = D3DXParameterClass::Struct;
        } else {
            // Tests matrix before vector, and the storage order matters for matrices alone. Each
            // component counts 4 bytes, without register padding: a float4x4 gives 4 * 4 * 4 = 64
            // bytes, an array of 3 of them 192.
            constant.parameterClass =
                type.matrix
                    ? (variable.rowMajor ? D3DXParameterClass::MatrixRows : D3DXParameterClass::MatrixColumns)
                    : (type.vector ? D3DXParameterClass::Vector : D3DXParameterClass::Scalar);
            constant.rows = type.rows;
            constant.columns = type.columns;
            constant.bytes = 4 * type.rows * type.columns * constant.elements;
        }
        // Remembers an index, not a reference: the recursion below appends to the same vector, and
        // a reallocation would leave a reference dangling.
        const int32_t self = static_cast<int32_t>(m_constants.size());
        m_constants.push_back(constant);
        if (type.base != D3D9ShaderBaseType::Struct)
            return true;
        const D3D9ShaderStruct& structure = m_source.structs[static_cast<size_t>(type.structIndex)];
        // Members are placed back to back from the struct's first register. If the first member
        // takes 1 register and the second 4, a struct at register 10 puts them at 10 and 11. For
        // an array of structs the member offsets describe the first element.
        uint32_t offset = reg;
        uint32_t components = 0;
        for (const D3D9ShaderVariable& member : structure.members) {
            if (member.type.IsObject())
                return Error(member, "samplers and textures inside structs are not supported");
            // Add appends the member itself before the member's own children, so this index names
            // the member even when it is a nested struct.
            const size_t memberIndex = m_constants.size();
            if (!Add(member, member.name, self, offset))
                return false;
            // By now a nested struct has rows 1 and columns equal to its component count, so the
            // same product works for it as for plain members.
            offset += m_constants[memberIndex].registerCount;
            components += m_constants[memberIndex].rows * m_constants[memberIndex].columns *
                          m_constants[memberIndex].elements;
        }
        // Struct totals can be written only after the members are known. A float4 and a float4x4
        // give 4 + 16 = 20 components, hence 80 bytes, or 160 for an array of two.
        D3D9ShaderConstant& added = m_constants[static_cast<size_t>(self)];
        added.structMembers = static_cast<uint32_t>(structure.members.size());
        added.rows = 1;
        added.columns = components;
        added.bytes = 4 * components * added.elements;
        return true;
    }

    const D3D9ShaderSource& m_source;
    std::vector<D3D9ShaderConstant>& m_constants;
    std::string& m_errors;
    D3D9RegisterAllocator m_registers;
};

// Returns false so that callers can report and leave in one statement. A line of 0 is used for an
// error that belongs to the program as a whole.
bool VaryingError(std::string& errors, uint32_t line, const std::string& message)
{
    errors.append("(").append(std::to_string(line)).append("): error: ").append(message).append("\n");
    return false;
}

// Adds one semantic per array element with rising usage indexes: three elements starting at
// TexCoord 2 claim TexCoord 2, 3 and 4. Entries are appended while the loop runs, so after a
// failure the list may hold part of the array and must not be used.
bool AddVarying(const std::string& semantic, const std::string& name, uint32_t elements, uint32_t line,
                std::vector<D3D9ShaderSemantic>& list, std::string& errors)
{
    if (semantic.empty())
        return VaryingError(errors, line, "'" + name + "' has no semantic");
    D3D9ShaderSemantic parsed;
    if (!D3D9ParseSemantic(semantic, parsed.usage, parsed.usageIndex))
        return VaryingError(errors, line, "unknown semantic '" + semantic + "' of '" + name + "'");
    for (uint32_t k = 0; k < elements; ++k) {
        // Compares within one list only, so an input and an output may share a semantic. Array
        // elements take part too: a variable at TexCoord 3 collides with the array from TexCoord 2
        // to 4.
        for (const D3D9ShaderSemantic& existing : list)
            if (existing.usage == parsed.usage && existing.usageIndex == parsed.usageIndex + k)
                return VaryingError(errors, line, "semantic '" + semantic + "' is used twice");
        list.push_back({parsed.usage, parsed.usageIndex + k});
    }
    return true;
}

// Flattens a parameter or result into semantics. A plain variable uses its own semantic; a struct
// is replaced by its members, one level deep, and a semantic on the struct variable itself is not
// read.
bool AddVaryingVariable(const D3D9ShaderSource& source, const D3D9ShaderVariable& variable,
                        std::vector<D3D9ShaderSemantic>& list, std::string& errors)
{
    if (variable.type.IsObject())
        return VaryingError(errors, variable.line,
                            "'" + variable.name + "' is an object and must be uniform");
    if (variable.type.base != D3D9ShaderBaseType::Struct)
        return AddVarying(variable.semantic, variable.name, variable.arraySize ? variable.arraySize : 1u,
                          variable.line, list, errors);
    // Every element would bring the same member semantics, and those must be unique within a list.
    if (variable.arraySize)
        return VaryingError(errors, variable.line, "arrays of structs cannot be varying");
    for (const D3D9ShaderVariable& member :
         source.structs[static_cast<size_t>(variable.type.structIndex)].members) {
        if (member.type.base == D3D9ShaderBaseType::Struct)
            return VaryingError(errors, member.line, "nested structs cannot be varying");
        if (!AddVarying(member.semantic, member.name, member.arraySize ? member.arraySize : 1u, member.line,
                        list, errors))
            return false;
    }
    return true;
}

// Takes over the buffer's single reference. It passes to the caller through out or, when the
// caller gave no pointer, is released here, which deletes the buffer.
void SetOut(D3DXBuffer** out, D3DXBuffer* buffer)
{
    if (out)
        *out = buffer;
    else if (buffer)
        buffer->Release();
}

// Copies the words byte for byte in the machine's own order, so the buffer can be read back as
// uint32_t on the same kind of machine.
D3DXBuffer* CodeBuffer(const D3D9ShaderBlob& blob)
{
    const std::vector<uint32_t> words = blob.Encode();
    std::vector<uint8_t> bytes(words.size() * 4);
    std::copy_n(reinterpret_cast<const uint8_t*>(words.data()), bytes.size(), bytes.data());
    return new D3DXBuffer(std::move(bytes));
}

// Register names of the listing for each output.
std::string OutputRegister(const D3D9ShaderBlob& blob, const D3D9ShaderSemantic& output, uint32_t generic,
                           bool depthComponent)
{
    const auto usage = static_cast<D3D9DeclUsage>(output.usage);
    const std::string index = std::to_string(output.usageIndex);
    // The same usage has different names by shader kind: Color 1 is oC1 in a pixel shader and oD1
    // elsewhere. Position, fog, point size and depth have one register each, so an index other
    // than 0 falls through to the generic form.
    if (blob.IsPixelShader()) {
        if (usage == D3D9DeclUsage::Color)
            return "oC" + index;
        if (usage == D3D9DeclUsage::Depth && output.usageIndex == 0)
            return depthComponent ? "oDepth.z" : "oDepth";
    } else {
        if (usage == D3D9DeclUsage::Position && output.usageIndex == 0)
            return "oPos";
        if (usage == D3D9DeclUsage::Color)
            return "oD" + index;
        if (usage == D3D9DeclUsage::TexCoord)
            return "oT" + index;
        if (usage == D3D9DeclUsage::Fog && output.usageIndex == 0)
            return "oFog";
        if (usage == D3D9DeclUsage::PSize && output.usageIndex == 0)
            return "oPts";
    }
    // No named register fits, so the caller's running number is used: o0, o1 and so on. The name
    // alone doesn't tell the usage, which is why ListShader writes a declaration for it.
    std::string name = "o";
    return name.append(std::to_string(generic));
}

// Writes the constants as comments, then the profile, the declarations and one mov per output. The
// constant lines lack the "//var " mark that the assembler looks for, so assembling this text
// gives back the semantics but no constants. Inputs are numbered by their position in the blob.
std::string ListShader(const D3D9ShaderBlob& blob, bool depthComponent)
{
    std::ostringstream text;
    text << "// listing of the program's interface\n";
    for (const D3D9ShaderConstant& constant : blob.constants)
        if (constant.parent < 0)
            text << "//   " << constant.name << " "
                 << (constant.registerSet == D3DXRegisterSet::Sampler ? "s" : "c") << constant.registerIndex
                 << " " << constant.registerCount << "\n";
    text << D3D9ShaderProfileName(blob.version) << "\n";
    for (size_t i = 0; i < blob.inputs.size(); ++i)
        text << "dcl_" << Lower(D3D9SemanticName(blob.inputs[i].usage)) << blob.inputs[i].usageIndex << " v"
             << i << "\n";
    std::vector<std::string> registers;
    uint32_t generic = 0;
    for (const D3D9ShaderSemantic& output : blob.outputs) {
        std::string name = OutputRegister(blob, output, generic, depthComponent);
        // A digit in second place singles out the generic registers, since the named ones have a
        // letter there. Only these advance the counter: Position 0, Normal 0 and Normal 1 of a
        // vertex shader become oPos, o0 and o1.
        if (name[1] >= '0' && name[1] <= '9') {
            text << "dcl_" << Lower(D3D9SemanticName(output.usage)) << output.usageIndex << " " << name
                 << "\n";
            ++generic;
        }
        registers.push_back(std::move(name));
    }
    // The source operand just completes the instruction, as the assembler looks at the destination
    // alone. Without inputs no v register is declared, so c0 takes its place.
    const std::string from = blob.inputs.empty() ? "c0" : "v0";
    for (const std::string& name : registers)
        text << "mov " << name << ", " << from << "\n";
    return text.str();
}

// Reads the listing form back into a blob (instructions are checked, not kept).
class Assembler {
public:
    // Keeps a reference to the message string, which must outlive the assembler.
    explicit Assembler(std::string& errors) : m_errors(errors) {}

    // Works line by line and stops at the first error, so the blob may be partly filled when this
    // returns false. The first line with tokens must be the version, because later checks depend
    // on the shader kind.
    bool Run(const std::string& text, D3D9ShaderBlob& blob)
    {
        std::istringstream lines(text);
        std::string line;
        uint32_t number = 0;
        bool versionSeen = false;
        while (std::getline(lines, line)) {
            ++number;
            // A Cg compiler's description of a constant: the only table
            // this code can carry. Other comments are passed over.
            if (line.compare(0, 6, "//var ") == 0) {
                D3D9ShaderConstant constant;
                // This has to come before comments are cut, which would erase the line. A
                // description that cannot be read is skipped without an error, and one ahead of
                // the version line is accepted.
                if (VarConstant(line.substr(6), constant))
                    blob.constants.push_back(std::move(constant));
                continue;
            }
            for (const char* comment : {"//", ";"}) {
                const size_t at = line.find(comment);
                if (at != std::string::npos)
                    line.erase(at);
            }
            // With commas turned into spaces, "mov oPos,v0" and "mov oPos, v0" split into the same
            // three tokens.
            std::replace(line.begin(), line.end(), ',', ' ');
            std::istringstream words(line);
            std::vector<std::string> tokens;
            for (std::string word; words >> word;)
                tokens.push_back(word);
            if (tokens.empty())
                continue;
            if (!versionSeen) {
                blob.version = D3D9ShaderVersionFromProfile(Lower(tokens[0]));
                // Version 0 means the profile is not known. The version must stand alone on its
                // line.
                if (blob.version == 0 || tokens.size() != 1)
                    return Error(number, "unknown shader version '" + tokens[0] + "'");
                versionSeen = true;
                continue;
            }
            if (!Line(number, tokens, blob))
                return false;
        }
        // Reached by empty text or text of comments alone; number is then the last line read, or
        // 0.
        if (!versionSeen)
            return Error(number, "no shader version");
        return true;
    }

private:
    static std::string Trimmed(const std::string& text)
    {
        const size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return std::string();
        // The trailing set includes \r because std::getline leaves it on lines that end in CR LF.
        return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    }

    // "<type> <name>[<elements>] : <semantic> : <resource> : <number> : 1"
    // (see the Cg layer's compiled programs): false for anything else.
    static bool VarConstant(const std::string& text, D3D9ShaderConstant& constant)
    {
        // Splits at colons and keeps empty fields, so an omitted semantic doesn't shift the
        // resource out of fields[2]. Three fields are required; whatever follows them is not read.
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t colon = text.find(':', from);
            fields.push_back(
                Trimmed(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from)));
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
        if (fields.size() < 3)
            return false;
        std::istringstream declaration(fields[0]);
        std::string type;
        std::string name;
        if (!(declaration >> type >> name))
            return false;
        uint32_t elements = 1;
        const size_t bracket = name.find('[');
        if (bracket != std::string::npos) {
            uint32_t count = 0;
            // For "bones[30]" the closing bracket is dropped and the digits after the opening one
            // are read, giving 30 elements. A size of 0, or of more than three digits, rejects the
            // line.
            if (name.back() != ']' || !Number(name.substr(0, name.size() - 1), bracket + 1, count) ||
                count == 0)
                return false;
            elements = count;
            name.erase(bracket);
        }
        uint32_t rows = 1;
        uint32_t columns = 1;
        D3DXParameterType parameterType = D3DXParameterType::Float;
        // Assumed true until the last branch of the chain clears it, which sends the type to the
        // numeric parsing below.
        bool sampler = true;
        if (type == "sampler1D")
            parameterType = D3DXParameterType::Sampler1D;
        else if (type == "sampler2D" || type == "samplerRECT")
            parameterType = D3DXParameterType::Sampler2D;
        else if (type == "sampler3D")
            parameterType = D3DXParameterType::Sampler3D;
        else if (type == "samplerCUBE")
            parameterType = D3DXParameterType::SamplerCube;
        else
            sampler = false;
        if (!sampler) {
            size_t at = 0;
            // None of these names begins another, so the order doesn't matter. at is then the
            // length of the base name, and 0 means that nothing matched.
            for (const char* base : {"float", "half", "fixed", "int", "bool"}) {
                if (type.compare(0, std::strlen(base), base) == 0) {
                    at = std::strlen(base);
                    break;
                }
            }
            if (at == 0)
                return false;
            if (type == "int")
                parameterType = D3DXParameterType::Int;
            else if (type == "bool")
                parameterType = D3DXParameterType::Bool;
            // The rest of the type gives its shape: "float4" is 1 row of 4 columns, "float3x4" is
            // 3 rows of 4, and "float" keeps 1 by 1. A size outside 1 to 4, as in "float5", is
            // refused.
            const std::string sizes = type.substr(at);
            if (sizes.size() == 1 && sizes[0] >= '1' && sizes[0] <= '4') {
                columns = uint32_t(sizes[0] - '0');
            } else if (sizes.size() == 3 && sizes[1] == 'x' && sizes[0] >= '1' && sizes[0] <= '4' &&
                       sizes[2] >= '1' && sizes[2] <= '4') {
                rows = uint32_t(sizes[0] - '0');
                columns = uint32_t(sizes[2] - '0');
            } else if (!sizes.empty()) {
                return false;
            }
        }
        std::istringstream resource(fields[2]);
        std::string kind;
        uint32_t reg = 0;
        if (sampler) {
            // "texunit 2" yields register 2; a sampler with another kind of resource is refused.
            if (!(resource >> kind >> reg) || kind != "texunit")
                return false;
        } else {
            // "c[8], 4" becomes the words c, 8 and 4: first register and count. The count must
            // agree with the declared type, one register per row and element, so a float4x4 array
            // of 2 has to state 8.
            std::string words = fields[2];
            std::replace(words.begin(), words.end(), '[', ' ');
            std::replace(words.begin(), words.end(), ']', ' ');
            std::replace(words.begin(), words.end(), ',', ' ');
            std::istringstream parts(words);
            uint32_t count = 0;
            if (!(parts >> kind >> reg >> count) || kind != "c" || count != rows * elements)
                return false;
        }
        // The constant is written only after every check has passed, so a refused line leaves it
        // as it was.
        constant.name = name;
        constant.semantic = fields[1];
        constant.parameterType = parameterType;
        constant.registerSet = sampler ? D3DXRegisterSet::Sampler : D3DXRegisterSet::Float4;
        // A single row is a vector, even when written as float1x4. Samplers are tested first
        // because they keep 1 row and 1 column and would otherwise count as scalars.
        constant.parameterClass = sampler       ? D3DXParameterClass::Object
                                  : rows > 1    ? D3DXParameterClass::MatrixColumns
                                  : columns > 1 ? D3DXParameterClass::Vector
                                                : D3DXParameterClass::Scalar;
        constant.registerIndex = reg;
        constant.registerCount = rows * elements;
        constant.rows = rows;
        constant.columns = columns;
        constant.elements = elements;
        // For a sampler this comes to 4 bytes per element, the same figure ConstantLayout reports.
        constant.bytes = rows * columns * 4 * elements;
        return true;
    }

    bool Error(uint32_t line, const std::string& message)
    {
        m_errors.append("(").append(std::to_string(line)).append("): error: ").append(message).append("\n");
        return false;
    }

    // Reads digits from the given position to the end of the text: "oT12" from 2 gives 12. One to
    // three digits are required, so the result stays within 0 to 999 and std::atoi cannot
    // overflow. value is left alone on failure.
    static bool Number(const std::string& text, size_t from, uint32_t& value)
    {
        if (from >= text.size() || text.size() - from > 3 ||
            text.find_first_not_of("0123456789", from) != std::string::npos)
            return false;
        value = static_cast<uint32_t>(std::atoi(text.c_str() + from));
        return true;
    }

    // Sorts a declaration by its kind and register. Inputs go straight into the blob, generic
    // outputs wait in m_generic until something writes them, and samplers are checked without
    // being stored.
    bool Declaration(uint32_t number, const std::vector<std::string>& tokens, D3D9ShaderBlob& blob)
    {
        if (tokens.size() != 2)
            return Error(number, "a declaration names one register");
        // Takes what follows the underscore: "dcl_texcoord3" gives "texcoord3". Without an
        // underscore the start is the token's end, so plain "dcl" gives an empty kind.
        const std::string kind = Lower(tokens[0].substr(
            tokens[0].find('_') == std::string::npos ? tokens[0].size() : tokens[0].find('_') + 1));
        const std::string& reg = tokens[1];
        uint32_t index = 0;
        if (kind == "2d" || kind == "cube" || kind == "volume")
            return reg.size() > 1 && reg[0] == 's' && Number(reg, 1, index)
                       ? true
                       : Error(number, "a sampler declaration names an s register");
        D3D9ShaderSemantic semantic;
        if (kind.empty()) {
            // The short form of the 2.0 pixel shaders: t registers are texture
            // coordinates, v registers colours.
            if (reg.size() > 1 && (reg[0] == 't' || reg[0] == 'v') && Number(reg, 1, index)) {
                semantic.usage =
                    static_cast<uint32_t>(reg[0] == 't' ? D3D9DeclUsage::TexCoord : D3D9DeclUsage::Color);
                semantic.usageIndex = index;
                blob.inputs.push_back(semantic);
                return true;
            }
            return Error(number, "cannot declare '" + reg + "'");
        }
        if (!D3D9ParseSemantic(kind, semantic.usage, semantic.usageIndex))
            return Error(number, "unknown declaration '" + tokens[0] + "'");
        // The register number is checked but not kept. Inputs are stored in declaration order, so
        // a first declaration that names v3 appears as v0 in a later listing.
        if (reg.size() > 1 && reg[0] == 'v' && Number(reg, 1, index)) {
            blob.inputs.push_back(semantic);
            return true;
        }
        if (reg.size() > 1 && reg[0] == 'o' && Number(reg, 1, index)) {
            // Only remembers the semantic, which becomes an output once Write sees the register
            // written. Declaring the same number again replaces the earlier semantic.
            m_generic[index] = semantic;
            return true;
        }
        return Error(number, "cannot declare '" + reg + "'");
    }

    // Turns the destination of an instruction into an output semantic. Operands that don't start
    // with o, such as r0, are accepted and ignored. The part after the dot is cut off, so oC0.xyz
    // counts as oC0.
    bool Write(uint32_t number, const std::string& operand, D3D9ShaderBlob& blob)
    {
        const size_t dot = operand.find('.');
        const std::string reg = operand.substr(0, dot);
        if (reg.empty() || reg[0] != 'o')
            return true;
        if (reg == "oDepth" && dot != std::string::npos)
            return Error(number, "oDepth takes no component mask");
        D3D9ShaderSemantic semantic;
        uint32_t index = 0;
        // Whole names are tested before prefixes. Number then demands digits after oD, oC or oT:
        // oC1 is Color 1 and oT3 is TexCoord 3. A bare number such as o2 takes its semantic from
        // its declaration, which must therefore come before the first write.
        if (reg == "oPos")
            semantic = {static_cast<uint32_t>(D3D9DeclUsage::Position), 0};
        else if (reg == "oDepth")
            semantic = {static_cast<uint32_t>(D3D9DeclUsage::Depth), 0};
        else if (reg == "oFog")
            semantic = {static_cast<uint32_t>(D3D9DeclUsage::Fog), 0};
        else if (reg == "oPts")
            semantic = {static_cast<uint32_t>(D3D9DeclUsage::PSize), 0};
        else if ((reg.rfind("oD", 0) == 0 || reg.rfind("oC", 0) == 0) && Number(reg, 2, index))
            semantic = {static_cast<uint32_t>(D3D9DeclUsage::Color), index};
        else if (reg.rfind("oT", 0) == 0 && Number(reg, 2, index))
            semantic = {static_cast<uint32_t>(D3D9DeclUsage::TexCoord), index};
        else if (Number(reg, 1, index)) {
            const auto declared = m_generic.find(index);
            if (declared == m_generic.end())
                return Error(number, "output register '" + reg + "' is not declared");
            semantic = declared->second;
        } else
            return Error(number, "unknown output register '" + reg + "'");
        // Both sides must agree: a pixel shader may write only oDepth and the oC registers, and
        // other shaders may not write those. A declared generic register is therefore refused in a
        // pixel shader as well.
        if (blob.IsPixelShader() != (reg == "oDepth" || reg.rfind("oC", 0) == 0))
            return Error(number, "'" + reg + "' is not an output of this shader kind");
        // Writing an output again is normal, for instance one component at a time, so a semantic
        // already listed is not an error. The outputs end up in the order of their first writes.
        for (const D3D9ShaderSemantic& existing : blob.outputs)
            if (existing.usage == semantic.usage && existing.usageIndex == semantic.usageIndex)
                return true;
        blob.outputs.push_back(semantic);
        return true;
    }

    bool Line(uint32_t number, const std::vector<std::string>& tokens, D3D9ShaderBlob& blob)
    {
        const std::string opcode = Lower(tokens[0]);
        // Matching the prefix catches plain "dcl" as well as "dcl_2d" and "dcl_position0".
        if (opcode.rfind("dcl", 0) == 0)
            return Declaration(number, tokens, blob);
        if (opcode == "def") {
            // Six tokens are the opcode, the register and four values, as in "def c0, 1, 0, 0, 1".
            // The values are not stored in the blob.
            if (tokens.size() != 6 || tokens[1].size() < 2 || tokens[1][0] != 'c')
                return Error(number, "def takes a c register and four values");
            return true;
        }
        static const char* const kInstructions[] = {
            "mov",   "add",      "sub",    "mul",    "mad",     "dp2add", "dp3",   "dp4",  "rcp",
            "rsq",   "min",      "max",    "slt",    "sge",     "exp",    "expp",  "log",  "logp",
            "lit",   "dst",      "lrp",    "frc",    "m4x4",    "m4x3",   "m3x4",  "m3x3", "m3x2",
            "texld", "texldp",   "texldb", "texldl", "texkill", "cmp",    "abs",   "nrm",  "pow",
            "crs",   "sincos",   "mova",   "nop",    "if",      "else",   "endif", "rep",  "endrep",
            "loop",  "endloop",  "break",  "call",   "ret",     "label",  "dsx",   "dsy",  "setp",
            "sgn",   "texcoord", "tex",    "breakc", "ifc"};
        // Drops modifiers, so "mul_sat" and "mov_pp" are looked up as "mul" and "mov".
        const std::string base = opcode.substr(0, opcode.find('_'));
        bool known = false;
        for (const char* name : kInstructions)
            if (base == name)
                known = true;
        if (!known)
            return Error(number, "unknown instruction '" + tokens[0] + "'");
        // The first operand is taken as the destination. That also works for flow control such as
        // "if b0", because Write ignores operands that don't start with o. Instructions without
        // operands have nothing to record.
        return tokens.size() < 2 || Write(number, tokens[1], blob);
    }

    std::string& m_errors;
    // Semantics of declared o registers by number, filled by Declaration and read by Write. The
    // map is not cleared between runs, so each program needs its own assembler.
    std::map<uint32_t, D3D9ShaderSemantic> m_generic;
};

} // namespace

// Splits the entry function's interface into the blob's inputs and outputs, parameters first and
// the return value last. The blob must already know its shader kind, since the final check asks
// IsPixelShader. On failure the lists may be partly filled.
bool D3D9CollectVaryings(const D3D9ShaderSource& source, const D3D9ShaderFunction& entry,
                         D3D9ShaderBlob& blob, std::string& errors)
{
    for (const D3D9ShaderVariable& parameter : entry.parameters) {
        if (parameter.uniform)
            continue;
        // These are two separate tests, not a choice: a parameter that is neither purely In nor
        // purely Out passes both and enters both lists.
        if (parameter.direction != D3D9ShaderDirection::Out &&
            !AddVaryingVariable(source, parameter, blob.inputs, errors))
            return false;
        if (parameter.direction != D3D9ShaderDirection::In &&
            !AddVaryingVariable(source, parameter, blob.outputs, errors))
            return false;
    }
    if (entry.returnType.base != D3D9ShaderBaseType::Void) {
        // The return value is dressed up as a variable so that it follows the same rules as an out
        // parameter, structs included. In messages the result of main is called "main result".
        D3D9ShaderVariable returned;
        returned.name = entry.name + " result";
        returned.type = entry.returnType;
        returned.semantic = entry.returnSemantic;
        if (!AddVaryingVariable(source, returned, blob.outputs, errors))
            return false;
    }
    // Pixel shaders write colours and depth only.
    if (blob.IsPixelShader())
        for (const D3D9ShaderSemantic& output : blob.outputs)
            if (output.usage != static_cast<uint32_t>(D3D9DeclUsage::Color) &&
                !(output.usage == static_cast<uint32_t>(D3D9DeclUsage::Depth) && output.usageIndex == 0))
                return VaryingError(
                    errors, 0, std::string("a pixel shader cannot write ") + D3D9SemanticName(output.usage));
    return true;
}

std::string D3D9ListShader(const D3D9ShaderBlob& blob)
{
    // Depth is listed as oDepth.z here, unlike in D3DXDisassembleShader.
    return ListShader(blob, true);
}

// Clears the out pointers before anything can fail, so the caller never finds stale values in
// them. InvalidCall leaves errors null, while CompileError comes with a message buffer. Each out
// pointer may be null, and objects handed out carry one reference for the caller. The unnamed
// parameters play no part.
D3D9Result D3DXCompileShader(const char* source, uint32_t length, const D3DXMacro* defines, D3DXInclude*,
                             const char* entry, const char* profile, uint32_t, D3DXBuffer** code,
                             D3DXBuffer** errors, D3DXConstantTable** constants)
{
    if (code)
        *code = nullptr;
    if (errors)
        *errors = nullptr;
    if (constants)
        *constants = nullptr;
    if (!source || !entry || !profile)
        return D3D9Result::InvalidCall;
    std::string messages;
    D3D9ShaderSource parsed;
    D3D9ShaderBlob blob;
    // Set before the varyings are collected, as their check depends on the shader kind.
    blob.version = D3D9ShaderVersionFromProfile(profile);
    bool compiled = false;
    if (defines && defines->name)
        messages = "error: preprocessor defines are not supported\n";
    else if (blob.version == 0)
        messages = std::string("error: unknown profile '") + profile + "'\n";
    else if (D3D9ParseShaderSource(source, length, parsed, messages)) {
        const D3D9ShaderFunction* function = parsed.FindFunction(entry);
        if (!function) {
            messages = std::string("error: entry point '") + entry + "' not found\n";
        } else {
            // The layout appends directly to blob.constants. Globals come first and uniform
            // parameters after them, so globals ask the allocator for registers first.
            ConstantLayout layout(parsed, blob.constants, messages);
            compiled = true;
            // Static globals cannot be set by the application, so they get neither a register nor
            // a table entry.
            for (const D3D9ShaderVariable& global : parsed.globals)
                if (!global.isStatic && !layout.AddTop(global, global.name)) {
                    compiled = false;
                    break;
                }
            // Uniform parameters of the entry function are constants named with a leading "$".
            for (const D3D9ShaderVariable& parameter : function->parameters)
                if (compiled && parameter.uniform && !layout.AddTop(parameter, "$" + parameter.name))
                    compiled = false;
            // && skips the varyings after a failed layout, so the messages speak of the first
            // failure only.
            compiled = compiled && D3D9CollectVaryings(parsed, *function, blob, messages);
        }
    }
    if (!compiled) {
        // The partly filled blob is dropped and just the messages leave the function.
        SetOut(errors, D3DXBuffer::FromText(messages));
        return D3D9Result::CompileError;
    }
    SetOut(code, CodeBuffer(blob));
    // The table gets its own copy of the constants and doesn't depend on the code buffer's
    // lifetime.
    if (constants)
        *constants = new D3DXConstantTable(blob.version, blob.constants);
    return D3D9Result::Ok;
}

// Follows the same steps as D3DXCompileShader for null arguments, messages and references. It
// hands out no constant table; constants described by "//var " lines go into the blob, where
// D3DXGetShaderConstantTable looks for them.
D3D9Result D3DXAssembleShader(const char* text, uint32_t length, const D3DXMacro* defines, D3DXInclude*,
                              uint32_t, D3DXBuffer** code, D3DXBuffer** errors)
{
    if (code)
        *code = nullptr;
    if (errors)
        *errors = nullptr;
    if (!text)
        return D3D9Result::InvalidCall;
    std::string messages;
    D3D9ShaderBlob blob;
    // length is an upper limit: the text ends earlier if a zero byte comes first.
    std::string source(text, strnlen(text, length));
    bool assembled = false;
    if (defines && defines->name)
        messages = "error: preprocessor defines are not supported\n";
    else
        assembled = Assembler(messages).Run(source, blob);
    if (!assembled) {
        SetOut(errors, D3DXBuffer::FromText(messages));
        return D3D9Result::CompileError;
    }
    SetOut(code, CodeBuffer(blob));
    return D3D9Result::Ok;
}

D3D9Result D3DXDisassembleShader(const uint32_t* code, bool, const char* comments, D3DXBuffer** listing)
{
    if (!listing)
        return D3D9Result::InvalidCall;
    *listing = nullptr;
    D3D9ShaderBlob blob;
    // The listing pointer is already null here, so code that cannot be decoded leaves the caller
    // without a buffer.
    if (!D3D9ShaderBlob::Decode(code, blob))
        return D3D9Result::InvalidCall;
    // The caller's comment goes ahead of the profile line as a // comment, which the assembler
    // strips.
    std::string text = comments ? std::string("// ") + comments + "\n" : std::string();
    // Passing false names depth plainly oDepth, the form the assembler accepts; it refuses a
    // component mask there.
    text += ListShader(blob, false);
    *listing = D3DXBuffer::FromText(text);
    return D3D9Result::Ok;
}

uint32_t D3DXGetShaderSize(const uint32_t* code)
{
    return D3D9ShaderBlob::SizeOf(code);
}

// Decodes the code anew on each call and moves the constants into a new table, so two calls give
// two independent tables. The caller owns the one reference.
D3D9Result D3DXGetShaderConstantTable(const uint32_t* code, D3DXConstantTable** constants)
{
    if (!constants)
        return D3D9Result::InvalidCall;
    *constants = nullptr;
    D3D9ShaderBlob blob;
    if (!D3D9ShaderBlob::Decode(code, blob))
        return D3D9Result::InvalidCall;
    *constants = new D3DXConstantTable(blob.version, std::move(blob.constants));
    return D3D9Result::Ok;
}

namespace {

// Reports at most 16 entries, so a list of 20 gives 16. With semantics null only the count is set,
// which lets a caller ask for the size first. *count is not read as a capacity, so the array must
// have room for all entries reported.
D3D9Result CopySemantics(const std::vector<D3D9ShaderSemantic>& list, D3DXSemantic* semantics,
                         uint32_t* count)
{
    const uint32_t total = static_cast<uint32_t>(std::min<size_t>(list.size(), 16));
    if (semantics)
        std::copy_n(list.begin(), total, semantics);
    *count = total;
    return D3D9Result::Ok;
}

} // namespace

D3D9Result D3DXGetShaderInputSemantics(const uint32_t* code, D3DXSemantic* semantics, uint32_t* count)
{
    D3D9ShaderBlob blob;
    // The null test comes first because CopySemantics writes through count unconditionally. On
    // failure neither count nor the array is touched.
    if (!count || !D3D9ShaderBlob::Decode(code, blob))
        return D3D9Result::InvalidCall;
    return CopySemantics(blob.inputs, semantics, count);
}

D3D9Result D3DXGetShaderOutputSemantics(const uint32_t* code, D3DXSemantic* semantics, uint32_t* count)
{
    D3D9ShaderBlob blob;
    if (!count || !D3D9ShaderBlob::Decode(code, blob))
        return D3D9Result::InvalidCall;
    // Compiled code lists out parameters before the return value; assembled code lists outputs by
    // first write.
    return CopySemantics(blob.outputs, semantics, count);
}
