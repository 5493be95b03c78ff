// Reading and writing a whole database as one scene file: the ZAVZDATABASE
// element with the creation texts, TYPEINFO counts for reserving pool room,
// and the top-level objects grouped in LIBRARY elements by library class.
#include "engine/core/database/PDatabase.h"

#include <cstring>
#include <mutex>
#include <new>
#include <typeinfo>

#include "engine/core/database/PDatabaseEnterObject.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PLoadingFlags.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/file/PXMLParser.h"
#include "engine/core/io/PStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"

namespace Zaviz {

namespace {

// How far into an XML stream the reader looks for "ZAVZ" and "COLLADA".
constexpr uint32_t kSniffSize = 2048;
// The smallest object element (type, node size, attribute-block size): a
// file cannot hold more objects than its bytes allow.
constexpr uint64_t kSmallestElement = 12;

struct ImporterList {
    std::mutex guard;
    PDatabase::ColladaImporter importers[PDatabase::kMaxColladaImporters] = {};
    uint32_t count = 0;
};

ImporterList& importerList()
{
    static ImporterList* const list = new ImporterList;
    return *list;
}

// Position of the text in the bytes, or -1.
int64_t findText(const uint8_t* bytes, uint32_t size, const char* text)
{
    const size_t length = std::strlen(text);
    for (uint32_t i = 0; i + length <= size; ++i) {
        if (std::memcmp(bytes + i, text, length) == 0)
            return i;
    }
    return -1;
}

bool beginsWithXml(const uint8_t* head)
{
    static const uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    if (std::memcmp(head, "<?xml", 5) == 0)
        return true;
    return std::memcmp(head, kByteOrderMark, 3) == 0 && std::memcmp(head + 3, "<?xml", 5) == 0;
}

// Whether the `count` bytes (fewer than a header) are the start of a scene
// file's signature.
bool beginsLikeSceneFile(const uint8_t* head, uint32_t count)
{
    static const uint8_t kBomXml[8] = {0xEF, 0xBB, 0xBF, '<', '?', 'x', 'm', 'l'};
    const uint32_t binary = count < 4 ? count : 4;
    const uint32_t xml = count < 5 ? count : 5;
    return std::memcmp(head, "ZAVZ", binary) == 0 || std::memcmp(head, "<?xml", xml) == 0 ||
           std::memcmp(head, kBomXml, count) == 0;
}

// Cut to the field; only the text and its terminator are written, not the
// rest of the field.
void copyText(char* field, const char* text)
{
    const size_t length = strnlen(text, PDatabase::kTextFieldSize - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// copyText of a parser's string slot (every load sets three fields so),
// which holds kMaxStringLength + 1 bytes whatever its text: it is read
// eight bytes a step, a step without the terminator written out whole, and
// the text's last bytes by one step ending at the terminator, over what
// was written (or byte by byte for a text shorter than a step).
[[gnu::noinline]] void copySlotText(char* field, const char* text)
{
    static_assert(PParser::kMaxStringLength + 1 >= PDatabase::kTextFieldSize, "a step reads within the slot");
    constexpr size_t kLongest = PDatabase::kTextFieldSize - 1;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    size_t length = 0;
    for (;;) {
        uint64_t word;
        std::memcpy(&word, text + length, 8);
        // The lowest flagged byte is the first zero (flags above it may be
        // false, never below).
        const uint64_t zeros = (word - kOnes) & ~word & kHighs;
        if (zeros != 0) {
            length += size_t(__builtin_ctzll(zeros)) / 8;
            break;
        }
        if (length + 8 > kLongest) {
            length = kLongest;
            break;
        }
        std::memcpy(field + length, &word, 8);
        length += 8;
    }
    if (length >= 8) {
        uint64_t last;
        std::memcpy(&last, text + length - 8, 8);
        std::memcpy(field + length - 8, &last, 8);
    } else if (length >= 3) {
        // The text and its terminator, four to eight bytes: two steps of
        // four that may overlap.
        uint32_t first, last;
        std::memcpy(&first, text, 4);
        std::memcpy(&last, text + length - 3, 4);
        std::memcpy(field, &first, 4);
        std::memcpy(field + length - 3, &last, 4);
        return;
    } else if (length != 0) {
        uint16_t first, last;
        std::memcpy(&first, text, 2);
        std::memcpy(&last, text + length - 1, 2);
        std::memcpy(field, &first, 2);
        std::memcpy(field + length - 1, &last, 2);
        return;
    }
    field[length] = '\0';
}

// Object counts of the file's TYPEINFO elements summed by object size, so
// that classes of one size are reserved as one chunk before the first
// object is made.
class Reservations {
public:
    // At most `capacity` object sizes are summed; the first few need no
    // allocation.
    explicit Reservations(uint32_t capacity) : m_capacity(capacity) {}
    ~Reservations()
    {
        if (m_entries != m_inline)
            alignedFree(m_entries);
    }
    Reservations(const Reservations&) = delete;
    Reservations& operator=(const Reservations&) = delete;

    // Counts at or below 0 are ignored; the sum is capped by `limit`.
    void add(PDatabase* database, const PClassDescriptor* type, int32_t count, uint64_t limit)
    {
        if (!type || count <= 0 || type->objectSize == 0)
            return;
        m_objects = capped(m_objects + uint64_t(count), limit);
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_entries[i].objectSize == type->objectSize) {
                m_entries[i].count = capped(m_entries[i].count + uint64_t(count), limit);
                return;
            }
        }
        if (m_count == m_room && !grow()) {
            // Without room in the table the count is reserved at once.
            PClassDescriptor::reserveObjects(type, database, uint32_t(capped(count, limit)));
            return;
        }
        m_entries[m_count++] = Entry{type->objectSize, type, capped(uint64_t(count), limit)};
    }

    // Whether a count waits to be reserved before the next object is made.
    bool isPending() const { return m_count != 0 || m_objects != 0; }

    // Reserves every summed count once, and room in the name index for
    // all the objects, which every loaded object enters. A reservation that
    // fails only means the objects come from smaller chunks later and the
    // index grows as they enter.
    // With `apart`, the room is lent to threads that each back their own
    // part as they take it, so it is not backed ahead by a thread of its own.
    void reserve(PDatabase* database, bool apart)
    {
        for (uint32_t i = 0; i < m_count; ++i)
            PClassDescriptor::reserveObjects(m_entries[i].type, database, uint32_t(m_entries[i].count),
                                             !apart);
        m_count = 0;
        if (m_objects != 0)
            database->reserveObjectNames(uint32_t(m_objects));
        m_objects = 0;
    }

private:
    struct Entry {
        uint32_t objectSize;
        const PClassDescriptor* type;
        uint64_t count;
    };
    static constexpr uint32_t kInlineEntries = 16;

    static uint64_t capped(uint64_t count, uint64_t limit)
    {
        const uint64_t cap = limit < UINT32_MAX ? limit : UINT32_MAX;
        return count < cap ? count : cap;
    }

    // Room for every object size the capacity allows: the inline entries
    // first, then one allocated table. False when there is no more room.
    bool grow()
    {
        if (m_entries == m_inline && m_room == 0 && m_capacity > 0) {
            m_room = m_capacity < kInlineEntries ? m_capacity : kInlineEntries;
            return true;
        }
        if (m_entries != m_inline || m_capacity <= m_room)
            return false;
        Entry* table = static_cast<Entry*>(alignedAllocate(sizeof(Entry) * m_capacity, 16));
        if (!table)
            return false;
        std::memcpy(table, m_inline, sizeof(Entry) * m_count);
        m_entries = table;
        m_room = m_capacity;
        return true;
    }

    Entry m_inline[kInlineEntries];
    Entry* m_entries = m_inline;
    uint32_t m_capacity = 0;
    uint32_t m_room = 0;
    uint32_t m_count = 0;
    // Objects of every counted class, capped like each size's sum.
    uint64_t m_objects = 0;
};

// The class under which a top-level object is listed: its ancestor whose
// parent is PObject.
const PClassDescriptor* libraryClassOf(const PClassDescriptor* type)
{
    const PClassDescriptor* objectClass = PObject::classDescriptor();
    while (type && type->parent && type->parent != objectClass)
        type = type->parent;
    return type;
}

PResult writeVector(PParser* parser, int32_t index, const Vector3& vector)
{
    const float values[3] = {vector.x, vector.y, vector.z};
    return parser->writeAttribute(index, P_ATTRIBUTE_FLOAT3, values);
}

// The class registered under ROOTNODE, looked up once on each thread while
// the registry stays as it is (every load lists its roots under it).
const PClassDescriptor* rootNodeClassByName()
{
    struct Found {
        uint32_t generation;
        bool known;
        const PClassDescriptor* type;
    };
    constinit thread_local Found t_found{0, false, nullptr};
    const uint32_t generation = PClassDescriptor::getRegistryGeneration();
    if (!t_found.known || t_found.generation != generation)
        t_found = Found{generation, true, PClassDescriptor::findByElementName("ROOTNODE")};
    return t_found.type;
}

// The class a type-info element names, looked up by name once on each
// thread while the registry stays as it is: a file lists the same few
// types every time it is loaded. Names of kKeptNameBytes or more are
// looked up every time.
const PClassDescriptor* classByTypeName(const char* name)
{
    constexpr size_t kKept = 4;
    constexpr size_t kKeptNameBytes = 24;
    struct Known {
        // Zero for an unused entry, else the name's length plus one.
        uint32_t used;
        char name[kKeptNameBytes];
        const PClassDescriptor* type;
    };
    struct Memo {
        uint32_t generation;
        uint32_t next;
        Known known[kKept];
    };
    constinit thread_local Memo t_memo{};
    if (!name)
        return nullptr;
    const size_t length = strnlen(name, kKeptNameBytes);
    if (length == kKeptNameBytes)
        return PClassDescriptor::findByElementName(name);
    const uint32_t generation = PClassDescriptor::getRegistryGeneration();
    if (t_memo.generation != generation) {
        for (Known& known : t_memo.known)
            known.used = 0;
        t_memo.generation = generation;
        t_memo.next = 0;
    }
    for (const Known& known : t_memo.known) {
        if (known.used == length + 1 && std::memcmp(known.name, name, length) == 0)
            return known.type;
    }
    const PClassDescriptor* type = PClassDescriptor::findByElementName(name);
    Known& slot = t_memo.known[t_memo.next];
    t_memo.next = (t_memo.next + 1) % kKept;
    std::memcpy(slot.name, name, length);
    slot.used = uint32_t(length + 1);
    slot.type = type;
    return type;
}

} // namespace

// --- Helpers of the database ---------------------------------------------

PBinaryObject* PDatabase::createBinaryObject(const char* name, PResult* result)
{
    PResult code = P_OK;
    PObject* object = createObject(PBinaryObject::classDescriptor(), name, &code);
    if (object && !object->getName()) {
        delete object;
        object = nullptr;
        code = P_OUT_OF_MEMORY;
    }
    if (object) {
        code = addObject(object);
        if (code != P_OK) {
            delete object;
            object = nullptr;
        }
    } else if (code == P_OK) {
        code = P_OUT_OF_MEMORY;
    }
    if (result)
        *result = code;
    return static_cast<PBinaryObject*>(object);
}

void PDatabase::setCreationInfo(const char* creator, const char* machine, const char* date)
{
    if (creator)
        copyText(m_creator, creator);
    if (machine)
        copyText(m_creationMachine, machine);
    if (date)
        copyText(m_creationDate, date);
}

PResult PDatabase::registerColladaImporter(ColladaImporter importer)
{
    if (!importer)
        return P_NULL_POINTER;
    ImporterList& list = importerList();
    std::lock_guard<std::mutex> lock(list.guard);
    if (list.count == kMaxColladaImporters)
        return P_RESOURCE_UNAVAILABLE;
    list.importers[list.count++] = importer;
    return P_OK;
}

void PDatabase::unregisterColladaImporter(ColladaImporter importer)
{
    ImporterList& list = importerList();
    std::lock_guard<std::mutex> lock(list.guard);
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.importers[i] == importer) {
            for (uint32_t j = i + 1; j < list.count; ++j)
                list.importers[j - 1] = list.importers[j];
            --list.count;
            return;
        }
    }
}

// --- Loading -------------------------------------------------------------

PResult PDatabase::loadObject(PParser* parser, PObject** object)
{
    if (!parser || !object)
        return P_NULL_POINTER;
    *object = nullptr;
    if (isLoadingAborted())
        return P_SYSTEM_ERROR;
    const PClassDescriptor* type = parser->getCurrentElement();
    if (!type)
        return P_CORRUPT_DATA;
    // Containers (LIBRARY, unknown groups) make nothing: the caller reads
    // their children as ordinary elements.
    if (!type->create)
        return P_OK;
    if (m_loadingApart && !type->loadsApart()) {
        refuseLoadingApart();
        return P_INSUFFICIENT_INFORMATION;
    }
    // The object is made under the placeholder, which costs no look-up, and
    // enters the database once, under its own name, as its load sets it.
    // The name is hashed here, once: its index slot is fetched from memory
    // while the object is made, and the object's load takes the hash.
    const char* id = nullptr;
    uint32_t idHash = 0;
    if (parser->getStringAttribute(PObject::s_idAttribute, &id)) {
        idHash = hashName(id, 0);
        prefetchName(idHash);
    }
    PResult result = P_OK;
    PObject* made = createObject(type, PObject::kObjectBeingLoaded, &result);
    if (!made)
        return result != P_OK ? result : P_OUT_OF_MEMORY;
    prefetchBlocksAhead(type);
    m_loading = PLoadingName{made, id, idHash};
    result = made->load(parser);
    m_loading = PLoadingName{};
    // Its load entered it under its name, unless it took none.
    if (result == P_OK && !made->m_entered)
        result = addObject(made);
    if (result != P_OK) {
        // Links it (or an object it owns) asked for before the failure
        // would otherwise be resolved, or dropped with the database, on
        // the freed object.
        PLinkResolver::dropRequestsOfOwner(made);
        delete made;
        return result;
    }
    *object = made;
    return P_OK;
}

PResult PDatabase::loadPlainRootNodes(PBinaryParser* parser)
{
    const PClassDescriptor* const rootClass = PRootNode::classDescriptor();
    // Called between any two elements: where no root node can be read
    // next, nothing is set up for a run.
    if (!parser || parser->readsNoPlainElementOf(rootClass))
        return P_OK;
    PBlockPool* pool = nullptr;
    if (PClassDescriptor::getObjectPool(rootClass, this, &pool) != P_OK)
        return P_OK;
    // The shape and the destinations of the data are set once for the run.
    PLoadedNode loaded{};
    const PDataTypeInfo* const floats = PNode::dataType();
    const PDataChild children[2] = {{PNode::transformClass(), floats, &loaded.localTransform, 16},
                                    {PNode::boundingBoxClass(), floats, loaded.bounds, 6}};
    PPlainShape shape;
    shape.type = rootClass;
    shape.nameAttribute = PObject::s_idAttribute;
    shape.numberAttributes[0] = PNode::s_stopTraversalAttribute;
    shape.numberAttributes[1] = PNode::s_nodeMaskAttribute;
    shape.numberAttributes[2] = PNode::s_isEnabledAttribute;
    shape.numberCount = 3;
    shape.children = children;
    shape.childCount = 2;
    PClassTableEntry* const chain = findChainEntry(rootClass);
    // A pool of the plain kind (the usual one) hands out its blocks inline.
    const bool plainPool = pool && typeid(*pool) == typeid(PBlockPool);
    // As prefetchBlocksAhead, on the pool at hand: each node asks for the
    // lines of the block kBlocksAhead on that its object is written to, in
    // a fixed number of steps; the last line of a block that reaches into
    // one more is asked for by the next node with the first of its own.
    const size_t blockSize = pool ? pool->getElementSize() : 0;
    const size_t aheadBytes = kBlocksAhead * blockSize;
    constexpr size_t kWritten = sizeof(PRootNode) + kPoolHeaderSize;
    PPlainValues values;
    while (!isLoadingAborted() && parser->readPlainElement(shape, &values)) {
        // As PNode::load reads the numbers.
        loaded.name = PObject::PLoadedName{values.name, values.nameLength, values.nameHash};
        loaded.stopTraversal = (values.present & 1u) && values.numbers[0] != 0 ? 1 : 0;
        loaded.nodeMask = values.present & 2u ? uint32_t(values.numbers[1]) : 0u;
        loaded.isEnabled = !(values.present & 4u) || values.numbers[2] != 0 ? 1 : 0;
        if (!m_loadingApart)
            prefetchName(values.nameHash);
        PRootNode* root = PRootNode::createLoaded(pool, this, loaded, plainPool);
        if (!root)
            return P_OUT_OF_MEMORY;
        uint8_t* next = nullptr;
        if (pool && pool->getUncarved(&next) >= aheadBytes + blockSize) {
            const uint8_t* const block = next + aheadBytes;
            for (size_t line = 0; line < kWritten; line += 64)
                __builtin_prefetch(block + line, 1);
        }
        PResult result = enterObject(root, chain);
        if (result != P_OK) {
            delete root;
            return result;
        }
        // Listed as addRootNode lists it, the class known; the list's node
        // comes from its pool, held here by its own type.
        void* listed = m_rootNodePool.allocate();
        if (!listed)
            return P_OUT_OF_MEMORY;
        m_rootNodes.appendInBlock(listed, root);
        if (m_handOverAsMade) {
            root->m_database = m_handOverAsMade;
            m_entryOrder.markLastHandedOver();
            ++m_handedOverAsMade;
        }
    }
    return P_OK;
}

PResult loadListedObject(PDatabase* database, PParser* parser, PListedClasses* classes)
{
    if (!parser->getCurrentElement())
        return P_CORRUPT_DATA;
    PObject* object = nullptr;
    const PResult result = database->loadObject(parser, &object);
    if (result != P_OK || !object)
        return result;
    if (!classes->nodeClass) {
        classes->nodeClass = PNode::classDescriptor();
        classes->rootNodeClass = rootNodeClassByName();
    }
    const PClassDescriptor* type = object->getType();
    if (type != classes->lastType) {
        classes->lastType = type;
        classes->lastIsNode = PClassDescriptor::isA(type, classes->nodeClass);
        classes->lastIsRoot = classes->rootNodeClass && PClassDescriptor::isA(type, classes->rootNodeClass);
    }
    // A loaded subtree's world matrices are made from its transforms.
    if (classes->lastIsNode)
        PDatabase::updateWorldTransforms(static_cast<PNode*>(object));
    if (classes->lastIsRoot)
        return database->addRootNode(object, classes->rootNodeClass);
    return P_OK;
}

namespace {

// The database element's values, into the database's fields. Apart from
// the document's loop, so that its code stands in a few lines of its own.
[[gnu::noinline]] void readDatabaseElement(PParser* parser, char* creator, char* machine, char* date,
                                           Vector3* scale, Vector3* up)
{
    const char* text = nullptr;
    if (parser->getStringAttribute(PDatabase::s_creatorAttribute, &text))
        copySlotText(creator, text);
    if (parser->getStringAttribute(PDatabase::s_creationMachineAttribute, &text))
        copySlotText(machine, text);
    if (parser->getStringAttribute(PDatabase::s_creationDateAttribute, &text))
        copySlotText(date, text);
    float values[3];
    if (parser->readFloat3Attribute(PDatabase::s_upAttribute, values))
        *up = Vector3::constructXYZ(values[0], values[1], values[2]);
    if (parser->readFloat3Attribute(PDatabase::s_scaleAttribute, values))
        *scale = Vector3::constructXYZ(values[0], values[1], values[2]);
}

// A taken text into its field as copySlotText has it: up to its first zero
// byte, cut to the field.
void copyTakenText(char* field, const uint8_t* text, uint32_t length)
{
    size_t kept = length < PDatabase::kTextFieldSize - 1 ? length : PDatabase::kTextFieldSize - 1;
    if (const void* zero = std::memchr(text, 0, kept))
        kept = size_t(static_cast<const uint8_t*>(zero) - text);
    std::memcpy(field, text, kept);
    field[kept] = '\0';
}

Vector3 takenVector(const uint8_t* bytes)
{
    float values[3];
    for (int i = 0; i < 3; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(&values[i], &word, 4);
    }
    return Vector3::constructXYZ(values[0], values[1], values[2]);
}

// The database element's values of a binary file, taken where they stand
// in the input: in the order readDatabaseElement sets them.
enum DatabaseValue : uint32_t { kCreator, kMachine, kDate, kUp, kScale, kDatabaseValues };

void takeDatabaseValues(PTakenValues* take)
{
    static_assert(kDatabaseValues <= PTakenValues::kMaxTaken, "the take holds every value");
    take->type = PDatabase::classDescriptor();
    take->count = kDatabaseValues;
    // An attribute the registry does not hold (index 0) takes nothing.
    const auto listed = [](int32_t index) { return index > 0 ? index : -1; };
    take->attributes[kCreator] = listed(PDatabase::s_creatorAttribute);
    take->attributes[kMachine] = listed(PDatabase::s_creationMachineAttribute);
    take->attributes[kDate] = listed(PDatabase::s_creationDateAttribute);
    take->attributes[kUp] = listed(PDatabase::s_upAttribute);
    take->attributes[kScale] = listed(PDatabase::s_scaleAttribute);
    take->sizes[kCreator] = 0;
    take->sizes[kMachine] = 0;
    take->sizes[kDate] = 0;
    take->sizes[kUp] = 12;
    take->sizes[kScale] = 12;
}

void setDatabaseValues(const PTakenValues& take, char* creator, char* machine, char* date, Vector3* scale,
                       Vector3* up)
{
    char* const fields[3] = {creator, machine, date};
    for (uint32_t i = kCreator; i <= kDate; ++i) {
        if (take.values[i])
            copyTakenText(fields[i], take.values[i], take.lengths[i]);
    }
    if (take.values[kUp])
        *up = takenVector(take.values[kUp]);
    if (take.values[kScale])
        *scale = takenVector(take.values[kScale]);
}

// `binary` is the parser when the file is binary.
PResult readDocument(PDatabase* database, PParser* parser, PBinaryParser* binary, PParallelLoad* apart,
                     char* creator, char* machine, char* date, Vector3* scale, Vector3* up)
{
    // The first element of a binary file, the database element, gives its
    // values where they stand rather than through the value store.
    PTakenValues take;
    if (binary)
        takeDatabaseValues(&take);
    if (!(binary ? binary->nextElementTaking(&take) : parser->nextElement(false)))
        return parser->getReadResult();
    bool standing = true;
    if (parser->isCurrentElement(PDatabase::classDescriptor())) {
        if (take.taken)
            setDatabaseValues(take, creator, machine, date, scale, up);
        else
            readDatabaseElement(parser, creator, machine, date, scale, up);
        standing = false;
    }

    Reservations reservations(PClassDescriptor::getClassOrderCount());
    const PClassDescriptor* typeInfo = PSceneFileElements::typeInfoClass();
    PListedClasses classes;
    for (;;) {
        // A long run of objects that load apart is handed to other threads
        // in parts, made in the room reserved here; the reader then stands
        // past what they loaded.
        if (apart && !standing && apart->findRun()) {
            reservations.reserve(database, true);
            apart->loadRun();
            continue;
        }
        // Without parts (which find their runs between elements) plain
        // root nodes are made a run at a time.
        if (binary && !apart && !standing && !reservations.isPending() &&
            !binary->readsNoPlainElementOf(PRootNode::classDescriptor())) {
            const PResult plain = database->loadPlainRootNodes(binary);
            if (plain != P_OK)
                return plain;
        }
        if (!standing && !parser->nextElement(false))
            return parser->getReadResult();
        standing = false;
        if (parser->isCurrentElement(typeInfo)) {
            const char* typeName = nullptr;
            int32_t count = 0;
            if (parser->getStringAttribute(PSceneFileElements::s_typeNameAttribute, &typeName) &&
                parser->readAttribute(PSceneFileElements::s_typeCountAttribute, &count)) {
                reservations.add(database, classByTypeName(typeName), count,
                                 parser->getInputBytesLeft() / kSmallestElement);
            }
            continue;
        }
        if (!parser->getCurrentElement())
            return P_CORRUPT_DATA;
        reservations.reserve(database, apart != nullptr);
        const PResult result = loadListedObject(database, parser, &classes);
        if (result != P_OK)
            return result;
    }
}

// The scene file behind the parser's header, read into the database;
// `binary` is the parser when the file is binary, `xml` when it is XML.
PResult readScene(PDatabase* database, PParser* parser, PBinaryParser* binary, PXMLParser* xml, char* creator,
                  char* machine, char* date, Vector3* scale, Vector3* up)
{
    // A big binary file is read whole, so that runs of its objects can be
    // loaded apart on other threads; an XML file is always held whole. XML
    // text holds about a quarter of the objects binary bytes hold: it goes
    // apart from four times the size, below which starting and waking the
    // workers weighs more than the parts save.
    PStream* const stream = parser->getStream();
    PParallelLoad* apart = nullptr;
    const uint64_t held = stream->getRawBytesLeft();
    const uint64_t minimum = PParallelLoad::getMinimumInput();
    if (PParallelLoad::getWorkerCount() != 0 && held != UINT64_MAX) {
        const uint64_t size = held + stream->getBufferedBytes();
        if (binary && size >= minimum) {
            binary->setWholeInputThreshold(minimum);
            apart = new (std::nothrow) PParallelLoad(database, binary);
        } else if (xml && size / 4 >= minimum) {
            apart = new (std::nothrow) PParallelLoad(database, xml);
        }
    }
    PResult result = parser->getConstructionResult();
    if (result == P_OK)
        result = parser->readHeader();
    if (result == P_OK)
        result = readDocument(database, parser, binary, apart, creator, machine, date, scale, up);
    delete apart;
    return result;
}

} // namespace

PResult PDatabase::load(PStream* stream)
{
    if (!stream)
        return P_NULL_POINTER;
    uint8_t head[8] = {};
    uint32_t available = 0;
    stream->peek(head, sizeof(head), &available);
    // A stream too short for a scene file's header is a cut scene file when
    // its bytes begin like one, else a short data file kept whole.
    if (available < sizeof(head) && (available == 0 || beginsLikeSceneFile(head, available)))
        return P_ACCESS_DENIED;

    const bool xml = beginsWithXml(head);
    if (!xml && std::memcmp(head, "ZAVZ", 4) == 0) {
        // The reader lives on the stack: a load pays no allocation for it,
        // which a small file would feel. It is gone before the links are
        // completed, as a nested load may use its thread's kept store.
        PResult result = P_OK;
        {
            PBinaryParser binary(stream, this);
            result = readScene(this, &binary, &binary, nullptr, m_creator, m_creationMachine, m_creationDate,
                               &m_scale, &m_up);
        }
        return result != P_OK ? result : completeLinksWhenResolved();
    }
    if (!xml) {
        // Not a scene file: the bytes are kept whole as one object.
        uint32_t size = 0;
        void* data = stream->readAll(&size, false);
        if (!data)
            return P_OUT_OF_MEMORY;
        PResult result = P_OK;
        PBinaryObject* object = createBinaryObject("object", &result);
        if (!object) {
            PMemoryBase::operator delete(data);
            return result;
        }
        return object->setData(size, data, true);
    }
    uint8_t text[kSniffSize];
    stream->peek(text, kSniffSize, &available);
    const int64_t collada = findText(text, available, "COLLADA");
    const int64_t scene = findText(text, available, "ZAVZ");
    if (collada < 0 && scene < 0)
        return P_CORRUPT_DATA;
    if (collada >= 0 && (scene < 0 || collada < scene)) {
        ImporterList& list = importerList();
        std::lock_guard<std::mutex> lock(list.guard);
        if (list.count == 0)
            return P_INSUFFICIENT_INFORMATION;
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.importers[i](stream, this) == P_OK)
                return P_OK;
        }
        return P_CORRUPT_DATA;
    }
    PXMLParser* parser = new PXMLParser(stream, this);
    if (!parser)
        return P_OUT_OF_MEMORY;
    const PResult result = readScene(this, parser, nullptr, parser, m_creator, m_creationMachine,
                                     m_creationDate, &m_scale, &m_up);
    delete parser;
    return result != P_OK ? result : completeLinksWhenResolved();
}

uint32_t PDatabase::loadDatabase(const char* name, const char* path, PStream* stream)
{
    if (!name || !path)
        return 0;
    PStream* opened = nullptr;
    if (!stream) {
        opened = PStream::applyFilters(name, path, true);
        if (opened && opened->getResult() != P_OK) {
            opened->close();
            delete opened;
            opened = nullptr;
        }
        if (!opened)
            return 0;
        stream = opened;
    }

    PResult result = P_OK;
    uint32_t id = createDatabase(name, path, &result);
    // A database of that name exists already: it is not loaded over.
    if (result != P_OK)
        id = 0;
    if (id != 0) {
        PDatabaseWriteLock lock(id, false);
        PDatabase* database = lock.get();
        if (!database || database->load(stream) != P_OK) {
            if (database)
                database->setApplicationHold(false);
            lock.release();
            while (destroyOneUnreferenced()) {
            }
            id = 0;
        } else {
            database->setLoaded();
        }
    }
    if (opened) {
        opened->close();
        delete opened;
    }
    return id;
}

// --- Saving --------------------------------------------------------------

namespace {

PResult writeDocument(PDatabase* database, PParser* parser, bool measuring)
{
    PResult result = parser->writeHeader(measuring);
    if (result != P_OK)
        return result;
    const PClassDescriptor* databaseClass = PDatabase::classDescriptor();
    const PClassDescriptor* typeInfo = PSceneFileElements::typeInfoClass();
    const PClassDescriptor* library = PSceneFileElements::libraryClass();
    result = parser->beginElement(databaseClass);
    if (result == P_OK)
        result =
            parser->writeAttribute(PDatabase::s_creatorAttribute, P_ATTRIBUTE_STRING, database->getCreator());
    if (result == P_OK)
        result = parser->writeAttribute(PDatabase::s_creationMachineAttribute, P_ATTRIBUTE_STRING,
                                        database->getCreationMachine());
    if (result == P_OK)
        result = parser->writeAttribute(PDatabase::s_creationDateAttribute, P_ATTRIBUTE_STRING,
                                        database->getCreationDate());
    if (result == P_OK)
        result = writeVector(parser, PDatabase::s_scaleAttribute, database->getScale());
    if (result == P_OK)
        result = writeVector(parser, PDatabase::s_upAttribute, database->getUp());

    // One TYPEINFO per class with objects of exactly that class, in class
    // order.
    PClassTable* table = database->getClassTable();
    for (uint32_t i = 0; table && i < table->entryCount && result == P_OK; ++i) {
        const PClassTableEntry& entry = table->entries[i];
        if (!entry.classDescriptor)
            continue;
        int32_t count = 0;
        for (const PClassChainLink* link = entry.next; link && link->object; link = link->next) {
            if (link->object->getType() == entry.classDescriptor)
                ++count;
        }
        if (count == 0)
            continue;
        result = parser->beginElement(typeInfo);
        if (result == P_OK)
            result = parser->writeAttribute(PSceneFileElements::s_typeNameAttribute, P_ATTRIBUTE_STRING,
                                            entry.classDescriptor->elementName);
        if (result == P_OK)
            result =
                parser->writeAttribute(PSceneFileElements::s_typeCountAttribute, P_ATTRIBUTE_INT, &count);
        if (result == P_OK)
            result = parser->endElement();
    }

    // Objects with an owner are written by their owners.
    const PClassDescriptor* openLibrary = nullptr;
    for (PDatabaseListableIteratorBase it(database, PObject::classDescriptor());
         it.isValid() && result == P_OK; it.preIncrement()) {
        PObject* object = it.current();
        if (object->getOwner())
            continue;
        const PClassDescriptor* libraryType = libraryClassOf(object->getType());
        if (libraryType != openLibrary) {
            if (openLibrary)
                result = parser->endElementWithChildren(library);
            if (result == P_OK)
                result = parser->beginElement(library);
            if (result == P_OK)
                result =
                    parser->writeAttribute(PSceneFileElements::s_libraryTypeAttribute, P_ATTRIBUTE_STRING,
                                           libraryType->elementName ? libraryType->elementName : "");
            openLibrary = libraryType;
        }
        if (result == P_OK)
            result = object->saveElement(parser);
    }
    if (result == P_OK && openLibrary)
        result = parser->endElementWithChildren(library);
    if (result == P_OK)
        result = parser->endElementWithChildren(databaseClass);
    if (result == P_OK)
        result = parser->endDocument();
    return result;
}

} // namespace

PResult PDatabase::save(PStream* stream, bool binary)
{
    if (!stream)
        return P_NULL_POINTER;
    // Binary files take two passes (the first measures), XML files one.
    PParser* parser = binary ? static_cast<PParser*>(new PBinaryParser(stream, this))
                             : static_cast<PParser*>(new PXMLParser(stream, this));
    if (!parser || parser->getConstructionResult() != P_OK) {
        delete parser;
        stream->abandonWrite();
        return P_OUT_OF_MEMORY;
    }
    PResult result = writeDocument(this, parser, binary);
    if (result == P_OK && binary)
        result = writeDocument(this, parser, false);
    delete parser;
    if (result != P_OK) {
        // Half a document is worth less than the file it would replace.
        stream->abandonWrite();
        return P_SYSTEM_ERROR;
    }
    return P_OK;
}

} // namespace Zaviz
