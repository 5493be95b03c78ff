// A text with a shadow (element TEXTSHADOWINSTANCE): a plain text that
// draws an offset copy of its quad behind it, as two triangles per quad
// over all twelve vertices (shadow first, then the text). It works in 3D
// only: a 2D shadowed text says so on every prepare.
#pragma once

#include <cstdint>

#include "engine/render/text/PText.h"

namespace Zaviz {

class PTextShadow : public PText {
public:
    PTextShadow(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    bool prepare(uint32_t traversalStamp, PCameraNode* camera) override;
    // Twelve vertices with the shadow, else the text's six alone.
    bool draw(PRenderInterface* renderInterface) override;

    bool getShadowEnabled() const override { return true; }
    void setShadowEnabled(bool) override {}
    bool getShadowVisible() const override { return m_shadowVisible != 0; }
    void setShadowVisible(bool visible) override { m_shadowVisible = visible ? 1 : 0; }
    // Colours of the shadow quad.
    void setShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) override;
    PResult getShadowColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const override;
    // Pixels of a 1280 x 720 screen in x and y, scene units in z.
    void setShadowOffsetX(float value) override { m_shadowOffsetX = value; }
    void setShadowOffsetY(float value) override { m_shadowOffsetY = value; }
    void setShadowOffsetZ(float value) override { m_shadowOffsetZ = value; }
    // Colours of the text quad.
    void setVertexColors(uint32_t mask, uint32_t r, uint32_t g, uint32_t b, uint32_t a) override;
    PResult getVertexColor(uint32_t, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const override;
    void setTexCoordExtent(float u, float v) override;

private:
    void setQuadColor(uint32_t first, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    PResult getQuadColor(uint32_t first, uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const;

    float m_shadowOffsetX = 0.0f;
    float m_shadowOffsetY = 0.0f;
    float m_shadowOffsetZ = 0.0f;
    uint8_t m_shadowVisible = 1;
};

} // namespace Zaviz
