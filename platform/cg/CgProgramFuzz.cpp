// libFuzzer target: any text compiles as a Cg vertex and fragment program
// or is refused with a listing; a made program's parameters are walked to
// their ends and looked up again by name, and named look-ups of the text
// itself find a parameter or nothing.
#include "platform/cg/Cg.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Walk(CGprogram program, CGparameter parameter, int depth)
{
    for (; parameter && depth < 8; parameter = cgGetNextParameter(parameter)) {
        cgGetNamedParameter(program, cgGetParameterName(parameter));
        cgGetTypeString(cgGetParameterType(parameter));
        if (cgGetParameterType(parameter) == CG_STRUCT)
            Walk(program, cgGetFirstStructParameter(parameter), depth + 1);
        if (cgGetParameterType(parameter) == CG_ARRAY)
            Walk(program, cgGetArrayParameter(parameter, 0), depth + 1);
    }
}

} // namespace

int CgProgramFuzzOne(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CGcontext context = cgCreateContext();
    for (CGprofile profile : {CG_PROFILE_VS_2_0, CG_PROFILE_PS_3_0}) {
        CGprogram program = cgCreateProgram(context, CG_SOURCE, text.c_str(), profile, "main", nullptr);
        cgGetLastListing(context);
        if (!program)
            continue;
        for (CGenum nameSpace : {CG_PROGRAM, CG_GLOBAL}) {
            for (CGparameter leaf = cgGetFirstLeafParameter(program, nameSpace); leaf;
                 leaf = cgGetNextLeafParameter(leaf))
                cgGetParameterResourceIndex(leaf);
            Walk(program, cgGetFirstParameter(program, nameSpace), 0);
        }
        cgGetNamedParameter(program, text.c_str());
        cgGetProgramString(program, CG_COMPILED_PROGRAM);
        cgDestroyProgram(program);
    }
    cgDestroyContext(context);
    cgGetError();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CgProgramFuzzOne(data, size);
}
#endif
