/*
 * Exercises the XML reader and writer for scene files, mostly by comparing two routes that must
 * agree: XML against binary files, fast reading against the general tokenizer, a file read while
 * it arrives against the same text in memory. Helpers at the top build scenes, load text into
 * fresh databases and round-trip single data arrays. Hand-written documents start with the same
 * prologue that the writer's output is checked against. The larger comparisons turn a reading into
 * one trace string holding values, results and positions, so any difference shows up as unequal
 * text. Result codes are compared as plain numbers, 0 for success and 6 for a document the reader
 * refuses.
 */
#include "engine/core/file/PXMLParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../links/LinkFixtures.h"
#include "SceneFileFixtures.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkProxy.h"
#include "engine/core/math/PHalfFloat.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PRootNode.h"
#include "tests/support/TempDir.h"

// Declared at global scope, since the same line inside the namespace below would name a different
// function and the calls would not link.
int PXMLParserFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace pxmlparsertest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Serves in two roles: the exact start expected of saved XML, and the opening of the hand-written
// documents. Any change to the writer's header must be made here too. It is 92 characters long, 62
// for the declaration line and 30 for the root tag, and some loops below count offsets from that.
const char kPrologue[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                         "<ZAVZFILE version=\"2.6.0.0\" >\n";

// Passes the length along with the bytes, so texts holding zero bytes arrive whole. The tests
// expect 0 for good and malformed documents alike.
int fuzzOne(const std::string& text)
{
    return PXMLParserFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

const PDataTypeInfo* dataType(const char* name)
{
    return getDataTypeInfo(getDataTypeIndex(name));
}

// Gives 0 both when the class has no such attribute and when its row carries no index. The writer
// refuses index 0 with result 6, so a mistyped name makes a write fail instead of landing on
// another attribute. The index is read through a pointer at each call.
int32_t attributeIndex(const PClassDescriptor* type, const char* name)
{
    const PClassAttribute* row = PClassDescriptor::findAttribute(type, name);
    return row && row->index ? *row->index : 0;
}

// Writes one TESTSCENEDATA element holding the values and reads them back
// through a fresh parser.
struct DataRoundTrip {
    std::string text;
    // Starts at -1 so that a step never reached cannot pass for success.
    PResult written = -1;
    // Besides the reader's own results this takes three values of the helper: -2 when the data
    // element is not found, -3 when its end marker is missing, -4 when the document does not end
    // properly after it. It stays -1 when the write has failed.
    PResult read = -1;
    std::vector<uint8_t> values;
};

// Counts are in units of the type, not in single numbers: three float3 are nine floats. Each step
// runs only while the one before gave P_OK, so the result keeps the first failure. Neither the
// writer nor the reader is given a database, which plain data does not need.
DataRoundTrip roundTripData(const PDataTypeInfo* type, const void* source, uint32_t count)
{
    DataRoundTrip trip;
    {
        PMemoryStream out;
        PXMLParser writer(&out, nullptr);
        trip.written = writer.writeHeader(false);
        if (trip.written == P_OK)
            trip.written = writer.beginElement(TestScene::dataClass());
        if (trip.written == P_OK)
            trip.written = writer.writeData(type, source, count);
        if (trip.written == P_OK)
            trip.written = writer.endElement();
        if (trip.written == P_OK)
            trip.written = writer.endDocument();
        // The stream is closed before its bytes are taken, and they are copied into the trip while
        // the stream still exists, because the block's end destroys it.
        out.close();
        if (out.getWritten())
            trip.text.assign(reinterpret_cast<const char*>(out.getWritten()), out.getWrittenSize());
    }
    // A failed write leaves the values empty, and the type's element size is not used, which
    // matters for the type without a text form.
    if (trip.written != P_OK)
        return trip;
    PMemoryStream in(trip.text.data(), uint32_t(trip.text.size()));
    PXMLParser reader(&in, nullptr);
    trip.read = reader.readHeader();
    if (trip.read == P_OK && !(reader.nextElement(false) && reader.isCurrentElement(TestScene::dataClass())))
        trip.read = -2;
    // The filler 0xCD makes bytes that the read leaves untouched show up in a later comparison.
    // The buffer gets its full size even if reading has already failed, so callers can compare its
    // whole length without running past the end.
    trip.values.assign(size_t(count) * type->elementSize, 0xCD);
    if (trip.read == P_OK)
        trip.read = reader.readData(type, trip.values.data(), count);
    // The element ends, then the document.
    if (trip.read == P_OK &&
        !(reader.nextElement(true) && reader.isCurrentElement(PObject::endOfChildrenClass())))
        trip.read = -3;
    // A false from nextElement means either the end of the document or an error, and only the read
    // result tells which. Here it has to be the plain end.
    if (trip.read == P_OK && (reader.nextElement(false) || reader.getReadResult() != P_OK))
        trip.read = -4;
    return trip;
}

// Adds XML helpers to the link fixture. Databases come from makeDatabase and are kept in
// m_databases, whose size also serves to make up distinct names.
class PXMLParserTest : public LinkTest {
protected:
    // Builds a small database that touches several parts of the format: creation texts, an object
    // with attributes and data, an owned child that is also linked, raw bytes and a root node. The
    // layout test checks these exact values as text, so changing one here means changing the
    // expected pieces there.
    PDatabase* makeScene(const char* name)
    {
        PDatabase* database = makeDatabase(name);
        database->setCreationInfo("tester", "machine", "2024-01-02 03:04:05");
        TestScene* scene =
            static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "alpha"));
        scene->count = 3;
        scene->label = "a label";
        scene->weight = 1.5f;
        scene->samples = {1.0f, 2.0f, 3.0f};
        TestScene* child =
            static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "child"));
        EXPECT_EQ(child->setOwner(scene), 0);
        scene->child = child;
        PResult result = -1;
        PBinaryObject* blob = database->createBinaryObject("blob", &result);
        // A null source with a size makes room for three bytes, which the copy below then fills
        // through the const pointer that getData gives. The values 0a, ff and 00 appear in the XML
        // as "a ff 0", without leading zeros.
        EXPECT_EQ(blob->setData(3, nullptr, true), 0);
        std::memcpy(const_cast<uint8_t*>(blob->getData()), "\x0a\xff\x00", 3);
        makeObject(database, PRootNode::classDescriptor(), "root");
        return database;
    }

    // Loads the text into a new database: the result, and the database in
    // *out.
    PResult loadText(const std::string& text, PDatabase** out = nullptr)
    {
        PDatabase* database = makeDatabase(("loaded" + std::to_string(m_databases.size())).c_str());
        const PResult result = loadFromBytes(database, text);
        // Checked after failed loads too: no object may remain under the name that is used during
        // loading.
        EXPECT_EQ(database->findObject(PObject::kObjectBeingLoaded), nullptr);
        if (out)
            *out = database;
        return result;
    }

    // Keeps the engine's messages out of the test output.
    PrintCatcher m_messages;
};

} // namespace

// Takes a stored binary file to XML, back to a database and out as binary again. Equal bytes at
// the end show that the XML form dropped nothing the binary form holds, including the order of
// things.
TEST_F(PXMLParserTest, GoldenFileGoesThroughXmlAndBackByteForByte)
{
    // The golden file is kept as hex text and turned into bytes before use.
    std::ifstream in(goldenPath());
    ASSERT_TRUE(in.good()) << goldenPath();
    std::stringstream hex;
    hex << in.rdbuf();
    const std::string golden = fromHex(hex.str());

    PDatabase* fromBinary = makeDatabase("fromBinary");
    ASSERT_EQ(loadResolved(fromBinary, golden), 0);
    const std::string xml = saveToXml(fromBinary);
    ASSERT_EQ(xml.compare(0, std::strlen(kPrologue), kPrologue), 0) << xml.substr(0, 200);

    PDatabase* fromXml = makeDatabase("fromXml");
    ASSERT_EQ(loadResolved(fromXml, xml), 0);
    EXPECT_EQ(saveToBytes(fromXml), golden);
    // The XML is as stable as the binary file.
    EXPECT_EQ(saveToXml(fromXml), xml);
    EXPECT_EQ(fuzzOne(xml), 0);
}

// Looks for pieces of the saved text, not the whole of it, so each piece carries its own line
// breaks and blanks. Two blanks before the closing "/>" are part of the form: one ends the last
// attribute, the other belongs to the closing.
TEST_F(PXMLParserTest, DocumentIsWrittenInTheElementSyntax)
{
    const std::string xml = saveToXml(makeScene("layout"));
    ASSERT_FALSE(xml.empty());
    // The type count of 2 comes from the two scenes, "alpha" and its child. The two "</TESTSCENE>"
    // in a row show that the child is written inside its owner.
    const char* const expected[] = {
        "<ZAVZDATABASE creator=\"tester\" creationMachine=\"machine\" creationDate=\"2024-01-02 03:04:05\" "
        "scale=\"1.000000000e+00 1.000000000e+00 1.000000000e+00\" "
        "up=\"0.000000000e+00 1.000000000e+00 0.000000000e+00\" >\n<TYPEINFO ",
        // An element without children and data closes itself.
        "<TYPEINFO typeName=\"TESTSCENE\" typeCount=\"2\"  />\n",
        "<LIBRARY type=\"TESTSCENE\" >\n<TESTSCENE count=\"3\" label=\"a label\" weight=\"1.500000000e+00\" ",
        // Data follows the start tag; an element with content gets an end tag.
        "<TESTSCENEDATA >\n1.000000000e+00 2.000000000e+00 3.000000000e+00 </TESTSCENEDATA>\n",
        "<BINARYDATA >\na ff 0 </BINARYDATA>\n",
        "</TESTSCENE>\n</TESTSCENE>\n",
        "</LIBRARY>\n</ZAVZDATABASE>\n</ZAVZFILE>\n",
    };
    for (const char* text : expected)
        EXPECT_NE(xml.find(text), std::string::npos) << text << "\n---\n" << xml;
    // The distance from the last root end tag to the end equals the tag's own length, so nothing
    // is written after it.
    EXPECT_EQ(xml.size() - xml.rfind("</ZAVZFILE>\n"), std::strlen("</ZAVZFILE>\n"));
}

TEST_F(PXMLParserTest, StringsWithMarkupCharactersRoundTrip)
{
    struct Case {
        const char* label;
        std::string text;
        std::string expected;
    };
    // The 4,095 ampersands come to 20,475 characters when each is written as "&amp;", yet they
    // load whole: the length limit applies to the decoded text, not to what stands in the file.
    const Case cases[] = {
        {"quotes, ampersands, angle brackets", "say \"hi\" & <b>bye</b> &amp;",
         "say \"hi\" & <b>bye</b> &amp;"},
        {"attribute injection", "x\" count=\"99", "x\" count=\"99"},
        {"blanks, tabs and line breaks kept", "  two  blanks\tand\r\nlines ", "  two  blanks\tand\r\nlines "},
        {"empty", "", ""},
        {"4,095 characters, all escaped", std::string(4095, '&'), std::string(4095, '&')},
    };
    for (const Case& c : cases) {
        PDatabase* database = makeDatabase(c.label);
        TestScene* scene = static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "s"));
        scene->label = c.text;
        // Guards against a label that breaks out of its quotes. With the text x" count="99 an
        // unescaped quote would end the value early and put a second count in the tag, so the 7
        // must survive next to the label.
        scene->count = 7;
        const std::string xml = saveToXml(database);
        ASSERT_FALSE(xml.empty()) << c.label;
        PDatabase* loaded = nullptr;
        ASSERT_EQ(loadText(xml, &loaded), 0) << c.label;
        const TestScene* read = static_cast<TestScene*>(loaded->findObject("s"));
        ASSERT_NE(read, nullptr) << c.label;
        EXPECT_EQ(read->label, c.expected) << c.label;
        EXPECT_EQ(read->count, 7) << c.label;
    }

    // A longer text would come back cut: it is not written, as in binary
    // files (one that comes from elsewhere is refused, below).
    PDatabase* database = makeDatabase("tooLong");
    TestScene* scene = static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "s"));
    // One character past the longest text that reads back. The save gives no text at all and
    // reports 9, instead of leaving a file that no load would take.
    scene->label = std::string(4096, 'z');
    PResult saved = -1;
    EXPECT_TRUE(saveToXml(database, &saved).empty());
    EXPECT_EQ(saved, 9);
}

// A loaded creation text is cut to its database field (255 bytes and the
// terminator): texts of every length around the steps the load copies them
// by come back whole up to the cut, from XML and from the binary file saved
// from that.
TEST_F(PXMLParserTest, CreationTextsLoadCutToTheirField)
{
    // The scene is saved once, and the creator's text is then swapped inside the XML. That way
    // texts longer than the field reach the loader without having to pass through a database
    // first.
    const std::string xml = saveToXml(makeScene("texts"));
    const std::string written = "creator=\"tester\"";
    const size_t at = xml.find(written);
    ASSERT_NE(at, std::string::npos);
    // The lengths gather around multiples of 8 and around the cut: 254 and 255 characters stay
    // whole, 256 loses its last one, and 4,000 is still below the 4,095 a text value may have.
    const size_t lengths[] = {0,  1,   3,   4,   5,   7,   8,   9,   15,  16,  17,
                              24, 247, 248, 249, 254, 255, 256, 263, 300, 4000};
    for (const size_t length : lengths) {
        std::string text;
        // The letters repeat after 26 places, so a block copied to the wrong offset or twice gives
        // a visibly different text, which a run of one letter would hide.
        for (size_t i = 0; i < length; ++i)
            text += char('a' + i % 26);
        std::string source = xml;
        source.replace(at, written.size(), "creator=\"" + text + "\"");
        // One byte of the field belongs to the terminator: with a field of 256, a text of 300
        // characters keeps its first 255.
        const std::string expected = text.substr(0, PDatabase::kTextFieldSize - 1);
        PDatabase* fromXml = nullptr;
        ASSERT_EQ(loadText(source, &fromXml), 0) << length;
        EXPECT_EQ(std::string(fromXml->getCreator()), expected) << length;
        // The creation texts next to it must be unharmed, as a copy running over the end of its
        // field could change them.
        EXPECT_EQ(std::string(fromXml->getCreationMachine()), "machine") << length;
        PDatabase* fromBinary = nullptr;
        // The binary bytes go through the same loadText, so this also shows that the cut text
        // saves and loads again without a further loss.
        ASSERT_EQ(loadText(saveToBytes(fromXml), &fromBinary), 0) << length;
        EXPECT_EQ(std::string(fromBinary->getCreator()), expected) << length;
        EXPECT_EQ(std::string(fromBinary->getCreationDate()), "2024-01-02 03:04:05") << length;
    }
}

TEST_F(PXMLParserTest, NumericReferencesAreDecodedInValuesAndTextsOrTheFileIsRefused)
{
    // A reference to a character that no text can hold (NUL, or beyond the
    // 255 of ISO-8859-1) refuses the file: taken as a byte it would cut the
    // text or change it. What is not a whole reference stays as it stands.
    struct Case {
        const char* label;
        std::string written;
        const char* expected; // nullptr: refused
    };
    // Each text is tried at three places that decode it: an attribute value, quoted character data
    // and a complete load. For example "&#x41;&#X42;" gives "AB", while "&#6A;" is no whole
    // decimal reference and stays as written. The limits are tested on both sides: 1 and 255 are
    // taken, 0 and 256 refuse the file.
    const Case cases[] = {
        {"decimal", "a&#65;b", "aAb"},
        {"hexadecimal, either case", "&#x41;&#X42;&#x6a;&#x6A;", "ABjj"},
        {"leading zeros", "&#0000065;&#x0000000041;", "AA"},
        {"1, the lowest", "&#1;", "\x01"},
        {"255, the highest", "&#255;&#xff;", "\xff\xff"},
        {"256, one past", "a&#256;b", nullptr},
        {"0x100, one past", "a&#x100;b", nullptr},
        {"0, which would end the text", "a&#0;b", nullptr},
        {"0x0", "a&#x0;b", nullptr},
        {"beyond 32 bits", "a&#99999999999;b", nullptr},
        {"unterminated at the end", "a&#12", "a&#12"},
        {"unterminated before a blank", "a&#12 b;", "a&#12 b;"},
        {"no digits", "&#;&#x;", "&#;&#x;"},
        {"a letter among decimal digits", "&#6A;", "&#6A;"},
        {"a sign", "&#-65;&#+65;", "&#-65;&#+65;"},
    };
    const int32_t label = attributeIndex(TestScene::classDescriptor(), "label");
    for (const Case& c : cases) {
        // In a value.
        const std::string value =
            std::string(kPrologue) + "<TESTSCENE label=\"" + c.written + "\" count=\"1\" />";
        PMemoryStream valueIn(value.data(), uint32_t(value.size()));
        PXMLParser valueReader(&valueIn, nullptr);
        ASSERT_EQ(valueReader.readHeader(), 0) << c.label;
        // A forbidden reference is found while the tag itself is read, so nextElement already
        // fails and no attribute can be asked for afterwards.
        const bool read = valueReader.nextElement(true);
        const char* text = nullptr;
        if (c.expected) {
            ASSERT_TRUE(read) << c.label;
            ASSERT_TRUE(valueReader.getStringAttribute(label, &text)) << c.label;
            EXPECT_STREQ(text, c.expected) << c.label;
        } else {
            EXPECT_FALSE(read) << c.label;
            EXPECT_EQ(valueReader.getReadResult(), 6) << c.label;
        }

        // In a text of characters.
        const std::string data =
            std::string(kPrologue) + "<TESTSCENEDATA >\"" + c.written + "\"</TESTSCENEDATA></ZAVZFILE>";
        PMemoryStream dataIn(data.data(), uint32_t(data.size()));
        PXMLParser dataReader(&dataIn, nullptr);
        ASSERT_EQ(dataReader.readHeader(), 0) << c.label;
        ASSERT_TRUE(dataReader.nextElement(true)) << c.label;
        // Larger than the longest expected text, which has 12 characters. A shorter text than the
        // count is accepted for characters, and strnlen keeps the comparison inside the array
        // whether or not a terminator follows.
        char characters[24];
        const PResult result = dataReader.readData(dataType("char"), characters, sizeof(characters));
        if (c.expected) {
            ASSERT_EQ(result, 0) << c.label;
            EXPECT_EQ(std::string(characters, strnlen(characters, sizeof(characters))), c.expected)
                << c.label;
        } else {
            EXPECT_EQ(result, 6) << c.label;
        }

        // Through a whole load.
        const std::string file = std::string(kPrologue) +
                                 "<ZAVZDATABASE ><LIBRARY ><TESTSCENE id=\"s\" count=\"1\" label=\"" +
                                 c.written + "\" ></TESTSCENE></LIBRARY></ZAVZDATABASE></ZAVZFILE>";
        PDatabase* loaded = nullptr;
        EXPECT_EQ(loadText(file, &loaded), c.expected ? 0 : 6) << c.label;
        EXPECT_EQ(fuzzOne(file), 0) << c.label;
    }
}

TEST_F(PXMLParserTest, OverLongNamesLinksAndTextsAreRefusedByBothEncodingsAlike)
{
    // One TESTSCENE with an id, a link and a text, written by hand in each
    // encoding, since the writers refuse what is too long to read back.
    const std::string types = FileBuilder()
                                  .u32(1)
                                  .text("LIBRARY")
                                  .u32(1)
                                  .u32(1)
                                  .text("type")
                                  .u32(2)
                                  .text("TESTSCENE")
                                  .u32(3)
                                  .u32(2)
                                  .text("count")
                                  .u32(3)
                                  .text("label")
                                  .u32(5)
                                  .text("target")
                                  .u32(3)
                                  .text("XXX")
                                  .u32(1)
                                  .u32(4)
                                  .text("id")
                                  .bytes();
    auto binary = [&](const std::string& id, const std::string& label, const std::string& target) {
        const std::string attributes = FileBuilder::attribute(4, FileBuilder::stringValue(id)) +
                                       FileBuilder::attribute(2, FileBuilder::u32Value(1)) +
                                       FileBuilder::attribute(3, FileBuilder::stringValue(label)) +
                                       FileBuilder::attribute(5, FileBuilder::stringValue(target));
        return FileBuilder::file(6, 3, types,
                                 FileBuilder::element(1, "", FileBuilder::element(2, attributes, "")));
    };
    // Nothing is escaped here, so the texts go into the tag as they stand. That allows the last
    // case to put an entity into the file.
    auto xml = [&](const std::string& id, const std::string& label, const std::string& target) {
        return std::string(kPrologue) + "<ZAVZDATABASE ><LIBRARY ><TESTSCENE id=\"" + id +
               "\" count=\"1\" label=\"" + label + "\" target=\"" + target +
               "\" ></TESTSCENE></LIBRARY></ZAVZDATABASE></ZAVZFILE>";
    };
    const std::string longest(4095, 'n');
    const std::string over(4096, 'n');
    struct Case {
        const char* label;
        std::string id, text, target;
        PResult expected;
    };
    // A link's limit includes its "#": that sign and 4,094 letters make 4,095 and pass, one more
    // letter is refused. In the last case "&amp;" counts as one character in XML, giving 4,096,
    // and as five in binary, giving 4,100, so both encodings refuse it. The link names no object
    // in the file, and the load still gives 0.
    const Case cases[] = {
        {"everything at 4,095 characters", longest, longest, "#" + std::string(4094, 't'), 0},
        {"a name of 4,096", over, "a", "#x", 6},
        {"a link of 4,096", "s", "a", "#" + std::string(4095, 't'), 6},
        {"a text of 4,096", "s", over, "#x", 6},
        {"a text of 4,096 once its entities are decoded", "s", "&amp;" + std::string(4095, 'z'), "#x", 6},
    };
    for (const Case& c : cases) {
        const std::string files[2] = {binary(c.id, c.text, c.target), xml(c.id, c.text, c.target)};
        for (const std::string& file : files) {
            // The address tells the two files apart: the first element of the array is the binary
            // one.
            const char* encoding = &file == &files[0] ? "binary" : "XML";
            PDatabase* loaded = nullptr;
            EXPECT_EQ(loadText(file, &loaded), c.expected) << c.label << ", " << encoding;
            if (c.expected == P_OK) {
                const TestScene* scene = static_cast<TestScene*>(loaded->findObject(c.id.c_str()));
                ASSERT_NE(scene, nullptr) << encoding;
                EXPECT_EQ(scene->label, c.text) << encoding;
            }
        }
    }
}

TEST_F(PXMLParserTest, FloatsAreWrittenSoThatTheyReadBackExactly)
{
    // Covers signed zero, the ends of the range, the smallest denormal and infinities. 16777217 is
    // not a float; the constant is already rounded to 16777216 before it is stored.
    const float values[] = {0.1f,
                            -0.0f,
                            3.14159265f,
                            1.0f / 3.0f,
                            FLT_MAX,
                            -FLT_MAX,
                            FLT_MIN,
                            std::numeric_limits<float>::denorm_min(),
                            16777217.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float value : values) {
        PDatabase* database = makeDatabase(std::to_string(m_databases.size()).c_str());
        TestScene* scene = static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "f"));
        scene->weight = value;
        scene->colour[3] = -value;
        // Half of the value adds another bit pattern to each round; for the smallest denormal it
        // rounds to zero.
        scene->samples = {value, value / 2};
        scene->count = 2;
        PDatabase* loaded = nullptr;
        ASSERT_EQ(loadText(saveToXml(database), &loaded), 0) << value;
        const TestScene* read = static_cast<TestScene*>(loaded->findObject("f"));
        ASSERT_NE(read, nullptr);
        // Bytes are compared, not values, because -0.0 == 0.0 would hide a lost sign. Ten
        // significant digits are enough to restore a float exactly, so no tolerance is needed.
        EXPECT_EQ(std::memcmp(&read->weight, &value, 4), 0) << value;
        EXPECT_EQ(read->colour[3], -value);
        ASSERT_EQ(read->samples.size(), 2u);
        EXPECT_EQ(std::memcmp(read->samples.data(), scene->samples.data(), 8), 0) << value;
    }
    // "%.9e" of the C locale, whatever locale the program runs in.
    PMemoryStream out;
    PXMLParser writer(&out, nullptr);
    ASSERT_EQ(writer.writeHeader(false), 0);
    ASSERT_EQ(writer.beginElement(TestScene::classDescriptor()), 0);
    // In the writer's form this becomes one digit, a point, nine decimals and a two-digit
    // exponent: -1.234500000e+03.
    const float weight = -1234.5f;
    ASSERT_EQ(writer.writeAttribute(attributeIndex(TestScene::classDescriptor(), "weight"), P_ATTRIBUTE_FLOAT,
                                    &weight),
              0);
    out.close();
    const std::string text(reinterpret_cast<const char*>(out.getWritten()), out.getWrittenSize());
    EXPECT_NE(text.find("<TESTSCENE weight=\"-1.234500000e+03\" "), std::string::npos) << text;
}

TEST_F(PXMLParserTest, FloatsInTheWritersFormReadAsAnyDecimalConversionReadsThem)
{
    // Whole numbers in the writer's form take a shorter way than other
    // texts; every one must give the float a correct conversion gives.
    const char* const texts[] = {
        "0.000000000e+00", "-0.000000000e+00", "1.000000000e+00",  "-1.000000000e+00", "2.500000000e+01",
        "1.234500000e+03", "1.677721700e+07",  "9.007199254e+15",  "9.999999999e+15",  "1.000000001e+09",
        "3.000000000e+38", "1.500000000e-01",  "1.000000000e-45",  "5.000000000e-01",  "1.234567891e+09",
        "1.000000000e+10", "7.000000000e+99",  "1.000000000e+000", "1.0000000000e+00",
    };
    for (const char* text : texts) {
        const std::string xml = std::string(kPrologue) +
                                "<ZAVZDATABASE ><LIBRARY ><TESTSCENE id=\"f\" weight=\"" + text +
                                "\" ></TESTSCENE></LIBRARY></ZAVZDATABASE></ZAVZFILE>";
        float expected = 0.0f;
        const std::from_chars_result parsed =
            std::from_chars(text, text + std::strlen(text), expected, std::chars_format::general);
        // The reference conversion has to succeed and use up the whole text. A conversion that
        // stops early would otherwise count as valid although the parser refuses leftovers.
        const bool valid = parsed.ec == std::errc() && *parsed.ptr == '\0';
        PDatabase* loaded = nullptr;
        ASSERT_EQ(loadText(xml, &loaded), valid ? 0 : 6) << text;
        if (!valid)
            continue;
        const TestScene* read = static_cast<TestScene*>(loaded->findObject("f"));
        ASSERT_NE(read, nullptr) << text;
        EXPECT_EQ(std::memcmp(&read->weight, &expected, 4), 0) << text << " read as " << read->weight;
    }
}

TEST_F(PXMLParserTest, DataOfEveryBaseTypeRoundTrips)
{
    const float floats[] = {1.5f,  -2.25e-30f, 0.0f,  7.0f,  8.0f,  9.0f,
                            10.0f, 11.0f,      12.0f, 13.0f, 14.0f, 15.0f};
    const uint32_t uints[] = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    const int32_t ints[] = {INT32_MIN, -1, 0, INT32_MAX};
    const int16_t shorts[] = {-32768, -1, 0, 32767};
    const uint16_t ushorts[] = {0, 1, 32768, 65535};
    const uint8_t bytes[] = {0x00, 0x0a, 0x7f, 0x80, 0xff, 0x10, 0x01, 0x02};
    const char text[8] = {'a', '"', '<', '&', '>', 'z', 0, 0};
    const uint16_t halves[] = {0x0000, 0x8000, 0x0001, 0x03ff, 0x0400,
                               0x3c00, 0x7bff, 0xfbff, 0x7c00, 0xfc00};
    struct Case {
        const char* typeName;
        const void* values;
        uint32_t count;
        const char* written; // a piece of the text, or null
    };
    // Counts are in whole elements, so "short2" with 2 uses four numbers. Unsigned 32-bit values
    // are written as signed ones: 0x80000000 gives -2147483648 and 0xFFFFFFFF gives -1, and the
    // same bits come back. Unsigned 16-bit values stay unsigned, as 65535 shows. Three float3 give
    // nine floats, so the ninth, 12, opens a second line. The character text stops at its first
    // zero, and the two zeros behind it are restored on reading.
    const Case cases[] = {
        {"float", floats, 9, "1.500000000e+00 -2.250000007e-30 "},
        {"float3", floats, 3, "\n1.200000000e+01 "},
        {"uint", uints, 4, "0 1 -2147483648 -1 "},
        {"int", ints, 4, "-2147483648 -1 0 2147483647 "},
        {"short2", shorts, 2, "-32768 -1 0 32767 "},
        {"shortun", shorts, 4, "-32768 -1 0 32767 "},
        {"ushort", ushorts, 4, "0 1 32768 65535 "},
        {"uchar4", bytes, 2, "0 a 7f 80 ff 10 1 2 "},
        {"half", halves, 10, "5.960464478e-08 "},
        {"char", text, 8, "\"a&quot;&lt;&amp;&gt;z\""},
        {"float3x4", floats, 1, "1.500000000e+00 "},
    };
    for (const Case& c : cases) {
        const PDataTypeInfo* type = dataType(c.typeName);
        ASSERT_NE(type, nullptr) << c.typeName;
        const DataRoundTrip trip = roundTripData(type, c.values, c.count);
        ASSERT_EQ(trip.written, 0) << c.typeName;
        EXPECT_EQ(trip.read, 0) << c.typeName << "\n" << trip.text;
        if (!trip.values.empty()) {
            EXPECT_EQ(std::memcmp(trip.values.data(), c.values, trip.values.size()), 0) << c.typeName << "\n"
                                                                                        << trip.text;
        }
        if (c.written) {
            EXPECT_NE(trip.text.find(c.written), std::string::npos) << c.typeName << "\n" << trip.text;
        }
    }

    // Lines hold 8 floats, 16 integers, 32 bytes.
    const std::vector<uint8_t> many(33, 0xab);
    const DataRoundTrip lines = roundTripData(dataType("uchar"), many.data(), 33);
    std::string line;
    for (int i = 0; i < 32; ++i)
        line += "ab ";
    EXPECT_NE(lines.text.find("<TESTSCENEDATA >\n" + line + "\nab </TESTSCENEDATA>"), std::string::npos)
        << lines.text;

    // Data types without a text form are refused.
    const uint8_t none[4] = {};
    // The refusal comes from writeData with result 5, and the helper returns before it touches the
    // read side.
    EXPECT_EQ(roundTripData(dataType("NULL"), none, 1).written, 5);
}

// Goes through all 65,536 bit patterns. The 2,046 NaNs are left out, 1,023 of each sign, which
// leaves 63,490 values to write as text and read back.
TEST_F(PXMLParserTest, EveryHalfFloatExceptNaNsRoundTrips)
{
    std::vector<uint16_t> halves;
    for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        // A half is a NaN when its five exponent bits are all set and its ten fraction bits are
        // not all zero. With a zero fraction it is an infinity, which stays in the test.
        const bool nan = (bits & 0x7C00) == 0x7C00 && (bits & 0x3FF) != 0;
        if (!nan)
            halves.push_back(uint16_t(bits));
    }
    const DataRoundTrip trip = roundTripData(dataType("half"), halves.data(), uint32_t(halves.size()));
    ASSERT_EQ(trip.read, 0);
    EXPECT_EQ(std::memcmp(trip.values.data(), halves.data(), halves.size() * 2), 0);

    // The conversions themselves: rounding to nearest even, overflow to
    // infinity, NaNs kept.
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048.0f), 0x3c00); // halfway: down to even
    EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048.0f), 0x3c02); // halfway: up to even
    // The largest finite half is 65504 and the next step would be 65536. 65520 lies exactly
    // between them, and the tie becomes infinity.
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);
    EXPECT_EQ(floatToHalf(-1e10f), 0xfc00);
    // The smallest half is 2^-24. Half of that is a tie with zero and goes to zero, and one and a
    // half times as much is nearer to the smallest half and gives 1.
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000);
    EXPECT_EQ(floatToHalf(std::ldexp(1.5f, -25)), 0x0001);
    // The mask keeps the exponent and the top fraction bit, so the sign and the lower bits of the
    // NaN are left open.
    EXPECT_EQ(floatToHalf(std::nanf("")) & 0x7e00, 0x7e00);
    EXPECT_TRUE(std::isnan(halfToFloat(0x7d00)));
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
}

TEST_F(PXMLParserTest, ReaderFollowsTheWritersConventions)
{
    const PClassDescriptor* scene = TestScene::classDescriptor();
    const PClassDescriptor* end = PObject::endOfChildrenClass();
    const int32_t count = attributeIndex(scene, "count");
    const int32_t label = attributeIndex(scene, "label");
    const int32_t point = attributeIndex(scene, "point");
    // The unknown element holds a TESTSCENE with count 5. If it were not skipped together with its
    // parent, the reader would stop there and the next checks would see the wrong element.
    const std::string document = std::string(kPrologue) +
                                 // An integer written as 1.0 reads as 1; blanks inside quotes stay.
                                 "<TESTSCENE count=\"1.0\" label=\" a\tb \" point=\"1\t2\n3\" />\n"
                                 // Unknown elements go with their children, self-closed or not.
                                 "<UNKNOWN a=\"1\"><TESTSCENE count=\"5\"/><UNKNOWN/><X></X></UNKNOWN>\n"
                                 "<UNKNOWN b=\"2\" />\n"
                                 // Blanks, tabs and line breaks between values are equivalent;
                                 // bytes are hex in either case.
                                 "<TESTSCENEDATA>FF\t0a\r\n 7F   </TESTSCENEDATA>"
                                 "<TESTSCENE unknownAttribute=\"x\" count=\"-2\"></TESTSCENE></ZAVZFILE>";
    PMemoryStream in(document.data(), uint32_t(document.size()));
    PXMLParser reader(&in, nullptr);
    ASSERT_EQ(reader.readHeader(), 0);

    ASSERT_TRUE(reader.nextElement(true));
    ASSERT_TRUE(reader.isCurrentElement(scene));
    int32_t value = 0;
    ASSERT_TRUE(reader.readAttribute(count, &value));
    EXPECT_EQ(value, 1);
    const char* text = nullptr;
    ASSERT_TRUE(reader.getStringAttribute(label, &text));
    EXPECT_STREQ(text, " a\tb ");
    float xyz[3] = {};
    ASSERT_TRUE(reader.readAttribute(point, xyz));
    EXPECT_EQ(xyz[2], 3.0f);
    // A self-closed element reports its end at once.
    ASSERT_TRUE(reader.nextElement(true));
    EXPECT_TRUE(reader.isCurrentElement(end));

    // The step goes from the end of the first scene straight to the data element. The two unknown
    // elements in between leave no trace, not even end markers.
    ASSERT_TRUE(reader.nextElement(true));
    ASSERT_TRUE(reader.isCurrentElement(TestScene::dataClass()));
    uint8_t data[3] = {};
    ASSERT_EQ(reader.readData(dataType("uchar"), data, 3), 0);
    EXPECT_EQ(data[0], 255);
    EXPECT_EQ(data[1], 10);
    EXPECT_EQ(data[2], 127);
    ASSERT_TRUE(reader.nextElement(true));
    EXPECT_TRUE(reader.isCurrentElement(end));

    // Without end markers end tags are passed over.
    ASSERT_TRUE(reader.nextElement(false));
    ASSERT_TRUE(reader.isCurrentElement(scene));
    // This scene has no label, though the first one had. The read must fail instead of giving back
    // the value of the earlier element, and the unknown attribute must not disturb the count
    // beside it.
    EXPECT_FALSE(reader.readAttribute(label, &text));
    ASSERT_TRUE(reader.readAttribute(count, &value));
    EXPECT_EQ(value, -2);
    // The document's regular end: no further element, and a read result of 0.
    EXPECT_FALSE(reader.nextElement(false));
    EXPECT_EQ(reader.getReadResult(), 0);
}

// The reader takes values in the writer's form straight from the text when
// enough of it follows them, else byte by byte: a value reads the same (or
// is refused the same) wherever it stands, the document's last bytes
// included.
TEST_F(PXMLParserTest, ValuesReadTheSameWhereverTheyStandInTheText)
{
    struct Case {
        const char* typeName;
        const char* text;
        bool readable;
        uint32_t bits; // the float's bits or the byte
    };
    // Near misses are picked to sit next to valid characters. The comma lies between '+' and '-'
    // in the character set, and the slash lies right before '0', so a loose range check would take
    // them. A form feed does not count as a blank. For bytes, "000ff" is 255 whatever the number
    // of zeros, while "100" is 256 and refused.
    const Case cases[] = {
        {"float", "1.500000000e+00", true, 0x3FC00000u},
        {"float", "-1.500000000e+00", true, 0xBFC00000u},
        {"float", "-0.000000000e+00", true, 0x80000000u},
        {"float", "2.500000000e-01", true, 0x3E800000u},
        {"float", "1.234567891e+01", true, 0x414587E7u},
        {"float", "1.000000000e+10", true, 0x501502F9u},
        {"float", "1.000000000e+001", true, 0x41200000u},
        {"float", "1.0000000000e+00", true, 0x3F800000u},
        {"float", "1.5", true, 0x3FC00000u},
        {"float", "1.000000000e+00x", false, 0},
        {"float", "1.00000000xe+00", false, 0},
        {"float", "1.000000000e*00", false, 0},
        {"float", "9.999999999e+38", false, 0},
        {"float", "1.000000000e,01", false, 0},
        {"float", "1.000000000e/01", false, 0},
        {"float", "1.000000000e+01\f", false, 0},
        {"float", "1.000000000e-30", true, 0x0DA24260u},
        {"uchar", "ff", true, 0xFF},
        {"uchar", "A", true, 0x0A},
        {"uchar", "0a", true, 0x0A},
        {"uchar", "000ff", true, 0xFF},
        {"uchar", "100", false, 0},
        {"uchar", "-1", false, 0},
        {"uchar", "+1", false, 0},
        {"uchar", "g", false, 0},
        {"uchar", "f=", false, 0},
    };
    // Far from the end (with an end tag and padding behind), and as the
    // document's last bytes.
    const std::string padding(40, ' ');
    for (const Case& c : cases) {
        // The second tail is empty, so the value's last character is also the document's last.
        // Reading the data needs no end tag, and reading ahead must not go beyond the text.
        for (const std::string& tail : {" </TESTSCENEDATA>" + padding, std::string()}) {
            const std::string document = std::string(kPrologue) + "<TESTSCENEDATA >" + c.text + tail;
            PMemoryStream in(document.data(), uint32_t(document.size()));
            PXMLParser reader(&in, nullptr);
            ASSERT_EQ(reader.readHeader(), 0);
            ASSERT_TRUE(reader.nextElement(true));
            // Starts at zero because a uchar fills just the first byte. The comparison as a 32-bit
            // number then holds on a little-endian machine.
            uint32_t bits = 0;
            const PResult read = reader.readData(dataType(c.typeName), &bits, 1);
            EXPECT_EQ(read, c.readable ? 0 : 6) << c.text << " with " << tail.size() << " bytes after";
            if (c.readable) {
                EXPECT_EQ(bits, c.bits) << c.text << " with " << tail.size() << " bytes after";
            }
        }
        // A float also at every place of a run of values in the writer's
        // form, which are read several at a time.
        if (std::strcmp(c.typeName, "float") != 0)
            continue;
        // The other five values are -0.25, whose bits are 0xBE800000. A readable text must leave
        // them intact whichever side they stand on, and one bad value makes the whole readData
        // give 6, wherever in the run it stands.
        for (uint32_t place = 0; place < 6; ++place) {
            std::string values;
            for (uint32_t i = 0; i < 6; ++i)
                values += i == place ? std::string(c.text) + " " : std::string("-2.500000000e-01 ");
            const std::string document =
                std::string(kPrologue) + "<TESTSCENEDATA >" + values + "</TESTSCENEDATA>" + padding;
            PMemoryStream in(document.data(), uint32_t(document.size()));
            PXMLParser reader(&in, nullptr);
            ASSERT_EQ(reader.readHeader(), 0);
            ASSERT_TRUE(reader.nextElement(true));
            uint32_t bits[6] = {};
            const PResult read = reader.readData(dataType("float"), bits, 6);
            EXPECT_EQ(read, c.readable ? 0 : 6) << c.text << " at " << place;
            if (c.readable) {
                for (uint32_t i = 0; i < 6; ++i)
                    EXPECT_EQ(bits[i], i == place ? c.bits : 0xBE800000u) << c.text << " at " << place;
            }
        }
    }
}

// An end tag closes the element opened last only under that element's
// name, whatever byte of the name differs.
TEST_F(PXMLParserTest, AnEndTagMustNameTheElementItCloses)
{
    // The names run from 1 to 21 characters, so a comparison working in blocks meets lengths
    // below, at and beyond its block size. TESTSCENE is a known class and the others are unknown,
    // and skipped elements must have their end tags checked as well.
    const std::string names[] = {"A", "ABC", "ABCDEF", "ABCDEFGHIJ", "ABCDEFGHIJKLMNOPQRSTU", "TESTSCENE"};
    auto document = [](const std::string& open, const std::string& close) {
        return std::string(kPrologue) + "<ZAVZDATABASE ><LIBRARY ><" + open + " a=\"1\" ></" + close +
               "></LIBRARY></ZAVZDATABASE></ZAVZFILE>";
    };
    for (const std::string& name : names) {
        EXPECT_EQ(loadText(document(name, name)), 0) << name;
        // The first, middle and last characters are changed one at a time: ABC gives BBC, ACC and
        // ABD. For the one-letter name all three places are the same.
        for (size_t at : {size_t(0), name.size() / 2, name.size() - 1}) {
            std::string other = name;
            other[at] = char(other[at] + 1);
            EXPECT_EQ(loadText(document(name, other)), 6) << name << " closed by " << other;
        }
        // One name being the beginning of the other must not count as a match, in either
        // direction.
        EXPECT_EQ(loadText(document(name, name + "X")), 6) << name;
        EXPECT_EQ(loadText(document(name + "X", name)), 6) << name;
    }
}

// What the registry found for an element name holds only while its classes
// stand: a class unregistered mid-document makes its later elements unknown.
TEST_F(PXMLParserTest, ElementsOfAClassUnregisteredWhileReadingAreUnknown)
{
    // The descriptor lives on the stack while the registry refers to it, so it has to be
    // unregistered before the test returns.
    PClassDescriptor group("MEMOGROUP", nullptr, PObject::classDescriptor(), nullptr, 0, 0);
    ASSERT_EQ(PClassDescriptor::registerClass(&group), 0);
    const std::string document =
        std::string(kPrologue) + "<MEMOGROUP ></MEMOGROUP><MEMOGROUP ></MEMOGROUP><TESTSCENE /></ZAVZFILE>";
    PMemoryStream in(document.data(), uint32_t(document.size()));
    PXMLParser reader(&in, nullptr);
    ASSERT_EQ(reader.readHeader(), 0);
    ASSERT_TRUE(reader.nextElement(false));
    // The question is put while the class is still registered; after the next line the current
    // element's class is gone from the registry.
    const bool first = reader.isCurrentElement(&group);
    ASSERT_EQ(PClassDescriptor::unregister(&group), 0);
    EXPECT_TRUE(first);
    // The second MEMOGROUP has the same name as one the reader has already looked up. It must be
    // looked up again, found unknown and passed over with its end tag, so the next element is the
    // TESTSCENE.
    ASSERT_TRUE(reader.nextElement(false));
    EXPECT_TRUE(reader.isCurrentElement(TestScene::classDescriptor()));
}

// What a reader makes of a document: every element reached with end
// markers, a TESTSCENE's count, label and point, and the data of each
// TESTSCENEDATA in turn as floats, characters and bytes; then how reading
// ended.
std::string traceDocument(PXMLParser& reader)
{
    std::ostringstream trace;
    trace << reader.readHeader() << ";";
    const int32_t count = attributeIndex(TestScene::classDescriptor(), "count");
    const int32_t label = attributeIndex(TestScene::classDescriptor(), "label");
    const int32_t point = attributeIndex(TestScene::classDescriptor(), "point");
    int dataElements = 0;
    while (reader.nextElement(true)) {
        const PClassDescriptor* type = reader.getCurrentElement();
        // The bytes left pin down how far the reader has got, so two readings that give the same
        // values but stop at different places still differ.
        trace << (type && type->elementName ? type->elementName : "-") << " " << reader.getInputBytesLeft();
        int32_t value = 0;
        const char* text = nullptr;
        float xyz[3] = {};
        if (reader.readAttribute(count, &value))
            trace << " count=" << value;
        if (reader.getStringAttribute(label, &text))
            trace << " label=" << text;
        if (reader.readAttribute(point, xyz))
            trace << " point=" << xyz[0] << "," << xyz[1] << "," << xyz[2];
        if (type == TestScene::dataClass()) {
            static const struct {
                // The data types take turns by the order of the data elements: the first is read
                // as 40 floats, the second as 32 characters, the third as 7 bytes, the fourth as
                // floats again. Documents meant to read cleanly must keep to this order and to
                // these counts.
                const char* type;
                uint32_t count;
            } kData[] = {{"float", 40}, {"char", 32}, {"uchar", 7}};
            const auto& data = kData[dataElements++ % 3];
            // Four bytes per value is enough for each of the three types. The whole buffer is
            // traced, even after a failed read, so readers must also agree on which bytes they
            // leave alone.
            std::vector<uint8_t> bytes(size_t(data.count) * 4, 0xCD);
            trace << " data=" << reader.readData(dataType(data.type), bytes.data(), data.count) << ":";
            for (uint8_t byte : bytes)
                trace << int(byte) << ",";
        }
        trace << ";";
    }
    trace << "end " << reader.getReadResult();
    return trace.str();
}

// A big file is read on other threads while the reader works on the front of
// it, and the reader waits for the rest wherever a token, a value or a text
// meets the end of what has come: the document reads as it reads whole, cut
// anywhere or not, however little each wait takes.
TEST_F(PXMLParserTest, ADocumentReadWhileItComesReadsAsOneReadWhole)
{
    std::string floats;
    // Forty values to match the trace's count, mixing the writer's form with a short one and with
    // tabs and line breaks as separators.
    for (int i = 0; i < 40; ++i)
        floats += i % 3 == 0 ? "1.500000000e+00 " : i % 3 == 1 ? "-2.5e1\t" : "1.234567891e+01\n";
    const std::string whole =
        std::string(kPrologue) + "<TESTSCENE count=\"7\" label=\"a &amp; b &#65;\" point=\"1 2 3\" >" +
        "<TESTSCENEDATA >" + floats + "</TESTSCENEDATA>" +
        "<TESTSCENEDATA >\"text &lt; with &#x41;\"</TESTSCENEDATA>" + "<UNKNOWN a=\"" +
        std::string(300, 'x') + "\"><X/></UNKNOWN>" + std::string(70, ' ') +
        "<TESTSCENEDATA >ff 0a 7F 000ff 1 2 3</TESTSCENEDATA>" + "</TESTSCENE></ZAVZFILE>";
    TempDir folder;
    size_t compared = 0;
    // The last 48 lengths are tried one by one, where the end tags lie, and further down every
    // 29th. At the lower end, 40 is still inside the 62-character declaration, so cuts in the
    // header are covered too.
    for (size_t length = whole.size(); length >= 40; length -= length > whole.size() - 48 ? 1 : 29) {
        const std::string text = whole.substr(0, length);
        PMemoryStream memory(text.data(), uint32_t(text.size()));
        PXMLParser inMemory(&memory, nullptr);
        // The reading from memory is the reference. For a cut text it may well end in an error,
        // and the reader working from the file must then fail in the same way at the same place.
        const std::string expected = traceDocument(inMemory);
        folder.Write("cut.xml", text);
        // Only the uncut text has a known outcome: its data reads and it ends with 0. Without this
        // check two readers failing alike would also pass.
        if (length == whole.size()) {
            EXPECT_NE(expected.find("data=0:"), std::string::npos) << expected;
            EXPECT_EQ(expected.substr(expected.size() - 5), "end 0") << expected;
        }
        for (uint32_t step : {0u, 1u, 2u, 5u, 17u}) {
            PFileStream file("cut.xml", folder.Path().c_str(), true);
            {
                PXMLParser reader(&file, nullptr);
                // A threshold of 0 makes even this small file count as a big one, so it is read
                // while its text still comes in.
                reader.setWholeReadThreshold(0);
                reader.setTextStep(step);
                // The reader's block ends before the file is closed, as a reader still at work on
                // the stream must be gone first. The file is closed each time before the next
                // round writes cut.xml again.
                EXPECT_EQ(traceDocument(reader), expected) << "cut at " << length << ", step " << step;
            }
            file.close();
            ++compared;
        }
    }
    // Makes sure the loops really ran: 48 single-byte cuts with five steps each already give 240.
    EXPECT_GT(compared, 200u);
}

// Runs of sibling elements scanned while the text still comes, however
// little each wait takes, are the runs scanned in the whole text: the same
// elements, ending at the same bytes, up to the same element the scan does
// not take (unknown, cut short, or holding a comment), wherever the text is
// cut.
TEST_F(PXMLParserTest, RunsScannedWhileTheTextComesAreTheRunsOfTheWholeText)
{
    const std::string floats(200, '1');
    // The labels are traps for a scan that only looks for tag characters: '>' and '<' inside
    // quotes, and a "/" right before the closing quote, which must not make the tag look
    // self-closed. Quoted text in the data holds angle brackets too. The scene with a comment ends
    // the scan, so the empty one after it is not reached.
    const std::string whole = std::string(kPrologue) + "<TESTSCENE count=\"7\" label=\"a > b < c\" >" +
                              "<TESTSCENEDATA >" + floats + "</TESTSCENEDATA><X/></TESTSCENE>\n" +
                              "<TESTSCENE label=\"/\"><TESTSCENE/>\"quoted <text>\"</TESTSCENE>" +
                              std::string(90, ' ') +
                              "<TESTSCENE/> <TESTSCENE count=\"1\" /><TESTSCENE><!-- no --></TESTSCENE>" +
                              "<TESTSCENE></TESTSCENE></ZAVZFILE>";
    const auto scanAll = [](PXMLParser& reader) {
        std::ostringstream trace;
        trace << reader.readHeader() << ":";
        PRunScan scan;
        if (!reader.beginRunScan(&scan))
            return trace.str() + "no scan";
        // Runs are traced as offsets from the start of the scan, because the address of the text
        // differs from reader to reader.
        const uint8_t* const start = scan.at;
        for (;;) {
            PElementRun run;
            reader.scanRun(
                &scan, 1, [](const PClassDescriptor* type) { return type == TestScene::classDescriptor(); },
                &run);
            // An empty run is how the scan reports that it can go no further, whether at an
            // element it does not take or at the end of the text.
            if (run.count == 0)
                break;
            trace << (run.start - start) << "+" << run.size << "x" << run.count << ";";
        }
        return trace.str();
    };
    TempDir folder;
    size_t compared = 0;
    // Cuts stop at 100 characters, so the 92-character prologue stays whole and each reader gets
    // past its header.
    for (size_t length = whole.size(); length >= 100; length -= length > whole.size() - 40 ? 1 : 23) {
        const std::string text = whole.substr(0, length);
        PMemoryStream memory(text.data(), uint32_t(text.size()));
        PXMLParser inMemory(&memory, nullptr);
        const std::string expected = scanAll(inMemory);
        if (length == whole.size()) {
            // Four elements come before the one holding a comment, and each is a run of its own
            // here: the scene with count 7, the one labelled "/", the bare self-closed one and the
            // one with count 1.
            EXPECT_EQ(std::count(expected.begin(), expected.end(), ';'), 4) << expected;
        }
        folder.Write("cut.xml", text);
        for (uint32_t step : {0u, 1u, 3u, 40u}) {
            PFileStream file("cut.xml", folder.Path().c_str(), true);
            {
                PXMLParser reader(&file, nullptr);
                reader.setWholeReadThreshold(0);
                reader.setTextStep(step);
                EXPECT_EQ(scanAll(reader), expected) << "cut at " << length << ", step " << step;
            }
            file.close();
            ++compared;
        }
    }
    EXPECT_GT(compared, 100u);
}

// Tags and values in the writer's own form are read straight from the text;
// every other form goes through the general tokenizer. Both readings must
// make the same of any document: seeds in and out of the writer's form, each
// with every byte in turn replaced by, or cut before, a byte that matters to
// the tokenizer.
TEST_F(PXMLParserTest, StraightAndGeneralReadingsMakeTheSameOfAnyDocument)
{
    std::string floats;
    for (int i = 0; i < 40; ++i)
        floats += i % 4 == 0 ? "1.500000000e+00 " : i % 4 == 1 ? "-2.5e1\t" : "1.234567891e+01\n";
    // The writer's own document, its first data forty floats as the trace
    // reads them.
    PDatabase* written = makeScene("seed");
    TestScene* alpha = static_cast<TestScene*>(written->findObject("alpha"));
    ASSERT_NE(alpha, nullptr);
    // Forty values match what the trace asks of the first data element; with the three of
    // makeScene its read would fail.
    alpha->samples.assign(40, 0.0f);
    for (size_t i = 0; i < alpha->samples.size(); ++i)
        alpha->samples[i] = float(i) * 0.75f - 3.0f;
    // The third seed gathers forms the writer does not produce but the reader takes: blanks around
    // '=', attributes without a blank between them, a name without a value, repeated and overlong
    // attribute names, an end tag with an attribute.
    const std::string seeds[] = {
        saveToXml(written),
        std::string(kPrologue) + "<TESTSCENE count=\"7\" label=\"a &amp; b &#65;\" point=\"1 2 3\" >" +
            "<TESTSCENEDATA >" + floats + "</TESTSCENEDATA>" +
            "<TESTSCENEDATA >\"text &lt; with &#x41;\"</TESTSCENEDATA>" +
            "<TESTSCENEDATA >ff 0a 7F 000ff 1 2 3</TESTSCENEDATA></TESTSCENE></ZAVZFILE>",
        std::string(kPrologue) +
            "<TESTSCENE count = \"1\" label= \"x\"point=\"1 2 3\"/><TESTSCENE count=\"2\"/>" +
            "<TESTSCENE count=\"3\" label=\"\" flag></TESTSCENE x=\"1\"><TESTSCENE count=\"4\" count=\"5\"" +
            " label=\"a\"label=\"b\" unknown=\"u\" " + std::string(300, 'n') + "=\"7\" />" +
            "<UNKNOWN count=\"1\"><TESTSCENE count=\"6\" /></UNKNOWN></ZAVZFILE>",
    };
    const char replacements[] = {' ', '"', '=', '>', '<', '/', '?', 'x', '\0', '\n'};
    auto trace = [](const std::string& text, bool generalOnly) {
        PMemoryStream in(text.data(), uint32_t(text.size()));
        PXMLParser reader(&in, nullptr);
        // Switches off the straight reading for this reader, so both ways can be run on the same
        // text within one program.
        reader.setGeneralReadingOnly(generalOnly);
        return traceDocument(reader);
    };
    size_t compared = 0;
    for (const std::string& seed : seeds) {
        const std::string whole = trace(seed, false);
        ASSERT_EQ(whole, trace(seed, true));
        // Each seed must read to its proper end before it is damaged; comparisons starting from a
        // broken document would prove little.
        EXPECT_EQ(whole.substr(whole.size() - 5), "end 0") << whole;
        // Long seeds: every third byte.
        const size_t step = seed.size() > 2000 ? 3 : 1;
        // Starts 30 characters before the end of the prologue, at the "<" of the root tag. The XML
        // declaration stays untouched, everything after it is fair game.
        for (size_t at = std::strlen(kPrologue) - 30; at < seed.size(); at += step) {
            for (char c : replacements) {
                if (seed[at] == c)
                    continue;
                std::string changed = seed;
                changed[at] = c;
                ASSERT_EQ(trace(changed, false), trace(changed, true)) << changed;
                ++compared;
            }
            // Drops the byte altogether, which shifts the rest of the text by one place against
            // any fixed widths the straight reading counts on.
            const std::string cut = seed.substr(0, at) + seed.substr(at + 1);
            ASSERT_EQ(trace(cut, false), trace(cut, true)) << cut;
        }
    }
    EXPECT_GT(compared, 5000u);
}

// Floats in the writer's form whose power of ten a double holds take a
// shorter way than the general conversion: each must read as the general
// conversion reads it, in data and in attributes, including values halfway
// between two floats (which round to the even one) and values at the ends of
// the float range.
TEST_F(PXMLParserTest, FloatsInTheWritersFormReadAsTheGeneralConversionReadsThem)
{
    std::vector<std::string> texts = {
        "1.677721700e+07", "-1.677721700e+07", "3.355443400e+07", "1.073741888e+09", "1.677721900e+07",
        "3.402823466e+38", "3.402823467e+38",  "3.402823669e+38", "1.175494351e-38", "1.175494350e-38",
        "1.401298464e-45", "7.006492321e-46",  "9.999999999e+22", "1.000000000e+23", "1.000000000e-13",
        "9.999999999e-14", "1.000000000e+31",  "1.234567891e+32", "5.000000000e-01", "-0.000000000e+00"};
    // Every float of a spread of bit patterns as the writer writes it, and
    // ten-digit mantissas at every exponent the short way takes and a few
    // past them.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // A shift-and-xor generator with a fixed start, so a failure comes back on the next run. The
    // start must not be zero, because zero would give zero forever.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    char buffer[64];
    for (int i = 0; i < 4000; ++i) {
        const uint32_t bits = uint32_t(next());
        float value = 0.0f;
        std::memcpy(&value, &bits, 4);
        // Random bits can also form infinities and NaNs, which have no digits to convert.
        if (!std::isfinite(value))
            continue;
        const std::to_chars_result written =
            std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 9);
        // to_chars writes no terminator, so the text's end has to come from the pointer it
        // returns.
        texts.emplace_back(buffer, written.ptr);
    }
    for (int exponent = -16; exponent <= 34; ++exponent) {
        for (int i = 0; i < 60; ++i) {
            // The range from 1,000,000,000 to 9,999,999,999 has exactly ten digits. Division and
            // remainder split it around the point: 1234567891 becomes "1.234567891".
            const uint64_t mantissa = 1000000000u + next() % 9000000000u;
            std::snprintf(buffer, sizeof(buffer), "%s%llu.%09llue%c%02d", i % 2 ? "-" : "",
                          static_cast<unsigned long long>(mantissa / 1000000000u),
                          static_cast<unsigned long long>(mantissa % 1000000000u), exponent < 0 ? '-' : '+',
                          exponent < 0 ? -exponent : exponent);
            texts.emplace_back(buffer);
        }
    }
    // Points exactly halfway between two floats that ten digits write
    // (float exponents 23 to 33), with either sign and a digit off on
    // either side: the short way must take none of them astray, also where
    // its power of ten is not exact.
    for (int exponent = 23; exponent <= 33; ++exponent) {
        for (int i = 0; i < 40; ++i) {
            // At 2^exponent floats are 2^(exponent-23) apart, so this is half that distance, and
            // an odd multiple of it lands midway between two neighbours. For exponent 24 the step
            // is 1, which gives points such as 16777217, between 16777216 and 16777218.
            const double step = std::ldexp(1.0, exponent - 24);
            const double halfway = std::ldexp(1.0, exponent) + double(2 * (next() % (1u << 23)) + 1) * step;
            // From 1e10 on, a whole number needs eleven digits, so the ten written ones would no
            // longer hit the halfway point.
            if (halfway >= 1e10)
                continue;
            for (double offset : {0.0, -1e-9 * halfway, 1e-9 * halfway}) {
                std::snprintf(buffer, sizeof(buffer), "%s%.9e", i % 3 == 0 ? "-" : "", halfway + offset);
                texts.emplace_back(buffer);
            }
        }
    }
    std::string values;
    std::vector<float> expected;
    for (const std::string& text : texts) {
        float value = 0.0f;
        const std::from_chars_result parsed =
            std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
        // Texts out of the float range are left out here, since a single one would refuse the
        // whole array. The attribute loop below expects them to be refused with 6.
        if (parsed.ec != std::errc())
            continue;
        // Eight values to a line, as the writer sets them: the break follows the eighth, when
        // seven are already in the list.
        values += text + (expected.size() % 8 == 7 ? "\n" : " ");
        expected.push_back(value);
    }
    ASSERT_GT(expected.size(), 6000u);
    const std::string document = std::string(kPrologue) + "<TESTSCENEDATA >" + values + "</TESTSCENEDATA>";
    PMemoryStream in(document.data(), uint32_t(document.size()));
    PXMLParser reader(&in, nullptr);
    ASSERT_EQ(reader.readHeader(), 0);
    ASSERT_TRUE(reader.nextElement(true));
    std::vector<float> read(expected.size(), -1.0f);
    ASSERT_EQ(reader.readData(dataType("float"), read.data(), uint32_t(read.size())), 0);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::memcmp(&read[i], &expected[i], 4), 0)
            << i << ": " << read[i] << " for " << expected[i];
    // The same texts as attribute values.
    for (size_t i = 0; i < texts.size(); i += 37) {
        float value = 0.0f;
        const std::from_chars_result parsed = std::from_chars(
            texts[i].data(), texts[i].data() + texts[i].size(), value, std::chars_format::general);
        PDatabase* loaded = nullptr;
        const std::string xml = std::string(kPrologue) +
                                "<ZAVZDATABASE ><LIBRARY ><TESTSCENE id=\"f\" weight=\"" + texts[i] +
                                "\" ></TESTSCENE></LIBRARY></ZAVZDATABASE></ZAVZFILE>";
        ASSERT_EQ(loadText(xml, &loaded), parsed.ec == std::errc() ? 0 : 6) << texts[i];
        if (parsed.ec != std::errc())
            continue;
        const TestScene* scene = static_cast<TestScene*>(loaded->findObject("f"));
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(std::memcmp(&scene->weight, &value, 4), 0) << texts[i];
    }
}

// Floats in the writer's form are read in runs where they stand so; runs
// broken by other forms, signs, other blanks or a line end, and runs that
// end at the count or near the end of the text read the same as one value
// at a time.
TEST_F(PXMLParserTest, FloatsReadTheSameInRunsAndOneByOne)
{
    uint64_t state = 0x9E3779B97F4A7C15u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<std::string> tokens;
    // The single blank stands in the list six times out of eleven, so stretches in the writer's
    // form grow long enough to be read as runs before another separator breaks them.
    const char* const separators[] = {" ", " ", " ", " ", " ", " ", " \n", "\t", "  ", "\r\n", "\n"};
    char buffer[64];
    for (int i = 0; i < 3000; ++i) {
        const uint64_t random = next();
        float value = 0.0f;
        const uint32_t bits = uint32_t(random);
        std::memcpy(&value, &bits, 4);
        if (!std::isfinite(value))
            value = 1.0f;
        // One random number feeds several choices from different bits. Most values are raw bit
        // patterns; the rest are zeros, whole numbers from -100 to 99, and scaled numbers that
        // spread over many exponents.
        switch ((random >> 40) % 16) {
        case 0:
            value = 0.0f;
            break;
        case 1:
            value = float(int((random >> 48) % 200) - 100);
            break;
        case 2:
            value = std::ldexp(float((random >> 32) % 1000), int((random >> 50) % 60) - 30);
            break;
        default:
            break;
        }
        // Three of 23 outcomes give a form other than the writer's: shortest digits, one decimal
        // too few, one too many. The rest use nine decimals.
        const int form = int((random >> 56) % 23);
        if (form == 0)
            std::snprintf(buffer, sizeof(buffer), "%g", double(value));
        else if (form == 1)
            std::snprintf(buffer, sizeof(buffer), "%.8e", double(value));
        else if (form == 2)
            std::snprintf(buffer, sizeof(buffer), "%.10e", double(value));
        else
            std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 9).ptr[0] =
                '\0';
        float parsed = 0.0f;
        const char* const stop = buffer + std::strlen(buffer);
        const std::from_chars_result result =
            std::from_chars(buffer, stop, parsed, std::chars_format::general);
        // Rounding to fewer digits, or a denormal, can give a text the reference does not take. It
        // is replaced, as one refused value would fail the whole read.
        if (result.ec != std::errc() || result.ptr != stop)
            std::strcpy(buffer, "1.5");
        tokens.push_back(buffer + std::string(separators[(random >> 20) % 11]));
    }
    // Counts of 3,000, 2,999 and 2,997 let the last run stop at different points within a block,
    // and 16 and 2 test very short arrays.
    for (size_t count : {tokens.size(), tokens.size() - 1, tokens.size() - 3, size_t(16), size_t(2)}) {
        std::string values;
        for (size_t i = 0; i < count; ++i)
            values += tokens[i];
        for (const std::string& tail : {std::string("</TESTSCENEDATA>") + std::string(60, ' '),
                                        std::string("</TESTSCENEDATA>"), std::string()}) {
            const std::string document = std::string(kPrologue) + "<TESTSCENEDATA >" + values + tail;
            std::vector<float> whole(count, -7.0f), single(count, -7.0f);
            uint64_t leftWhole = 0, leftSingle = 0;
            for (bool oneByOne : {false, true}) {
                PMemoryStream in(document.data(), uint32_t(document.size()));
                PXMLParser reader(&in, nullptr);
                ASSERT_EQ(reader.readHeader(), 0);
                ASSERT_TRUE(reader.nextElement(true));
                if (oneByOne) {
                    // A count of 1 per call leaves no room for a run, so this is the reading that
                    // the other one is measured against.
                    for (size_t i = 0; i < count; ++i)
                        ASSERT_EQ(reader.readData(dataType("float"), &single[i], 1), 0) << i;
                    leftSingle = reader.getInputBytesLeft();
                } else {
                    ASSERT_EQ(reader.readData(dataType("float"), whole.data(), uint32_t(count)), 0) << count;
                    leftWhole = reader.getInputBytesLeft();
                }
                // With the empty tail there is no end tag to find. Otherwise the reader must have
                // stopped where the element's end can still be read.
                if (!tail.empty()) {
                    ASSERT_TRUE(reader.nextElement(true)) << count;
                    EXPECT_TRUE(reader.isAtEndOfChildren()) << count;
                }
            }
            EXPECT_EQ(std::memcmp(whole.data(), single.data(), count * 4), 0) << count;
            // Stopping at a different place would matter to whatever is read next, even with all
            // values equal.
            EXPECT_EQ(leftWhole, leftSingle) << count;
        }
    }
}

// Floats and bytes read in runs where they stand in the writer's form read
// as one value at a time reads them in documents where any byte is
// replaced or deleted: the same result, values and place in the text.
TEST_F(PXMLParserTest, DataRunsReadAsOneValueAtATimeWhateverTheBytes)
{
    std::string floats, bytes;
    for (int i = 0; i < 40; ++i) {
        char buffer[32];
        // Multiples of 0.75 between -6 and 7.5 give both signs and a few different exponents, all
        // in the writer's form.
        std::snprintf(buffer, sizeof(buffer), "%.9e", double(float(i * 37 % 19) * 0.75f - 6.0f));
        floats += buffer + std::string(i % 8 == 7 ? " \n" : " ");
    }
    for (int i = 0; i < 64; ++i) {
        char buffer[8];
        // Written without padding, so one-digit and two-digit bytes stand side by side, as the
        // writer leaves them.
        std::snprintf(buffer, sizeof(buffer), "%x", unsigned(i * 77 % 256));
        bytes += buffer + std::string(i % 32 == 31 ? " \n" : " ");
    }
    const struct {
        const char* type;
        uint32_t count;
        std::string values;
    } kDocuments[] = {{"float", 40, floats}, {"uchar", 64, bytes}};
    auto trace = [](const std::string& document, const char* type, uint32_t count, bool generalOnly) {
        PMemoryStream in(document.data(), uint32_t(document.size()));
        PXMLParser reader(&in, nullptr);
        reader.setGeneralReadingOnly(generalOnly);
        std::ostringstream out;
        if (reader.readHeader() != 0 || !reader.nextElement(true))
            return std::string("no data");
        std::vector<uint8_t> read(size_t(count) * 4, 0xCD);
        out << reader.readData(dataType(type), read.data(), count) << " " << reader.getInputBytesLeft()
            << ":";
        for (uint8_t byte : read)
            out << int(byte) << ",";
        // Reading goes on even after failed data, so the state a failure leaves behind is compared
        // too. The calls run from left to right, as C++17 orders the operands of <<;
        // isAtEndOfChildren must come after nextElement.
        out << reader.nextElement(true) << reader.isAtEndOfChildren() << " " << reader.getReadResult();
        return out.str();
    };
    const char replacements[] = {' ', '\n', '\t', '-', '+', '.', 'e', '0',
                                 '9', 'a',  'F',  'g', '<', '"', '\0'};
    size_t compared = 0;
    for (const auto& document : kDocuments) {
        const std::string seed = std::string(kPrologue) + "<TESTSCENEDATA >" + document.values +
                                 "</TESTSCENEDATA>" + std::string(50, ' ');
        // The start tag with its blank is 16 characters long, so this is the first character of
        // the values. Only bytes among the values are changed, and the tags around them stay as
        // they are.
        const size_t first = seed.find("<TESTSCENEDATA >") + 16;
        // The trace starts with the result of readData, so "0 " means the undamaged values were
        // read successfully.
        EXPECT_EQ(trace(seed, document.type, document.count, false).substr(0, 2), "0 ");
        for (size_t at = first; at < first + document.values.size(); ++at) {
            for (char c : replacements) {
                if (seed[at] == c)
                    continue;
                std::string changed = seed;
                changed[at] = c;
                ASSERT_EQ(trace(changed, document.type, document.count, false),
                          trace(changed, document.type, document.count, true))
                    << changed;
                ++compared;
            }
            const std::string cut = seed.substr(0, at) + seed.substr(at + 1);
            ASSERT_EQ(trace(cut, document.type, document.count, false),
                      trace(cut, document.type, document.count, true))
                << cut;
        }
    }
    EXPECT_GT(compared, 10000u);
}

// Bytes in the writer's form are read several at a time where they stand
// so; runs broken by a value of one digit or of more, capitals, other
// blanks or a line end read the same as one by one, wherever they stand in
// the text.
TEST_F(PXMLParserTest, BytesReadTheSameInRunsAndOneByOne)
{
    uint64_t state = 0x2545F4914F6CDD1Du;
    std::vector<std::string> tokens;
    std::vector<uint8_t> expected;
    const char* const separators[] = {" ", " ", " ", " ", " ", " ", " \n", "\t", "  ", "\r\n"};
    for (int i = 0; i < 3000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const uint8_t value = uint8_t(state >> 24);
        char digits[4];
        // About one value in five is written with capitals. Four characters are enough for two
        // digits and the terminator.
        std::snprintf(digits, sizeof(digits), (state >> 40) % 5 == 0 ? "%X" : "%x", unsigned(value));
        // Now and then with zeros in front, as no writer puts them.
        const char* const zeros = (state >> 56) % 23 == 0 ? "00" : "";
        tokens.push_back(zeros + std::string(digits) + separators[(state >> 48) % 10]);
        expected.push_back(value);
    }
    // Counts that end a run early or late; the last value as the
    // document's last bytes, and far from them.
    for (size_t count : {tokens.size(), tokens.size() - 1, tokens.size() - 2, tokens.size() - 7, size_t(6)}) {
        std::string values;
        for (size_t i = 0; i < count; ++i)
            values += tokens[i];
        for (const std::string& tail :
             {std::string("</TESTSCENEDATA>") + std::string(40, ' '), std::string()}) {
            const std::string document = std::string(kPrologue) + "<TESTSCENEDATA >" + values + tail;
            PMemoryStream in(document.data(), uint32_t(document.size()));
            PXMLParser reader(&in, nullptr);
            ASSERT_EQ(reader.readHeader(), 0);
            ASSERT_TRUE(reader.nextElement(true));
            std::vector<uint8_t> read(count, 0xCD);
            ASSERT_EQ(reader.readData(dataType("uchar"), read.data(), uint32_t(count)), 0) << count;
            // Compared with the numbers the tokens were made from, not with a second reading, so a
            // mistake common to both ways of reading would show as well.
            EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin())) << count;
            if (!tail.empty()) {
                ASSERT_TRUE(reader.nextElement(true)) << count;
                EXPECT_TRUE(reader.isAtEndOfChildren()) << count;
            }
        }
    }
}

TEST_F(PXMLParserTest, MalformedDocumentsGiveSixWithoutACrash)
{
    const std::string database = "<ZAVZDATABASE creator=\"c\" >";
    const std::string library = "<LIBRARY type=\"XXX\" >";
    const std::string scene = "<TESTSCENE id=\"s\" count=\"2\" >";
    const std::string tail = "</TESTSCENE></LIBRARY></ZAVZDATABASE></ZAVZFILE>\n";
    // Wraps the values in a document that is sound in every other respect, with count 2 to go with
    // two values.
    auto withData = [&](const std::string& values) {
        return kPrologue + database + library + scene + "<TESTSCENEDATA >" + values + "</TESTSCENEDATA>" +
               tail;
    };
    const std::string good = withData("1 2");
    // Confirms that the frame itself loads, so a refusal further down comes from the change made
    // in that case.
    ASSERT_EQ(loadText(good), 0);

    struct Case {
        const char* label;
        std::string text;
    };
    // The damage is spread over the layers: declaration, root, tags, attribute values, data and
    // nesting. Counts matter in both directions: two numbers for a three-part point and three for
    // a pair are both refused. Good text with one more end tag behind it is refused as well, so a
    // complete document does not end the checking.
    const Case cases[] = {
        {"no declaration", "<?xmlx ZAVZ=\"\" ?><ZAVZFILE></ZAVZFILE>"},
        {"text before the root", "<?xml ZAVZ=\"\" ?>text<ZAVZFILE></ZAVZFILE>"},
        {"wrong root", "<?xml version=\"1.0\" ?>\n<ZAVZDATABASE></ZAVZDATABASE>"},
        {"unknown root", "<?xml version=\"1.0\" ?>\n<ZAVZROOT></ZAVZROOT>"},
        {"no root", "<?xml version=\"1.0\" ZAVZ=\"\" ?>\n"},
        {"a tag where a value belongs", withData("1 <BOUNDINGBOX />")},
        {"an end tag where a value belongs", withData("1 </TESTSCENEDATA> 2")},
        {"a quoted text where a value belongs", withData("1 \"2\"")},
        {"too few values", kPrologue + database + library + scene + "<TESTSCENEDATA >1"},
        {"bad float", withData("1 2x")},
        {"float out of range", withData("1 1e999")},
        {"empty-looking float", withData("1 .")},
        {"bad integer attribute", kPrologue + database + library + "<TESTSCENE count=\"two\" >" + tail},
        {"integer beyond 32 bits",
         kPrologue + database + library + "<TESTSCENE count=\"99999999999\" >" + tail},
        {"too few floats", kPrologue + database + library + "<TESTSCENE point=\"1 2\" >" + tail},
        {"too many floats", kPrologue + database + library + "<TESTSCENE pair=\"1 2 3\" >" + tail},
        {"bad byte", kPrologue + database + library +
                         "<BINARYOBJECT binaryDataSize=\"2\" ><BINARYDATA >ff g</BINARYDATA></BINARYOBJECT>" +
                         "</LIBRARY></ZAVZDATABASE></ZAVZFILE>"},
        {"byte above ff",
         kPrologue + database + library +
             "<BINARYOBJECT binaryDataSize=\"1\" ><BINARYDATA >100</BINARYDATA></BINARYOBJECT>" +
             "</LIBRARY></ZAVZDATABASE></ZAVZFILE>"},
        {"unterminated elements", kPrologue + database + library + "<TESTSCENE id=\"s\" ></TESTSCENE>"},
        {"unterminated root", kPrologue + database + "</ZAVZDATABASE>"},
        {"unterminated tag", kPrologue + database + library + "<TESTSCENE id=\"s\" "},
        {"unterminated value", kPrologue + database + library + "<TESTSCENE id=\"s >" + tail},
        {"unquoted value", kPrologue + database + library + "<TESTSCENE count=2 >" + tail},
        {"value without name", kPrologue + database + library + "<TESTSCENE \"2\" >" + tail},
        {"tag inside a tag", kPrologue + database + library + "<TESTSCENE <TESTSCENE >" + tail},
        {"stray end tag", good + "</ZAVZFILE>"},
        {"text between objects", kPrologue + database + library + "words" + tail},
        {"unknown element never closed", kPrologue + database + library + "<UNKNOWN>" + tail},
        {"end tag of another element",
         kPrologue + database + library + "<TESTSCENE id=\"s\" ></LIBRARY>" + tail},
        {"nesting beyond the limit", kPrologue +
                                         [] {
                                             std::string deep;
                                             for (int i = 0; i < 1100; ++i)
                                                 deep += "<LIBRARY>";
                                             return deep;
                                         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadText(c.text), 6) << c.label;
        EXPECT_EQ(fuzzOne(c.text), 0) << c.label;
    }

    // Elements open at once number 1,024 at most, the file's and the
    // database's included.
    auto nested = [&](int libraries) {
        std::string open;
        std::string close;
        for (int i = 0; i < libraries; ++i) {
            open += "<LIBRARY >";
            close += "</LIBRARY>";
        }
        return kPrologue + database + open + close + "</ZAVZDATABASE></ZAVZFILE>\n";
    };
    // The file's and the database's elements take two places, so 1,022 libraries reach the limit
    // of 1,024 exactly and one more goes over it.
    EXPECT_EQ(loadText(nested(1022)), 0) << "1,024 open elements";
    EXPECT_EQ(loadText(nested(1023)), 6) << "1,025 open elements";
}

TEST_F(PXMLParserTest, DocumentCutAtAnyOffsetFailsCleanly)
{
    const std::string xml = saveToXml(makeScene("whole"));
    ASSERT_FALSE(xml.empty());
    for (size_t length = 0; length < xml.size(); ++length) {
        PDatabase* database = makeDatabase("cut");
        const PResult result = loadFromBytes(database, xml.substr(0, length));
        // Only the final line feed may go.
        const PResult expected = length < 8 ? 11 : length + 1 < xml.size() ? 6 : 0;
        EXPECT_EQ(result, expected) << length;
        EXPECT_EQ(database->findObject(PObject::kObjectBeingLoaded), nullptr) << length;
        // Each round uses the name "cut" again, so the database is destroyed before the next one
        // is made. The hold is given up first, and the pointer is then taken out of the fixture's
        // list so that it does not keep a destroyed database.
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(database->getID());
        m_databases.pop_back();
        PXMLParserFuzzOne(reinterpret_cast<const uint8_t*>(xml.data()), length);
    }
}

TEST_F(PXMLParserTest, WriterRefusesWhatItCannotWrite)
{
    PDatabase* database = makeDatabase("writer");
    PDatabase* other = makeDatabase("other");
    PObject* local = makeObject(database, TestAlpha::classDescriptor(), "near");
    PObject* remote = makeObject(other, TestAlpha::classDescriptor(), "far");
    PObject* hidden = makeObject(database, TestAlpha::classDescriptor(), "hidden");
    // Objects marked this way are not saved, so a link to one has nothing to point at in the file.
    hidden->setNoSave(true);
    const int32_t type = PSceneFileElements::s_libraryTypeAttribute;

    PMemoryStream out;
    PXMLParser writer(&out, database);
    ASSERT_EQ(writer.writeHeader(true), 0);
    const int32_t number = 1;
    ASSERT_EQ(writer.beginElement(PSceneFileElements::libraryClass()), 0);
    // Three refusals with three codes: no value gives 1, an unknown value type 7, an attribute
    // index of 0 gives 6. The start tag stays open through all of them, as the later writes show.
    EXPECT_EQ(writer.writeAttribute(type, P_ATTRIBUTE_INT, nullptr), 1);
    EXPECT_EQ(writer.writeAttribute(type, 9, &number), 7);
    EXPECT_EQ(writer.writeAttribute(0, P_ATTRIBUTE_INT, &number), 6);
    PObject* target = local;
    // The proxy refers to the variable, not to the object, so assigning to target below changes
    // what the same link writes.
    PConstLinkProxy<PObject> link(&target);
    EXPECT_EQ(writer.writeLinkValue(type, 2, link), 7);
    ASSERT_EQ(writer.writeLinkValue(type, 7, link), 0);
    target = remote;
    ASSERT_EQ(writer.writeLinkValue(type, 7, link), 0);
    target = hidden;
    ASSERT_EQ(writer.writeLinkValue(type, 7, link), 0);
    // Data without a text form is refused before the start tag is finished, so the element can
    // still close itself.
    EXPECT_EQ(writer.writeData(dataType("NULL"), &number, 1), 5);
    ASSERT_EQ(writer.endElement(), 0);
    // Outside a start tag.
    EXPECT_EQ(writer.endElement(), 6);
    EXPECT_EQ(writer.writeAttribute(type, P_ATTRIBUTE_INT, &number), 6);
    EXPECT_EQ(writer.writeData(dataType("int"), &number, 1), 6);
    ASSERT_EQ(writer.endDocument(), 0);
    ASSERT_TRUE(out.close());
    const std::string text(reinterpret_cast<const char*>(out.getWritten()), out.getWrittenSize());
    // The three links show the three forms: "#near" within the writer's own database, "other#far"
    // with the database's name in front, and an empty text for the object that is not saved.
    // Nothing of the refused writes is left in the tag. The writer itself does not object to the
    // same attribute three times.
    EXPECT_NE(text.find("<LIBRARY type=\"#near\" type=\"other#far\" type=\"\"  />\n</ZAVZFILE>\n"),
              std::string::npos)
        << text;

    // A stream that cannot take the bytes: 9.
    const char readOnly[1] = {};
    // Made over constant bytes, so it can be read from but not written to.
    PMemoryStream reading(readOnly, 0);
    TestScene* big = static_cast<TestScene*>(makeObject(database, TestScene::classDescriptor(), "big"));
    big->samples.assign(20000, 1.0f);
    big->count = 20000;
    EXPECT_EQ(database->save(&reading, false), 9);
}

TEST_F(PXMLParserTest, ObjectsWithoutIdGetUniqueNamesAndEachUserDataIsOneEntry)
{
    const std::string document = std::string(kPrologue) +
                                 "<ZAVZDATABASE ><LIBRARY type=\"TESTSCENE\" >"
                                 "<TESTSCENE count=\"1\" ></TESTSCENE>"
                                 "<TESTSCENE count=\"2\" >"
                                 "<USERDATA object=\"#unnamedObject\" />"
                                 "<USERDATA ><TESTSCENE id=\"inner\" count=\"3\" ></TESTSCENE></USERDATA>"
                                 "</TESTSCENE>"
                                 "</LIBRARY></ZAVZDATABASE></ZAVZFILE>\n";
    PDatabase* database = nullptr;
    ASSERT_EQ(loadText(document, &database), 0);
    // Two scenes of the library and the one owned through the user data. The link adds no object.
    ASSERT_EQ(database->getObjectCount(), 3u);

    // The first object without an id gets the plain name, and the link "#unnamedObject" in the
    // file finds it by that name.
    PObject* first = database->findObject("unnamedObject");
    ASSERT_NE(first, nullptr) << "the free name is taken as it stands";
    PObject* second = nullptr;
    // The second name cannot be known beforehand, so the object is found by ruling out the other
    // two.
    for (PDatabaseListableIteratorBase it(database, PObject::classDescriptor()); it.isValid();
         it.preIncrement()) {
        if (it.current() != first && std::strcmp(it.current()->getName(), "inner") != 0)
            second = it.current();
    }
    ASSERT_NE(second, nullptr);
    const std::string name = second->getName();
    // The plain name has 13 characters, so anything beyond them is what was added to make the name
    // unique.
    ASSERT_GT(name.size(), 13u);
    EXPECT_EQ(name.compare(0, 13, "unnamedObject"), 0);
    for (size_t i = 13; i < name.size(); ++i)
        EXPECT_TRUE(name[i] >= 'A' && name[i] <= 'P') << name;

    // One entry per USERDATA element: a link, then an owned object.
    EXPECT_EQ(second->getFirstUserData(), first);
    PObject* inner = second->getNextUserData(first);
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->getName(), "inner");
    // An object written inside a USERDATA element belongs to the object that holds it, whereas the
    // linked one is merely referred to.
    EXPECT_EQ(inner->getOwner(), second);
    EXPECT_EQ(second->getNextUserData(inner), nullptr);
    EXPECT_EQ(first->getFirstUserData(), nullptr);
}

} // namespace pxmlparsertest
