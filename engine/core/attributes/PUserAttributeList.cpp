/*
 * Keeps a resizable array of user attributes and moves it to and from a file. The list element
 * carries the count, followed by the object part and then one USERATTRIBUTE record per attribute.
 * Loading checks the count, sizes the array and fills it record by record, with the parser left on
 * the next record after each one. Saving writes the same sequence, and both stop at the first
 * failure. The static attribute ids are shared by the descriptor tables, which hold their
 * addresses, and by the parser calls.
 */
#include "engine/core/attributes/PUserAttributeList.h"

#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/file/PParser.h"

namespace Zaviz {

int32_t PUserAttributeList::s_countAttribute = 0;
int32_t PUserAttributeList::s_typeAttribute = 0;
int32_t PUserAttributeList::s_semanticAttribute = 0;
int32_t PUserAttributeList::s_ivalueAttribute = 0;
int32_t PUserAttributeList::s_fvalueAttribute = 0;
int32_t PUserAttributeList::s_svalueAttribute = 0;
int32_t PUserAttributeList::s_rowAttributes[4] = {};

namespace {

const PClassAttribute kListAttributes[] = {
    {"count", &PUserAttributeList::s_countAttribute, P_ATTRIBUTE_INT},
};

// A record uses only the entries its type needs. row0 serves two types: it is the whole value of a
// vector and the first row of a matrix.
const PClassAttribute kRecordAttributes[] = {
    {"type", &PUserAttributeList::s_typeAttribute, P_ATTRIBUTE_STRING},
    {"semantic", &PUserAttributeList::s_semanticAttribute, P_ATTRIBUTE_STRING},
    {"ivalue", &PUserAttributeList::s_ivalueAttribute, P_ATTRIBUTE_INT},
    {"fvalue", &PUserAttributeList::s_fvalueAttribute, P_ATTRIBUTE_FLOAT},
    {"svalue", &PUserAttributeList::s_svalueAttribute, P_ATTRIBUTE_STRING},
    {"row0", &PUserAttributeList::s_rowAttributes[0], P_ATTRIBUTE_FLOAT4},
    {"row1", &PUserAttributeList::s_rowAttributes[1], P_ATTRIBUTE_FLOAT4},
    {"row2", &PUserAttributeList::s_rowAttributes[2], P_ATTRIBUTE_FLOAT4},
    {"row3", &PUserAttributeList::s_rowAttributes[3], P_ATTRIBUTE_FLOAT4},
};

// The smallest a USERATTRIBUTE record can be in a file: its element header.
constexpr uint64_t kSmallestRecord = 12;

// Moves to the next element where one is required. A read error is passed on as it is; running out
// of elements without one counts as corrupt data.
PResult advance(PParser* parser)
{
    if (parser->nextElement(true))
        return P_OK;
    return parser->getReadResult() != P_OK ? parser->getReadResult() : P_CORRUPT_DATA;
}

// Reads the record the parser stands on and moves past it.
PResult loadAttribute(PParser* parser, PUserAttribute* attribute)
{
    if (!parser->isCurrentElement(PUserAttributeList::attributeClass()))
        return P_CORRUPT_DATA;
    const char* typeName = nullptr;
    if (!parser->getStringAttribute(PUserAttributeList::s_typeAttribute, &typeName) || !*typeName)
        return P_CORRUPT_DATA;
    // The value 8 that closes the table lies just past kMatrix, so the range check below refuses
    // it.
    const int32_t type = lookupValueByName(PUserAttribute::typeTable(), typeName);
    if (type < PUserAttribute::kUnknown || type > PUserAttribute::kMatrix)
        return P_CORRUPT_DATA;
    const char* semanticName = nullptr;
    // The semantic is optional: a record without one still loads and leaves the attribute's
    // semantic as it was.
    if (parser->getStringAttribute(PUserAttributeList::s_semanticAttribute, &semanticName)) {
        PUserAttributeSemantic* semantic = PUserAttributeSemantic::findOrCreate(semanticName);
        if (!semantic)
            return P_OUT_OF_MEMORY;
        attribute->setSemantic(semantic);
    }
    int32_t word = 0;
    float values[16];
    const char* text = nullptr;
    PResult result = P_OK;
    switch (type) {
    case PUserAttribute::kBool:
    case PUserAttribute::kInt:
        if (!parser->readAttribute(PUserAttributeList::s_ivalueAttribute, &word))
            return P_CORRUPT_DATA;
        // Any nonzero number in the file loads as true, and saving then writes it as 1.
        if (type == PUserAttribute::kBool)
            attribute->setBool(word != 0);
        else
            attribute->setInt(word);
        break;
    case PUserAttribute::kFloat:
        if (!parser->readAttribute(PUserAttributeList::s_fvalueAttribute, values))
            return P_CORRUPT_DATA;
        attribute->setFloat(values[0]);
        break;
    case PUserAttribute::kVector:
        if (!parser->readAttribute(PUserAttributeList::s_rowAttributes[0], values))
            return P_CORRUPT_DATA;
        attribute->setVector(values);
        break;
    case PUserAttribute::kMatrix:
        for (int row = 0; row < 4; ++row) {
            // Row 2, for example, fills floats 8 to 11. The attribute is set only after all four
            // rows are read, so a missing row leaves its value alone.
            if (!parser->readAttribute(PUserAttributeList::s_rowAttributes[row], values + row * 4))
                return P_CORRUPT_DATA;
        }
        attribute->setMatrix(values);
        break;
    case PUserAttribute::kStatic:
    case PUserAttribute::kDynamic:
        if (!parser->getStringAttribute(PUserAttributeList::s_svalueAttribute, &text))
            return P_CORRUPT_DATA;
        // The length decides the kind, not the type name in the file: a record named "static" with
        // 70 characters becomes a dynamic attribute.
        result = attribute->setString(text);
        break;
    // The unknown type has no value to read.
    default:
        break;
    }
    if (result != P_OK)
        return result;
    // Past the record's own end, onto what follows it.
    result = advance(parser);
    // A record has no children, so the end-of-children element must come right after it. The
    // second advance steps past that end, where the next loadAttribute call expects its record; it
    // fails if no element follows, even after the last record.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result == P_OK ? advance(parser) : result;
}

// Writes one record in the form loadAttribute reads: the type by name, the semantic if it has a
// name, then the value under the attribute that fits the type.
PResult saveAttribute(PParser* parser, const PUserAttribute& attribute)
{
    PResult result = parser->beginElement(PUserAttributeList::attributeClass());
    if (result == P_OK) {
        const char* typeName = lookupNameByValue(PUserAttribute::typeTable(), attribute.getType());
        result = parser->writeAttribute(PUserAttributeList::s_typeAttribute, P_ATTRIBUTE_STRING, typeName);
    }
    if (result == P_OK && attribute.getSemantic() && attribute.getSemantic()->getName()) {
        result = parser->writeAttribute(PUserAttributeList::s_semanticAttribute, P_ATTRIBUTE_STRING,
                                        attribute.getSemantic()->getName());
    }
    if (result != P_OK)
        return result;
    // Used only by the bool and int cases below; for other types the word is computed but not
    // written.
    const int32_t word =
        attribute.getType() == PUserAttribute::kBool ? (attribute.getBool() ? 1 : 0) : attribute.getInt();
    const char* text = nullptr;
    switch (attribute.getType()) {
    case PUserAttribute::kBool:
    case PUserAttribute::kInt:
        result = parser->writeAttribute(PUserAttributeList::s_ivalueAttribute, P_ATTRIBUTE_INT, &word);
        break;
    case PUserAttribute::kFloat:
        // getVector points at the start of the float array, where setFloat stores its single
        // value.
        result = parser->writeAttribute(PUserAttributeList::s_fvalueAttribute, P_ATTRIBUTE_FLOAT,
                                        attribute.getVector());
        break;
    case PUserAttribute::kVector:
        result = parser->writeAttribute(PUserAttributeList::s_rowAttributes[0], P_ATTRIBUTE_FLOAT4,
                                        attribute.getVector());
        break;
    case PUserAttribute::kMatrix:
        for (int row = 0; row < 4 && result == P_OK; ++row) {
            result = parser->writeAttribute(PUserAttributeList::s_rowAttributes[row], P_ATTRIBUTE_FLOAT4,
                                            attribute.getMatrix() + row * 4);
        }
        break;
    case PUserAttribute::kStatic:
    case PUserAttribute::kDynamic:
        // The result can be ignored, since both types that reach this line have a text.
        attribute.getStringValue(&text);
        result = parser->writeAttribute(PUserAttributeList::s_svalueAttribute, P_ATTRIBUTE_STRING, text);
        break;
    default:
        break;
    }
    return result == P_OK ? parser->endElement() : result;
}

} // namespace

PClassDescriptor* PUserAttributeList::classDescriptor()
{
    // The 1 is the number of entries in kListAttributes and must change with the table.
    static PClassDescriptor descriptor("USERATTRIBUTELIST", PObject::createInPool<PUserAttributeList>,
                                       PObject::classDescriptor(), kListAttributes, 1, 0);
    return &descriptor;
}

PClassDescriptor* PUserAttributeList::attributeClass()
{
    // Records are plain values inside the list, not objects of their own, so there is no create
    // function and no parent class. The 9 must match the number of entries in kRecordAttributes.
    static PClassDescriptor descriptor("USERATTRIBUTE", nullptr, nullptr, kRecordAttributes, 9, 0);
    return &descriptor;
}

PResult PUserAttributeList::registerClasses()
{
    const PResult result = PClassDescriptor::registerClass(attributeClass());
    return result == P_OK ? PClassDescriptor::registerWithSize(classDescriptor(), sizeof(PUserAttributeList))
                          : result;
}

void PUserAttributeList::unregisterClasses()
{
    // Undoes registerClasses in reverse order, the list class before its record class.
    PClassDescriptor::unregister(classDescriptor());
    PClassDescriptor::unregister(attributeClass());
}

const PClassDescriptor* PUserAttributeList::getType() const
{
    return classDescriptor();
}

PUserAttributeList* PUserAttributeList::asUserAttributeList(PObject* object)
{
    return object && object->isA(classDescriptor()) ? static_cast<PUserAttributeList*>(object) : nullptr;
}

PUserAttributeList::PUserAttributeList(PDatabase* database, const char* name) : PObject(database, name)
{
}

PUserAttributeList::~PUserAttributeList()
{
    // Runs the destructor of each attribute, which frees its heap text if it has one.
    delete[] m_attributes;
}

// Keeps the leading attributes that fit. Going from 5 to 3 moves the first three and destroys the
// last two; going from 3 to 5 adds two of type unknown. A count of 0 leaves a null array. Pointers
// to attributes obtained earlier are invalid once the count changes.
PResult PUserAttributeList::resize(uint32_t count)
{
    if (count == m_count)
        return P_OK;
    PUserAttribute* attributes = nullptr;
    if (count > 0) {
        attributes = new PUserAttribute[count];
        if (!attributes)
            return P_OUT_OF_MEMORY;
    }
    const uint32_t carried = count < m_count ? count : m_count;
    // Moving leaves the old entries unknown, so deleting the old array does not free the texts
    // that were carried over.
    for (uint32_t i = 0; i < carried; ++i)
        attributes[i].moveFrom(m_attributes[i]);
    delete[] m_attributes;
    m_attributes = attributes;
    m_count = count;
    return P_OK;
}

// Compares semantics by address, not by name, and returns the first match. A null semantic finds
// the first attribute that has none. The pointer belongs to the list.
PUserAttribute* PUserAttributeList::findAttribute(const PUserAttributeSemantic* semantic) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_attributes[i].getSemantic() == semantic)
            return &m_attributes[i];
    }
    return nullptr;
}

// Needs at least 12 bytes left in the element per record, so a count of 10 is refused with fewer
// than 120. The product is taken in 64 bits, where no count can overflow it.
PResult PUserAttributeList::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    if (!parser->readAttribute(s_countAttribute, &count))
        return P_CORRUPT_DATA;
    // Each record takes bytes of the element: a count the element cannot
    // hold is refused before anything is allocated for it.
    if (count < 0 || uint64_t(count) * kSmallestRecord > parser->getElementBytesLeft())
        return P_CORRUPT_DATA;
    // Comes between the count and the records, the order save writes them in; it has to leave the
    // parser on the first record.
    PResult result = PObject::load(parser);
    if (result != P_OK)
        return result;
    result = resize(uint32_t(count));
    // After a failure the list keeps its new size, with the records read so far in place.
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i)
        result = loadAttribute(parser, &m_attributes[i]);
    return result;
}

PResult PUserAttributeList::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = static_cast<int32_t>(m_count);
    PResult result = parser->writeAttribute(s_countAttribute, P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i)
        result = saveAttribute(parser, m_attributes[i]);
    return result;
}

PResult PUserAttributeList::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PUserAttributeList* copy = asUserAttributeList(clone);
    if (!copy)
        return P_WRONG_TYPE;
    // Emptied first because resize does nothing when the count is unchanged, which would leave the
    // clone's old attributes in place. The second call then always starts from fresh ones.
    result = copy->resize(0);
    if (result == P_OK)
        result = copy->resize(m_count);
    // copyFrom gives the clone its own heap texts, while the semantics are shared by pointer. If a
    // copy fails, the attributes after it stay unknown.
    for (uint32_t i = 0; i < m_count && result == P_OK; ++i)
        result = copy->m_attributes[i].copyFrom(m_attributes[i]);
    return result;
}

} // namespace Zaviz
