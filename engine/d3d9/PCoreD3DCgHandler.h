// Reads the interface of Cg source (varying inputs and uniform parameters)
// through the Cg runtime, and makes the Direct3D bindings of program codes:
// the device shader with the declaration usage of every input and the
// constant registers of every parameter.
#pragma once

#include <cstdint>

#include "engine/render/shader/PShaderProgramCodeHandler.h"
#include "platform/cg/Cg.h"

class D3DXBuffer;

namespace Zaviz {

class PCoreD3DCgBinding;
class PCoreD3DRenderInterface;

class PCgHandler : public PShaderProgramCodeHandler {};

class PCoreD3DCgHandler : public PCgHandler {
public:
    struct ProfileRow {
        const char* name;
        CGprofile profile;
        CGprofile usedProfile;
        CGprofile genericProfile;
        int32_t kind; // 0 unknown, 1 vertex, 2 fragment
    };

    static PCoreD3DCgHandler* instance();

    // "CgSource".
    bool canCompile(const PShaderProgramCode* code) override;
    // Fills the code's stream inputs and parameters: 0; 9 when Cg fails
    // (the compiler's listing is logged); 7 for an input of no known render
    // or data type; the error of sizing the code's tables.
    PResult compile(PShaderProgramCode* code) override;

    // The row of the Direct3D profile table, or null.
    static const ProfileRow* acceptsProfile(int32_t profile);
    // The profile a code compiles with: its own when accepted, else the
    // device's latest of its kind.
    static CGprofile chooseProfile(const PShaderProgramCode* code);
    // 0, or 1 when the code has no source; the program is null when Cg
    // refused it.
    static PResult createCgProgram(const PShaderProgramCode* code, CGcontext context, CGprogram* outProgram);

    // Compiler options of one profile's list (6146, 6148, 6150, 6147, 6149,
    // 7000, 7005, 7006); 19 for a profile without a list.
    static PResult addCompilerOption(int32_t profile, const char* option, bool profileOption);
    static PResult removeCompilerOption(int32_t profile, const char* option);
    static PResult enableCompilerOptions(int32_t profile, bool enabled);
    // The arguments cgCreateProgram gets for the profile, without the
    // closing null.
    static uint32_t getCompilerArguments(int32_t profile, const char** arguments, uint32_t capacity);

    // A vertex binding for kind 1, else a pixel one, listed on the code:
    // null with the error (the shader's, the tables', 19 for an HLSL
    // parameter the compiled code lacks).
    static PCoreD3DCgBinding* createBinding(PCoreD3DRenderInterface* renderInterface,
                                            PShaderProgramCode* code, PResult* outError);
    // Cg source to assembled Direct3D code, "oDepth.z" written "oDepth":
    // 0 or 9.
    static PResult compileCgForDirect3D(PCoreD3DCgBinding* binding, CGcontext context,
                                        const PShaderProgramCode* code, D3DXBuffer** outBuffer);
    // Fills the binding's tables: 0, 13, or 19 for a missing HLSL parameter.
    static PResult processStreamsAndParameters(PCoreD3DCgBinding* binding, const PShaderProgramCode* code);
    // The engine semantic and data type of a Cg uniform: 0 or 1 when it has
    // neither name nor semantic.
    static PResult mapCgParameter(const char* name, const char* semantic, int32_t cgType,
                                  int32_t* outSemantic, int32_t* outDataType);
};

} // namespace Zaviz
