// The shader compiler of the memory-backed device. It compiles no program:
// it reads the declarations (see D3D9ShaderSource.h), lays out the
// constants in declaration order and writes a code blob that carries the
// interface (constant table, input and output semantics). The assembler
// reads the listing that the disassembler (and the Cg layer) writes:
// a version line, dcl_ lines, def lines and instructions of known names,
// whose output registers give the output semantics. What either does not
// understand fails with CompileError and an error listing.
#pragma once

#include "platform/d3d9/D3D9ShaderBlob.h"
#include "platform/d3d9/D3D9Types.h"

#include <string>

class D3DXBuffer;
class D3DXConstantTable;
struct D3D9ShaderFunction;
struct D3D9ShaderSource;

struct D3DXMacro {
    const char* name = nullptr;
    const char* definition = nullptr;
};
// Include handlers are not used: the compiler rejects #include.
class D3DXInclude;

using D3DXSemantic = D3D9ShaderSemantic;

// Source of length bytes (a terminating zero may be counted) compiled for
// the entry function and profile ("vs_2_0", "ps_3_0", ...). Defines must
// be null or empty. Every out pointer may be null.
D3D9Result D3DXCompileShader(const char* source, uint32_t length, const D3DXMacro* defines,
                             D3DXInclude* include, const char* entry, const char* profile, uint32_t flags,
                             D3DXBuffer** code, D3DXBuffer** errors, D3DXConstantTable** constants);
D3D9Result D3DXAssembleShader(const char* text, uint32_t length, const D3DXMacro* defines,
                              D3DXInclude* include, uint32_t flags, D3DXBuffer** code, D3DXBuffer** errors);
// The listing of a blob: the assembler's input form.
D3D9Result D3DXDisassembleShader(const uint32_t* code, bool colorCode, const char* comments,
                                 D3DXBuffer** listing);

D3D9Result D3DXGetShaderConstantTable(const uint32_t* code, D3DXConstantTable** constants);
// The size in bytes of the shader code that starts at code, as its own
// header gives it; 0 when the words are no shader code.
uint32_t D3DXGetShaderSize(const uint32_t* code);
// Up to 16 semantics when semantics is not null; count is always set.
D3D9Result D3DXGetShaderInputSemantics(const uint32_t* code, D3DXSemantic* semantics, uint32_t* count);
D3D9Result D3DXGetShaderOutputSemantics(const uint32_t* code, D3DXSemantic* semantics, uint32_t* count);

// The entry function's varying inputs and outputs (struct parameters and
// struct returns give their members), with their semantics checked. Used
// by the Cg layer too.
bool D3D9CollectVaryings(const D3D9ShaderSource& source, const D3D9ShaderFunction& entry,
                         D3D9ShaderBlob& blob, std::string& errors);
// The listing text of a blob.
std::string D3D9ListShader(const D3D9ShaderBlob& blob);
