// A 2D or volume texture with mip levels: the texel format, the sampling
// settings, and the image blocks that hold the texels in system memory (the
// "Raw" block holds every level, one after the other). Render interfaces
// make device textures of it; render targets are textures with the render-
// target flag.
#pragma once

#include <cstdint>

#include "engine/render/PRenderInterfaceBound.h"

namespace Zaviz {

class PTextureImageBlockType;

class PTexture : public PRenderInterfaceBound {
public:
    // Flag bits.
    static constexpr uint32_t kTransient = 1;
    static constexpr uint32_t kAutomipmap = 2;
    static constexpr uint32_t kGammaRemapR = 4;
    static constexpr uint32_t kGammaRemapG = 8;
    static constexpr uint32_t kGammaRemapB = 16;
    static constexpr uint32_t kGammaRemapA = 32;
    static constexpr uint32_t kEnableCompare = 64;
    static constexpr uint32_t kEnableVertexTexture = 128;
    static constexpr uint32_t kResolveMsaa = 256;
    // Dirty bit of a changed sampling setting, and of face f: 32 << f.
    static constexpr uint32_t kDirtySampling = 16;
    static constexpr uint32_t kDirtyFace0 = 32;
    // Limits on sizes read from files (the largest texture a device takes,
    // with room) and on the bytes of all levels of one face.
    static constexpr uint32_t kMaxDimension = 16384;
    static constexpr uint32_t kMaxDepth = 2048;
    static constexpr uint64_t kMaxFaceBytes = uint64_t(1) << 30;

    struct ImageBlock {
        // Null once the block was discarded.
        PTextureImageBlockType* type;
        uint8_t* data;
        uint32_t size;
    };

    PTexture(PDatabase* database, const char* name);
    // Releases the device records, the local copy and the block array.
    ~PTexture() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* imageClass();
    static PClassDescriptor* mipMapClass();
    static PClassDescriptor* imageBlockClass();
    static PClassDescriptor* imageBlockDataClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) override;
    PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface,
                                               PRenderInterfaceBoundData* data, uint32_t dirty) override;
    void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) override;
    using PRenderInterfaceBound::releaseBoundData;
    // Replaces the "Raw" block by one of the size of every level.
    PResult createLocalData() override;
    // Removes every image block.
    void releaseLocalData() override;
    // 5 for a block-compressed cube map.
    virtual PResult flipVertical();
    // The level inside the "Raw" block; null above the levels or without it.
    virtual void* getLevelData(uint32_t level);
    // Faces a texture of the class holds (6 for a cube map).
    virtual uint32_t getFaceCount() const { return 1; }

    // Releases the device textures on every live render interface.
    void releaseAllBoundData();

    // 3 when 2 to the power of the levels exceeds the largest dimension; 13
    // when the levels do not fit in memory; 0 without change when nothing
    // differs. Applies the level rule, makes the local copy, marks changed.
    PResult initialize(uint32_t width, uint32_t height, uint32_t depth, uint32_t texelFormat,
                       uint32_t levels);
    PResult initialize2D(uint32_t width, uint32_t height, uint32_t texelFormat, uint32_t levels);

    // Sizes in bytes (0 takes the texture's own dimensions); compressed
    // formats count whole 4x4 blocks.
    uint64_t getImageSize(uint32_t width = 0, uint32_t height = 0, uint32_t depth = 0) const;
    uint64_t getRowSize(uint32_t width = 0) const;
    // Bytes of the levels before this one.
    uint64_t getLevelOffset(uint32_t level) const;
    // Bytes of levels 0 to numberMipMapLevels of one face.
    uint64_t getFaceSize() const { return getLevelOffset(m_numberMipMapLevels + 1); }
    uint32_t getLevelWidth(uint32_t level) const;
    uint32_t getLevelHeight(uint32_t level) const;
    uint32_t getLevelDepth(uint32_t level) const;
    // The level inside the block of the face's type; null for a face above
    // 5, a level above the levels, or a block too small to hold it.
    void* getImageData(uint32_t face, uint32_t level);
    // Copy one level's bytes into place: 21 when there is none.
    PResult setLevelData(const void* data, uint32_t level);
    PResult setImageData(uint32_t face, const void* data, uint32_t level);

    // 18 when a block of the type exists; the block takes the data.
    PResult addImageBlock(PTextureImageBlockType* type, void* data, uint32_t size);
    // Grows with empty blocks or shrinks, freeing removed blocks' data.
    PResult setImageBlockCount(uint32_t count);
    ImageBlock* findImageBlock(const PTextureImageBlockType* type);
    // Frees every block of the type; the last block takes each one's place.
    void removeImageBlocks(const PTextureImageBlockType* type);
    uint32_t getImageBlockCount() const { return m_blockCount; }
    const ImageBlock* getImageBlock(uint32_t index) const
    {
        return index < m_blockCount ? &m_blocks[index] : nullptr;
    }

    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    uint32_t getDepth() const { return m_depth; }
    uint32_t getTexelFormat() const { return m_texelFormat; }
    uint32_t getBitsPerTexel() const { return m_bitsPerTexel; }
    uint32_t getNumberMipMapLevels() const { return m_numberMipMapLevels; }
    uint32_t getDeviceLevelCount() const { return m_deviceLevelCount; }
    uint32_t getBaseLevel() const { return m_baseLevel; }
    uint32_t getMinFilter() const { return m_minFilter; }
    uint32_t getMagFilter() const { return m_magFilter; }
    uint32_t getWrapS() const { return m_wrap[0]; }
    uint32_t getWrapT() const { return m_wrap[1]; }
    uint32_t getWrapR() const { return m_wrap[2]; }
    float getMaxAnisotropy() const { return m_maxAnisotropy; }
    float getLodBias() const { return m_lodBias; }
    uint32_t getBorderColor() const { return m_borderColor; }
    uint32_t getMsaaType() const { return m_msaaType; }
    uint32_t getTextureFlags() const { return m_textureFlags; }
    bool getAutomipmap() const { return (m_textureFlags & kAutomipmap) != 0; }
    bool getTransient() const { return (m_textureFlags & kTransient) != 0; }

    // Each stores the value and marks the device records with dirty bit 16.
    void setMinFilter(uint32_t filter);
    // 0 or 1; other values are ignored.
    void setMagFilter(uint32_t filter);
    void setWrapS(uint32_t wrap);
    void setWrapT(uint32_t wrap);
    void setWrapR(uint32_t wrap);
    void setBaseLevel(uint32_t level);
    void setDeviceLevelCount(uint32_t count);
    void setMaxAnisotropy(float anisotropy);
    void setLodBias(float bias);
    void setBorderColor(uint32_t colour);
    void setGammaRemap(bool red, bool green, bool blue, bool alpha);
    void setEnableCompare(bool on);
    void setEnableVertexTexture(bool on);
    void setResolveMSAA(bool on);
    // Also applies the level rule.
    void setAutomipmap(bool on);
    void setMsaaType(uint32_t type);
    // Stores the flag only.
    void setTransient(bool on);

protected:
    void setTextureFlag(uint32_t bit, bool on);
    void markSampling() { markDirty(kDirtySampling); }
    // With automipmap, the halvings until every dimension is at most 1;
    // otherwise numberMipMapLevels. A change marks the records.
    void applyLevelRule();
    // Makes one block of the type holding a face's levels (replacing any).
    PResult makeFaceBlock(PTextureImageBlockType* type);
    // Reads the texels of one level from the current element (typed).
    PResult readLevel(PParser* parser, uint32_t face, uint32_t level, bool keep);
    // Flips one face or slice run; false with the message when the layout
    // cannot be flipped.
    PResult flipFaceVertical(uint32_t face);
    PResult flipFaceHorizontal(uint32_t face);

private:
    ImageBlock* m_blocks = nullptr;
    uint32_t m_blockCount = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 1;
    uint32_t m_bitsPerTexel = 0;
    uint32_t m_texelFormat;
    uint32_t m_numberMipMapLevels = 0;
    uint32_t m_baseLevel = 0;
    uint32_t m_deviceLevelCount = 0;
    float m_maxAnisotropy = 1.0f;
    float m_lodBias = 0.0f;
    uint32_t m_borderColor = 0;
    uint32_t m_msaaType = 0;

protected:
    uint32_t m_wrap[3] = {1, 1, 1};
    uint32_t m_minFilter = 5;
    uint32_t m_magFilter = 1;
    uint32_t m_textureFlags = kAutomipmap | kResolveMsaa;
};

// The object when it is a texture (cube maps too), else null.
PTexture* asTexture(PObject* object);
// A texture made under the name and entered in the database; null with the
// error (13) on failure.
PTexture* createTexture(PDatabase* database, const char* name, PResult* error);

} // namespace Zaviz
