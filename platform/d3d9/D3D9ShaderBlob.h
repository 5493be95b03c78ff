// The code that the reflection compiler and the assembler make, and that
// CreateVertexShader/CreatePixelShader accept: no instructions, only the
// interface. Words: the version token (0xFFFE0000 | version for vertex
// shaders, 0xFFFF0000 | version for pixel shaders), the magic "QRFL", the
// total length in words, then the constant table, the input and the
// output semantics (each string as a length word and its bytes padded to
// whole words), and, only when some constant has one, the constants'
// semantics (a count equal to the constants' and one string each). Readers
// check every count and length against the total.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class D3DXRegisterSet : uint32_t {
    Bool = 0,
    Int4 = 1,
    Float4 = 2,
    Sampler = 3,
};

enum class D3DXParameterClass : uint32_t {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,
    MatrixColumns = 3,
    Object = 4,
    Struct = 5,
};

enum class D3DXParameterType : uint32_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
};

// One node of the constant tree; members follow their struct.
struct D3D9ShaderConstant {
    std::string name;
    int32_t parent = -1; // index of the struct this is a member of
    D3DXRegisterSet registerSet = D3DXRegisterSet::Float4;
    D3DXParameterClass parameterClass = D3DXParameterClass::Scalar;
    D3DXParameterType parameterType = D3DXParameterType::Float;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 1;
    uint32_t structMembers = 0;
    uint32_t bytes = 0;
    std::string semantic; // upper-cased, as declared after ':'; empty when none
};

struct D3D9ShaderSemantic {
    uint32_t usage = 0;
    uint32_t usageIndex = 0;
};

struct D3D9ShaderBlob {
    static constexpr uint32_t kMagic = 0x4C465251; // "QRFL"
    static constexpr uint32_t kVertexKind = 0xFFFE0000;
    static constexpr uint32_t kPixelKind = 0xFFFF0000;

    uint32_t version = kVertexKind | 0x0101;
    std::vector<D3D9ShaderConstant> constants;
    std::vector<D3D9ShaderSemantic> inputs;
    std::vector<D3D9ShaderSemantic> outputs;

    bool IsVertexShader() const { return (version & 0xFFFF0000u) == kVertexKind; }
    bool IsPixelShader() const { return (version & 0xFFFF0000u) == kPixelKind; }

    std::vector<uint32_t> Encode() const;
    // Reads a blob; false when the words are not one (bad magic, counts or
    // lengths beyond the stated total). The total is read from the words,
    // so the caller's memory must hold at least the three header words.
    static bool Decode(const uint32_t* words, D3D9ShaderBlob& blob);
    // The blob's length in bytes, 0 when the header is not a blob's.
    static uint32_t SizeOf(const uint32_t* words);
};

// "vs_2_0" -> 0xFFFE0200, "ps_3_0" -> 0xFFFF0300, "vs_2_x" -> 0xFFFE0201;
// 0 for names that are not a shader profile.
uint32_t D3D9ShaderVersionFromProfile(const std::string& profile);
// The profile name of a version token ("vs_2_0"), empty for unknown ones.
std::string D3D9ShaderProfileName(uint32_t version);
