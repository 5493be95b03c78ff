// Base of everything that lives in a database: a named object with a list of
// user-data entries, an owner, and the virtual operations to load, save,
// clone and release its links.
//
// Objects are made only by create callbacks (PObject::createInPool) or
// poolAllocate: they carry poolAllocate's header, which their operator delete
// reads to find the memory's pool, so plain new is not available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/objects/PBase.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

class PDatabase;
class PLinkHandler;
class PParser;
class PStringFreeBatch;
struct PUserDataListElement;

class PObject : public PBase {
public:
    // The shared placeholder name of an object being loaded: never copied or
    // freed, taken by reference.
    static const char kObjectBeingLoaded[];

    // Takes the name as setName does, without entering the object in the
    // database: a null name, or one the database already uses, leaves the
    // object unnamed.
    PObject(PDatabase* database, const char* name);
    // A name read from a file where it stands: `length` bytes, none of them
    // zero, whose hashName is `hash`.
    struct PLoadedName {
        const char* text;
        uint32_t length;
        uint32_t hash;
    };
    // Takes a copy of the loaded name (the placeholder by reference, as
    // setName stores it), without entering the object in the database;
    // unnamed when out of memory.
    PObject(PDatabase* database, const PLoadedName& name);
    // Releases the links, leaves the database, frees the name.
    ~PObject() override;
    PObject(const PObject&) = delete;
    PObject& operator=(const PObject&) = delete;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Reading and writing the object's element (the name and user data).
    // load takes the name from "id" (or a unique "unnamedObject") and leaves
    // the parser on the first element after the object's own part.
    virtual PResult load(PParser* parser);
    virtual PResult save(PParser* parser);
    // Copies what the clone shares with this object (user data, noSave).
    virtual PResult cloneInto(PObject* clone, PLinkHandler* handler);
    virtual PResult releaseLinks();
    // Asked by a database going whole of each object of its pools that it
    // meets, its links released and its name taken: whether the object may
    // leave in its pool without its destructor, which would give back
    // nothing but its block, the strings the object hands over to `strings`
    // now (cleared here, given back with the batch) and the objects it
    // deletes with it, which the database meets and asks in turn (a node's
    // subtree). With `alone`, yes only for an object that deletes no other.
    // A class answers yes only for objects of exactly its own class (a
    // subclass's destructor may do more).
    virtual bool leavesInItsPool(PStringFreeBatch& strings, bool alone)
    {
        (void)strings;
        (void)alone;
        return false;
    }
    // The same question asked on one of several threads among which a
    // database going whole shares the objects it loaded in parts, of an
    // object without user data (whose links need no release): yes only
    // where leaving reads and writes nothing but the object's own members
    // and the strings it hands over (a plain node; not a root that lists
    // lights), as if `alone` were false.
    virtual bool leavesInItsPoolOnAnyThread(PStringFreeBatch& strings)
    {
        (void)strings;
        return false;
    }
    // Whether the owner's destructor deletes this object (a node's parent
    // deletes its subtree): a database going whole deletes it itself when
    // its owner left in its pool.
    virtual bool isDeletedByItsOwner() const { return false; }
    // For a database going that moved objects out or took some in: every
    // owner link between this object and an object of another database (an
    // owner holding it as user data, an object it owns; a node's parent and
    // children) is cut on both sides, the other object left whole in its
    // database, so that neither database deletes, frees or reads the other's
    // objects.
    virtual void cutLinksAcrossDatabases();
    virtual PObject* clone(PDatabase* database, PResult* result);
    virtual PResult postClone();

    // 1 null, 0 already this name, 18 another object of the database has it,
    // 13 out of memory; else the object is entered again under the new name
    // and addObject's result returned.
    PResult setName(const char* name);
    // The same for a caller that has hashed the name already: `hash` must be
    // hashName(name, 0).
    PResult setName(const char* name, uint32_t hash);
    const char* getName() const { return m_name; }
    uint32_t getNameHash() const { return m_nameHash; }

    // 5 when the owner is this object, has this object in its owner chain, or
    // lives in another database; else 0.
    PResult setOwner(PObject* owner);
    PObject* getOwner() const { return m_owner; }
    PDatabase* getDatabase() const { return m_database; }

    // Writes the object as one element; nothing for an object with noSave.
    PResult saveElement(PParser* parser);

    bool getNoSave() const { return m_noSave != 0; }
    void setNoSave(bool noSave) { m_noSave = noSave ? 1 : 0; }

    // Creates a uniquely named copy in the database (this object's own when
    // null), enters it and copies into it through the handler (null: the
    // default handler); the handler is told of the pair, and with the default
    // handler the copy's postClone runs. Null with the result on failure (5
    // for a class without create callback).
    PObject* cloneWithHandler(PDatabase* database, PLinkHandler* handler, PResult* result);

    // --- User data -------------------------------------------------------
    // Appends an entry and links it to the object through the handler (null:
    // the default handler): its result, 13 when no entry can be had.
    PResult addUserData(PObject* object, PLinkHandler* handler);
    // Unlinks and frees the entry of the object: the removal's result, 19
    // when no entry links the object.
    PResult removeUserData(PObject* object);
    // Walk the user-data objects (entries without object are passed over),
    // each once where it first stands, however often the list holds it;
    // null at the end or when the object is not in the list.
    PObject* getFirstUserData() const;
    PObject* getNextUserData(const PObject* object) const;
    // The first user-data object whose class is-a the descriptor, or null.
    PObject* findUserDataOfType(const PClassDescriptor* descriptor) const;
    // For the loader: appends an empty entry whose link it then requests
    // (requestFieldLink on &entry->object); null when out of memory.
    PUserDataListElement* appendUserDataEntry();
    // Copies the user-data list into the clone: owned objects are cloned
    // through the handler and owned by the clone, others linked through it.
    PResult cloneUserDataInto(PObject* clone, PLinkHandler* handler);

    // Leaves this database for another (the link resolver's moveObject keeps
    // the link counts): removed from its database, then entered in the
    // destination under its name, or a unique variant of it when taken. Its
    // block stays lent by the pool it came from, which outlives its database
    // until the block is given back; 13 (nothing changed) when it cannot be.
    // A root node its database lists is listed by the destination instead.
    // Owner links to objects left behind stay until either database goes.
    PResult moveToDatabase(PDatabase* destination);

    // For create callbacks: constructs a T in a block of the pool, or of the
    // heap when there is no pool or its blocks are too small for a T.
    template <class T> static PObject* createInPool(PBlockPool* pool, PDatabase* database, const char* name)
    {
        if (pool && pool->getElementSize() < sizeof(T) + kPoolHeaderSize)
            pool = nullptr;
        void* memory = poolAllocate(sizeof(T), pool);
        if (!memory)
            return nullptr;
        T* object = new (memory) T(database, name);
        // A class that declares postClone (itself or an ancestor below
        // PObject) names it in its own class: its objects are visited after
        // loads and clones, the others' are not.
        if constexpr (!std::is_same_v<decltype(&T::postClone), PResult (PObject::*)()>)
            PClassDescriptor::notePostClone(object->getType());
        return object;
    }

    static void* operator new(std::size_t size) = delete;
    static void* operator new(std::size_t, void* memory) noexcept { return memory; }
    // Gives the memory back to the pool named in its header.
    static void operator delete(void* object) noexcept;

    // Registers PBase, the end-of-children marker "/" and PObject ("XXX").
    static PResult registerClasses();
    static void unregisterClasses();
    static PClassDescriptor* endOfChildrenClass();
    static int32_t s_idAttribute;

protected:
    // The two halves of load, for a class that reads children of its own
    // without user data before them: loadName takes the name and leaves the
    // parser where it stands; loadUserData moves onto the first child and
    // reads the USERDATA elements, leaving the parser on what follows them.
    PResult loadName(PParser* parser);
    PResult loadUserData(PParser* parser);

private:
    friend class PDatabase;
    friend class PDatabaseListableIteratorBase;

    // Stores a copy of the name (the placeholder by reference) and its hash
    // (hashName(name, 0)); 13 when out of memory. The old name is freed.
    PResult assignName(const char* name, uint32_t hash);
    void freeName();

    const char* m_name = nullptr;
    PClassChainLink m_classLink;
    PDatabase* m_database;
    PUserDataListElement* m_userData = nullptr;
    PObject* m_owner = nullptr;
    uint32_t m_nameHash = 0;
    uint8_t m_noSave = 0;
    // Whether the object is in its database's name index: kEntered, or
    // kLeftWithBlock for one a database being destroyed leaves in its pool
    // (still in the index, out of its chain, its destructor not run unless
    // an owner that is deleted deletes it).
    uint8_t m_entered = 0;
    static constexpr uint8_t kEntered = 1;
    static constexpr uint8_t kLeftWithBlock = 2;
    // Whether a database being destroyed left the object in its pool, its
    // listeners told (entered or not).
    uint8_t m_leftInPool = 0;
    // Whether the object begins or ends a run of its class chain that its
    // database took over whole from a part loaded apart: the run is known to
    // be whole while neither end has left the chain.
    uint8_t m_endsLoadedRun = 0;
};

} // namespace Zaviz
