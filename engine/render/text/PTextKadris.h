// The styled text of the user interface (element TEXTKADRISINSTANCE). It
// draws through the shader instance loaded with it and owns no texture: the
// user interface lends it an 8-bit texture through the shader's "texBase"
// parameter, and the text passes its colour, shadow colour, shadow offset
// and shadow switch to the shader, which draws the shadow from the same
// quad. The quad is rebuilt on every prepare.
#pragma once

#include <cstdint>

#include "engine/render/text/PTextCommon.h"
#include "engine/render/text/PTextQuad.h"

namespace Zaviz {

class PDataBlock;
class PRenderStream;
class PTexture;

class PTextKadris : public PTextCommon {
public:
    static constexpr uint32_t kTextSize = 256;

    PTextKadris(PDatabase* database, const char* name);
    ~PTextKadris() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The 21 attributes (6 when one is missing), then the render-instance
    // part with the shader instance the text draws with.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // Attaches the streams, passes the colours to the shader, opens the font
    // and rasterises the text when a texture is bound.
    PResult postClone() override;

    float getSortDepth(const PCameraNode* camera) const override;
    bool prepare(uint32_t traversalStamp, PCameraNode* camera) override;

    PResult setFont(PFont* font, PLinkHandler* handler) override;
    PFont* getFont() const override { return m_font; }
    // 1 null; without a bound texture the text is kept for later (0); 21
    // without a loaded font; the copy's refusal of the texture.
    PResult setText(const char* text) override;
    const char* getText() const override { return m_text; }
    void setColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) override;
    PResult getColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const override;
    void set3D(bool is3D, const Vector3& xAxis, const Vector3& yAxis) override;
    void setCenter(float centerX, float centerY) override;
    void setLineHeight(float height) override { m_placement.lineHeight = height; }
    void setOffset(bool relativeXY, float offsetX, float offsetY) override;
    bool getShadowEnabled() const override { return m_shadowEnabled != 0; }
    void setShadowEnabled(bool enabled) override { m_shadowEnabled = enabled ? 1 : 0; }
    bool getShadowVisible() const override { return m_shadowVisible != 0; }
    void setShadowVisible(bool visible) override;
    void setShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) override;
    PResult getShadowColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const override;
    void setShadowOffsetX(float value) override;
    void setShadowOffsetY(float value) override;
    bool draw(PRenderInterface* renderInterface) override;

    virtual void setShadowColorVector(const Vector4& colour);
    virtual float getShadowOffsetX() const { return m_shadowOffsetX; }
    virtual float getShadowOffsetY() const { return m_shadowOffsetY; }
    virtual void setScale(bool scale) { m_placement.scale = scale; }
    virtual float getLineHeight() const { return m_placement.lineHeight; }
    virtual void setRelativeZ(bool relativeZ, float offsetZ);
    virtual void getOffset(bool* relativeXY, float* offsetX, float* offsetY) const;
    virtual bool get3D() const { return m_is3D != 0; }
    virtual void setTexCoordExtent(float u, float v);

    void setTracking(int32_t tracking) { m_tracking = tracking; }
    void setTextColorVector(const Vector4& colour);
    // Lends the texture to the shader's "texBase" (null takes it back);
    // nothing without a shader instance.
    void bindTexBase(PTexture* texture);
    PTexture* getTexBase() const;

    const PTextPlacement& getPlacement() const { return m_placement; }
    const Vector4& getTextColor() const { return m_textColor; }
    const Vector4& getShadowColorVector() const { return m_shadowColor; }
    PRenderStream* getVertexStream() const { return m_vertexStream; }
    PRenderStream* getTexCoordStream() const { return m_stStream; }
    // The block arrays (null without the block).
    Vector4* positions() const;
    float* texCoords() const;

private:
    // Moves the quad's lower and right edges in to the part of the string
    // that its texture holds.
    void keepShownPart(Vector4 corners[4]) const;
    void setShaderVector(const char* name, const Vector4& value);
    void setShaderFloat(const char* name, float value);

    char m_text[kTextSize];
    PFont* m_font = nullptr;
    int32_t m_tracking = 0;
    PRenderStream* m_vertexStream = nullptr;
    PRenderStream* m_stStream = nullptr;
    PDataBlock* m_vertexBlock = nullptr;
    PDataBlock* m_stBlock = nullptr;
    PTextPlacement m_placement;
    uint8_t m_is3D = 0;
    Vector4 m_textColor = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_shadowEnabled = 0;
    uint8_t m_shadowVisible = 1;
    Vector4 m_shadowColor = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_shadowOffsetX = 0.0f;
    float m_shadowOffsetY = 0.0f;
    // The fractions of the string's width and height that its texture
    // holds: below 1 when the string was cut at the texture's edges.
    float m_shownWidth = 1.0f;
    float m_shownHeight = 1.0f;
};

// The object when its class is-a TEXTKADRISINSTANCE, else null.
PTextKadris* asTextKadris(PObject* object);

} // namespace Zaviz
