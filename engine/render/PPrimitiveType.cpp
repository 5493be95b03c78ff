/*
 * Translates between primitive codes and their scene-file names through one table searched in both
 * directions.
 */
#include "engine/render/PPrimitiveType.h"

#include "engine/core/file/PParser.h"

namespace Zaviz {

namespace {

// The closing entry with the null name ends the table and carries kNone, the answer for a name not
// found, so it has to stay last.
const PLookupTableEntry kPrimitiveNames[] = {
    {"points", PPrimitiveType::kPoints},
    {"lines", PPrimitiveType::kLines},
    {"lineloop", PPrimitiveType::kLineLoop},
    {"linestrip", PPrimitiveType::kLineStrip},
    {"triangles", PPrimitiveType::kTriangles},
    {"trianglestrip", PPrimitiveType::kTriangleStrip},
    {"trianglefan", PPrimitiveType::kTriangleFan},
    {"quads", PPrimitiveType::kQuads},
    {"quadstrip", PPrimitiveType::kQuadStrip},
    {"pointsprite", PPrimitiveType::kPointSprite},
    {nullptr, PPrimitiveType::kNone},
};

} // namespace

uint32_t PPrimitiveType::fromName(const char* name)
{
    if (!name)
        return kNone;
    return uint32_t(lookupValueByName(kPrimitiveNames, name));
}

const char* PPrimitiveType::toName(uint32_t code)
{
    // Keeps kNone away from the table, where its entry has a null name.
    if (code >= kNone)
        return "UNKNOWN";
    return lookupNameByValue(kPrimitiveNames, int32_t(code));
}

} // namespace Zaviz
