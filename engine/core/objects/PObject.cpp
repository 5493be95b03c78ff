/*
 * Implements the common part of scene objects: a name, an owner, a list of user data, and loading,
 * saving, cloning and moving between databases. An object is constructed outside its database's
 * name records; setName enters it during a load, addObject during a clone. Each user-data entry is
 * a link, and it also means ownership when the object's m_owner points back here: such an object
 * is saved inside this one, copied with it and deleted with it, while others are only linked.
 * Loading reads the name first, then the user data, in the form that save writes.
 */
#include "engine/core/objects/PObject.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/file/PParser.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PUserDataListElement.h"

namespace Zaviz {

// Names point at this array itself instead of a copy, so the code that frees a name first compares
// it with this address.
const char PObject::kObjectBeingLoaded[] = "objectBeingLoaded";
// Stays 0 until registration numbers the row; real indexes begin at 1.
int32_t PObject::s_idAttribute = 0;

namespace {

const PClassAttribute kObjectAttributes[] = {
    {"id", &PObject::s_idAttribute, P_ATTRIBUTE_STRING},
};

// The placeholder's hash, worked out by the compiler: every object being
// loaded is made under the placeholder.
constexpr uint32_t kPlaceholderHash = hashNameConstant("objectBeingLoaded");

uint32_t hashOfName(const char* name)
{
    // Only the address is compared: the same text held elsewhere is hashed in full, and
    // isPlaceholder relies on both ways giving one value.
    return name == PObject::kObjectBeingLoaded ? kPlaceholderHash : hashName(name, 0);
}

// `hash` is the name's hashName: a name of another hash is not the
// placeholder, and most names are told apart without reading them.
bool isPlaceholder(const char* name, uint32_t hash)
{
    return name == PObject::kObjectBeingLoaded ||
           (hash == kPlaceholderHash && std::strcmp(name, PObject::kObjectBeingLoaded) == 0);
}

// A string-heap copy of the name (hash: its hashName), the placeholder
// itself for the placeholder; null when out of memory.
const char* copyName(const char* name, uint32_t hash)
{
    if (isPlaceholder(name, hash))
        return PObject::kObjectBeingLoaded;
    const size_t length = std::strlen(name);
    char* copy = PStringHeap::allocate(length + 1);
    if (copy)
        std::memcpy(copy, name, length + 1);
    return copy;
}

// Copies a loaded name (mostly a dozen letters) in words, without the
// start-up of a block move: up to 16 bytes as two words that may overlap.
void copyLoadedName(char* destination, const char* source, size_t length)
{
    // For 11 letters the words cover bytes 0 to 7 and 3 to 10; the overlap is written twice with
    // the same bytes. No terminator is written, that is the caller's part.
    if (length >= 8 && length <= 16) {
        uint64_t first, last;
        std::memcpy(&first, source, 8);
        std::memcpy(&last, source + length - 8, 8);
        std::memcpy(destination, &first, 8);
        std::memcpy(destination + length - 8, &last, 8);
    } else if (length >= 4 && length < 8) {
        uint32_t first, last;
        std::memcpy(&first, source, 4);
        std::memcpy(&last, source + length - 4, 4);
        std::memcpy(destination, &first, 4);
        std::memcpy(destination + length - 4, &last, 4);
    } else {
        std::memcpy(destination, source, length);
    }
}

} // namespace

const PClassDescriptor* PBase::getType() const
{
    return classDescriptor();
}

bool PBase::isA(const PClassDescriptor* other) const
{
    return PClassDescriptor::isA(getType(), other);
}

PClassDescriptor* PBase::classDescriptor()
{
    static PClassDescriptor descriptor(nullptr);
    return &descriptor;
}

PClassDescriptor* PObject::classDescriptor()
{
    // Asking for the parent's descriptor constructs it first, whatever the order of calls. With a
    // null create callback, cloneWithHandler refuses an object of exactly this class with
    // P_INVALID_ARGUMENT.
    static PClassDescriptor descriptor("XXX", nullptr, PBase::classDescriptor(), kObjectAttributes, 1, 0);
    return &descriptor;
}

PClassDescriptor* PObject::endOfChildrenClass()
{
    static PClassDescriptor descriptor("/", nullptr, nullptr, nullptr, 0, 0);
    return &descriptor;
}

PResult PObject::registerClasses()
{
    PClassDescriptor::registerClass(PBase::classDescriptor());
    PClassDescriptor::registerClass(endOfChildrenClass());
    return PClassDescriptor::registerWithSize(classDescriptor(), sizeof(PObject));
}

// Runs registerClasses backwards, so PObject leaves before its parent PBase.
void PObject::unregisterClasses()
{
    PClassDescriptor::unregister(classDescriptor());
    PClassDescriptor::unregister(endOfChildrenClass());
    PClassDescriptor::unregister(PBase::classDescriptor());
}

const PClassDescriptor* PObject::getType() const
{
    return classDescriptor();
}

// The object stays nameless when the name is null, already taken or cannot be copied. A
// constructor has no result to return, so the missing name is the only sign.
PObject::PObject(PDatabase* database, const char* name) : m_database(database)
{
    m_classLink.object = this;
    if (database)
        ++database->m_unchainedObjects;
    if (!name)
        return;
    const uint32_t hash = hashOfName(name);
    // An object made to be loaded is not entered until its load names it, so
    // it takes the placeholder even when a file named an entered object so.
    if (name == kObjectBeingLoaded || !(database && database->isNameTaken(name, hash)))
        assignName(name, hash);
}

// Does not ask whether the name is taken, so a duplicate can only show when the object is entered.
// The length bounds each read of the text, which therefore needs no terminator.
PObject::PObject(PDatabase* database, const PLoadedName& name) : m_database(database)
{
    m_classLink.object = this;
    if (database)
        ++database->m_unchainedObjects;
    // sizeof counts the terminator, 18 bytes for 17 letters, hence the - 1.
    if (name.hash == kPlaceholderHash && name.length == sizeof(kObjectBeingLoaded) - 1 &&
        std::memcmp(name.text, kObjectBeingLoaded, name.length) == 0) {
        m_name = kObjectBeingLoaded;
        m_nameHash = kPlaceholderHash;
        return;
    }
    char* copy = PStringHeap::allocate(size_t(name.length) + 1);
    if (!copy)
        return;
    copyLoadedName(copy, name.text, name.length);
    copy[name.length] = '\0';
    m_name = copy;
    m_nameHash = name.hash;
}

PObject::~PObject()
{
    // The derived part is already destroyed here, so this releases the user data alone; links held
    // by a derived class must be let go before this point.
    PObject::releaseLinks();
    if (m_database) {
        // Done while the name still exists, because the database knows the object by it; freeName
        // comes last.
        m_database->removeObject(this);
        --m_database->m_unchainedObjects;
        m_database->noteObjectRemoved();
    }
    freeName();
}

// Counterpart of the poolAllocate that create callbacks use: a plain delete of an object hands its
// block back here.
void PObject::operator delete(void* object) noexcept
{
    poolFreeObject(object);
}

// Copies before freeing, so a failure keeps the old name and the argument may be the current name
// itself. The database is not told, so this is for objects not yet entered.
PResult PObject::assignName(const char* name, uint32_t hash)
{
    const char* stored = copyName(name, hash);
    if (!stored)
        return P_OUT_OF_MEMORY;
    freeName();
    m_name = stored;
    m_nameHash = hash;
    return P_OK;
}

void PObject::freeName()
{
    if (m_name && m_name != kObjectBeingLoaded)
        PStringHeap::free(m_name);
    m_name = nullptr;
    m_nameHash = 0;
}

PResult PObject::setName(const char* name)
{
    if (!name)
        return P_NULL_POINTER;
    return setName(name, hashOfName(name));
}

// Expects `hash` to be the name's hashName. An object not yet entered is entered here under the
// new name; an entered one is taken out and entered again.
PResult PObject::setName(const char* name, uint32_t hash)
{
    if (!name)
        return P_NULL_POINTER;
    // An unchanged name returns before the entering step, so an object constructed with its final
    // name has to be entered through addObject, as cloneWithHandler does.
    if (m_name && m_nameHash == hash && std::strcmp(m_name, name) == 0)
        return P_OK;
    if (m_database && !m_entered) {
        // Not entered yet (an object being loaded): entering it under the
        // new name is the one look-up that also tells whether the name is
        // taken. Its slot is fetched while the name is copied.
        m_database->prefetchName(hash);
        const char* stored = copyName(name, hash);
        if (!stored)
            return P_OUT_OF_MEMORY;
        // addObject takes the name from the object, so the new one is put in place first. The old
        // one is kept until entering succeeds, and a refusal such as a duplicate puts it back.
        const char* previous = m_name;
        const uint32_t previousHash = m_nameHash;
        m_name = stored;
        m_nameHash = hash;
        const PResult entered = m_database->addObject(this);
        if (entered != P_OK) {
            if (stored != kObjectBeingLoaded)
                PStringHeap::free(stored);
            m_name = previous;
            m_nameHash = previousHash;
            return entered;
        }
        if (previous && previous != kObjectBeingLoaded)
            PStringHeap::free(previous);
        return P_OK;
    }
    if (m_database && m_database->isNameTaken(name, hash))
        return P_DUPLICATE_NAME;
    const char* stored = copyName(name, hash);
    if (!stored)
        return P_OUT_OF_MEMORY;
    // The object leaves the name records under its old name before that name is freed, then
    // returns under the new one.
    if (m_database)
        m_database->removeObject(this);
    freeName();
    m_name = stored;
    m_nameHash = hash;
    return m_database ? m_database->addObject(this) : P_OK;
}

// Sets the pointer only; the user-data entry that holds the object is made separately. Null clears
// the owner.
PResult PObject::setOwner(PObject* owner)
{
    if (owner) {
        if (owner->m_database != m_database)
            return P_INVALID_ARGUMENT;
        // Climbs the owner chain to keep it free of cycles. If A owns B, making B the owner of A
        // climbs from B to A, finds this object and is refused; an object cannot own itself
        // either.
        for (const PObject* link = owner; link; link = link->m_owner) {
            if (link == this)
                return P_INVALID_ARGUMENT;
        }
    }
    m_owner = owner;
    return P_OK;
}

namespace {

// Moves on to the next element, end markers included: 0, or why the
// document could not go on (an element always ends with an end marker).
PResult stepForward(PParser* parser)
{
    if (parser->nextElement(true))
        return P_OK;
    const PResult reason = parser->getReadResult();
    return reason != P_OK ? reason : P_CORRUPT_DATA;
}

} // namespace

PResult PObject::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // The id has to be read while the parser still stands on this object's own element, since
    // loadUserData begins by stepping off it.
    const PResult result = loadName(parser);
    return result == P_OK ? loadUserData(parser) : result;
}

// An element without an id gets a generated name based on unnamedObject, and in both cases it is
// setName that enters the object in the database.
PResult PObject::loadName(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* id = nullptr;
    if (parser->getStringAttribute(s_idAttribute, &id))
        return setName(id, m_database ? m_database->takeLoadingIdHash(this, id) : hashOfName(id));
    // A made-up name is unique only in the database it is made in.
    if (m_database && m_database->isLoadingApart())
        m_database->refuseLoadingApart();
    PUniqueObjectName name(m_database, PLiteralName{}, "unnamedObject");
    return name.getName() ? setName(name.getName()) : P_OUT_OF_MEMORY;
}

// Reads the run of USERDATA elements and leaves the parser on the first element that is not one,
// possibly an end marker, for the caller to go on from.
PResult PObject::loadUserData(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = stepForward(parser);

    // Each USERDATA element is one entry: a link text, or the object inside.
    // The class is made once and never moves: asked for once.
    static const PClassDescriptor* const userData = PSceneFileElements::userDataClass();
    while (result == P_OK && parser->isCurrentElement(userData)) {
        const char* text = nullptr;
        const bool linked = parser->getStringAttribute(PSceneFileElements::s_userDataObjectAttribute, &text);
        if (!linked) {
            result = stepForward(parser);
            // An owned object of a type this program does not know was
            // skipped whole by the reader, which now stands on the end of
            // USERDATA: no entry, and one step onto the next sibling.
            if (result == P_OK && parser->isAtEndOfChildren()) {
                result = stepForward(parser);
                continue;
            }
        }
        // Appended before the object is read, so the list keeps the file's order. If the step
        // above failed, the entry stays empty, which the walks over the list allow for.
        PUserDataListElement* entry = appendUserDataEntry();
        if (!entry)
            return P_OUT_OF_MEMORY;
        if (linked) {
            // The address of the entry's pointer is handed over, so the entry must not move or be
            // freed while the link is open.
            result = requestFieldLink(this, text, &entry->object);
        } else {
            PObject* object = nullptr;
            if (result == P_OK && m_database)
                result = m_database->loadObject(parser, &object);
            if (result == P_OK && object) {
                // Linked first, owned second: releaseLinks finds owned objects through their
                // entries, so an owned object without an entry would not be deleted with its
                // owner.
                result = PLinkHandlerLinkResolver::instance()->linkField(this, object, &entry->object);
                if (result == P_OK)
                    result = object->setOwner(this);
            }
        }
        // Past the end of USERDATA, onto the next sibling.
        if (result == P_OK)
            result = stepForward(parser);
        // The step above reached the end marker of USERDATA, from the element's start for a link
        // or from the end of the loaded object; this one leaves it.
        if (result == P_OK)
            result = stepForward(parser);
    }
    return result;
}

PResult PObject::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = parser->writeAttribute(s_idAttribute, P_ATTRIBUTE_STRING, getName());
    const PClassDescriptor* userData = PSceneFileElements::userDataClass();
    for (PUserDataListElement* entry = m_userData; entry && result == P_OK; entry = entry->next) {
        result = parser->beginElement(userData);
        if (result != P_OK)
            break;
        // Ownership picks between the two forms loadUserData reads: the whole object inside the
        // element, or a link attribute on it.
        if (entry->object && entry->object->getOwner() == this) {
            // An owned object marked m_noSave writes nothing, which leaves an empty USERDATA;
            // loading steps over it without making an entry.
            result = entry->object->saveElement(parser);
            if (result == P_OK)
                result = parser->endElementWithChildren(userData);
        } else {
            result = parser->writeLinkAttribute(PSceneFileElements::s_userDataObjectAttribute,
                                                P_ATTRIBUTE_LINK, &entry->object);
            if (result == P_OK)
                result = parser->endElement();
        }
    }
    return result;
}

PResult PObject::saveElement(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Leaving the object out counts as success, so the save around it goes on.
    if (m_noSave)
        return P_OK;
    const PClassDescriptor* type = getType();
    PResult result = parser->beginElement(type);
    if (result == P_OK)
        result = save(parser);
    if (result == P_OK)
        result = parser->endElementWithChildren(type);
    return result;
}

// The clone already has its name and database by now. A failure can leave it partly filled, and
// cloneWithHandler then deletes it.
PResult PObject::cloneInto(PObject* clone, PLinkHandler* handler)
{
    if (!clone)
        return P_NULL_POINTER;
    const PResult result = cloneUserDataInto(clone, handler);
    if (result != P_OK)
        return result;
    clone->m_noSave = m_noSave;
    return P_OK;
}

PResult PObject::releaseLinks()
{
    // Each entry leaves the list before its object is touched, so code run by the delete does not
    // meet it there. The object pointer is read before unlinking, and the delete follows once this
    // link is gone.
    while (PUserDataListElement* entry = m_userData) {
        m_userData = entry->next;
        PObject* object = entry->object;
        unlinkField(this, &entry->object);
        if (object && object->m_owner == this)
            delete object;
        PUserDataListElement::free(entry);
    }
    return P_OK;
}

// Cuts ownership only, upwards to the owner and downwards to owned objects; links to objects owned
// elsewhere stay as they are. An object in the same database as its owner keeps its place.
void PObject::cutLinksAcrossDatabases()
{
    if (m_owner && m_owner->m_database != m_database) {
        m_owner->removeUserData(this);
        m_owner = nullptr;
    }
    for (PUserDataListElement* entry = m_userData; entry;) {
        PObject* object = entry->object;
        // The entry goes with the link.
        entry = entry->next;
        if (object && object->m_owner == this && object->m_database != m_database) {
            // Frees the first entry holding the object, which is the one just passed: had an
            // earlier entry held it, its owner would already be cleared and this test would fail.
            removeUserData(object);
            object->m_owner = nullptr;
        }
    }
}

PObject* PObject::clone(PDatabase* database, PResult* result)
{
    return cloneWithHandler(database, PLinkHandlerLinkResolver::instance(), result);
}

PResult PObject::postClone()
{
    return P_OK;
}

// Without a database the copy goes into this object's own. It is created under a unique name,
// entered, filled and then recorded with the handler. The copy's owner is not set here;
// cloneUserDataInto does that for owned user data. `result` may be null.
PObject* PObject::cloneWithHandler(PDatabase* database, PLinkHandler* handler, PResult* result)
{
    PResult code = P_OK;
    PObject* copy = nullptr;
    PLinkHandler* defaultHandler = PLinkHandlerLinkResolver::instance();
    if (!handler)
        handler = defaultHandler;
    const PClassDescriptor* type = getType();
    PDatabase* target = database ? database : m_database;
    if (!type->create) {
        code = P_INVALID_ARGUMENT;
    } else if (!target) {
        code = P_NULL_POINTER;
    } else {
        PUniqueObjectName name(target, PLiteralName{}, getName());
        copy = target->createObject(type, name.getName(), &code);
        if (copy) {
            code = target->addObject(copy);
            if (code == P_OK)
                code = cloneInto(copy, handler);
            if (code == P_OK)
                code = handler->recordClone(this, copy);
            // With another handler postClone is not called here, even when the copy succeeded.
            if (code == P_OK && handler == defaultHandler)
                copy->postClone();
            if (code != P_OK) {
                // The destructor also takes the half-made copy out of the database, so a failed
                // clone leaves no entry under its name.
                delete copy;
                copy = nullptr;
            }
        }
    }
    if (result)
        *result = code;
    return copy;
}

// --- User data ---------------------------------------------------------------

PUserDataListElement* PObject::appendUserDataEntry()
{
    PUserDataListElement* entry = PUserDataListElement::allocate();
    if (!entry)
        return nullptr;
    // Walks to the tail to keep the order, and a pointer to the link treats an empty list like any
    // other. The cost grows with the list: 1000 appends take 499,500 steps in all.
    PUserDataListElement** link = &m_userData;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return entry;
}

// Makes a link only. The object becomes owned when setOwner is called on it as well, as
// loadUserData and cloneUserDataInto do.
PResult PObject::addUserData(PObject* object, PLinkHandler* handler)
{
    PUserDataListElement* entry = appendUserDataEntry();
    if (!entry)
        return P_OUT_OF_MEMORY;
    if (!handler)
        handler = PLinkHandlerLinkResolver::instance();
    return handler->linkField(this, object, &entry->object);
}

// Removes only the first entry that holds the object. The object is not deleted and its owner
// stays set, so a caller ending the ownership clears that itself.
PResult PObject::removeUserData(PObject* object)
{
    for (PUserDataListElement** link = &m_userData; *link; link = &(*link)->next) {
        PUserDataListElement* entry = *link;
        if (entry->object != object)
            continue;
        *link = entry->next;
        // The link refers to the pointer inside the entry, so it is undone before the entry's
        // memory goes.
        const PResult result = unlinkField(this, &entry->object);
        PUserDataListElement::free(entry);
        return result;
    }
    return P_NOT_FOUND;
}

PObject* PObject::getFirstUserData() const
{
    for (const PUserDataListElement* entry = m_userData; entry; entry = entry->next) {
        // An entry can be empty, for instance after a load that failed partway.
        if (entry->object)
            return entry->object;
    }
    return nullptr;
}

namespace {

// Whether an entry before `entry` in the list from `first` holds its object.
bool heldBefore(const PUserDataListElement* first, const PUserDataListElement* entry)
{
    // `entry` must be in the list that starts at `first`, as nothing else stops the walk.
    for (const PUserDataListElement* before = first; before != entry; before = before->next) {
        if (before->object == entry->object)
            return true;
    }
    return false;
}

} // namespace

// The object itself is the cursor, so ask for the next one before removing it: an object no longer
// listed ends the walk with null.
PObject* PObject::getNextUserData(const PObject* object) const
{
    if (!object)
        return nullptr;
    const PUserDataListElement* entry = m_userData;
    while (entry && entry->object != object)
        entry = entry->next;
    if (!entry)
        return nullptr;
    // An object the list holds twice (a file may name it twice) is met once,
    // where it first stands: going on from its first entry, a later entry of
    // an object met before would lead back there, and the walk would never end.
    for (entry = entry->next; entry; entry = entry->next) {
        // In the list A, B, A, C the walk goes A, B, C: after B the second A is passed over
        // because the first stands before it.
        if (entry->object && !heldBefore(m_userData, entry))
            return entry->object;
    }
    return nullptr;
}

PObject* PObject::findUserDataOfType(const PClassDescriptor* descriptor) const
{
    for (const PUserDataListElement* entry = m_userData; entry; entry = entry->next) {
        // Classes derived from the one asked for match too, and the earliest entry wins.
        if (entry->object && entry->object->isA(descriptor))
            return entry->object;
    }
    return nullptr;
}

PResult PObject::cloneUserDataInto(PObject* clone, PLinkHandler* handler)
{
    if (!clone)
        return P_NULL_POINTER;
    if (!handler)
        handler = PLinkHandlerLinkResolver::instance();
    for (const PUserDataListElement* entry = m_userData; entry; entry = entry->next) {
        PObject* object = entry->object;
        if (!object)
            continue;
        PResult result = P_OK;
        if (object->m_owner == this) {
            // An owned object is copied into the clone's database through the handler, which may
            // bring its own owned objects along.
            PObject* copy = handler->cloneObject(object, clone->m_database, &result);
            if (!copy)
                return result != P_OK ? result : P_OUT_OF_MEMORY;
            // The copy is already the right target, so the default resolver links it directly; the
            // caller's handler is used below for objects that are not owned.
            result = clone->addUserData(copy, PLinkHandlerLinkResolver::instance());
            if (result == P_OK)
                result = copy->setOwner(clone);
        } else {
            result = clone->addUserData(object, handler);
        }
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Moves this object alone. Its user data and owner stay where they are, and
// cutLinksAcrossDatabases parts the ownership that then spans two databases.
PResult PObject::moveToDatabase(PDatabase* destination)
{
    if (!destination)
        return P_NULL_POINTER;
    if (m_database) {
        if (m_database != destination) {
            // A root its database lists is listed by the destination.
            const bool listed = m_database->listsRootNode(this);
            // The destination's listing comes first because it can fail while nothing has changed
            // yet, and it is taken back if the block cannot be lent.
            if (listed && destination->addRootNode(this) != P_OK)
                return P_OUT_OF_MEMORY;
            // A block of its database's pool stays there, lent.
            const PResult lent = m_database->lendBlock(this);
            if (lent != P_OK) {
                if (listed)
                    destination->removeRootNode(this);
                return lent;
            }
            if (listed)
                m_database->removeRootNode(this);
            destination->m_movedIn = true;
        }
        const PResult removed = m_database->removeObject(this);
        if (removed != P_OK)
            return removed;
        --m_database->m_unchainedObjects;
        if (m_database != destination)
            m_database->noteObjectRemoved();
    }
    m_database = destination;
    // The count moves with the object, since the destructor takes it off the database the object
    // belongs to by then.
    ++destination->m_unchainedObjects;
    if (!getName() || !destination->hasObjectNamed(getName()))
        return destination->addObject(this);
    PUniqueObjectName unique(destination, PLiteralName{}, getName());
    if (!unique.getName())
        return P_RESOURCE_UNAVAILABLE;
    // The current name is taken in the destination, so the unique one differs from it; setName
    // therefore does not return early and enters the object.
    return setName(unique.getName());
}

} // namespace Zaviz
