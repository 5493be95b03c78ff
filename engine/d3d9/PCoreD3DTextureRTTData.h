// The device record of one texture on the Direct3D interface: the device
// texture of its kind (exactly one of 2D, volume or cube once uploaded) and,
// for a render target, the surface that is rendered into instead of the
// texture: the multisampled colour surface of a multisampled colour target,
// or the depth-stencil surface of a depth target.
#pragma once

#include "engine/d3d9/PCoreD3DBoundData.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"

class D3D9CubeTexture;
class D3D9Texture;
class D3D9VolumeTexture;

namespace Zaviz {

class PCoreD3DRenderInterface::PCoreD3DTextureRTTData : public PCoreD3DBoundData {
public:
    explicit PCoreD3DTextureRTTData(PRenderInterfaceBound* owner) : PCoreD3DBoundData(owner) {}
    // Releases whatever device objects the record still holds.
    ~PCoreD3DTextureRTTData() override;
    PCoreD3DTextureRTTData(const PCoreD3DTextureRTTData&) = delete;
    PCoreD3DTextureRTTData& operator=(const PCoreD3DTextureRTTData&) = delete;

    // The 2D texture, else the cube texture, else the volume texture.
    D3D9BaseTexture* getBaseTexture() const;
    void releaseDeviceObjects();

    D3D9Texture* texture = nullptr;
    D3D9VolumeTexture* volumeTexture = nullptr;
    D3D9CubeTexture* cubeTexture = nullptr;
    D3D9Surface* renderSurface = nullptr;
};

} // namespace Zaviz
