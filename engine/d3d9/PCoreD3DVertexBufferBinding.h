// The Direct3D record of a data block: a managed vertex buffer holding the
// block's bytes.
#pragma once

#include "engine/d3d9/PCoreD3DBoundData.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"

class D3D9VertexBuffer;

namespace Zaviz {

class PCoreD3DRenderInterface::PCoreD3DVertexBufferBinding : public PCoreD3DBoundData {
public:
    explicit PCoreD3DVertexBufferBinding(PRenderInterfaceBound* owner) : PCoreD3DBoundData(owner) {}
    ~PCoreD3DVertexBufferBinding() override;

    D3D9VertexBuffer* buffer = nullptr;
};

} // namespace Zaviz
