/*
 * Translates between parameter type names and codes by linear search over one constant table.
 * Several names can share a code, and both directions search from the top, so row order decides
 * which name toName returns. A name therefore need not survive a round trip, though its code does:
 * "worldview" gives 19, and 19 gives "modelview".
 */
#include "engine/render/shader/PShaderParameterType.h"

#include <strings.h>

namespace Zaviz {

namespace PShaderParameterType {

namespace {

struct NameRow {
    const char* name;
    int32_t type;
};

// Searched in order, first match wins: the 51 names of codes 0 to 50, the
// aliases shader authors use, the two late codes and an empty last row.
const NameRow kNames[] = {
    {"constant", 0},
    {"color", 1},
    {"textureMatrix", 2},
    {"texture", 3},
    {"lightColor", 4},
    {"lightAttenuation", 5},
    {"lightInnerConeAngle", 6},
    {"lightOuterConeAngle", 7},
    {"lightDirectionOS", 8},
    {"lightPositionOS", 9},
    {"lightDirectionWS", 10},
    {"lightPositionWS", 11},
    {"lightDirectionCS", 12},
    {"lightPositionCS", 13},
    {"eyeDirectionOS", 14},
    {"eyePositionOS", 15},
    {"eyeDirectionWS", 16},
    {"eyePositionWS", 17},
    {"model", 18},
    {"modelview", 19},
    {"modelviewproj", 20},
    {"modeli", 21},
    {"modelviewi", 22},
    {"modelviewproji", 23},
    {"modelit", 24},
    {"modelviewit", 25},
    {"modelviewprojit", 26},
    {"modelt", 27},
    {"modelviewt", 28},
    {"modelviewprojt", 29},
    {"projection", 30},
    {"view", 31},
    {"viewi", 32},
    {"viewit", 33},
    {"viewprojection", 34},
    {"cameraNear", 35},
    {"cameraFar", 36},
    {"cameraNearFar", 37},
    {"cameraFarMinusNear", 38},
    {"cameraFarMinusNearI", 39},
    {"viewportWidth", 40},
    {"viewportHeight", 41},
    {"viewportWidthInv", 42},
    {"viewportHeightInv", 43},
    {"screenWidth", 44},
    {"screenHeight", 45},
    {"screenWidthInv", 46},
    {"screenHeightInv", 47},
    {"boneCount", 48},
    {"custom", 49},
    {"unknown", 50},
    {"world", 18},
    {"worldinverse", 21},
    {"worldinversetranspose", 24},
    {"worldview", 19},
    {"worldviewinverse", 22},
    {"worldviewinversetranspose", 25},
    {"worldviewproj", 20},
    {"worldviewprojection", 20},
    {"worldviewprojectioninverse", 23},
    {"worldviewprojectioninversetranspose", 26},
    {"projection", 30},
    {"texturematrix", 2},
    {"worldviewtranspose", 28},
    {"worldtranspose", 27},
    {"diffuse", 1},
    {"specular", 1},
    {"ambient", 1},
    {"specularpower", 1},
    {"emissive", 1},
    {"view", 31},
    {"viewprojection", 34},
    {"viewinverse", 32},
    {"viewinversetranspose", 33},
    {"screenSpaceOffset", 51},
    {"cameraPackedData", 52},
    {"", 50},
};

constexpr uint32_t kRowCount = sizeof(kNames) / sizeof(kNames[0]);
// Adding or removing a row stops the build until this number is updated.
static_assert(kRowCount == 77, "the name table has 77 rows");

} // namespace

int32_t fromName(const char* name)
{
    // strcasecmp must not be given null, so null is answered first.
    if (!name)
        return kUnknown;
    for (const NameRow& row : kNames) {
        if (strcasecmp(row.name, name) == 0)
            return row.type;
    }
    return kUnknown;
}

const char* toName(int32_t type)
{
    for (const NameRow& row : kNames) {
        // Code 1 stops at "color", though "diffuse" and four more rows also hold 1. A new alias
        // placed above a code's main name would change what is returned here.
        if (row.type == type)
            return row.name;
    }
    // Reached only by codes that no row holds, such as 53 or a negative one.
    return "";
}

uint32_t getNameRowCount()
{
    return kRowCount;
}

// A caller can list the table by counting row up from 0 until null comes back; past the end, type
// is left unwritten.
const char* getNameRow(uint32_t row, int32_t* type)
{
    if (row >= kRowCount)
        return nullptr;
    // type may be null when only the name is wanted.
    if (type)
        *type = kNames[row].type;
    return kNames[row].name;
}

} // namespace PShaderParameterType

} // namespace Zaviz
