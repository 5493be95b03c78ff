/*
 * Builds a cube texture out of one image block per face, found by face type rather than by
 * position. The base class makes the first block and createLocalData adds the other five. Flips
 * act on the pixels, while swapFaces only relabels blocks, so flipHorizontal can finish by
 * exchanging two faces without copying.
 */
#include "engine/render/data/PCubeMapTexture.h"

#include "engine/core/schema/PElementSchema.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTextureImageBlockType.h"

namespace Zaviz {

namespace {

constexpr uint32_t kClampToEdge = 2;

} // namespace

PCubeMapTexture::PCubeMapTexture(PDatabase* database, const char* name) : PTexture(database, name)
{
    m_wrap[0] = m_wrap[1] = m_wrap[2] = kClampToEdge;
}

PClassDescriptor* PCubeMapTexture::classDescriptor()
{
    return PElementSchema::find("CUBEMAPTEXTURE");
}

const PClassDescriptor* PCubeMapTexture::getType() const
{
    return classDescriptor();
}

PResult PCubeMapTexture::createLocalData()
{
    PResult result = PTexture::createLocalData();
    // Starts at face 1 because the base call has already made the texture's own block.
    for (uint32_t face = 1; result == P_OK && face < 6; ++face)
        result = makeFaceBlock(PTextureImageBlockType::faceType(face));
    return result;
}

PResult PCubeMapTexture::flipVertical()
{
    if (PTexelFormat::isCompressed(getTexelFormat()))
        return P_INVALID_ARGUMENT;
    return PTexture::flipVertical();
}

PResult PCubeMapTexture::flipHorizontal()
{
    for (uint32_t face = 0; face < 6; ++face) {
        const PResult result = flipFaceHorizontal(face);
        if (result != P_OK)
            return result;
    }
    markChanged(true, false);
    // Mirroring the cube in x also exchanges +X and -X, which are faces 0 and 1.
    return swapFaces(0, 1);
}

PResult PCubeMapTexture::swapFaces(uint32_t a, uint32_t b)
{
    if (a == b)
        return P_OK;
    if (a > 5 || b > 5)
        return P_OUT_OF_RANGE;
    PTextureImageBlockType* typeA = PTextureImageBlockType::faceType(a);
    PTextureImageBlockType* typeB = PTextureImageBlockType::faceType(b);
    // Both lookups come before either type changes; otherwise the second could find the block just
    // relabelled.
    ImageBlock* blockA = findImageBlock(typeA);
    ImageBlock* blockB = findImageBlock(typeB);
    // The data stays where it is; the blocks change faces.
    if (blockA)
        blockA->type = typeB;
    if (blockB)
        blockB->type = typeA;
    markDirty(kDirtyFace0 << a | kDirtyFace0 << b);
    return P_OK;
}

} // namespace Zaviz
