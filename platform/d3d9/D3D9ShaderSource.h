// The front of the reflection compiler: reads the declarations of a shader
// written in the C-like shading languages (HLSL and Cg share what is read
// here) and keeps what reflection needs. Understood:
// - comments, and the directives #pragma and #line (ignored);
// - struct declarations of members with optional semantics;
// - global variables of scalar, vector and matrix types (float, half, fixed,
//   double, int, uint, bool with 1-4 and RxC suffixes, vector, matrix),
//   sampler and texture types and declared structs, with arrays of a
//   constant size, the modifiers uniform, const, static, extern, shared,
//   volatile, row_major and column_major, a ": SEMANTIC" or
//   ": register(cN | sN)" and an initializer (skipped);
// - functions, whose bodies are skipped; the entry function's parameters
//   with in/out/inout/uniform and semantics, and its return semantic.
// Anything else (techniques, buffers, typedefs, other directives, unknown
// types, unbalanced text) is an error with a line number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class D3D9ShaderBaseType : uint32_t {
    Void,
    Float,
    Half,
    Fixed,
    Double,
    Int,
    Uint,
    Bool,
    Sampler,
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
    SamplerRect,
    Texture,
    Texture1D,
    Texture2D,
    Texture3D,
    TextureCube,
    Struct,
};

struct D3D9ShaderType {
    D3D9ShaderBaseType base = D3D9ShaderBaseType::Void;
    uint32_t rows = 1;    // 1 for scalars and vectors
    uint32_t columns = 1; // the vector size, or a matrix's columns
    bool vector = false;  // declared with a vector suffix (float1..float4)
    bool matrix = false;  // declared with an RxC suffix, or as matrix
    int32_t structIndex = -1;
    std::string name; // as written ("float4x4", "Light")

    bool IsObject() const
    {
        return base >= D3D9ShaderBaseType::Sampler && base <= D3D9ShaderBaseType::TextureCube;
    }
    bool IsSampler() const
    {
        return base >= D3D9ShaderBaseType::Sampler && base <= D3D9ShaderBaseType::SamplerRect;
    }
};

enum class D3D9ShaderDirection : uint32_t {
    In,
    Out,
    InOut,
};

struct D3D9ShaderVariable {
    std::string name;
    D3D9ShaderType type;
    uint32_t arraySize = 0; // 0: not an array
    std::string semantic;   // upper-cased; empty when none
    char registerClass = 0; // 'c' or 's' with an explicit register
    int32_t registerIndex = -1;
    bool rowMajor = false;
    bool isStatic = false; // static globals are not constants
    bool uniform = false;  // a parameter declared uniform
    D3D9ShaderDirection direction = D3D9ShaderDirection::In;
    uint32_t line = 0;
};

struct D3D9ShaderStruct {
    std::string name;
    std::vector<D3D9ShaderVariable> members;
};

struct D3D9ShaderFunction {
    std::string name;
    D3D9ShaderType returnType;
    std::string returnSemantic;
    std::vector<D3D9ShaderVariable> parameters;
};

struct D3D9ShaderSource {
    std::vector<D3D9ShaderStruct> structs;
    std::vector<D3D9ShaderVariable> globals;
    std::vector<D3D9ShaderFunction> functions;

    // The function of that name, or null.
    const D3D9ShaderFunction* FindFunction(const std::string& name) const;
};

// Reads text (length bytes, which may include a terminating zero). On
// failure errors holds one line per problem, "(line): error: ...".
bool D3D9ParseShaderSource(const char* text, size_t length, D3D9ShaderSource& source, std::string& errors);

// A varying semantic's declaration usage and index ("TEXCOORD1" -> 5, 1);
// false when the name is not a usage followed by an optional decimal index.
bool D3D9ParseSemantic(const std::string& semantic, uint32_t& usage, uint32_t& usageIndex);
// The usage's name ("TEXCOORD"), empty outside 0-13.
const char* D3D9SemanticName(uint32_t usage);

// Float registers one element of the variable takes: 1 for scalars and
// vectors, the columns of a matrix (its rows when row_major, or always with
// rowsPerMatrix, as Cg counts them), the sum of a struct's members; samplers
// and textures take 1 of the sampler registers.
uint32_t D3D9ShaderRegistersPerElement(const D3D9ShaderSource& source, const D3D9ShaderVariable& variable,
                                       bool rowsPerMatrix);

// Gives uniforms their first register in declaration order: float
// registers (256) and sampler registers (16) are counted apart, and an
// explicit register(cN | sN) is taken as given.
class D3D9RegisterAllocator {
public:
    D3D9RegisterAllocator(const D3D9ShaderSource& source, bool rowsPerMatrix)
        : m_source(source), m_rowsPerMatrix(rowsPerMatrix)
    {
    }
    // False, with a line in errors, when the variable does not fit or its
    // explicit register is of the other kind.
    bool Allocate(const D3D9ShaderVariable& variable, const std::string& name, uint32_t& index,
                  std::string& errors);

private:
    const D3D9ShaderSource& m_source;
    bool m_rowsPerMatrix;
    uint32_t m_nextFloat = 0;
    uint32_t m_nextSampler = 0;
};
