// Primitive codes of draw calls, index sources and data sources, and their
// names in scene files.
#pragma once

#include <cstdint>

namespace Zaviz {

class PPrimitiveType {
public:
    enum : uint32_t {
        kPoints = 0,
        kLines = 1,
        kLineLoop = 2,
        kLineStrip = 3,
        kTriangles = 4,
        kTriangleStrip = 5,
        kTriangleFan = 6,
        kQuads = 7,
        kQuadStrip = 8,
        kPointSprite = 9,
        kNone = 10,
    };

    // The code of a name (exact comparison); 10 when no name matches.
    static uint32_t fromName(const char* name);
    // The name of a code; "UNKNOWN" outside the table.
    static const char* toName(uint32_t code);
};

} // namespace Zaviz
