// The Cg runtime: contexts, programs compiled from source and their
// parameters. Compilation is the reflection compiler's (see
// platform/d3d9/D3D9ShaderSource.h): a program's parameters, semantics,
// types and registers are read from its declarations, and its compiled
// form is an assembly listing of its inputs and outputs. A program writing
// depth lists the "oDepth.z" write the real compiler emits.
//
// Parameters: the CG_PROGRAM namespace holds the entry function's
// parameters (varying ones, and uniform ones), the CG_GLOBAL namespace the
// global uniforms. Leaf walks descend into structs (members are named
// "outer.member") and stop at arrays, which are leaves of type CG_ARRAY
// whose elements cgGetArrayParameter reaches. Uniform registers are given
// in declaration order, globals first: a matrix takes one register per
// row, an array its element count times that; samplers count apart.
// The resource index of a varying parameter is its semantic's index.
#pragma once

#include <cstdint>

struct CgContextRecord;
struct CgProgramRecord;
struct CgParameterRecord;
using CGcontext = CgContextRecord*;
using CGprogram = CgProgramRecord*;
using CGparameter = CgParameterRecord*;
using CGbool = int32_t;

constexpr CGbool CG_FALSE = 0;
constexpr CGbool CG_TRUE = 1;

enum CGtype : int32_t {
    CG_UNKNOWN_TYPE = 0,
    CG_STRUCT = 1,
    CG_ARRAY = 2,
    // Scalars and vectors of a base, then its matrices 1x1 .. 4x4 row by row.
    CG_HALF = 1025,
    CG_HALF2 = 1026,
    CG_HALF3 = 1027,
    CG_HALF4 = 1028,
    CG_HALF1x1 = 1029,
    CG_HALF1x2 = 1030,
    CG_HALF1x3 = 1031,
    CG_HALF1x4 = 1032,
    CG_FLOAT = 1045,
    CG_FLOAT2 = 1046,
    CG_FLOAT3 = 1047,
    CG_FLOAT4 = 1048,
    CG_FLOAT1x1 = 1049,
    CG_FLOAT1x2 = 1050,
    CG_FLOAT1x3 = 1051,
    CG_FLOAT3x3 = 1059,
    CG_FLOAT4x4 = 1064,
    CG_SAMPLER1D = 1065,
    CG_SAMPLER2D = 1066,
    CG_SAMPLER3D = 1067,
    CG_SAMPLERRECT = 1068,
    CG_SAMPLERCUBE = 1069,
    CG_FIXED = 1070,
    CG_INT = 1093,
    CG_BOOL = 1114,
    CG_SAMPLER = 1136,
    CG_TEXTURE = 1137,
};

enum CGprofile : int32_t {
    CG_PROFILE_UNKNOWN = 6145,
    CG_PROFILE_VP20 = 6146,
    CG_PROFILE_FP20 = 6147,
    CG_PROFILE_VP30 = 6148,
    CG_PROFILE_FP30 = 6149,
    CG_PROFILE_ARBVP1 = 6150,
    CG_PROFILE_FP40 = 6151,
    CG_PROFILE_VS_1_1 = 6153,
    CG_PROFILE_VS_2_0 = 6154,
    CG_PROFILE_VS_2_X = 6155,
    CG_PROFILE_VS_3_0 = 6157,
    CG_PROFILE_PS_2_0 = 6162,
    CG_PROFILE_PS_2_X = 6163,
    CG_PROFILE_PS_3_0 = 6165,
    CG_PROFILE_ARBFP1 = 7000,
    CG_PROFILE_VP40 = 7001,
    CG_PROFILE_GENERIC_VERTEX = 7005,
    CG_PROFILE_GENERIC_FRAGMENT = 7006,
};

enum CGenum : int32_t {
    CG_UNKNOWN = 4096,
    CG_IN = 4097,
    CG_OUT = 4098,
    CG_INOUT = 4099,
    CG_VARYING = 4101,
    CG_UNIFORM = 4102,
    CG_CONSTANT = 4103,
    CG_COMPILED_PROGRAM = 4106,
    CG_PROGRAM_SOURCE = 4107,
    CG_GLOBAL = 4108,
    CG_PROGRAM_ENTRY = 4109,
    CG_PROGRAM_PROFILE = 4110,
    CG_SOURCE = 4112,
    CG_PROGRAM = 4125,
};

enum CGerror : int32_t {
    CG_NO_ERROR = 0,
    CG_COMPILER_ERROR = 1,
    CG_INVALID_PARAMETER_ERROR = 2,
    CG_INVALID_PROFILE_ERROR = 3,
    CG_INVALID_VALUE_TYPE_ERROR = 8,
    CG_INVALID_CONTEXT_HANDLE_ERROR = 16,
    CG_INVALID_PROGRAM_HANDLE_ERROR = 17,
    CG_INVALID_PARAM_HANDLE_ERROR = 18,
    CG_INVALID_ENUMERANT_ERROR = 23,
    CG_OUT_OF_ARRAY_BOUNDS_ERROR = 32,
    CG_MEMORY_ALLOC_ERROR = 33,
};

CGcontext cgCreateContext();
void cgDestroyContext(CGcontext context);
// The error of the last failing call, cleared by reading it.
CGerror cgGetError();
const char* cgGetErrorString(CGerror error);
// The compiler's listing of the context's last compile; null when empty.
const char* cgGetLastListing(CGcontext context);

// Only CG_SOURCE programs. args is null or ends with a null entry; it may
// hold -D definitions, -profileopts and its value, and -O levels.
CGprogram cgCreateProgram(CGcontext context, CGenum programType, const char* source, CGprofile profile,
                          const char* entry, const char** args);
void cgDestroyProgram(CGprogram program);
// CG_COMPILED_PROGRAM (the assembly listing), CG_PROGRAM_SOURCE, CG_PROGRAM_ENTRY.
const char* cgGetProgramString(CGprogram program, CGenum which);
CGprofile cgGetProgramProfile(CGprogram program);

CGparameter cgGetFirstLeafParameter(CGprogram program, CGenum nameSpace);
CGparameter cgGetNextLeafParameter(CGparameter parameter);
// The top-level parameter of either namespace, or "a.b" and "a[2]" paths.
CGparameter cgGetNamedParameter(CGprogram program, const char* name);
CGparameter cgGetFirstParameter(CGprogram program, CGenum nameSpace);
CGparameter cgGetNextParameter(CGparameter parameter);
CGparameter cgGetFirstStructParameter(CGparameter parameter);
CGparameter cgGetArrayParameter(CGparameter parameter, int32_t index);
int32_t cgGetArraySize(CGparameter parameter, int32_t dimension);
CGbool cgIsParameterReferenced(CGparameter parameter);
CGenum cgGetParameterDirection(CGparameter parameter);
CGenum cgGetParameterVariability(CGparameter parameter);
const char* cgGetParameterName(CGparameter parameter);
// Upper-cased as declared; "" when none.
const char* cgGetParameterSemantic(CGparameter parameter);
CGtype cgGetParameterType(CGparameter parameter);
uint32_t cgGetParameterResourceIndex(CGparameter parameter);
const char* cgGetTypeString(CGtype type);
// Rows and columns of a numeric type (1 x 1 for samplers); CG_FALSE and
// 0 x 0 for structs, arrays and unknown types.
CGbool cgGetTypeSizes(CGtype type, int32_t* rows, int32_t* columns);

// Settings of the stand-in: the next cgCreateProgram fails as a compile
// error with a listing.
void CgFailNextCreateProgram();
