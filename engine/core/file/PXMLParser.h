// The XML encoding of scene files: the same element tree as the binary
// encoding, as text. The writer makes one pass; the reader is a small
// tokenizer matched to what the writer produces, not a general XML parser.
//
// Attribute values and character data are escaped ("&amp;", "&lt;", "&gt;",
// "&quot;") so that any text round-trips; numbers are written and read
// without regard to the C locale, floats with nine digits after the point so
// that a float read back is the float written. Everything read is checked: a
// malformed document (no declaration, an unknown root, an unterminated tag,
// value or element, a bad number, a tag where a value belongs) ends reading
// with 6.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/file/PParser.h"

namespace Zaviz {

struct PClassAttribute;
struct PElementRun;
struct PRunScan;
class PStreamWholeRead;

class PXMLParser : public PParser {
public:
    // Deepest element nesting read; deeper documents are refused with 6 (the
    // element loaders recurse once per level).
    static constexpr uint32_t kMaxDepth = 1024;
    // The engine version; files carry the part before its first blank.
    static constexpr const char* kEngineVersion = "2.6.0.0 Zaviz";

    // A file of at least this many bytes is read on threads of their own
    // while the reader works on the front of its text (for a smaller one
    // the threads' start weighs more than the read they overlap).
    static constexpr uint64_t kWholeReadThreshold = 16 * 1024 * 1024;

    PXMLParser(PStream* stream, PDatabase* database);
    ~PXMLParser() override;

    // Before readHeader: the size from which a file is read on other
    // threads as it is read here.
    void setWholeReadThreshold(uint64_t bytes) { m_wholeReadThreshold = bytes; }
    // Before readHeader: while the text is still coming, each wait for it
    // takes at most this many more bytes of what has come (0: all of it),
    // so that the reader meets the end of what it holds inside every kind
    // of token. What is read is the same whatever the step.
    void setTextStep(uint32_t bytes) { m_textStep = bytes; }
    // Before reading: every tag and value goes through the general
    // tokenizer, never through the readings of the writer's own form (the
    // two read every document alike; tests compare them).
    void setGeneralReadingOnly(bool only) { m_generalOnly = only; }

    // A reader of a part of another reader's text, which stays in memory
    // while this one reads: `size` bytes of whole sibling elements at
    // `start`, read as the other reader reads them there. Its document
    // ends with the part. 0, or 6 when the other reader holds no text.
    PResult openPart(const PXMLParser& source, const uint8_t* start, uint32_t size);

    // Scanning ahead, between elements (as the next nextElement(false)
    // would start): false when the document has ended or failed, or the
    // reader is inside a tag or a skipped element, else *scan stands where
    // the next element's text may start.
    bool beginRunScan(PRunScan* scan);
    // Takes the elements that follow the scan position as long as each is
    // a start tag of a class `accept` takes, whole in the text (waiting for
    // the text to come), plain in its form (no declaration, comment or
    // stray tag inside) and not nested deeper than the reader may go, until
    // the run holds at least `bytes` bytes. The run is empty when the next
    // element is not such. A part read by openPart fails wherever its
    // elements are not what the scan took them for; it never reads them
    // otherwise than this reader would.
    void scanRun(PRunScan* scan, uint32_t bytes, bool (*accept)(const PClassDescriptor* type),
                 PElementRun* run);
    // Moves past a run that was read elsewhere; the run starts at the
    // reader's position.
    void passRun(const PElementRun& run);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Reads the rest of the stream, then the declaration and ZAVZFILE: 0;
    // 6 when the document does not start with them; 13 out of memory.
    PResult readHeader() override;
    bool nextElement(bool endMarkers) override;
    PResult readData(const PDataTypeInfo* type, void* destination, uint32_t count) override;
    // Text of n bytes holds at most 2n bytes of data (a value of four bytes
    // takes at least a digit and a blank).
    uint64_t getElementBytesLeft() const override;
    uint64_t getInputBytesLeft() const override;

    PResult writeHeader(bool measuring) override;
    PResult beginElement(const PClassDescriptor* type) override;
    PResult writeAttributeValue(int32_t index, int32_t type, const void* value) override;
    PResult writeLinkValue(int32_t index, int32_t tag, const PLinkProxyBase& link) override;
    PResult endElement() override;
    PResult endElementWithChildren(const PClassDescriptor* type) override;
    PResult endDocument() override;
    PResult writeData(const PDataTypeInfo* type, const void* source, uint32_t count) override;

private:
    enum class TagState { Outside, InsideTag, AfterName };

    // Reading.
    bool fail(PResult result);
    // While the text is still coming: makes it stand up to `end` where it
    // can without waiting long (cheap when it does), and waits for more of
    // it when a scan has met the end of what has come (false when no more
    // comes: the text is whole).
    void needText(uint64_t end)
    {
        if (!m_textWhole && end > m_textSize)
            waitForText(end);
    }
    bool moreText() { return !m_textWhole && waitForText(UINT64_MAX); }
    bool waitForText(uint64_t end);
    void releaseText();
    // The next token: where it stands in the text, m_tokenText and
    // m_tokenLength (at most the token capacity, m_tokenCut when the token
    // is longer); false at the end of the text (or when a quoted value is
    // not closed: m_readResult is then 6).
    bool readToken();
    bool isTagToken() const { return !m_tokenQuoted && m_tokenLength > 0 && m_tokenText[0] == '<'; }
    // The class of the element name and the attribute row of the name in
    // the tag's class, as the registry finds them for the name up to its
    // first zero byte; names met before come from a small cache that holds
    // while the registry's generation stands.
    const PClassDescriptor* findElementClass(const char* name, uint32_t length);
    const PClassAttribute* findTagAttribute(const char* name, uint32_t length);
    // The name with a terminator, in m_token.
    const char* terminatedName(const char* name, uint32_t length);
    void checkNameCaches();
    // Handles a token that begins with "<": the tag's name, its class and
    // the skip depth. False when the document is malformed.
    bool beginTag(bool* closed, bool* selfClosed);
    // The tag has ended with ">": true when it is reported to the caller.
    bool finishTag(bool selfClosed, bool endMarkers);
    // Inside a start tag, after its name: reads `name="value"` pairs and
    // the tag's end (">" or "/>") where they stand, as the tokens would
    // read them. Ended: the tag has ended (*selfClosed tells how); Stopped:
    // m_position stands where a token starts that is left to the general
    // reading; Failed: a value was refused.
    enum class AttributeRun { Ended, Stopped, Failed };
    // Outside a tag: reads the next token where it is a tag in the writer's
    // form (a start tag, with its attributes as readAttributes reads them,
    // or the end tag of the element opened last), as the tokens would read
    // it. Reported: nextElement reports it; Passed: it is not reported (an
    // end without end markers, a skipped element); Stopped: m_position
    // stands where the tokenizer goes on outside a tag; InsideTag: the same
    // inside a start tag; Failed: the document is refused.
    enum class StraightTag { Reported, Passed, Stopped, InsideTag, Failed };
    StraightTag readTagStraight(bool endMarkers);
    // The end of the element whose start tag begins at `at` (past its
    // end tag's ">"), at most `levels` deep, or null when it is not plain
    // or the text ends first.
    const uint8_t* scanElement(const uint8_t* at, uint32_t levels);
    // Waits for more text while it is coming: false when it is whole.
    bool moreScanText();
    AttributeRun readAttributes(bool* selfClosed);
    bool storeValue(int32_t index);
    PResult readCharacters(uint8_t* destination, uint32_t size);
    // The next data value's text, where it stands in the document.
    bool valueSpan(const char** begin, const char** end);
    bool readValue(int32_t baseType, uint8_t* destination);
    // Floats and bytes in the form the writer gives them, read straight
    // from the text; any other form goes through readValue.
    bool readFloats(uint8_t* destination, uint64_t values);
    bool readBytes(uint8_t* destination, uint64_t values);

    // Writing.
    PResult put(const char* text, size_t length);
    PResult put(const char* text);
    PResult putEscaped(const char* text, size_t length);
    PResult closeStartTag();
    PResult writeValueText(int32_t type, const void* value);
    PResult writeDataValue(int32_t baseType, const uint8_t* source, char* buffer, size_t bufferSize);

    // Reading state: the whole text, the read position, the current token
    // (in the text), and room for a name that a look-up takes terminated.
    // m_textSize counts the bytes that have come; while the text is read on
    // other threads (m_whole, which owns the block), m_textWhole is false
    // and m_textExpected is the size it will have.
    uint8_t* m_text = nullptr;
    uint32_t m_textSize = 0;
    bool m_textWhole = true;
    uint32_t m_textExpected = 0;
    PStreamWholeRead* m_whole = nullptr;
    // The text is another reader's (a part): it is never freed here.
    bool m_textBorrowed = false;
    uint64_t m_wholeReadThreshold = kWholeReadThreshold;
    uint32_t m_textStep = 0;
    bool m_generalOnly = false;
    uint32_t m_position = 0;
    char* m_token = nullptr;
    const char* m_tokenText = "";
    uint32_t m_tokenLength = 0;
    bool m_tokenQuoted = false;
    // The token is longer than a token is kept and is cut.
    bool m_tokenCut = false;
    // Set by a start tag that closed itself, for the next request with end
    // markers.
    bool m_pendingEnd = false;
    // Elements open in the document, and how deep inside a skipped (unknown)
    // element the reader is.
    uint32_t m_openDepth = 0;
    uint64_t m_skipDepth = 0;
    // Where the name of every open element stands in the text, so that an
    // end tag is matched against the name of the element it closes.
    struct OpenName {
        uint32_t offset;
        uint32_t length;
    };
    OpenName m_openNames[kMaxDepth];
    // Names met before and what the registry found for them (an element's
    // class, or an attribute's row in a class): a miss asks the registry.
    static constexpr uint32_t kCachedNameLength = 30;
    static constexpr uint32_t kNameCacheSize = 64;
    struct CachedName {
        const void* owner;
        const void* found;
        uint8_t length;
        char name[kCachedNameLength + 1];
    };
    CachedName m_elementNames[kNameCacheSize] = {};
    CachedName m_attributeNames[kNameCacheSize] = {};
    uint32_t m_namesGeneration = 0;
    // The tag being read: its class (null when unknown), whether it is an
    // end tag, a declaration ("<?...") or passed over (skipped).
    const PClassDescriptor* m_tagClass = nullptr;
    bool m_tagIsEnd = false;
    bool m_tagIsDeclaration = false;
    bool m_tagSkipped = false;
    bool m_failed = false;

    // Writing state: a start tag is open ("<NAME attr="v" " written, no
    // ">"), or the data of m_dataElement has been written.
    bool m_tagOpen = false;
    const PClassDescriptor* m_dataElement = nullptr;
};

} // namespace Zaviz
