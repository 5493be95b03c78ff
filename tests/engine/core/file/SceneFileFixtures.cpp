/*
 * Saves and loads two small object classes through the engine's parser, and takes the binary
 * result apart again with code that does not use that parser. Load and save must agree on order:
 * attributes, the base class part, then child elements, with load expecting to finish on the
 * end-of-children marker. The database helpers wrap a memory stream around a byte string, while
 * the walker and the builder read and write the same big-endian layout, so a hand-made file can be
 * checked from either side. Classes have to be registered before a database holding them is
 * loaded.
 */
#include "SceneFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PRootNode.h"
#include "tests/support/TempDir.h"

using namespace Zaviz;

namespace qorvtest {

namespace {

// Attribute indices, read by load and save at call time. Their addresses go into the table below,
// so the descriptor and these methods share the same variables.
int32_t g_count = 0;
int32_t g_label = 0;
int32_t g_weight = 0;
int32_t g_pair = 0;
int32_t g_point = 0;
int32_t g_colour = 0;
int32_t g_target = 0;

// The descriptor takes the length of this table as a separate 7, so a new row needs that number
// changed too.
const PClassAttribute kSceneAttributes[] = {
    {"count", &g_count, P_ATTRIBUTE_INT},      {"label", &g_label, P_ATTRIBUTE_STRING},
    {"weight", &g_weight, P_ATTRIBUTE_FLOAT},  {"pair", &g_pair, P_ATTRIBUTE_FLOAT2},
    {"point", &g_point, P_ATTRIBUTE_FLOAT3},   {"colour", &g_colour, P_ATTRIBUTE_FLOAT4},
    {"target", &g_target, P_ATTRIBUTE_STRING},
};

const PDataTypeInfo* floatType()
{
    return getDataTypeInfo(getDataTypeIndex("float"));
}

// Steps to an element that has to exist. A plain false from the parser with no read error means
// the file ended early or is malformed, so it becomes P_CORRUPT_DATA and is not mistaken for
// success.
PResult moveOn(PParser* parser)
{
    if (parser->nextElement(true))
        return P_OK;
    return parser->getReadResult() != P_OK ? parser->getReadResult() : P_CORRUPT_DATA;
}

// Big-endian read: bytes 00 00 01 02 give 258. The caller must make sure four bytes exist at the
// offset. The unsigned cast keeps bytes of 0x80 and above from sign-extending into the higher
// ones.
uint32_t readU32(const std::string& bytes, size_t at)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

} // namespace

TestScene::~TestScene()
{
    // The address of target was handed out by load, so it is withdrawn while the field still
    // exists.
    unlinkField(this, &target);
    delete child;
}

PResult TestScene::releaseLinks()
{
    unlinkField(this, &target);
    return PObject::releaseLinks();
}

PClassDescriptor* TestScene::classDescriptor()
{
    static PClassDescriptor descriptor("TESTSCENE", PObject::createInPool<TestScene>,
                                       PObject::classDescriptor(), kSceneAttributes, 7, 0);
    return &descriptor;
}

PClassDescriptor* TestScene::dataClass()
{
    // Names the data block element only: with no factory, parent or attributes, it is not
    // something to instantiate.
    static PClassDescriptor descriptor("TESTSCENEDATA", nullptr, nullptr, nullptr, 0, 0);
    return &descriptor;
}

PResult TestScene::load(PParser* parser)
{
    const char* text = nullptr;
    // Results of these reads are ignored, so an attribute that cannot be read does not fail the
    // load.
    parser->readAttribute(g_count, &count);
    if (parser->getStringAttribute(g_label, &text))
        label = text;
    parser->readAttribute(g_weight, &weight);
    parser->readAttribute(g_pair, pair);
    parser->readAttribute(g_point, point);
    parser->readAttribute(g_colour, colour);
    PResult result = P_OK;
    // The attribute holds the name of the target, not a pointer. The request registers the field,
    // and running the link resolver later, as loadResolved does, completes it.
    if (parser->getStringAttribute(g_target, &text))
        result = requestFieldLink(this, text, &target);
    // Attributes are read before this call because afterwards the parser's current element is
    // taken to be the first child.
    if (result == P_OK)
        result = PObject::load(parser);
    if (result != P_OK)
        return result;
    if (parser->isCurrentElement(dataClass())) {
        // Checked before the resize so that a corrupt count cannot cause a huge allocation. The
        // product is 64-bit: a count of 0x40000000 needs 4294967296 bytes, which would wrap to 0
        // in 32 bits.
        if (count < 0 || uint64_t(count) * 4 > parser->getElementBytesLeft())
            return P_CORRUPT_DATA;
        samples.resize(size_t(count));
        result = parser->readData(floatType(), samples.data(), uint32_t(count));
        // Two moves are needed: one to the end of the data element's own children, one to whatever
        // follows it.
        if (result == P_OK)
            result = moveOn(parser);
        if (result == P_OK)
            result = moveOn(parser);
        if (result != P_OK)
            return result;
    }
    if (parser->isCurrentElement(classDescriptor())) {
        PObject* made = nullptr;
        result = getDatabase()->loadObject(parser, &made);
        if (result != P_OK)
            return result;
        // Stored before setOwner is tried, so the destructor still deletes the child if a later
        // step fails.
        child = static_cast<TestScene*>(made);
        result = child->setOwner(this);
        if (result == P_OK)
            result = moveOn(parser);
        if (result != P_OK)
            return result;
    }
    // A second child, or a data block after the child, ends up here as the current element and is
    // rejected.
    return parser->isCurrentElement(PObject::endOfChildrenClass()) ? P_OK : P_CORRUPT_DATA;
}

// Stops at the first error and returns it. The count is written as it stands and load uses it to
// size the data block, so it must equal samples.size() whenever there are samples.
PResult TestScene::save(PParser* parser)
{
    PResult result = parser->writeAttribute(g_count, P_ATTRIBUTE_INT, &count);
    // An empty label is left out; a freshly made object then keeps its empty default on load.
    if (result == P_OK && !label.empty())
        result = parser->writeAttribute(g_label, P_ATTRIBUTE_STRING, label.c_str());
    if (result == P_OK)
        result = parser->writeAttribute(g_weight, P_ATTRIBUTE_FLOAT, &weight);
    if (result == P_OK)
        result = parser->writeAttribute(g_pair, P_ATTRIBUTE_FLOAT2, pair);
    if (result == P_OK)
        result = parser->writeAttribute(g_point, P_ATTRIBUTE_FLOAT3, point);
    if (result == P_OK)
        result = parser->writeAttribute(g_colour, P_ATTRIBUTE_FLOAT4, colour);
    if (result == P_OK)
        result = parser->writeLinkAttribute(g_target, P_ATTRIBUTE_LINK, &target);
    if (result == P_OK)
        result = PObject::save(parser);
    // No samples means no data element, which load accepts by testing the current element first.
    if (result == P_OK && !samples.empty()) {
        result = parser->beginElement(dataClass());
        if (result == P_OK)
            result = parser->writeData(floatType(), samples.data(), uint32_t(samples.size()));
        if (result == P_OK)
            result = parser->endElementWithChildren(dataClass());
    }
    if (result == P_OK && child)
        result = child->saveElement(parser);
    return result;
}

PClassDescriptor* TestLayered::classDescriptor()
{
    static PClassDescriptor descriptor("TESTLAYERED", PObject::createInPool<TestLayered>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PResult TestLayered::load(PParser* parser)
{
    PResult result = PObject::load(parser);
    if (result == P_OK)
        result = layers.load(parser);
    // The layer set has to consume all children; anything left over counts as corrupt.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult TestLayered::save(PParser* parser)
{
    const PResult result = PObject::save(parser);
    return result == P_OK ? layers.save(parser) : result;
}

void registerSceneFileTestClasses()
{
    PSceneFileElements::registerClasses();
    PBinaryObject::registerClasses();
    PRootNode::registerClasses();
    PClassDescriptor::registerClass(TestScene::dataClass());
    // Classes with a pool factory are registered with their object size; the data class above has
    // no factory and goes without.
    PClassDescriptor::registerWithSize(TestScene::classDescriptor(), sizeof(TestScene));
    PLayerSet::registerClasses();
    PClassDescriptor::registerWithSize(TestLayered::classDescriptor(), sizeof(TestLayered));
}

namespace {

std::string saveEncoded(PDatabase* database, bool binary, PResult* result)
{
    PMemoryStream stream;
    const PResult saved = database->save(&stream, binary);
    const bool closed = stream.close();
    if (result)
        *result = saved;
    // The stored result is that of the save alone, so an empty string together with P_OK means
    // that closing failed or nothing was written.
    if (saved != P_OK || !closed || !stream.getWritten())
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

} // namespace

std::string saveToBytes(PDatabase* database, PResult* result)
{
    return saveEncoded(database, true, result);
}

std::string saveToXml(PDatabase* database, PResult* result)
{
    return saveEncoded(database, false, result);
}

std::string goldenPath()
{
    return qorvtest::DataPath("scene/golden.zavz.hex");
}

// Expects whitespace between bytes: "5a 41" gives "ZA", but "5a41" is one token and gives just
// 0x41. A token that is not hex becomes a zero byte.
std::string fromHex(const std::string& text)
{
    std::string bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes += char(std::strtoul(pair.c_str(), nullptr, 16));
    return bytes;
}

PResult loadFromBytes(PDatabase* database, const std::string& bytes)
{
    PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    return database->load(&stream);
}

PResult loadResolved(PDatabase* database, const std::string& bytes)
{
    const PResult result = loadFromBytes(database, bytes);
    // Runs even after a failed load; the load's own result is still what gets returned.
    database->setLoaded();
    int steps = 0;
    while (PLinkResolver::resolveOne(false) != 1) {
        // The cap turns endless resolving into a test failure instead of a hang.
        if (++steps == 10000) {
            ADD_FAILURE() << "links never resolved";
            break;
        }
    }
    return result;
}

namespace {

// Holds references, so the bytes, the name list and the result must outlive it. Type names that
// walkFile adds later are visible through file.
struct Walker {
    const std::string& bytes;
    const std::vector<std::string>& dataElements;
    WalkedFile& file;
    std::vector<std::string> attributeByIndex;
    bool exact = true;

    bool isData(const std::string& type) const
    {
        for (const std::string& name : dataElements) {
            if (name == type)
                return true;
        }
        return false;
    }

    // Reads elements in [at, end); false when a size does not add up.
    bool elements(size_t at, size_t end, std::vector<WalkedElement>& out)
    {
        while (at < end) {
            if (end - at < 12)
                return false;
            const uint32_t type = readU32(bytes, at);
            const uint32_t nodeSize = readU32(bytes, at + 4);
            const uint32_t blockSize = readU32(bytes, at + 8);
            // Type indices start at 1. The node size excludes the first eight bytes but includes
            // the block size field: 12 attribute bytes and 5 content bytes give 21, and the
            // element spans 29. The 12-byte check above keeps the subtraction from wrapping.
            if (type < 1 || type > file.typeNames.size() || nodeSize < 4 || nodeSize > end - at - 8 ||
                blockSize > nodeSize - 4)
                return false;
            WalkedElement element;
            element.type = file.typeNames[type - 1];
            size_t position = at + 12;
            const size_t blockEnd = position + blockSize;
            while (position < blockEnd) {
                const uint32_t index = readU32(bytes, position);
                const uint32_t size = readU32(bytes, position + 4);
                if (index >= attributeByIndex.size() || position + 8 + size > blockEnd)
                    return false;
                element.attributes.emplace_back(attributeByIndex[index], bytes.substr(position + 8, size));
                position += 8 + size;
            }
            const size_t elementEnd = at + 8 + nodeSize;
            // Data content is kept raw, since parsing it as elements would misread it. Children
            // are confined to this element's range, so an oversized child fails instead of running
            // into the next sibling.
            if (isData(element.type)) {
                element.data = bytes.substr(blockEnd, elementEnd - blockEnd);
            } else if (!elements(blockEnd, elementEnd, element.children)) {
                return false;
            }
            out.push_back(std::move(element));
            at = elementEnd;
        }
        return at == end;
    }
};

} // namespace

WalkedFile walkFile(const std::string& bytes, const std::vector<std::string>& dataElements)
{
    WalkedFile file;
    // A short file or wrong signature returns the empty result, with sizesExact still false.
    if (bytes.size() < 16 || bytes.compare(0, 4, "ZAVZ") != 0)
        return file;
    Walker walker{bytes, dataElements, file, {}};
    file.attributeSlotCount = readU32(bytes, 8);
    const uint32_t typeCount = readU32(bytes, 12);
    // One extra entry makes an index equal to the slot count valid: 3 slots accept 0 to 3.
    walker.attributeByIndex.resize(file.attributeSlotCount + 1);
    size_t at = 16;
    for (uint32_t t = 0; t < typeCount; ++t) {
        // A type record starts with four bytes that are skipped here, then name length, name, row
        // count and the attribute rows.
        const uint32_t length = readU32(bytes, at + 4);
        file.typeNames.push_back(bytes.substr(at + 8, length));
        at += 8 + length;
        const uint32_t rows = readU32(bytes, at);
        at += 4;
        file.attributeNames.emplace_back();
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t index = readU32(bytes, at);
            const uint32_t nameLength = readU32(bytes, at + 4);
            const std::string name = bytes.substr(at + 8, nameLength);
            file.attributeNames.back().push_back(name);
            if (index < walker.attributeByIndex.size())
                walker.attributeByIndex[index] = name;
            at += 8 + nameLength;
        }
    }
    // The stored size leaves out the first eight bytes, so a 100-byte file holds 92. If it
    // disagrees, the elements are not walked and the list stays empty.
    file.sizesExact =
        readU32(bytes, 4) == bytes.size() - 8 && walker.elements(at, bytes.size(), file.elements);
    return file;
}

// Inverse of readU32: 258 is appended as 00 00 01 02. The explicit length keeps zero bytes.
FileBuilder& FileBuilder::u32(uint32_t value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    m_bytes.append(bytes, 4);
    return *this;
}

FileBuilder& FileBuilder::text(const std::string& value)
{
    u32(uint32_t(value.size()));
    m_bytes += value;
    return *this;
}

FileBuilder& FileBuilder::raw(const std::string& value)
{
    m_bytes += value;
    return *this;
}

std::string FileBuilder::element(uint32_t type, const std::string& attributes, const std::string& content)
{
    // The returned string is copied from the temporary builder before that builder is destroyed.
    return FileBuilder()
        .u32(type)
        .u32(uint32_t(4 + attributes.size() + content.size()))
        .u32(uint32_t(attributes.size()))
        .raw(attributes)
        .raw(content)
        .bytes();
}

std::string FileBuilder::attribute(uint32_t index, const std::string& value)
{
    return FileBuilder().u32(index).u32(uint32_t(value.size())).raw(value).bytes();
}

// The value carries its own length inside the attribute's size: attribute(2, stringValue("ab"))
// stores size 6, then length 2, then the text, 14 bytes in all.
std::string FileBuilder::stringValue(const std::string& text)
{
    return FileBuilder().text(text).bytes();
}

std::string FileBuilder::u32Value(uint32_t value)
{
    return FileBuilder().u32(value).bytes();
}

std::string FileBuilder::file(uint32_t attributeSlots, uint32_t typeCount, const std::string& typeRecords,
                              const std::string& body)
{
    // Built first because its size precedes it. With no records and no body it is 8 bytes, making
    // a 16-byte file, the shortest that walkFile accepts.
    const std::string rest =
        FileBuilder().u32(attributeSlots).u32(typeCount).raw(typeRecords).raw(body).bytes();
    return FileBuilder().raw("ZAVZ").u32(uint32_t(rest.size())).raw(rest).bytes();
}

} // namespace qorvtest
