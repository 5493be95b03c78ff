// A typeface at a pixel size (element FONT): the typeface is a binary object
// holding a TrueType file, linked by its "typeFace" text. The font measures
// and rasterises strings into the shared glyph buffer; text instances and
// the user-interface layout read the result through its accessors. A loaded
// font opens its face lazily, on its first postClone or setTypeFace.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"
#include "engine/render/text/PFontRasterizer.h"

namespace Zaviz {

class PBinaryObject;

class PFont : public PObject {
public:
    static constexpr uint32_t kTypeFaceNameSize = 256;

    PFont(PDatabase* database, const char* name);
    ~PFont() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // "typeFace" and "size" (6 when either is missing); the typeface link is
    // requested, the face is not opened.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    // The clone opens the same typeface at the same size.
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // Opens the face when the font is not loaded yet: 0.
    PResult postClone() override;

    // Sets the pixel size (0: the current one), falling back to the default
    // typeface when none is linked: 0 loaded, 9 when no size is known or it
    // cannot be set (the font is then not loaded and its size 0).
    PResult setSize(int32_t pixels);
    // Links the typeface named by the link text (the fallback when it
    // cannot be found), opens it and sets the size: setSize's result.
    PResult setTypeFace(const char* linkText, int32_t pixels);
    // Measures and draws the text into the shared buffer: 0, or 9.
    PResult rasterize(const char* text);
    // Measures the text (and clears the shared buffer): 0, or 9.
    PResult measure(const char* text);
    void setTracking(int32_t tracking);

    uint8_t* getBuffer() const;
    bool isLoaded() const { return m_loaded != 0; }
    int32_t getWidth() const { return m_context ? m_context->lastWidth : 0; }
    int32_t getHeight() const { return m_context ? m_context->lastHeight : 0; }
    float getUsedWidth() const { return m_context ? m_context->usedWidth : 0.0f; }
    float getUsedHeight() const { return m_context ? m_context->usedHeight : 0.0f; }
    // The whole record of the last measurement (null once the text utility
    // stopped).
    const PFontContext* getContext() const { return m_context; }

    const char* getTypeFaceName() const { return m_typeFaceName; }
    PBinaryObject* getTypeFace() const { return m_typeFace; }
    int32_t getSize() const { return m_size; }

    // The text utility's stop: the context goes, the font stays unusable.
    void destroyContext();

protected:
    // Copies at most 255 characters of the text into the name.
    void setTypeFaceName(const char* text);
    // Links the typeface of the link text now, loading its file when needed.
    void resolveTypeFace(const char* linkText);
    // Opens the face on a copy of the linked typeface's bytes (closes it
    // when none is linked).
    void openTypeFace();

    char m_typeFaceName[kTypeFaceNameSize];
    PFontContext* m_context = nullptr;
    PBinaryObject* m_typeFace = nullptr;
    int32_t m_size = 0;
    uint8_t m_loaded = 0;
};

} // namespace Zaviz
