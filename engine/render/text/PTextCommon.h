// The base of every text instance (element TEXTINTERNALINSTANCE, never made
// from a file): a render instance that draws one string, with the text
// operations every text class answers and a visibility switch. The defaults
// here do nothing; the text classes override what they support.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "engine/render/scene/PRenderInstance.h"

namespace Zaviz {

class PFont;
class PLinkHandler;

class PTextCommon : public PRenderInstance {
public:
    PTextCommon(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    // Draws when visible; a hidden text reports success without drawing.
    bool render(PRenderInterface* renderInterface) override;
    bool processImmediate(PRenderInterface* renderInterface, void* vertices, void* indices) override;
    bool finishProcessing(PRenderInterface* renderInterface) override;

    // --- Text operations -------------------------------------------------------------
    virtual PResult setFont(PFont* font, PLinkHandler* handler);
    virtual PFont* getFont() const;
    virtual PResult setText(const char* text);
    virtual const char* getText() const;
    virtual void setColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    virtual PResult getColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const;
    virtual void set3D(bool is3D, const Vector3& xAxis, const Vector3& yAxis);
    virtual void setCenter(float centerX, float centerY);
    virtual void setLineHeight(float height);
    virtual void setOffset(bool relativeXY, float offsetX, float offsetY);
    virtual bool getShadowEnabled() const;
    virtual void setShadowEnabled(bool enabled);
    virtual bool getShadowVisible() const;
    virtual void setShadowVisible(bool visible);
    virtual void setShadowColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
    virtual void setShadowOffsetX(float value);
    virtual void setShadowOffsetY(float value);
    virtual void setShadowOffsetZ(float value);
    virtual PResult getShadowColor(uint32_t* r, uint32_t* g, uint32_t* b, uint32_t* a) const;
    virtual bool draw(PRenderInterface* renderInterface) = 0;

    void setVisible(bool visible) { m_visible = visible ? 1 : 0; }
    bool isVisible() const { return m_visible != 0; }

private:
    uint8_t m_visible = 1;
};

// The object when its class is-a TEXTINTERNALINSTANCE, else null.
PTextCommon* asTextCommon(PObject* object);

} // namespace Zaviz
