// A six-faced texture: face f (+X, -X, +Y, -Y, +Z, -Z) lives in the image
// block of face type f, each holding every level of the face.
#pragma once

#include "engine/render/data/PTexture.h"

namespace Zaviz {

class PCubeMapTexture : public PTexture {
public:
    // Wraps clamp to the edge.
    PCubeMapTexture(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The texture's block, then one of the same size for each other face.
    PResult createLocalData() override;
    // 5 for a block-compressed format.
    PResult flipVertical() override;
    // Faces are reached through getImageData.
    void* getLevelData(uint32_t) override { return nullptr; }
    uint32_t getFaceCount() const override { return 6; }

    // Mirrors every face (5 for an unsupported texel size), then swaps faces
    // 0 and 1.
    virtual PResult flipHorizontal();
    // The two faces' blocks exchange their types; the records are marked
    // with the faces' dirty bits.
    virtual PResult swapFaces(uint32_t a, uint32_t b);
};

} // namespace Zaviz
