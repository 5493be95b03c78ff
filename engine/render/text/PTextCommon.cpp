/*
 * Gives the text classes their shared ground: the class lookup in the element schema, a checked
 * cast and neutral answers to the text operations. Control passes through render, which looks at
 * the visibility switch and hands over to the draw of the derived class. The text setters defined
 * here drop their arguments and the getters answer null, false or P_OK, so callers can work
 * through the base type without knowing what a class supports.
 */
#include "engine/render/text/PTextCommon.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PTextCommon::PTextCommon(PDatabase* database, const char* name) : PRenderInstance(database, name)
{
}

PClassDescriptor* PTextCommon::classDescriptor()
{
    return PElementSchema::find("TEXTINTERNALINSTANCE");
}

const PClassDescriptor* PTextCommon::getType() const
{
    return classDescriptor();
}

PTextCommon* asTextCommon(PObject* object)
{
    // isA has to come before the static_cast, which checks nothing at run time; a null object
    // stays null.
    return object && object->isA(PTextCommon::classDescriptor()) ? static_cast<PTextCommon*>(object)
                                                                 : nullptr;
}

PResult PTextCommon::cloneInto(PObject* clone, PLinkHandler* handler)
{
    return PRenderInstance::cloneInto(clone, handler);
}

bool PTextCommon::render(PRenderInterface* renderInterface)
{
    return m_visible ? draw(renderInterface) : true;
}

bool PTextCommon::processImmediate(PRenderInterface*, void*, void*)
{
    return true;
}

bool PTextCommon::finishProcessing(PRenderInterface*)
{
    return true;
}

PResult PTextCommon::setFont(PFont*, PLinkHandler*)
{
    return P_OK;
}

PFont* PTextCommon::getFont() const
{
    return nullptr;
}

PResult PTextCommon::setText(const char*)
{
    return P_OK;
}

const char* PTextCommon::getText() const
{
    return nullptr;
}

void PTextCommon::setColor(uint32_t, uint32_t, uint32_t, uint32_t)
{
}

// Reports success without writing through the four pointers, so callers must give their variables
// a value beforehand.
PResult PTextCommon::getColor(uint32_t*, uint32_t*, uint32_t*, uint32_t*) const
{
    return P_OK;
}

void PTextCommon::set3D(bool, const Vector3&, const Vector3&)
{
}

void PTextCommon::setCenter(float, float)
{
}

void PTextCommon::setLineHeight(float)
{
}

void PTextCommon::setOffset(bool, float, float)
{
}

bool PTextCommon::getShadowEnabled() const
{
    return false;
}

void PTextCommon::setShadowEnabled(bool)
{
}

bool PTextCommon::getShadowVisible() const
{
    return false;
}

void PTextCommon::setShadowVisible(bool)
{
}

void PTextCommon::setShadowColor(uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void PTextCommon::setShadowOffsetX(float)
{
}

void PTextCommon::setShadowOffsetY(float)
{
}

void PTextCommon::setShadowOffsetZ(float)
{
}

PResult PTextCommon::getShadowColor(uint32_t*, uint32_t*, uint32_t*, uint32_t*) const
{
    return P_OK;
}

} // namespace Zaviz
