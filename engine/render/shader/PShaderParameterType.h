// Shader parameter type codes: what a parameter holds (data, a texture, a
// light, an automatically computed value, a custom source) and the names
// scene files give them.
#pragma once

#include <cstdint>

namespace Zaviz {

namespace PShaderParameterType {

constexpr int32_t kConstant = 0;
constexpr int32_t kColor = 1;
constexpr int32_t kTextureMatrix = 2;
constexpr int32_t kTexture = 3;
constexpr int32_t kFirstLight = 4;
constexpr int32_t kLastLight = 13;
constexpr int32_t kCustom = 49;
constexpr int32_t kUnknown = 50;
constexpr int32_t kScreenSpaceOffset = 51;
constexpr int32_t kCameraPackedData = 52;
// Codes from here on have no name.
constexpr int32_t kCodeCount = 53;

// Float, vector and matrix values: up to 16 words of data.
inline bool isData(int32_t type)
{
    return type >= kConstant && type <= kTextureMatrix;
}
inline bool isLight(int32_t type)
{
    return type >= kFirstLight && type <= kLastLight;
}

// The code of a name, compared without regard to case over the 77 rows of
// the name table (names and aliases); 50 for null or a name not in it.
int32_t fromName(const char* name);
// The first name the table gives the code; "" for a code without one.
const char* toName(int32_t type);
// Rows of the name table (77) and one row, for listing.
uint32_t getNameRowCount();
const char* getNameRow(uint32_t row, int32_t* type);

} // namespace PShaderParameterType

} // namespace Zaviz
