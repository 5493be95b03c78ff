// Reads the interface of HLSL source and of precompiled Direct3D shader
// code: the code's parameters (names, semantic codes, data types) from the
// constant table and, for vertex programs, its stream inputs from the input
// semantics. Also the HLSL compile step and the constant look-ups that the
// Direct3D program bindings use.
//
// A code's profile type is its program kind (1 vertex, 2 pixel); its
// profile is the profile key, four characters from the most significant
// byte down ('VS20' is 0x56533230).
#pragma once

#include <cstdint>

#include "engine/render/shader/PShaderProgramCodeHandler.h"
#include "platform/d3d9/D3DXConstantTable.h"

class D3DXBuffer;

namespace Zaviz {

class PRenderDataType;
class PShaderGroup;

class PCoreD3DHLSLHandler : public PShaderProgramCodeHandler {
public:
    static constexpr int32_t kVertexProgram = 1;
    static constexpr int32_t kPixelProgram = 2;
    // Direct3D declaration usages 0-13.
    static constexpr uint32_t kUsageCount = 14;
    static constexpr uint32_t kMaxInputSemantics = 16;

    // The one handler of the process.
    static PCoreD3DHLSLHandler* instance();

    // "HLSLSource", "HLSLProgram" and "HLSLProgramInverted".
    bool canCompile(const PShaderProgramCode* code) override;
    // Fills the code's parameters and (vertex programs) stream inputs: 0,
    // or the error of sizing the code's tables. Code that cannot be
    // compiled or read keeps no parameters or inputs and still gives 0.
    PResult compile(PShaderProgramCode* code) override;

    // Compiles HLSL source for the code's kind and profile key: 0, or 9
    // with the compiler's listing logged. Either out pointer may be null.
    static PResult compileHLSL(const PShaderProgramCode* code, D3DXBuffer** outBuffer,
                               D3DXConstantTable** outConstantTable);
    // 0, or 3 for a key the profile table does not have.
    static PResult setDefaultVertexProfile(uint32_t key);
    static PResult setDefaultPixelProfile(uint32_t key);
    // The profile name for a key of that kind; the default for unknown keys.
    static const char* getProfileName(int32_t kind, uint32_t key);

    // The first of the parent's count constants named name or "$" + name;
    // a missing "texture" is looked up again as "intexture". 0 when none.
    static D3DXHandle findConstant(const D3DXConstantTable* table, D3DXHandle parent, const char* name,
                                   uint32_t count);
    // Describes the constant a path names ("light.color", "lights[2]"): an
    // element's register index is the array's plus the element's offset.
    // 0, 1 for null arguments, 19 when the path names no constant.
    static PResult resolveConstant(const D3DXConstantTable* table, const char* path,
                                   D3DXConstantDesc* outDescription);
    // "TEXCOORD1" -> usage 5, index 1: 0; 1 for no text; 9 when no usage
    // name starts the text.
    static PResult parseSemantic(const char* text, uint32_t* outUsage, uint32_t* outIndex);
    static const char* getUsageName(uint32_t usage);
    static PRenderDataType* getUsageRenderType(uint32_t usage);
    // The bytecode of a precompiled code when its bytes hold a whole
    // shader, else null: the bytes come from scene files.
    static const uint32_t* getBytecode(const PShaderProgramCode* code);

    // While set, compiled codes take the parameters and streams of this
    // group (the render interface builds its default groups' shaders so).
    static void setBuiltinGroup(PShaderGroup* group);
    static PShaderGroup* getBuiltinGroup();
};

} // namespace Zaviz
