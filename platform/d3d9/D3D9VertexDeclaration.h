// A vertex declaration: the elements up to (not including) the end marker.
#pragma once

#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <vector>

class D3D9VertexDeclaration : public D3D9Unknown {
public:
    explicit D3D9VertexDeclaration(std::vector<D3D9VertexElement> elements) : m_elements(std::move(elements))
    {
    }

    const std::vector<D3D9VertexElement>& GetElements() const { return m_elements; }

    // Checks an element array: at most 64 elements before the end marker,
    // streams below 16, known types, methods and usages, no usage and index
    // given twice. Fills elements (without the marker) when it is sound.
    static bool Read(const D3D9VertexElement* array, std::vector<D3D9VertexElement>& elements);

private:
    std::vector<D3D9VertexElement> m_elements;
};
