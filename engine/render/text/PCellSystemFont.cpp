/*
 * Adds a system font kind to a font and carries it through loading, saving and cloning. Choosing a
 * kind only records it; the font becomes usable through the typeface handling of PFont. Loading
 * and saving treat the SYSTEMFONT attributes first and then hand over to the FONT part.
 */
#include "engine/render/text/PCellSystemFont.h"

#include "engine/core/file/PParser.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t systemFontAttribute(const char* name)
{
    return PRenderFile::attribute(PCellSystemFont::classDescriptor(), name);
}

} // namespace

PClassDescriptor* PCellSystemFont::classDescriptor()
{
    return PElementSchema::find("SYSTEMFONT");
}

const PClassDescriptor* PCellSystemFont::getType() const
{
    return classDescriptor();
}

PCellSystemFont::PCellSystemFont(PDatabase* database, const char* name) : PFont(database, name)
{
}

PResult PCellSystemFont::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Both values are read into locals first, so a missing attribute leaves the font's fields as
    // they were.
    int32_t fontType = 0;
    int32_t fontSize = 0;
    if (!parser->readAttribute(systemFontAttribute("fontType"), &fontType) ||
        !parser->readAttribute(systemFontAttribute("fontSize"), &fontSize))
        return P_CORRUPT_DATA;
    m_fontType = fontType;
    // PFont::load replaces this with the FONT part's "size" once it has read its own attributes;
    // save writes m_size to both.
    m_size = fontSize;
    return PFont::load(parser);
}

PResult PCellSystemFont::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // "fontType" is written whether or not a typeface is named: the reader
    // requires it.
    PResult result = parser->writeAttribute(systemFontAttribute("fontType"), P_ATTRIBUTE_INT, &m_fontType);
    if (result == P_OK)
        result = parser->writeAttribute(systemFontAttribute("fontSize"), P_ATTRIBUTE_INT, &m_size);
    if (result == P_OK)
        result = PFont::save(parser);
    return result;
}

PResult PCellSystemFont::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PFont::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The clone must be a PCellSystemFont, as the cast does not check it.
    PCellSystemFont* copy = static_cast<PCellSystemFont*>(clone);
    copy->m_fontType = m_fontType;
    // A named typeface was opened by the FONT part already.
    if (m_typeFaceName[0] == '\0')
        copy->setSystemFont(m_fontType, m_size);
    return P_OK;
}

PResult PCellSystemFont::postClone()
{
    if (isLoaded())
        return P_OK;
    // Only a linked binary object can supply a face; otherwise the kind is stored and the font
    // stays unloaded, yet the result is P_OK.
    if (m_typeFace && m_typeFace->isA(PBinaryObject::classDescriptor()))
        setTypeFace(m_typeFaceName, m_size);
    else
        setSystemFont(m_fontType, m_size);
    return P_OK;
}

PResult PCellSystemFont::setSystemFont(int32_t fontType, int32_t)
{
    m_fontType = fontType;
    return P_SYSTEM_ERROR;
}

} // namespace Zaviz
