/*
 * Steps a parser through scene-file elements, reporting each failed step as a result code, and
 * looks up element types and attributes by name in the schema.
 */
#include "engine/render/PRenderFile.h"

#include "engine/core/file/PParser.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

namespace PRenderFile {

PResult advance(PParser* parser)
{
    if (parser->nextElement(true))
        return P_OK;
    // When the parser stops without a read error, P_CORRUPT_DATA is returned, so P_OK means the
    // parser did move to an element.
    return parser->getReadResult() != P_OK ? parser->getReadResult() : P_CORRUPT_DATA;
}

PResult leaveElement(PParser* parser)
{
    PResult result = advance(parser);
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    if (result == P_OK)
        result = advance(parser);
    return result;
}

int32_t attribute(const PClassDescriptor* type, const char* name)
{
    return PElementSchema::attributeIndex(type, name);
}

PClassDescriptor* element(const char* name)
{
    return PElementSchema::find(name);
}

} // namespace PRenderFile

} // namespace Zaviz
