/*
 * Holds a texture's size, sampling settings and texel data, and passes them to render interfaces
 * as device textures. Texel data lives in image blocks, each with a type; a face's block stores
 * its mip levels one after another, largest first, and level offsets are computed from the size
 * and format instead of being stored. The size and format therefore have to be set before a block
 * is made or addressed, which initialize() and cloneInto() respect. Changes to sampling go through
 * markSampling(), changes to size or contents through markChanged(). Loading accepts either image
 * elements per face or typed image blocks.
 */
#include "engine/render/data/PTexture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTextureImageBlockType.h"

namespace Zaviz {

namespace {

int32_t textureAttribute(const char* name)
{
    return PRenderFile::attribute(PTexture::classDescriptor(), name);
}

int32_t blockAttribute(const char* name)
{
    return PRenderFile::attribute(PTexture::imageBlockClass(), name);
}

uint32_t halved(uint32_t size, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels answer 1 directly.
    if (level >= 32)
        return 1;
    const uint32_t value = size >> level;
    // No side goes below 1: a 16x4 texture has the levels 8x2, 4x1, 2x1 and 1x1.
    return value ? value : 1;
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. Working in 64 bits keeps sizes close to
// the 32-bit limit from wrapping to 0.
uint64_t roundedToBlock(uint32_t size)
{
    return (uint64_t(size) + 3) & ~uint64_t(3);
}

// Unsigned integer types are used even for float texels, so the values are moved as plain bit
// patterns.
const PDataTypeInfo* valueType(uint32_t valueSize)
{
    return getDataTypeInfo(getDataTypeIndex(valueSize == 2 ? "ushort" : valueSize == 4 ? "uint" : "uchar"));
}

// --- Flips inside one compressed block -------------------------------------------------
// Colour part (8 bytes): two colours, then four row bytes of 2-bit indices,
// the leftmost texel in the low bits.

void flipColourRows(uint8_t* colour, bool twoRows)
{
    // The two colours come first and apply to the whole block, so a flip only has to move the four
    // index bytes after them.
    uint8_t* rows = colour + 4;
    // For an image 2 texels high only rows 0 and 1 are visible, so reversing all four would move
    // the picture into the unseen rows.
    if (twoRows) {
        std::swap(rows[0], rows[1]);
        return;
    }
    std::swap(rows[0], rows[3]);
    std::swap(rows[1], rows[2]);
}

// Reverses the order of the four 2-bit indices: 0xE4 holds 0, 1, 2, 3 from the left and becomes
// 0x1B, which holds 3, 2, 1, 0. With twoColumns only the left two trade places and the other two
// become 0.
uint8_t mirrorColourRow(uint8_t row, bool twoColumns)
{
    const uint8_t t0 = row & 3, t1 = (row >> 2) & 3, t2 = (row >> 4) & 3, t3 = (row >> 6) & 3;
    if (twoColumns)
        return uint8_t(t1 | t0 << 2);
    return uint8_t(t3 | t2 << 2 | t1 << 4 | t0 << 6);
}

void mirrorColour(uint8_t* colour, bool twoColumns)
{
    for (int row = 0; row < 4; ++row)
        colour[4 + row] = mirrorColourRow(colour[4 + row], twoColumns);
}

// DXT5 alpha indices: 48 bits after the two alpha values, four rows of
// four 3-bit indices, row 0 in the low bits.
uint64_t readAlphaIndices(const uint8_t* block)
{
    // Built byte by byte from the lowest up, so the result does not depend on the byte order of
    // the machine.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    return bits;
}

// The counterpart of readAlphaIndices(); the two alpha values in bytes 0 and 1 are not touched.
void writeAlphaIndices(uint8_t* block, uint64_t bits)
{
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(bits >> (8 * i));
}

// Turns the rows inside one block upside down without decoding it. The 16-byte formats carry 8
// bytes of alpha before the colour part, hence the offset of 8. Moving whole blocks is left to
// flipFaceVertical().
void flipBlockVertical(uint32_t format, uint8_t* block, bool twoRows)
{
    switch (format) {
    case PTexelFormat::kDxt1:
        flipColourRows(block, twoRows);
        break;
    case PTexelFormat::kDxt3: {
        // DXT3 keeps four alpha bits per texel, so each row is one 16-bit value. The copy through
        // an array avoids unaligned access to the block.
        uint16_t rows[4];
        std::memcpy(rows, block, 8);
        if (twoRows)
            std::swap(rows[0], rows[1]);
        else
            std::reverse(rows, rows + 4);
        std::memcpy(block, rows, 8);
        flipColourRows(block + 8, twoRows);
        break;
    }
    case PTexelFormat::kDxt5: {
        const uint64_t bits = readAlphaIndices(block);
        // A row is four 3-bit indices, or 12 bits, so rows do not end on byte boundaries and have
        // to be taken apart with shifts.
        uint64_t rows[4];
        for (int row = 0; row < 4; ++row)
            rows[row] = (bits >> (12 * row)) & 0xFFF;
        if (twoRows)
            std::swap(rows[0], rows[1]);
        else
            std::reverse(rows, rows + 4);
        uint64_t flipped = 0;
        for (int row = 0; row < 4; ++row)
            flipped |= rows[row] << (12 * row);
        writeAlphaIndices(block, flipped);
        flipColourRows(block + 8, twoRows);
        break;
    }
    default:
        break;
    }
}

// The left-to-right counterpart of flipBlockVertical(): reverses the texels within each row of one
// block, alpha and colour alike, while flipFaceHorizontal() exchanges the blocks.
void mirrorBlock(uint32_t format, uint8_t* block, bool twoColumns)
{
    switch (format) {
    case PTexelFormat::kDxt1:
        mirrorColour(block, twoColumns);
        break;
    case PTexelFormat::kDxt3:
        for (int row = 0; row < 4; ++row) {
            uint16_t value;
            std::memcpy(&value, block + 2 * row, 2);
            // Splits the row into its four alpha values, leftmost in the low bits. A full mirror
            // turns 0x3210 into 0x0123; with twoColumns it becomes 0x0001, the unseen texels being
            // set to 0.
            const uint16_t n0 = value & 0xF, n1 = (value >> 4) & 0xF, n2 = (value >> 8) & 0xF,
                           n3 = value >> 12;
            value = twoColumns ? uint16_t(n1 | n0 << 4) : uint16_t(n3 | n2 << 4 | n1 << 8 | n0 << 12);
            std::memcpy(block + 2 * row, &value, 2);
        }
        mirrorColour(block + 8, twoColumns);
        break;
    case PTexelFormat::kDxt5: {
        const uint64_t bits = readAlphaIndices(block);
        uint64_t mirrored = 0;
        for (int row = 0; row < 4; ++row) {
            uint64_t index[4];
            // Texel (row, column) starts at bit 12 * row + 3 * column, so row 1, column 2 is found
            // at bit 18.
            for (int column = 0; column < 4; ++column)
                index[column] = (bits >> (12 * row + 3 * column)) & 7;
            const uint64_t packed = twoColumns ? (index[1] | index[0] << 3)
                                               : (index[3] | index[2] << 3 | index[1] << 6 | index[0] << 9);
            mirrored |= packed << (12 * row);
        }
        writeAlphaIndices(block, mirrored);
        mirrorColour(block + 8, twoColumns);
        break;
    }
    default:
        break;
    }
}

} // namespace

// --- Classes ------------------------------------------------------------------------------

PTexture::PTexture(PDatabase* database, const char* name)
    : PRenderInterfaceBound(database, name), m_texelFormat(PTexelFormat::kNone)
{
}

PTexture::~PTexture()
{
    // Device records are released first, then the block data, then the array that held the blocks,
    // since setImageBlockCount(0) still reads that array.
    releaseAllBoundData();
    setImageBlockCount(0);
    delete[] m_blocks;
}

PClassDescriptor* PTexture::classDescriptor()
{
    return PElementSchema::find("TEXTURE");
}

PClassDescriptor* PTexture::imageClass()
{
    return PElementSchema::find("TEXTUREIMAGE");
}

PClassDescriptor* PTexture::mipMapClass()
{
    return PElementSchema::find("TEXTUREMIPMAP");
}

PClassDescriptor* PTexture::imageBlockClass()
{
    return PElementSchema::find("TEXTUREIMAGEBLOCK");
}

PClassDescriptor* PTexture::imageBlockDataClass()
{
    return PElementSchema::find("TEXTUREIMAGEBLOCKDATA");
}

const PClassDescriptor* PTexture::getType() const
{
    return classDescriptor();
}

PTexture* asTexture(PObject* object)
{
    return object && object->isA(PTexture::classDescriptor()) ? static_cast<PTexture*>(object) : nullptr;
}

// A failure of any kind, including a null database, is reported as P_OUT_OF_MEMORY. An object the
// database refuses is deleted here, so the caller gets either a registered texture or null.
PTexture* createTexture(PDatabase* database, const char* name, PResult* error)
{
    PResult result = P_OUT_OF_MEMORY;
    PTexture* texture = nullptr;
    if (database) {
        PObject* object = database->createObject(PTexture::classDescriptor(), name, &result);
        if (object && database->addObject(object) == P_OK)
            texture = static_cast<PTexture*>(object);
        else
            delete object;
    }
    if (error)
        *error = texture ? P_OK : P_OUT_OF_MEMORY;
    return texture;
}

// --- Device records ---------------------------------------------------------------------------

PRenderInterfaceBoundData* PTexture::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createTextureData(this);
}

PRenderInterfaceBoundData* PTexture::updateBoundData(PRenderInterface* renderInterface,
                                                     PRenderInterfaceBoundData* data, uint32_t dirty)
{
    return renderInterface->uploadTexture(this, data, dirty);
}

void PTexture::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseTexture(data);
}

// The base class walks the records; this only names releaseTexture as the function that gives each
// of them back.
void PTexture::releaseAllBoundData()
{
    PRenderInterfaceBound::releaseAllBoundData(&PRenderInterface::releaseTexture);
}

// --- Sizes -------------------------------------------------------------------------------------

uint32_t PTexture::getLevelWidth(uint32_t level) const
{
    return halved(m_width, level);
}

uint32_t PTexture::getLevelHeight(uint32_t level) const
{
    return halved(m_height, level);
}

uint32_t PTexture::getLevelDepth(uint32_t level) const
{
    return halved(m_depth, level);
}

// Bytes of one image: 64-bit, so that a hostile size cannot wrap round to a
// small buffer; compressed formats count whole 4x4 blocks.
static uint64_t imageBytes(uint64_t width, uint64_t height, uint64_t depth, uint32_t format)
{
    // A 5x5 DXT1 image counts as 8x8 texels at 4 bits, which is 32 bytes or four blocks of 8.
    // Depth is not rounded, as blocks are flat.
    if (PTexelFormat::isCompressed(format)) {
        width = roundedToBlock(uint32_t(width));
        height = roundedToBlock(uint32_t(height));
    }
    return width * height * depth * PTexelFormat::bitsPerTexel(format) / 8;
}

// Bytes of the levels before `level`.
static uint64_t levelOffset(uint32_t width, uint32_t height, uint32_t depth, uint32_t format, uint32_t level)
{
    uint64_t offset = 0;
    // For an 8x8 texture of 32-bit texels, level 1 starts at byte 256 and level 2 at 256 + 64 =
    // 320. Asking for one level past the last gives the size of the whole chain.
    for (uint32_t i = 0; i < level && i < 32; ++i)
        offset += imageBytes(halved(width, i), halved(height, i), halved(depth, i), format);
    return offset;
}

// An argument of 0 stands for the texture's own size in that direction. Callers that want a
// level's size pass the level's sides, which are at least 1.
uint64_t PTexture::getImageSize(uint32_t width, uint32_t height, uint32_t depth) const
{
    return imageBytes(width ? width : m_width, height ? height : m_height, depth ? depth : m_depth,
                      m_texelFormat);
}

uint64_t PTexture::getRowSize(uint32_t width) const
{
    const uint64_t w = width ? width : m_width;
    // For compressed formats a row means a row of blocks, covering four lines of texels: a DXT1
    // width of 16 gives 16 * 4 * 4 / 8 = 32 bytes, or four blocks.
    if (PTexelFormat::isCompressed(m_texelFormat))
        return roundedToBlock(uint32_t(w)) * 4 * m_bitsPerTexel / 8;
    return w * m_bitsPerTexel / 8;
}

uint64_t PTexture::getLevelOffset(uint32_t level) const
{
    return levelOffset(m_width, m_height, m_depth, m_texelFormat, level);
}

// --- Initialising and the level rule --------------------------------------------------------------

PResult PTexture::initialize(uint32_t width, uint32_t height, uint32_t depth, uint32_t texelFormat,
                             uint32_t levels)
{
    const uint32_t largest = std::max({width, height, depth});
    // The number of levels does not include the base level, and halving the largest side that many
    // times must not go below 1. A largest side of 16 allows at most 4 levels (8, 4, 2, 1). The
    // first test also keeps the shift in range.
    if (levels >= 32 || uint64_t(largest) < (uint64_t(1) << levels))
        return P_OUT_OF_RANGE;
    // Calling again with the same values keeps the existing image data; going on would replace it
    // with a zeroed block.
    if (width == m_width && height == m_height && depth == m_depth && texelFormat == m_texelFormat &&
        levels == m_numberMipMapLevels)
        return P_OK;
    // Every level of a face must fit in memory (and in 32-bit block sizes).
    if (levelOffset(width, height, depth, texelFormat, levels + 1) > kMaxFaceBytes)
        return P_OUT_OF_MEMORY;
    // Nothing has been stored up to here, so a refused size leaves the texture as it was.
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_texelFormat = texelFormat;
    m_bitsPerTexel = PTexelFormat::bitsPerTexel(texelFormat);
    m_numberMipMapLevels = levels;
    // Uses the sizes and level count just stored, so it has to come after them.
    applyLevelRule();
    if (hasLocalData()) {
        // Makes a new zeroed block sized for the new format; the old texels are not converted.
        const PResult result = createLocalData();
        if (result != P_OK)
            return result;
    }
    markChanged(true, true);
    return P_OK;
}

PResult PTexture::initialize2D(uint32_t width, uint32_t height, uint32_t texelFormat, uint32_t levels)
{
    return initialize(width, height, 1, texelFormat, levels);
}

void PTexture::applyLevelRule()
{
    uint32_t count = m_numberMipMapLevels;
    // With automatic mipmaps the device gets the full chain down to 1x1x1, whatever number of
    // levels is stored: 16x4x1 halves four times, so the count is 4. The base level is again not
    // included.
    if (getAutomipmap()) {
        count = 0;
        for (uint32_t w = m_width, h = m_height, d = m_depth; w > 1 || h > 1 || d > 1; ++count) {
            w /= 2;
            h /= 2;
            d /= 2;
        }
    }
    // Marks the sampling state only when the count really differs.
    if (count != m_deviceLevelCount) {
        m_deviceLevelCount = count;
        markSampling();
    }
}

// --- Sampling settings -----------------------------------------------------------------------------

void PTexture::setTextureFlag(uint32_t bit, bool on)
{
    // Only changes the bit. Marking the texture is left to the caller, which lets setGammaRemap()
    // change four bits and mark once.
    m_textureFlags = on ? (m_textureFlags | bit) : (m_textureFlags & ~bit);
}

void PTexture::setMinFilter(uint32_t filter)
{
    m_minFilter = filter;
    markSampling();
}

void PTexture::setMagFilter(uint32_t filter)
{
    // Values other than 0 and 1 are ignored without notice, and the old filter stays.
    if (filter > 1)
        return;
    m_magFilter = filter;
    markSampling();
}

void PTexture::setWrapS(uint32_t wrap)
{
    m_wrap[0] = wrap;
    markSampling();
}

void PTexture::setWrapT(uint32_t wrap)
{
    m_wrap[1] = wrap;
    markSampling();
}

void PTexture::setWrapR(uint32_t wrap)
{
    m_wrap[2] = wrap;
    markSampling();
}

void PTexture::setBaseLevel(uint32_t level)
{
    m_baseLevel = level;
    markSampling();
}

void PTexture::setDeviceLevelCount(uint32_t count)
{
    // Overrides the count from applyLevelRule(), and holds until that rule runs again through
    // initialize() or setAutomipmap().
    m_deviceLevelCount = count;
    markSampling();
}

void PTexture::setMaxAnisotropy(float anisotropy)
{
    m_maxAnisotropy = anisotropy;
    markSampling();
}

void PTexture::setLodBias(float bias)
{
    m_lodBias = bias;
    markSampling();
}

void PTexture::setBorderColor(uint32_t colour)
{
    m_borderColor = colour;
    markSampling();
}

void PTexture::setGammaRemap(bool red, bool green, bool blue, bool alpha)
{
    setTextureFlag(kGammaRemapR, red);
    setTextureFlag(kGammaRemapG, green);
    setTextureFlag(kGammaRemapB, blue);
    setTextureFlag(kGammaRemapA, alpha);
    markSampling();
}

void PTexture::setEnableCompare(bool on)
{
    setTextureFlag(kEnableCompare, on);
    markSampling();
}

void PTexture::setEnableVertexTexture(bool on)
{
    setTextureFlag(kEnableVertexTexture, on);
    markSampling();
}

void PTexture::setResolveMSAA(bool on)
{
    setTextureFlag(kResolveMsaa, on);
    markSampling();
}

void PTexture::setAutomipmap(bool on)
{
    setTextureFlag(kAutomipmap, on);
    // The flag must be changed first, because the level rule reads it to choose between the full
    // chain and the stored number of levels.
    applyLevelRule();
    markSampling();
}

void PTexture::setMsaaType(uint32_t type)
{
    m_msaaType = type;
    markSampling();
}

void PTexture::setTransient(bool on)
{
    // Unlike the sampling setters this marks nothing for the device.
    setTextureFlag(kTransient, on);
}

// --- Image blocks -----------------------------------------------------------------------------------

PResult PTexture::setImageBlockCount(uint32_t count)
{
    if (count == m_blockCount)
        return P_OK;
    // Shrinking frees the data of the blocks that fall away and empties their slots, but keeps the
    // array. Growing moves the block pointers to a new array, so pointers got from
    // findImageBlock() are no longer valid afterwards.
    if (count < m_blockCount) {
        for (uint32_t i = count; i < m_blockCount; ++i) {
            freeLocalData(m_blocks[i].data);
            m_blocks[i] = ImageBlock{nullptr, nullptr, 0};
        }
        m_blockCount = count;
        return P_OK;
    }
    ImageBlock* blocks = new (std::nothrow) ImageBlock[count];
    if (!blocks)
        return P_OUT_OF_MEMORY;
    // The texel data itself is not copied; the new array takes over the pointers, and the old
    // array is deleted without freeing them.
    for (uint32_t i = 0; i < count; ++i)
        blocks[i] = i < m_blockCount ? m_blocks[i] : ImageBlock{nullptr, nullptr, 0};
    delete[] m_blocks;
    m_blocks = blocks;
    m_blockCount = count;
    return P_OK;
}

// On success the texture owns the data and frees it later with freeLocalData(). On failure it
// still belongs to the caller. A type can be present only once, but blocks without a type are not
// checked.
PResult PTexture::addImageBlock(PTextureImageBlockType* type, void* data, uint32_t size)
{
    if (type && findImageBlock(type))
        return P_DUPLICATE_NAME;
    const PResult result = setImageBlockCount(m_blockCount + 1);
    if (result != P_OK)
        return result;
    m_blocks[m_blockCount - 1] = ImageBlock{type, static_cast<uint8_t*>(data), size};
    return P_OK;
}

PTexture::ImageBlock* PTexture::findImageBlock(const PTextureImageBlockType* type)
{
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        if (m_blocks[i].type == type)
            return &m_blocks[i];
    }
    return nullptr;
}

// A null type removes the blocks that have none, which load() uses to clear out unused slots. The
// order of the remaining blocks may change.
void PTexture::removeImageBlocks(const PTextureImageBlockType* type)
{
    for (uint32_t i = 0; i < m_blockCount;) {
        if (m_blocks[i].type != type) {
            ++i;
            continue;
        }
        freeLocalData(m_blocks[i].data);
        // The last block fills the gap. The index does not advance, since the block moved here has
        // yet to be tested.
        m_blocks[i] = m_blocks[m_blockCount - 1];
        m_blocks[m_blockCount - 1] = ImageBlock{nullptr, nullptr, 0};
        --m_blockCount;
    }
}

// Replaces the type's block with a zeroed one that holds every level of a face. The old block goes
// first, both to free its memory and because addImageBlock() refuses a type that is already there.
PResult PTexture::makeFaceBlock(PTextureImageBlockType* type)
{
    removeImageBlocks(type);
    const uint64_t size = getFaceSize();
    if (size > kMaxFaceBytes)
        return P_OUT_OF_MEMORY;
    // An empty face still gets one byte, so that it has a real pointer; the block's recorded size
    // stays 0.
    void* data = PMemoryBase::operator new(size_t(size ? size : 1));
    if (!data)
        return P_OUT_OF_MEMORY;
    std::memset(data, 0, size_t(size ? size : 1));
    // The cast loses nothing, since the size was checked against kMaxFaceBytes above.
    const PResult result = addImageBlock(type, data, uint32_t(size));
    if (result != P_OK)
        freeLocalData(data);
    return result;
}

PResult PTexture::createLocalData()
{
    // Makes the block of face 0 only.
    return makeFaceBlock(PTextureImageBlockType::faceType(0));
}

void PTexture::releaseLocalData()
{
    setImageBlockCount(0);
}

void* PTexture::getImageData(uint32_t face, uint32_t level)
{
    // The level may equal the stored number of levels, because level 0 comes on top of that
    // number.
    if (face > 5 || level > m_numberMipMapLevels)
        return nullptr;
    ImageBlock* block = findImageBlock(PTextureImageBlockType::faceType(face));
    if (!block || !block->data)
        return nullptr;
    // The whole level has to lie inside the block, not just its first byte. A block that holds
    // only the base level therefore gives null for level 1, and the flips and the reader skip it.
    const uint64_t end = getLevelOffset(level + 1);
    if (end > block->size)
        return nullptr;
    return block->data + getLevelOffset(level);
}

void* PTexture::getLevelData(uint32_t level)
{
    return getImageData(0, level);
}

PResult PTexture::setImageData(uint32_t face, const void* data, uint32_t level)
{
    // The source must hold the complete image of that level, as its size is not passed in. For
    // compressed formats that means whole blocks.
    void* place = getImageData(face, level);
    if (!place || !data)
        return P_NOT_INITIALISED;
    std::memcpy(place, data,
                size_t(getImageSize(getLevelWidth(level), getLevelHeight(level), getLevelDepth(level))));
    return P_OK;
}

PResult PTexture::setLevelData(const void* data, uint32_t level)
{
    return setImageData(0, data, level);
}

// --- Flips ----------------------------------------------------------------------------------------------

PResult PTexture::flipFaceVertical(uint32_t face)
{
    const bool compressed = PTexelFormat::isCompressed(m_texelFormat);
    // DXT1 blocks have only the 8-byte colour part; the other two formats add 8 bytes of alpha.
    const uint32_t blockBytes = m_texelFormat == PTexelFormat::kDxt1 ? 8 : 16;
    for (uint32_t level = 0; level <= m_numberMipMapLevels; ++level) {
        uint8_t* data = static_cast<uint8_t*>(getImageData(face, level));
        if (!data)
            continue;
        const uint32_t width = getLevelWidth(level);
        const uint32_t height = getLevelHeight(level);
        const uint32_t depth = getLevelDepth(level);
        const size_t rowBytes = size_t(getRowSize(width));
        // Slices are flipped one at a time, so rows never move from one depth slice to another.
        const size_t sliceBytes = size_t(getImageSize(width, height, 1));
        for (uint32_t slice = 0; slice < depth; ++slice) {
            uint8_t* image = data + slice * sliceBytes;
            if (!compressed) {
                // Only half the rows are visited, each exchanged with its partner from the other
                // end; with an odd height the middle row stays put.
                for (uint32_t row = 0; row < height / 2; ++row)
                    std::swap_ranges(image + row * rowBytes, image + (row + 1) * rowBytes,
                                     image + (height - 1 - row) * rowBytes);
                continue;
            }
            // Every stored block of a row is flipped, also when the width is
            // no multiple of 4.
            const uint32_t blocksWide = uint32_t(roundedToBlock(width) / 4);
            // Images less than 4 texels high still have one row of blocks.
            const uint32_t blocksHigh = std::max(1u, height / 4);
            const uint32_t extra = height % 4;
            if (extra == 0) {
                // Rounding up includes the middle row when the number of block rows is odd. With
                // three rows, rows 0 and 2 are flipped and exchanged, and row 1 is flipped in
                // place.
                for (uint32_t row = 0; row < (blocksHigh + 1) / 2; ++row) {
                    uint8_t* top = image + row * rowBytes;
                    uint8_t* bottom = image + (blocksHigh - 1 - row) * rowBytes;
                    for (uint32_t block = 0; block < blocksWide; ++block) {
                        flipBlockVertical(m_texelFormat, top + block * blockBytes, false);
                        // The middle row meets itself here; flipping it a second time would undo
                        // the first.
                        if (bottom != top) {
                            flipBlockVertical(m_texelFormat, bottom + block * blockBytes, false);
                            std::swap_ranges(top + block * blockBytes, top + (block + 1) * blockBytes,
                                             bottom + block * blockBytes);
                        }
                    }
                }
            } else if (blocksHigh > 1 || extra == 3) {
                Zaviz::printf(
                    "PTexture::flipCompressed: Compressed texture is a multiple of 4 plus extra lines so "
                    "will not flip correctly\n");
                break;
            } else if (extra == 2) {
                for (uint32_t block = 0; block < blocksWide; ++block)
                    flipBlockVertical(m_texelFormat, image + block * blockBytes, true);
            }
        }
    }
    return P_OK;
}

PResult PTexture::flipFaceHorizontal(uint32_t face)
{
    const bool compressed = PTexelFormat::isCompressed(m_texelFormat);
    const uint32_t blockBytes = m_texelFormat == PTexelFormat::kDxt1 ? 8 : 16;
    const uint32_t texelBytes = m_bitsPerTexel / 8;
    // Lets through uncompressed texels of 1, 2, 3, 4, 8 or 16 whole bytes. It also rules out a
    // size of 0, with which the row loop below would never advance.
    if (!compressed && (m_bitsPerTexel % 8 != 0 || texelBytes == 0 || texelBytes == 5 || texelBytes == 6 ||
                        texelBytes == 7 || (texelBytes > 8 && texelBytes != 16)))
        return P_INVALID_ARGUMENT;
    for (uint32_t level = 0; level <= m_numberMipMapLevels; ++level) {
        uint8_t* data = static_cast<uint8_t*>(getImageData(face, level));
        if (!data)
            continue;
        const uint32_t width = getLevelWidth(level);
        const uint32_t height = getLevelHeight(level);
        const size_t rowBytes = size_t(getRowSize(width));
        const size_t levelBytes = size_t(getImageSize(width, height, getLevelDepth(level)));
        if (!compressed) {
            // Runs over all the rows of the level at once, through every depth slice, since
            // mirroring a row does not depend on the slice it is in.
            for (size_t row = 0; row + rowBytes <= levelBytes; row += rowBytes) {
                uint8_t* line = data + row;
                // Whole texels are exchanged, not bytes, so the channels keep their order within
                // each texel.
                for (uint32_t x = 0; x < width / 2; ++x)
                    std::swap_ranges(line + x * texelBytes, line + (x + 1) * texelBytes,
                                     line + (width - 1 - x) * texelBytes);
            }
            continue;
        }
        const uint32_t blocksWide = std::max(1u, width / 4);
        const uint32_t blockRows = uint32_t(roundedToBlock(height) / 4);
        const uint32_t extra = width % 4;
        if (extra == 0) {
            for (uint32_t row = 0; row < blockRows; ++row) {
                uint8_t* line = data + row * rowBytes;
                // As in the vertical flip, rounding up covers the middle block of an odd number,
                // and the test below keeps it from being mirrored twice.
                for (uint32_t block = 0; block < (blocksWide + 1) / 2; ++block) {
                    uint8_t* left = line + block * blockBytes;
                    uint8_t* right = line + (blocksWide - 1 - block) * blockBytes;
                    mirrorBlock(m_texelFormat, left, false);
                    if (right != left) {
                        mirrorBlock(m_texelFormat, right, false);
                        std::swap_ranges(left, left + blockBytes, right);
                    }
                }
            }
        } else if (blocksWide > 1 || extra == 3) {
            Zaviz::printf(
                "PTexture::flipCompressedHorizontally: Compressed texture is a multiple of 4 plus extra "
                "columns so will not flip correctly\n");
        } else if (extra == 2) {
            // A width of 2 uses only the left two columns of each block, so just those are
            // exchanged.
            for (uint32_t row = 0; row < blockRows; ++row)
                mirrorBlock(m_texelFormat, data + row * rowBytes, true);
        }
    }
    return P_OK;
}

PResult PTexture::flipVertical()
{
    // Stops at the first face that fails. The texture is marked once after the last face, because
    // flipFaceVertical() marks nothing itself.
    for (uint32_t face = 0; face < getFaceCount(); ++face) {
        const PResult result = flipFaceVertical(face);
        if (result != P_OK)
            return result;
    }
    markChanged(true, false);
    return P_OK;
}

// --- Scene files ------------------------------------------------------------------------------------------

PResult PTexture::readLevel(PParser* parser, uint32_t face, uint32_t level, bool keep)
{
    // A level that is not wanted, or has no room in the block, is not read, yet its element is
    // still left so that the parser stands at the next one.
    void* place = keep ? getImageData(face, level) : nullptr;
    if (place) {
        const uint64_t bytes =
            getImageSize(getLevelWidth(level), getLevelHeight(level), getLevelDepth(level));
        const uint32_t valueSize = PTexelFormat::fileValueSize(m_texelFormat);
        // The parser counts values, not bytes. A 4x4 level of f32 is 64 bytes and is read as 16
        // values of 4 bytes.
        const PResult result = parser->readData(valueType(valueSize), place, uint32_t(bytes / valueSize));
        if (result != P_OK)
            return result;
    }
    return PRenderFile::leaveElement(parser);
}

PResult PTexture::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* formatName = nullptr;
    if (!parser->getStringAttribute(textureAttribute("texelFormat"), &formatName) || !formatName)
        return P_CORRUPT_DATA;
    int32_t value = 0;
    if (parser->readAttribute(textureAttribute("transient"), &value))
        setTransient(value != 0);
    const uint32_t format = PTexelFormat::fromName(formatName);
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    if (format == PTexelFormat::kNone || !parser->readAttribute(textureAttribute("width"), &width) ||
        !parser->readAttribute(textureAttribute("height"), &height))
        return P_CORRUPT_DATA;
    parser->readAttribute(textureAttribute("depth"), &depth);
    // Sizes from the file: a texture beyond what a device takes is corrupt.
    if (width < 0 || height < 0 || depth < 1 || uint32_t(width) > kMaxDimension ||
        uint32_t(height) > kMaxDimension || uint32_t(depth) > kMaxDepth)
        return P_CORRUPT_DATA;

    if (parser->readAttribute(textureAttribute("enableCompare"), &value))
        setTextureFlag(kEnableCompare, value != 0);
    if (parser->readAttribute(textureAttribute("borderColor"), &value))
        m_borderColor = uint32_t(value);
    if (parser->readAttribute(textureAttribute("enableVertexTexture"), &value))
        setTextureFlag(kEnableVertexTexture, value != 0);
    if (parser->readAttribute(textureAttribute("resolveMSAA"), &value))
        setTextureFlag(kResolveMsaa, value != 0);
    float number = 0.0f;
    if (parser->readAttribute(textureAttribute("lodBias"), &number))
        m_lodBias = number;
    if (parser->readAttribute(textureAttribute("maxAnisotropy"), &number))
        m_maxAnisotropy = number;
    const char* const wraps[] = {"wrapS", "wrapT", "wrapR"};
    for (int i = 0; i < 3; ++i) {
        if (parser->readAttribute(textureAttribute(wraps[i]), &value))
            m_wrap[i] = uint32_t(value);
    }
    if (parser->readAttribute(textureAttribute("minFilter"), &value))
        m_minFilter = uint32_t(value);
    // Follows the limit of setMagFilter(): other values are ignored and the current filter stays.
    if (parser->readAttribute(textureAttribute("magFilter"), &value) && (value == 0 || value == 1))
        m_magFilter = uint32_t(value);
    const char* const gamma[] = {"gammaRemapR", "gammaRemapG", "gammaRemapB", "gammaRemapA"};
    const uint32_t gammaBits[] = {kGammaRemapR, kGammaRemapG, kGammaRemapB, kGammaRemapA};
    for (int i = 0; i < 4; ++i) {
        // Reset on each pass, so a missing attribute switches its channel off instead of taking
        // over the previous channel's value.
        value = 0;
        parser->readAttribute(textureAttribute(gamma[i]), &value);
        setTextureFlag(gammaBits[i], value != 0);
    }
    // Automatic mipmaps are on unless the file says otherwise.
    value = 1;
    parser->readAttribute(textureAttribute("automipmap"), &value);
    setTextureFlag(kAutomipmap, value != 0);
    int32_t levels = 0;
    // Without a number of levels the flag is forced on, even if the file switched it off. This
    // matches save(), which leaves the number out for automatic mipmaps.
    if (!parser->readAttribute(textureAttribute("numberMipMapLevels"), &levels)) {
        setTextureFlag(kAutomipmap, true);
        levels = 0;
    }
    if (parser->readAttribute(textureAttribute("msaaType"), &value))
        m_msaaType = uint32_t(value);
    int32_t blockCount = 0;
    parser->readAttribute(textureAttribute("imageBlockCount"), &blockCount);
    // The number of blocks is held against the bytes left in the input, so a false count cannot
    // cause a huge array to be allocated.
    if (levels < 0 || blockCount < 0 || uint64_t(blockCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;

    PResult result = PRenderInterfaceBound::load(parser);
    if (result != P_OK)
        return result;
    // Sets sizes and levels before any image is read, because the offsets and face sizes used
    // below depend on them. It may also make the block of face 0 that the image elements are read
    // into.
    const PResult initialized =
        initialize(uint32_t(width), uint32_t(height), uint32_t(depth), format, uint32_t(levels));
    if (initialized != P_OK)
        return initialized;

    // Read-only image elements: the base level and the mip levels of each face.
    if (parser->isCurrentElement(imageClass())) {
        // A transient texture or one without local data still walks through the elements, but
        // stores nothing.
        const bool keep = !getTransient() && hasLocalData();
        for (uint32_t face = 0; face < getFaceCount() && parser->isCurrentElement(imageClass()); ++face) {
            result = readLevel(parser, face, 0, keep);
            // Stored mip levels are passed over when mipmaps are automatic. A level beyond the
            // stored number finds no place in getImageData() and is passed over too.
            for (uint32_t level = 1; result == P_OK && parser->isCurrentElement(mipMapClass()); ++level)
                result = readLevel(parser, face, level, keep && !getAutomipmap());
            if (result != P_OK)
                return result;
        }
    } else {
        // The file brings its own blocks, so the one initialize() may have made is dropped to keep
        // its type free.
        setImageBlockCount(0);
    }

    // Image blocks: known types read themselves, unknown ones are dropped
    // (or kept under a type made on the spot while local data is kept).
    const uint32_t first = m_blockCount;
    result = setImageBlockCount(first + uint32_t(blockCount));
    for (uint32_t i = first; result == P_OK && i < m_blockCount; ++i) {
        const char* typeName = nullptr;
        int32_t size = 0;
        // The size is checked against the remaining input before any memory is taken for it.
        if (!parser->isCurrentElement(imageBlockClass()) ||
            !parser->getStringAttribute(blockAttribute("typename"), &typeName) || !typeName ||
            !parser->readAttribute(blockAttribute("size"), &size) || size < 0 ||
            uint64_t(size) > parser->getInputBytesLeft())
            return P_CORRUPT_DATA;
        PTextureImageBlockType* type = PTextureImageBlockType::find(typeName);
        if (!type && isKeepingLocalData())
            type = PTextureImageBlockType::createDynamic(typeName);
        // A block holding a face's levels must hold all of them.
        for (uint32_t face = 0; type && face < 6; ++face) {
            // getImageData() and the flips rely on a face's block covering the levels they ask
            // for, so a smaller one is treated as corrupt.
            if (type == PTextureImageBlockType::faceType(face) && uint64_t(size) < getFaceSize())
                return P_CORRUPT_DATA;
        }
        uint8_t* data = static_cast<uint8_t*>(PMemoryBase::operator new(size_t(size ? size : 1)));
        if (!data)
            return P_OUT_OF_MEMORY;
        if (type && findImageBlock(type)) {
            // A second block of a type replaces the first.
            removeImageBlocks(type);
            // Removing the older block may have moved an empty slot into its place and shortened
            // the array by one. The index is kept within the new count and the lost slot is added
            // again; the gap left behind has no type and is cleared at the end.
            i = std::min(i, m_blockCount);
            result = setImageBlockCount(m_blockCount + 1);
        }
        // The slot takes the data before it is read, so that after a failed read the texture still
        // owns and frees it.
        m_blocks[i] = ImageBlock{type, data, uint32_t(size)};
        if (result == P_OK)
            result = PRenderFile::advance(parser);
        // A block is expected to contain exactly one data element followed by the end of its
        // children; anything else is corrupt.
        if (result == P_OK && !parser->isCurrentElement(imageBlockDataClass()))
            result = P_CORRUPT_DATA;
        if (result == P_OK)
            result = type
                         ? type->load(parser, data, uint32_t(size), this)
                         : parser->readData(getDataTypeInfo(getDataTypeIndex("uchar")), data, uint32_t(size));
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
        if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
            result = P_CORRUPT_DATA;
        if (result == P_OK)
            result = PRenderFile::advance(parser);
        // The data of an unknown type was read only to move the parser past it, and can now be
        // freed. The emptied slot stays until the loop ends, so the indices of later blocks do not
        // shift.
        if (!type) {
            Zaviz::printf("Discarding image block type %s at load time\n", typeName);
            freeLocalData(m_blocks[i].data);
            m_blocks[i] = ImageBlock{nullptr, nullptr, 0};
        }
    }
    if (result != P_OK)
        return result;
    // Clears out the slots left by discarded and replaced blocks, so that only typed blocks
    // remain.
    removeImageBlocks(nullptr);
    return P_OK;
}

PResult PTexture::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // One row per integer attribute: write is false where the value can be left out of the file.
    struct Attribute {
        const char* name;
        bool write;
        int32_t value;
    };
    const Attribute leading[] = {
        {"width", true, int32_t(m_width)},
        {"height", true, int32_t(m_height)},
        {"depth", m_depth != 1, int32_t(m_depth)},
    };
    PResult result = P_OK;
    // Once a write fails the remaining ones are skipped, and the first error is what save()
    // returns.
    for (const Attribute& row : leading) {
        if (row.write && result == P_OK)
            result = parser->writeAttribute(textureAttribute(row.name), P_ATTRIBUTE_INT, &row.value);
    }
    const char* formatName =
        m_texelFormat < PTexelFormat::kNone ? PTexelFormat::toName(m_texelFormat) : "unknown";
    if (result == P_OK)
        result = parser->writeAttribute(textureAttribute("texelFormat"), P_ATTRIBUTE_STRING, formatName);
    const bool automipmap = getAutomipmap();
    const Attribute flags[] = {
        {"transient", true, getTransient() ? 1 : 0},
        {"enableCompare", (m_textureFlags & kEnableCompare) != 0, 1},
        {"enableVertexTexture", (m_textureFlags & kEnableVertexTexture) != 0, 1},
        // On by default: written when it is off, or it would load back on.
        {"resolveMSAA", (m_textureFlags & kResolveMsaa) == 0, 0},
        {"borderColor", m_borderColor != 0, int32_t(m_borderColor)},
    };
    for (const Attribute& row : flags) {
        if (row.write && result == P_OK)
            result = parser->writeAttribute(textureAttribute(row.name), P_ATTRIBUTE_INT, &row.value);
    }
    if (result == P_OK && m_maxAnisotropy != 1.0f)
        result =
            parser->writeAttribute(textureAttribute("maxAnisotropy"), P_ATTRIBUTE_FLOAT, &m_maxAnisotropy);
    if (result == P_OK && m_lodBias != 0.0f)
        result = parser->writeAttribute(textureAttribute("lodBias"), P_ATTRIBUTE_FLOAT, &m_lodBias);
    const Attribute trailing[] = {
        {"msaaType", m_msaaType != 0, int32_t(m_msaaType)},
        {"wrapS", true, int32_t(m_wrap[0])},
        {"wrapT", true, int32_t(m_wrap[1])},
        {"wrapR", true, int32_t(m_wrap[2])},
        {"minFilter", true, int32_t(m_minFilter)},
        {"magFilter", true, int32_t(m_magFilter)},
        {"gammaRemapR", true, (m_textureFlags & kGammaRemapR) ? 1 : 0},
        {"gammaRemapG", true, (m_textureFlags & kGammaRemapG) ? 1 : 0},
        {"gammaRemapB", true, (m_textureFlags & kGammaRemapB) ? 1 : 0},
        {"gammaRemapA", true, (m_textureFlags & kGammaRemapA) ? 1 : 0},
        {"automipmap", true, automipmap ? 1 : 0},
        {"numberMipMapLevels", !automipmap, int32_t(m_numberMipMapLevels)},
    };
    for (const Attribute& row : trailing) {
        if (row.write && result == P_OK)
            result = parser->writeAttribute(textureAttribute(row.name), P_ATTRIBUTE_INT, &row.value);
    }
    uint32_t blocks = 0;
    // Counts only the blocks that are written below, as load() expects to find exactly this many
    // elements.
    for (uint32_t i = 0; i < m_blockCount; ++i)
        blocks += m_blocks[i].type ? 1 : 0;
    const int32_t blockCount = int32_t(blocks);
    if (result == P_OK)
        result = parser->writeAttribute(textureAttribute("imageBlockCount"), P_ATTRIBUTE_INT, &blockCount);
    if (result == P_OK)
        result = PRenderInterfaceBound::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_blockCount; ++i) {
        const ImageBlock& block = m_blocks[i];
        if (!block.type)
            continue;
        const int32_t size = int32_t(block.size);
        result = parser->beginElement(imageBlockClass());
        if (result == P_OK)
            result =
                parser->writeAttribute(blockAttribute("typename"), P_ATTRIBUTE_STRING, block.type->getName());
        if (result == P_OK)
            result = parser->writeAttribute(blockAttribute("size"), P_ATTRIBUTE_INT, &size);
        if (result == P_OK)
            result = parser->beginElement(imageBlockDataClass());
        if (result == P_OK)
            result = block.type->save(parser, block.data, block.size, this);
        if (result == P_OK)
            result = parser->endElement();
        // Closes the data element first and then the block with its list of children, the order in
        // which load() reads the two ends.
        if (result == P_OK)
            result = parser->endElementWithChildren(imageBlockClass());
    }
    return result;
}

PResult PTexture::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PTexture* copy = asTexture(clone);
    if (!copy)
        return P_WRONG_TYPE;
    // Frees whatever the copy already held, before its sizes change.
    copy->setImageBlockCount(0);
    // The fields are set directly and not through initialize(), which could allocate a zeroed
    // block that the copying below would have to replace.
    copy->m_width = m_width;
    copy->m_height = m_height;
    copy->m_depth = m_depth;
    copy->m_texelFormat = m_texelFormat;
    copy->m_bitsPerTexel = m_bitsPerTexel;
    copy->m_numberMipMapLevels = m_numberMipMapLevels;
    copy->setMinFilter(m_minFilter);
    copy->setMagFilter(m_magFilter);
    copy->setWrapS(m_wrap[0]);
    copy->setWrapT(m_wrap[1]);
    copy->setWrapR(m_wrap[2]);
    copy->setMsaaType(m_msaaType);
    // Runs the level rule, so the sizes and the number of levels must have been copied by now.
    copy->setAutomipmap(getAutomipmap());
    copy->setGammaRemap(m_textureFlags & kGammaRemapR, m_textureFlags & kGammaRemapG,
                        m_textureFlags & kGammaRemapB, m_textureFlags & kGammaRemapA);
    copy->setBaseLevel(m_baseLevel);
    // Has to come after setAutomipmap(), which recalculates the device level count and would
    // overwrite a count set by hand.
    copy->setDeviceLevelCount(m_deviceLevelCount);
    copy->setEnableCompare(m_textureFlags & kEnableCompare);
    copy->setMaxAnisotropy(m_maxAnisotropy);
    copy->setLodBias(m_lodBias);
    copy->setEnableVertexTexture(m_textureFlags & kEnableVertexTexture);
    copy->setResolveMSAA(m_textureFlags & kResolveMsaa);
    copy->setBorderColor(m_borderColor);
    copy->setTransient(getTransient());
    result = copy->setImageBlockCount(m_blockCount);
    for (uint32_t i = 0; result == P_OK && i < m_blockCount; ++i) {
        const ImageBlock& block = m_blocks[i];
        // Every block gets memory of its own, so the original and the copy can each free theirs.
        // Types are shared by pointer. An empty block again takes one byte.
        uint8_t* data = static_cast<uint8_t*>(PMemoryBase::operator new(block.size ? block.size : 1));
        if (!data)
            return P_OUT_OF_MEMORY;
        if (block.data && block.size)
            std::memcpy(data, block.data, block.size);
        copy->m_blocks[i] = ImageBlock{block.type, data, block.size};
    }
    // Tells the copy that both its contents and its layout are new, as the fields and blocks above
    // were written without marking it.
    copy->markChanged(true, true);
    return result;
}

} // namespace Zaviz
