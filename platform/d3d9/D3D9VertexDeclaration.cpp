/*
 * Turns a raw element array into a checked vector, stopping at the end marker or the first broken
 * rule.
 */
#include "platform/d3d9/D3D9VertexDeclaration.h"

#include <cstddef>

bool D3D9VertexDeclaration::Read(const D3D9VertexElement* array, std::vector<D3D9VertexElement>& elements)
{
    constexpr size_t kMaxElements = 64;
    elements.clear();
    if (!array)
        return false;
    // Runs to i == 64 so that a marker after exactly 64 elements is still seen; a 65th real
    // element fails.
    for (size_t i = 0; i <= kMaxElements; ++i) {
        const D3D9VertexElement& element = array[i];
        if (D3D9IsDeclEnd(element))
            return true;
        if (i == kMaxElements || element.stream >= 16 || element.type >= D3D9DeclType::Unused ||
            element.method != D3D9DeclMethod::Default ||
            static_cast<uint32_t>(element.usage) >= kD3D9DeclUsageCount)
            return false;
        for (const D3D9VertexElement& earlier : elements)
            if (earlier.usage == element.usage && earlier.usageIndex == element.usageIndex)
                return false;
        elements.push_back(element);
    }
    return false;
}
