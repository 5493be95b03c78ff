// The big-endian binary encoding of scene files ("ZAVZ"). The file carries
// its own tables of element-type and attribute names, mapped to the
// registry by name when read, so unknown types and attributes are skipped
// by their sizes. A save makes two passes: the first measures every region
// and records which types and attributes are used, the second writes the
// file with only those, strictly forward.
//
// Everything read is checked against the bytes its enclosing element
// declares; a damaged file ends reading with 17 (the input ended early) or
// 6 (a size, index or nesting that cannot be right).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/file/PParser.h"

namespace Zaviz {

class PClassDescriptor;
class PStreamReadAhead;
class PStreamWholeRead;

// A run of whole sibling elements standing in memory: where it starts, its
// bytes, how many elements it holds and the class of the first.
struct PElementRun {
    const uint8_t* start = nullptr;
    uint32_t size = 0;
    uint32_t count = 0;
    const PClassDescriptor* firstType = nullptr;
};

// Where a scan over the sibling elements ahead of a reader stands: the next
// head, and the bytes its level holds from there.
struct PRunScan {
    const uint8_t* at = nullptr;
    uint32_t remaining = 0;
};

// An element that readPlainElement takes in one step: of exactly `type`,
// carrying the string attribute `nameAttribute` and otherwise only 4-byte
// numbers of `numberAttributes` (at most kMaxPlainNumbers), its content
// exactly the data children given, each of its class, count and no
// attribute.
struct PPlainShape {
    static constexpr uint32_t kMaxPlainNumbers = 4;
    const PClassDescriptor* type = nullptr;
    int32_t nameAttribute = 0;
    int32_t numberAttributes[kMaxPlainNumbers] = {};
    uint32_t numberCount = 0;
    const PDataChild* children = nullptr;
    uint32_t childCount = 0;
};

// Where the fields of an element readPlainElement read whole stand, and
// the bytes of its heads: the element's own, each attribute's (its index
// and size, and a name's length) and each data child's. An element of the
// same length whose heads hold the same bytes passes every check the first
// passed but the look for a zero byte in its name, so that a run of such
// elements is read by comparing those bytes alone.
struct PPlainLayout {
    static constexpr uint32_t kMaxHeads = 8;
    static constexpr uint32_t kMaxChildren = 4;
    // A head: 8 bytes, then 4 more where `tailMask` is set, from `offset`
    // bytes into the element.
    struct Head {
        uint32_t offset;
        uint32_t tail;
        uint32_t tailMask;
        uint64_t bytes;
    };
    // The reader and shape it was taken with; no layout while `length`
    // (the element's bytes, its head included) is 0.
    const void* reader = nullptr;
    const PPlainShape* shape = nullptr;
    uint32_t length = 0;
    uint32_t headCount = 0;
    Head heads[kMaxHeads] = {};
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
    uint32_t numberOffsets[PPlainShape::kMaxPlainNumbers] = {};
    uint32_t present = 0;
    uint32_t dataOffsets[kMaxChildren] = {};
    // Each data child's bytes, and bit i set where child i is swapped four
    // bytes a component.
    uint32_t dataSizes[kMaxChildren] = {};
    uint32_t fourChildren = 0;
};

// What readPlainElement read: the name where it stands in the input (not
// terminated, no zero byte inside, valid while the input is), its hashName,
// and the numbers of the shape's attributes, numbers[i] read when bit i of
// `present` is set; and the layout of the element, which the next call
// reads the next element against.
struct PPlainValues {
    const char* name = nullptr;
    uint32_t nameLength = 0;
    uint32_t nameHash = 0;
    int32_t numbers[PPlainShape::kMaxPlainNumbers] = {};
    uint32_t present = 0;
    PPlainLayout layout;
};

// The values of a few attributes of one element type taken where they stand
// in the input rather than through the value store (see
// nextElementTaking). In: the type, and for each attribute its registry
// index (1..N; anything else takes nothing) and what its value is, a
// string (size 0) or `size` bytes of 4-byte numbers. Out: whether the
// element's values were taken, and for each attribute its last whole value
// (a string's text without its length), null when the element held none.
struct PTakenValues {
    static constexpr uint32_t kMaxTaken = 8;
    const PClassDescriptor* type = nullptr;
    uint32_t count = 0;
    int32_t attributes[kMaxTaken];
    uint32_t sizes[kMaxTaken];
    bool taken = false;
    const uint8_t* values[kMaxTaken];
    uint32_t lengths[kMaxTaken];
};

class PBinaryParser : public PParser {
public:
    // Deepest element nesting read; deeper files are refused with 6.
    static constexpr uint32_t kMaxDepth = 1024;
    // Longest type or attribute name in the header.
    static constexpr uint32_t kMaxNameLength = 1023;

    // Inputs of at least this many bytes are read ahead of the decoding on
    // a thread of their own; smaller ones pay no thread start.
    static constexpr uint64_t kReadAheadThreshold = 4 * 1024 * 1024;

    PBinaryParser(PStream* stream, PDatabase* database);
    ~PBinaryParser() override;

    // Headers read on a thread are kept (the last few), so that a file
    // whose header is the same byte for byte as one of them maps its names
    // without a look-up. Forgets those of the calling thread: its next load
    // reads its header afresh, as the first load of a file does.
    static void forgetHeaders();

    // The input size from which the read-ahead is used (before readHeader).
    void setReadAheadThreshold(uint64_t bytes) { m_readAheadThreshold = bytes; }
    // Before readHeader: an input of at least `bytes` is read whole into
    // one block (on a thread of its own, as it is decoded) instead of
    // through the ring, so that parts of it can be handed to other readers.
    void setWholeInputThreshold(uint64_t bytes)
    {
        m_wholeWanted = true;
        m_wholeThreshold = bytes;
    }

    // Before readHeader: while an input read whole is still coming, each
    // wait for it makes at most this many bytes stand beyond those asked for
    // (0: all that has come), so that the end of what has come falls inside
    // every kind of field. What is read is the same whatever the step.
    void setInputStep(uint32_t bytes) { m_inputStep = bytes; }

    // A reader of a part of another reader's input, which stays in memory
    // while this one reads: `size` bytes of whole sibling elements at
    // `start`, read as if at `depth` (the nesting the other reader had
    // there), with the other reader's maps. Its document ends with the
    // part. 0, or 6 for a part that cannot be one.
    PResult openPart(const PBinaryParser& source, const uint8_t* start, uint32_t size, uint32_t depth);

    // Scanning ahead, between elements (as the next nextElement(false)
    // would start): false when the input is not whole in memory or the
    // document has ended, else *scan stands on the next element's head at
    // its level.
    bool beginRunScan(PRunScan* scan);
    // Takes the elements that follow the scan position as long as each is
    // sound (its head passes the checks nextElement makes), whole, and of
    // a class `accept` takes, or of a type this program does not know,
    // until the run holds at least `bytes` bytes; waits for the input to
    // hold them. The run is empty when the next element is not such.
    void scanRun(PRunScan* scan, uint32_t bytes, bool (*accept)(const PClassDescriptor* type),
                 PElementRun* run);
    // Moves past a run that was read elsewhere; the run starts at the
    // reader's position.
    void passRun(const PElementRun& run);
    uint32_t getDepth() const { return m_depth; }

    // Between elements (as the next nextElement(false) would start): when
    // the next element stands whole in memory, has the shape and passes
    // every check nextElement and readDataChildren make, reads it whole,
    // its data into the children's destinations, and moves past it; the
    // reader then stands as after the element's end. False otherwise, with
    // nothing read or moved: the caller reads the element the usual way,
    // which reports any damage.
    bool readPlainElement(const PPlainShape& shape, PPlainValues* values);
    // Between elements: true when readPlainElement of a shape of `type`
    // would read nothing here with a fresh layout (the reader has failed or
    // stands at the end of its level, the next head is not whole in memory
    // or names another type), so that a caller spares itself setting one up.
    bool readsNoPlainElementOf(const PClassDescriptor* type) const
    {
        // readPlainElement's own first tests, in its order.
        if (!m_typeMap || m_readResult != P_OK || m_remaining < 12 || m_depth + 1 >= kMaxDepth ||
            m_inputEnd - m_cursor < 12)
            return true;
        uint32_t typeIndex;
        std::memcpy(&typeIndex, m_cursor, 4);
        typeIndex = __builtin_bswap32(typeIndex);
        return typeIndex < 1 || typeIndex > m_fileTypeCount || m_typeMap[typeIndex] != type;
    }

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult readHeader() override;
    bool nextElement(bool endMarkers) override;
    // nextElement(false), except that when the element read is of the
    // take's type and its attribute block stands whole in memory, the
    // take's attributes are not stored: take->taken is set and their values
    // are given where they stand in the input (valid until the reader moves
    // on), checked and refused as the store's reading would. Any other
    // attribute goes to the store as nextElement has it.
    bool nextElementTaking(PTakenValues* take);
    PResult readData(const PDataTypeInfo* type, void* destination, uint32_t count) override;
    PResult readDataElement(const PDataTypeInfo* type, void* destination, uint32_t count) override;
    bool readDataChildren(const PDataChild* children, uint32_t count, PResult* result) override;
    bool lendData(uint32_t size, const uint8_t** data, PLentBlock** block) override;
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
    // readPlainElement for an element laid out as the last one it read
    // (values->layout): false, with nothing read or moved, for any other.
    bool readPlainElementAsLaidOut(const PPlainShape& shape, PPlainValues* values);
    // Moves past a plain element of `length` bytes at the cursor whose
    // values are read, as nextElement would leave it.
    void passPlainElement(uint32_t length);

    // A type or attribute record of the header: its file index and what it
    // maps to.
    struct HeaderRecord {
        uint32_t fileIndex;
        bool isAttribute;
        const PClassDescriptor* type;
        int32_t attribute;
    };

    struct Region {
        uint64_t outerRemaining;
        uint32_t number;
    };

    // Reading window: the smallest (it holds the longest name or string
    // with its length) and the largest; reads of at least kDirectReadSize
    // bytes that the window does not hold go straight to their place. With
    // the read-ahead the cursor walks its blocks instead, and a read that
    // straddles two blocks has its first part moved in front of the second
    // (at most kDirectReadSize bytes).
    static constexpr uint32_t kMinWindowSize = 16 * 1024;
    static constexpr uint32_t kMaxWindowSize = 1024 * 1024;
    static constexpr uint32_t kDirectReadSize = 16 * 1024;

    // Reading.
    bool fillWindow(uint32_t size);
    // Starts the read-ahead when the input is large enough (once per read).
    void decideReadAhead();
    // Moves the unread bytes in front of the read-ahead's next block until
    // `size` bytes stand at the cursor; false when the data ends first.
    bool takeBlock(uint32_t size);
    // Stops the read-ahead; the stream is the parser's again.
    void stopReadAhead();
    // Whether stopReadAhead has anything to undo (a fresh reader has not).
    bool isReadingAhead() const { return m_readAhead || m_whole || m_partLender || m_readAheadDecided; }
    // Waits until `size` bytes from `from` stand in the whole input's
    // block: false when the input ends first.
    bool takeScanBytes(const uint8_t* from, uint64_t size);
    // Waits until the whole input's block holds `needed` bytes or its read
    // has ended, and moves the end of the input on to what is ready (never
    // back; no further than the step allows past `needed`): the bytes ready.
    uint64_t takeWhole(uint64_t needed);
    bool readBytes(void* destination, uint32_t size);
    bool readU32(uint32_t* value);
    bool skipBytes(uint32_t size);
    bool readName(char* buffer);
    // The header's type and attribute tables, from the cursor on, mapped to
    // the registry.
    PResult readTables();
    // Reads the type records into *records (grown as they come).
    PResult readHeaderRecords(uint32_t typeCount, uint32_t attributeCount, HeaderRecord** records,
                              uint32_t* capacity, uint32_t* count, uint32_t* attributeRecords);
    // The maps, of the sizes the counts ask for, their entries not yet
    // written.
    PResult makeMaps(uint32_t typeCount, uint32_t attributeCount);
    PResult buildMaps(uint32_t typeCount, uint32_t attributeCount, const HeaderRecord* records,
                      uint32_t recordCount);
    // The bytes the file's size fields still promise, and those the input
    // can still deliver (UINT64_MAX when the stream cannot tell); the
    // public answers are the smaller of the two.
    uint64_t declaredBytesLeft() const;
    uint64_t heldBytesLeft() const;
    // Ends reading with the result; always false.
    bool fail(PResult result);
    // Every step of nextElement, field by field where the input asks for
    // it; nextElement itself takes an element whose head and attribute
    // block stand in the window in one go, and leaves the rest to this.
    bool nextElementByField(bool endMarkers);
    bool readAttributes();
    // Decodes the attribute block of m_remaining bytes standing whole at
    // the cursor.
    bool decodeAttributeBlock();
    // nextElement, taking the values of `take` when kTake is set.
    template <bool kTake> bool nextElementIn(bool endMarkers, PTakenValues* take);
    // decodeAttributeBlock, the values of `take` taken when kTake is set.
    template <bool kTake> bool decodeAttributes(PTakenValues* take);
    bool readAttributesByField();
    int32_t findValueSlot(int32_t index, uint8_t** slot, uint8_t* kind);
    static bool isWholeString(const uint8_t* value, uint32_t valueSize);
    void storeNumber(int32_t index, uint8_t* slot, const uint8_t* value, uint32_t size);
    bool readValue(int32_t index, uint8_t* slot, uint8_t kind, uint32_t valueSize);

    // Writing.
    PResult writeBytes(const void* source, uint32_t size);
    PResult writeU32(uint32_t value);
    PResult openRegion();
    PResult closeRegion();
    PResult closeAttributes();
    // Writes the attribute's index and opens its value region.
    PResult beginValue(int32_t index, const void* value);
    // u32 length and the bytes, then closes the value region.
    PResult writeText(const char* text, uint32_t length);
    PResult buildTypeList();
    PResult compactForSecondPass();
    PResult writeTypeTable();
    uint64_t measureTypeTable() const;
    // The position of the class in the type list, or -1.
    int32_t findType(const PClassDescriptor* type) const;
    void releaseWriteTables();
    // Frees the maps this reader made (not those it borrows or holds in
    // itself) and forgets them.
    void releaseMaps();

    // Reading state: a window onto the file after its first eight bytes,
    // the read position in it, and whether the stream has ended.
    uint8_t* m_input = nullptr;
    uint32_t m_windowSize = 0;
    bool m_inputEnded = false;
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_inputEnd = nullptr;
    int32_t* m_attributeMap = nullptr;
    const PClassDescriptor** m_typeMap = nullptr;
    uint32_t m_fileAttributeCount = 0;
    uint32_t m_fileTypeCount = 0;
    uint32_t m_remaining = 0;
    uint32_t m_depth = 0;
    // The bytes the stream held behind the header (UINT64_MAX: it cannot
    // tell) and the size the file declared for them.
    uint64_t m_heldAtHeader = UINT64_MAX;
    uint32_t m_declaredAtHeader = 0;
    // Set while a thread reads ahead: the cursor then stands in its blocks
    // and the stream is the thread's.
    PStreamReadAhead* m_readAhead = nullptr;
    uint64_t m_readAheadThreshold = kReadAheadThreshold;
    bool m_readAheadDecided = false;
    // Set while the input is read whole: the cursor then stands in its
    // block, and bytes up to m_inputEnd are ready.
    PStreamWholeRead* m_whole = nullptr;
    bool m_wholeWanted = false;
    uint64_t m_wholeThreshold = 0;
    uint32_t m_inputStep = 0;
    // A part reader reads with another reader's maps, which it does not own.
    bool m_mapsBorrowed = false;
    // A part reader of an input read whole: the block that holds the part,
    // which lends its bytes.
    PLentBlock* m_partLender = nullptr;

    // Writing state.
    bool m_measuring = false;
    bool m_attributesOpen = false;
    uint64_t m_written = 0;
    Region* m_regions = nullptr;
    uint32_t m_regionDepth = 0;
    uint32_t m_regionCapacity = 0;
    uint32_t* m_regionSizes = nullptr;
    uint32_t m_regionSizeCount = 0;
    uint32_t m_regionSizeCapacity = 0;
    uint32_t m_regionCounter = 0;
    uint32_t m_elementDepth = 0;
    const PClassDescriptor** m_types = nullptr;
    uint32_t m_typeCount = 0;
    uint8_t* m_typeUsed = nullptr;
    uint8_t* m_attributeUsed = nullptr;
    uint32_t* m_attributeNumber = nullptr;
    uint32_t m_usedAttributeCount = 0;
    uint64_t m_measuredHeader = 0;

    // Maps of a file naming at most this many types and attributes stand
    // here (most name a few dozen), so that a load makes and frees no heap
    // blocks for them.
    static constexpr uint32_t kInlineTypes = 31;
    static constexpr uint32_t kInlineAttributes = 63;
    alignas(16) const PClassDescriptor* m_inlineTypeMap[kInlineTypes + 1];
    alignas(16) int32_t m_inlineAttributeMap[kInlineAttributes + 1];
    // What each open level holds (its bytes left), the deepest last. These
    // tables stand behind the other fields, so that those (which every
    // reader sets up and most loads touch) stand together.
    uint32_t m_levels[kMaxDepth];
};

} // namespace Zaviz
