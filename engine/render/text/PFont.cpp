/*
 * Keeps a linked typeface, its opened face and a pixel size in step so that text can be measured
 * and drawn. Loading only reads the attributes and requests the link; postClone or setTypeFace
 * opens the face later, and both end in setSize, which decides whether the font counts as loaded.
 * Measuring and drawing go through the rasteriser context, and without one they return
 * P_SYSTEM_ERROR. The pixels land in one buffer shared between fonts, so a caller must take its
 * result before another font measures or draws.
 */
#include "engine/render/text/PFont.h"

#include <cstring>

#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/text/PUtilityText.h"

namespace Zaviz {

namespace {

int32_t fontAttribute(const char* name)
{
    return PRenderFile::attribute(PFont::classDescriptor(), name);
}

} // namespace

PClassDescriptor* PFont::classDescriptor()
{
    return PElementSchema::find("FONT");
}

const PClassDescriptor* PFont::getType() const
{
    return classDescriptor();
}

PFont::PFont(PDatabase* database, const char* name) : PObject(database, name)
{
    m_typeFaceName[0] = '\0';
    // Out of memory leaves the font without context: it never loads.
    createFontContext(&m_context);
}

PFont::~PFont()
{
    PFont::releaseLinks();
    destroyContext();
}

void PFont::destroyContext()
{
    destroyFontContext(m_context);
    // Cleared so that the destructor can call this again after the text utility's stop without
    // freeing the context twice.
    m_context = nullptr;
    m_loaded = 0;
}

void PFont::setTypeFaceName(const char* text)
{
    // setTypeFace may be handed the font's own name buffer, as postClone does, and strncpy must
    // not copy a buffer onto itself.
    if (text == m_typeFaceName)
        return;
    std::strncpy(m_typeFaceName, text, kTypeFaceNameSize - 1);
    m_typeFaceName[kTypeFaceNameSize - 1] = '\0';
}

void PFont::resolveTypeFace(const char* linkText)
{
    PLinkResolver::resolveLink(this, linkText, PLinkProxy<PBinaryObject>(&m_typeFace), true);
}

uint8_t* PFont::getBuffer() const
{
    return getFontRasterizerBuffer();
}

PResult PFont::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* typeFace = nullptr;
    int32_t size = 0;
    if (!parser->getStringAttribute(fontAttribute("typeFace"), &typeFace) || !typeFace ||
        !parser->readAttribute(fontAttribute("size"), &size))
        return P_CORRUPT_DATA;
    setTypeFaceName(typeFace);
    m_size = size;
    const PResult result = PObject::load(parser);
    if (result != P_OK)
        return result;
    return requestFieldLink(this, m_typeFaceName, &m_typeFace);
}

PResult PFont::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = parser->writeAttribute(fontAttribute("typeFace"), P_ATTRIBUTE_STRING, m_typeFaceName);
    if (result == P_OK)
        result = parser->writeAttribute(fontAttribute("size"), P_ATTRIBUTE_INT, &m_size);
    if (result == P_OK)
        result = PObject::save(parser);
    return result;
}

PResult PFont::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The clone resolves the link and opens a face in its own context; its success shows in
    // isLoaded, not in this result.
    static_cast<PFont*>(clone)->setTypeFace(m_typeFaceName, m_size);
    return P_OK;
}

PResult PFont::releaseLinks()
{
    const PResult result = PObject::releaseLinks();
    unlinkField(this, &m_typeFace);
    return result;
}

PResult PFont::postClone()
{
    if (isLoaded())
        return P_OK;
    // A typeface the load linked already is opened as it is: resolving its
    // text again would wait for a hold on the database, which the load of
    // a file completing here may still hold for writing.
    if (m_typeFace) {
        openTypeFace();
        setSize(m_size);
    } else {
        setTypeFace(m_typeFaceName, m_size);
    }
    return P_OK;
}

void PFont::openTypeFace()
{
    // Without a typeface the old face is closed all the same.
    if (m_context)
        openFontFace(m_context, m_typeFace ? m_typeFace->getData() : nullptr,
                     m_typeFace ? m_typeFace->getSize() : 0);
}

PResult PFont::setSize(int32_t pixels)
{
    // With m_size 16, a call with 0 sets 16 pixels. After a failed call m_size is 0, so another
    // call with 0 fails too until a real size is given.
    if (pixels == 0)
        pixels = m_size;
    // A size from a file may be negative: no face takes it.
    if (pixels <= 0 || !m_context) {
        m_loaded = 0;
        m_size = 0;
        return P_SYSTEM_ERROR;
    }
    if (!m_typeFace) {
        resolveTypeFace(PUtilityText::getFallbackTypeFace());
        // The fallback is opened here, or no size could ever be set on it.
        if (m_typeFace && !hasFontFace(m_context))
            openFontFace(m_context, m_typeFace->getData(), m_typeFace->getSize());
    }
    m_loaded = m_typeFace && setFontPixelSize(m_context, uint32_t(pixels)) == 0;
    m_size = m_loaded ? pixels : 0;
    return m_loaded ? P_OK : P_SYSTEM_ERROR;
}

PResult PFont::setTypeFace(const char* linkText, int32_t pixels)
{
    // The old link goes first, so m_typeFace being null below means that the new text found
    // nothing.
    if (m_typeFace)
        unlinkField(this, &m_typeFace);
    if (linkText) {
        resolveTypeFace(linkText);
        // The name keeps the requested text even when the fallback ends up linked, so save writes
        // the request and not the fallback. A null text leaves the name unchanged.
        setTypeFaceName(linkText);
    }
    if (!m_typeFace)
        resolveTypeFace(PUtilityText::getFallbackTypeFace());
    // The face must be opened before the size is set, because opening replaces the face that the
    // size applies to.
    openTypeFace();
    return setSize(pixels);
}

PResult PFont::rasterize(const char* text)
{
    if (!m_context || rasterizeText(m_context, text, true) != 0)
        return P_SYSTEM_ERROR;
    return P_OK;
}

PResult PFont::measure(const char* text)
{
    if (!m_context || rasterizeText(m_context, text, false) != 0)
        return P_SYSTEM_ERROR;
    return P_OK;
}

// Tracking is in 1/64 pixel and is added between two characters of a line, not after the last: 64
// on a three-letter text widens it by 2 pixels. Without a context the value is dropped.
void PFont::setTracking(int32_t tracking)
{
    if (m_context)
        m_context->tracking = tracking;
}

} // namespace Zaviz
