// A plain text (element TEXTINSTANCE): one string drawn as one textured quad
// in clip space. It owns a shader instance of the default prelit textured
// group with transparency, three streams over data blocks of twelve
// elements (positions "ScreenVertex", "ST", "Color"; a plain text uses four,
// a shadowed text all twelve) and a texture that setText fills from its
// font. The quad is rebuilt when the render traversal prepares the text.
#pragma once

#include <cstdint>

#include "engine/render/text/PTextCommon.h"
#include "engine/render/text/PTextQuad.h"

namespace Zaviz {

class PDataBlock;
class PRenderStream;
class PShaderInstance;
class PTexture;

class PText : public PTextCommon {
public:
    static constexpr uint32_t kTextSize = 256;
    static constexpr uint32_t kVertexCount = 12;
    // Change bits of the placement.
    enum : uint8_t {
        kDirtyCenter = 0x01,
        kDirtyOffset = 0x02,
        kDirtyText = 0x04,
        kDirtyLineHeight = 0x08,
        kDirty3D = 0x10,
        kDirtyScale = 0x20,
        kDirtyRelative = 0x40,
        kDirtyAxes = 0x80,
        // What a 2D quad is rebuilt for.
        kDirty2D = 0x2F,
    };
    enum StreamIndex : uint32_t { kPositions = 0, kTexCoords = 1, kColors = 2, kStreamCount = 3 };

    PText(PDatabase* database, const char* name);
    ~PText() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* colorsClass();

    // The fifteen attributes (6 when one is missing), the render-instance
    // part, then the COLORS child (6 without it).
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // Opens the font when needed and rasterises the text.
    PResult postClone() override;

    float getSortDepth(const PCameraNode* camera) const override;
    bool prepare(uint32_t traversalStamp, PCameraNode* camera) override;

    PResult setFont(PFont* font, PLinkHandler* handler) override;
    PFont* getFont() const override { return m_font; }
    // 1 null; 21 without a loaded font (the old texture stays); the
    // texture's error. At most 255 bytes are kept; empty text is a blank.
    PResult setText(const char* text) override;
    const char* getText() const override { return m_text; }
    void setColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) override;
    PResult getColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const override;
    void set3D(bool is3D, const Vector3& xAxis, const Vector3& yAxis) override;
    void setCenter(float centerX, float centerY) override;
    void setLineHeight(float height) override;
    void setOffset(bool relativeXY, float offsetX, float offsetY) override;
    // A triangle strip over vertices 0 to 3.
    bool draw(PRenderInterface* renderInterface) override;

    // Colours of the text quad (the mask is not used).
    virtual void setVertexColors(uint32_t mask, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    virtual PResult getVertexColor(uint32_t, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const;
    // The texture coordinates of the text quad: u and v are the text's
    // extent in its texture, row 0 at the top.
    virtual void setTexCoordExtent(float u, float v);

    void setScale(bool scale);
    void setRelativeZ(bool relativeZ, float offsetZ);
    void setTracking(int32_t tracking) { m_tracking = tracking; }

    bool is3D() const { return m_is3D != 0; }
    uint8_t getDirty() const { return m_dirty; }
    const PTextPlacement& getPlacement() const { return m_placement; }
    PTexture* getTexture() const { return m_texture; }
    PShaderInstance* getOwnShaderInstance() const { return m_ownShaderInstance; }
    PDataBlock* getBlock(StreamIndex index) const { return m_blocks[index]; }
    // The block arrays (null without the block).
    Vector4* positions() const;
    Vector4* colors() const;
    float* texCoords() const;

protected:
    // The camera and node this text is placed with.
    PTextView makeView(const PCameraNode* camera) const;
    void markBlockChanged(StreamIndex index);
    void copyText(const char* text);

    char m_text[kTextSize];
    PFont* m_font = nullptr;
    PTexture* m_texture = nullptr;
    PDataBlock* m_blocks[kStreamCount] = {};
    PRenderStream* m_streams[kStreamCount] = {};
    PShaderInstance* m_ownShaderInstance = nullptr;
    int32_t m_tracking = 0;
    PTextPlacement m_placement;
    uint8_t m_is3D = 0;
    uint8_t m_cachedPerspective = 1;
    uint8_t m_dirty = 0x7F;
};

PText* asText(PObject* object);

} // namespace Zaviz
