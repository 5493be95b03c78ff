/*
 * Loads, saves and clones a marker made of three sizes and a transform. The sizes are attributes
 * of the element, while the transform is a child element with 16 floats that must be the last
 * thing inside it. The point, cube and sphere variants inherit all of this and supply just their
 * own class descriptor.
 */
#include "engine/render/scene/PPlaceHolder.h"

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

const char* const kSizeNames[3] = {"sizeX", "sizeY", "sizeZ"};

// The attribute is looked up on the PLACEHOLDER descriptor for the variants too, since they share
// this load and save code.
int32_t sizeAttribute(int axis)
{
    return PRenderFile::attribute(PPlaceHolder::classDescriptor(), kSizeNames[axis]);
}

const PDataTypeInfo* floatType()
{
    return getDataTypeInfo(getDataTypeIndex("float"));
}

} // namespace

PPlaceHolder::PPlaceHolder(PDatabase* database, const char* name) : PObject(database, name)
{
}

PPlaceHolder::~PPlaceHolder() = default;

PClassDescriptor* PPlaceHolder::classDescriptor()
{
    return PElementSchema::find("PLACEHOLDER");
}

PClassDescriptor* PPlaceHolder::transformClass()
{
    return PElementSchema::find("PLACEHOLDERTRANSFORM");
}

const PClassDescriptor* PPlaceHolder::getType() const
{
    return classDescriptor();
}

PClassDescriptor* PPlaceHolderPoint::classDescriptor()
{
    return PElementSchema::find("PLACEHOLDERPOINT");
}

PClassDescriptor* PPlaceHolderCube::classDescriptor()
{
    return PElementSchema::find("PLACEHOLDERCUBE");
}

PClassDescriptor* PPlaceHolderSphere::classDescriptor()
{
    return PElementSchema::find("PLACEHOLDERSPHERE");
}

PResult PPlaceHolder::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Sizes and matrix are collected in locals and stored after the last check, so a failed load
    // leaves both members as they were.
    float size[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (!parser->readAttribute(sizeAttribute(axis), &size[axis]))
            return P_CORRUPT_DATA;
    }
    // Moves the parser from the element's own attributes to what follows them, so the sizes have
    // to be read before this call and the transform after it.
    PResult result = PObject::load(parser);
    if (result != P_OK)
        return result;
    if (!parser->isCurrentElement(transformClass()))
        return P_CORRUPT_DATA;
    float values[16];
    result = parser->readData(floatType(), values, 16);
    if (result != P_OK)
        return result;
    result = PRenderFile::leaveElement(parser);
    // Nothing but the end of the element may follow the transform.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    if (result != P_OK)
        return result;
    // The floats are stored column by column: values[4] to values[7] form column 1, and values[13]
    // is the y of column 3. save() lays them out the same way.
    for (int column = 0; column < 4; ++column)
        m_transform.col[column] = Vector4::constructXYZW(values[column * 4], values[column * 4 + 1],
                                                         values[column * 4 + 2], values[column * 4 + 3]);
    for (int axis = 0; axis < 3; ++axis)
        m_size[axis] = size[axis];
    return P_OK;
}

PResult PPlaceHolder::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = P_OK;
    for (int axis = 0; axis < 3 && result == P_OK; ++axis)
        result = parser->writeAttribute(sizeAttribute(axis), P_ATTRIBUTE_FLOAT, &m_size[axis]);
    if (result == P_OK)
        result = PObject::save(parser);
    float values[16];
    for (int column = 0; column < 4; ++column) {
        const Vector4& c = m_transform.col[column];
        values[column * 4] = c.x;
        values[column * 4 + 1] = c.y;
        values[column * 4 + 2] = c.z;
        values[column * 4 + 3] = c.w;
    }
    // The transform goes out after the base part, in the order load() expects. A failed step skips
    // the ones behind it, endElement() included.
    if (result == P_OK)
        result = parser->beginElement(transformClass());
    if (result == P_OK)
        result = parser->writeData(floatType(), values, 16);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

PResult PPlaceHolder::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // Any place holder class is accepted as target, because the variants add no data of their own.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PPlaceHolder* copy = static_cast<PPlaceHolder*>(clone);
    copy->m_transform = m_transform;
    for (int axis = 0; axis < 3; ++axis)
        copy->m_size[axis] = m_size[axis];
    return P_OK;
}

} // namespace Zaviz
