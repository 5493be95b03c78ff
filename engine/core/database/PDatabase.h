// A named set of engine objects, usually everything one scene file holds: it
// finds its objects by name, walks them by class, owns their memory (a pool
// per class size), keeps its root nodes and records which databases it links
// into and which link into it. Databases are known by a numeric ID and live
// in the engine-wide database tree, which also holds, finds and destroys
// them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/core/containers/PList.h"
#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/database/PObjectNameIndex.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/objects/PBase.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/threads/PMutex.h"
#include "engine/core/threads/PReadWriteLock.h"

namespace Zaviz {

class PBinaryParser;
class PBinaryObject;
class PDatabaseClone;
class PDatabaseListableIteratorBase;
class PDatabaseMonitor;
class PDatabaseTraversal;
class PNode;
class PObject;
class PParser;
class PStream;

// A dependant or dependency: the other database's ID (0: the application)
// and the number of links that make it.
struct PDatabaseLinkEntry {
    PDatabaseLinkEntry* next;
    uint32_t referenceCount;
    uint32_t databaseId;
};

// The entry of a database in the database tree, keyed by ID.
class PDatabaseTreeNode : public PRedBlackTreeNode {
public:
    explicit PDatabaseTreeNode(PDatabase* database) : database(database) {}
    PDatabase* const database;
    uint32_t id = 0;
};

// The animation subsystem's part of the batched network update; null
// members are passed over.
struct PAnimationNetworkHooks {
    // Class of the animation network instances.
    const PClassDescriptor* instanceClass;
    void (*resetScratch)();
    // 0 prepared, 17 nothing to do, 13 no scratch memory left in this batch.
    PResult (*beginUpdate)(PObject* instance);
    void (*kickJobs)(PObject* const* batch, uint32_t count);
    void (*endUpdate)(PObject* instance);
    // Optional: told of the instance `prefetchDistance` places ahead of the
    // one being begun (stage 1) and of the one twice as far (stage 0, with
    // its place in this walk, counted from 0), so that what their frame
    // reads is on its way to the caches when they are begun. Changes
    // nothing.
    void (*prefetch)(PObject* instance, uint32_t stage, uint32_t place);
    uint32_t prefetchDistance;
    // Optional: takes the database's whole walk over (its instances handed
    // to worker threads in ranges, each begun, evaluated and ended there):
    // false leaves the walk to the batches above.
    bool (*walkOnThreads)(PDatabase* database);
};

class PDatabase : public PBase {
public:
    static constexpr uint32_t kTextFieldSize = 256;
    // Instances begun before a kick: enough that a batch of small networks
    // holds the work to pay for the workers and a frame has few batches to
    // wait for, few enough that the instances begun are still in the caches
    // when they are ended (a network handed to its job is not built when it
    // is begun: beginning touches little more than the instance).
    static constexpr uint32_t kMaxAnimationBatch = 1024;
    static const char kInternalDatabaseName[];

    using DependencyVisitor = bool (*)(PDatabase* database, void* userData);
    // Compacts engine pools after a database is destroyed.
    using ReleaseMemoryCallback = void (*)();

    // --- Life and identity ---------------------------------------------
    // The ID of a new database; an existing name gives that database's ID
    // with 18; 0 with 13 when out of memory, 1 for a null name.
    static uint32_t createDatabase(const char* name, const char* path, PResult* result);
    // "ZavizInternalDatabase", made on first use and marked loaded; its ID.
    static uint32_t getInternalDatabase();
    static PResult initialiseLocks();
    static void terminateLocks();
    static PResult registerClasses();
    static void unregisterClasses();

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static int32_t s_creatorAttribute;
    static int32_t s_creationMachineAttribute;
    static int32_t s_creationDateAttribute;
    static int32_t s_scaleAttribute;
    static int32_t s_upAttribute;

    // Databases come from the engine heap (16-byte aligned), null when out
    // of memory.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t getID() const { return m_treeNode.id; }
    const char* getName() const { return m_name; }
    const char* getPath() const { return m_path; }
    // 1 null, 0 already the name, 18 another database has it, 13 no memory.
    PResult setName(const char* name);
    // 1 null; the scheme prefix ("file:") is not kept.
    PResult setPath(const char* path);
    void setScale(const Vector3& scale) { m_scale = scale; }
    void setUp(const Vector3& up) { m_up = up; }
    const Vector3& getScale() const { return m_scale; }
    const Vector3& getUp() const { return m_up; }
    void setApplicationWord(uint32_t word) { m_applicationWord = word; }
    uint32_t getApplicationWord() const { return m_applicationWord; }
    const char* getCreator() const { return m_creator; }
    const char* getCreationMachine() const { return m_creationMachine; }
    const char* getCreationDate() const { return m_creationDate; }

    // --- Objects -------------------------------------------------------
    // 5 unnamed; 0 when already entered; 18 name taken (it stays chained).
    PResult addObject(PObject* object);
    PResult removeObject(PObject* object);
    PObject* findObject(const char* name) const;
    bool hasObjectNamed(const char* name) const;
    // Makes an object, not entered: 1 for a null name, 13 (and no object)
    // when it could not take the name.
    PObject* createObject(const PClassDescriptor* descriptor, const char* name, PResult* result);
    // Writes into buffer (size bytes) the base name, or, when an object has
    // it, the base followed by letters from the database's own counter, so
    // that a database filled the same way gets the same names whatever other
    // databases did before it: 0; 1
    // null; 17 when size - 1 < length + 8; 14 after `attempts` taken names
    // (-1: no limit).
    PResult makeUniqueName(char* buffer, const char* baseName, uint32_t size, int32_t attempts) const;
    uint32_t getObjectCount() const { return m_names.getCount(); }
    // Makes room in the name index for `count` more objects, so that
    // entering them never grows it (a file's load, from the object counts
    // its header declares): 0, or 13 when the index keeps its size, which
    // only means it grows as objects come. Slots move, as when an entered
    // object grows the index.
    PResult reserveObjectNames(uint32_t count);
    // The entered object of the name index's first occupied slot, or null.
    PObject* getFirstObject() const;
    // The name index, for walks over the objects in its slot order.
    const PObjectNameIndex& getNameIndex() const { return m_names; }

    // 5 unless the object is-a ROOTNODE (and, to remove, is listed).
    PResult addRootNode(PObject* object);
    // The same with the ROOTNODE class looked up by the caller, once for
    // many objects (a file's load).
    PResult addRootNode(PObject* object, const PClassDescriptor* rootClass);
    PResult removeRootNode(PObject* object);
    const PList& getRootNodes() const { return m_rootNodes; }
    // Whether the root list holds the object.
    bool listsRootNode(const PObject* object) const;

    // The class-table entry of a class-order position; null outside it.
    PClassTableEntry* getClassEntry(int32_t index) const;
    PClassTable* getClassTable() const { return m_classTable; }
    // Gives every database a class table of the current class order, so that
    // a re-run of the ordering (utilities register classes at start-up)
    // never leaves a table shorter than the order or out of step with it.
    // 0, or 13 when a table cannot be made (that database keeps its old one).
    static PResult rebuildClassTables();

    void addMonitor(PDatabaseMonitor* monitor);
    void removeMonitor(PDatabaseMonitor* monitor);

    // A copy of this database under the name and path: its objects without
    // owner (nodes excepted) and its root nodes with their subtrees. With a
    // cloner, which is told the new database, objects are cloned through it,
    // root nodes only when its filter accepts them, and the caller finishes
    // the cloner; without one every copy's postClone runs. The new
    // database's ID, loaded; 0 with the result on failure (1 null name or
    // path; 18 the name is taken), leaving no database behind.
    uint32_t cloneDatabase(PDatabaseClone* handler, const char* name, const char* path, PResult* result);
    // World matrices of the subtree, parents before children: world =
    // parent's world x local, local alone for a node without parent. The
    // chain above the root is taken as it stands.
    static void updateWorldTransforms(PNode* root);
    // Visits every object of every database until a visit answers false,
    // under the tree's write guard.
    static void traverseAllDatabases(PDatabaseTraversal* traversal);

    PResult releaseAllLinks();
    // postClone of every object in class-chain order; the first failure.
    // Objects of classes that keep the base's postClone (which does nothing)
    // are passed over without being visited.
    PResult postCloneAll();
    void updateAnimationNetworksBatched();
    // Counts every object joining or leaving a class chain of this database:
    // a walk of its chains made when the count stood at the same value (and
    // the database had the same ID) would meet the same objects in the same
    // order.
    uint64_t getChainChanges() const { return m_chainChanges; }
    // How many objects have left the database so far (deleted, or moved to
    // another): what was bound to its objects by address when the count
    // stood at a value still holds while it stands there. Read on any
    // thread; written only by the thread that removes objects.
    uint64_t getObjectRemovals() const { return m_objectRemovals.load(std::memory_order_relaxed); }
    // How many databases have been destroyed so far, on any thread: a
    // database remembered when the count stood at a value is still there
    // while it stands there.
    static uint64_t getDestroyedDatabases();
    static void setAnimationNetworkHooks(const PAnimationNetworkHooks* hooks);

    // Creates and enters a binary object: null with 13 when it cannot be
    // made or has no name, or with the entering result.
    PBinaryObject* createBinaryObject(const char* name, PResult* result);
    // Sets the creation texts written into saved files (each cut to 255
    // characters; null leaves a field alone).
    void setCreationInfo(const char* creator, const char* machine, const char* date);

    // --- Scene files (load and save sit in file/PDatabaseFile.cpp) ------
    // Reads a whole stream into the database: a scene file (binary or XML,
    // chosen by its first bytes), a COLLADA file through the registered
    // importers, or any other bytes as one binary object named "object".
    PResult load(PStream* stream);
    // Writes the database as a binary (two passes) or XML scene file; 9
    // for any failure while writing, 13 without a parser. A failed save
    // abandons the stream's write, so a file stream keeps the old file.
    PResult save(PStream* stream, bool binary);
    // Reads the element the parser stands on: an object of a creatable
    // class (entered, *object set), or nothing for any other element; 9
    // while loading is aborted (isLoadingAborted).
    PResult loadObject(PParser* parser, PObject** object);
    // Loads the plain root nodes that stand next in a binary file, one after
    // the other, each read in one step (PBinaryParser::readPlainElement:
    // exactly ROOTNODE, named, without user data or children) and made
    // whole, then entered and listed as loadObject and the top-level load
    // enter and list it; the reader stops before anything else, which is
    // left to nextElement and loadObject. 0, or why a node could not be
    // made or entered (the reader then stands past it).
    PResult loadPlainRootNodes(PBinaryParser* parser);
    // Makes a database named `name`, loads it from the stream (opened for
    // the name when null) under its write lock and marks it loaded: its ID,
    // or 0 when it could not be made or loaded.
    static uint32_t loadDatabase(const char* name, const char* path, PStream* stream);
    // Stack a thread needs to load any file the readers take: object
    // elements load their children recursively, one loader level per
    // element, up to the readers' nesting limit of 1,024.
    static constexpr uint32_t kLoadStackSize = 8 * 1024 * 1024;
    // Whether this is a scratch database into which a part of a file loads
    // on another thread, its objects to be moved into the database being
    // loaded. Anything met there whose effect could reach past the scratch
    // database (a link request, a class not marked to load apart, a made-up
    // name) refuses the part, which is then loaded in order instead.
    bool isLoadingApart() const { return m_loadingApart; }
    void refuseLoadingApart() { m_apartRefused = true; }

    // COLLADA readers, tried in registration order; one returning 0 takes
    // the stream.
    using ColladaImporter = PResult (*)(PStream* stream, PDatabase* database);
    static constexpr uint32_t kMaxColladaImporters = 8;
    // 0; 1 for null; 14 when the list is full.
    static PResult registerColladaImporter(ColladaImporter importer);
    static void unregisterColladaImporter(ColladaImporter importer);

    // --- Links between databases ----------------------------------------
    // Null stands for the application (ID 0).
    PResult addDependant(PDatabase* database);
    // 9 when there is no entry.
    PResult removeDependant(PDatabase* database);
    PResult addDependency(PDatabase* database);
    PResult removeDependency(PDatabase* database);
    uint32_t getDependencyCount() const;
    uint32_t getDependantCount() const;
    // True when it links into no other database and nothing (no database,
    // not the application) links into it, as both counts at 0 say, asked
    // under one guard.
    bool isLinkedWithNoOther() const;
    // The IDs: 17 when capacity is too small (the first capacity copied).
    PResult getDependencies(uint32_t* ids, uint32_t capacity) const;
    PResult getDependants(uint32_t* ids, uint32_t capacity) const;
    uint32_t getIncomingLinkCount() const;

    PResult addPendingLink();
    // 17 at 0; reaching 0 runs the link resolver's completion step
    // (PLinkResolver::completeDatabase), whose result it returns.
    PResult removePendingLink();
    // Runs the link resolver's completion step when no link is pending: its
    // result, else 0.
    PResult completeLinksWhenResolved();
    PResult getPendingLinkCount(uint32_t* count) const;
    // Whether objects come from per-database pools (they then cannot move
    // between databases).
    static bool isUsingPools();
    static void setReleaseMemoryCallback(ReleaseMemoryCallback callback);

    void setLoaded();
    bool isLoaded() const;
    // Returns at once when loaded; else blocks until setLoaded.
    void waitLoaded();
    void setApplicationHold(bool hold);
    bool hasApplicationHold() const;
    // Unreferenced: no application hold and no incoming link.
    bool isUnreferenced() const;

    PReadWriteLock& getLock() { return m_lock; }
    // The bits of the database locks taken on this database.
    uint32_t getLockBits() const;

    // --- The database tree ---------------------------------------------
    // Finds a database whose name equals the text's file-name part (cut at
    // "#", after the last "/" or "\"): 0; 1 null text; 19 none.
    // With load set, a database not there is opened through the search
    // folders (PStream::open, the text cut at "#") and loaded: 10 when no
    // file opens, else the result of loadFromStream.
    static PResult findDatabase(uint32_t* id, const char* text, PDatabase* requesting, bool load);
    // Makes a database named after the stream's file, with its folder, and
    // loads the stream into it under its write hold, then marks it loaded:
    // 0; 18 the name is taken (*id = that database); 14 it cannot be held;
    // the error of loading (the half-made database is destroyed, *id = 0).
    static PResult loadFromStream(uint32_t* id, PStream* stream);
    static PDatabase* lookupDatabase(uint32_t id);
    // The smallest ID above `id`, 0 when none.
    static uint32_t getNextDatabaseID(uint32_t id);
    static uint32_t getDatabaseCount();
    // 0 destroyed; 7 still referenced or held; 19 no such database.
    static PResult destroyDatabase(uint32_t id);
    // Destroys the unreferenced database of lowest ID (never the internal
    // one); false when there is none.
    static bool destroyOneUnreferenced();
    static void releaseAllApplicationHolds();
    // Resolver stop, after the unreferenced databases went: every object of
    // every remaining database releases its links; then each database,
    // lowest ID first, leaves the tree, is reported with its dependants
    // through the print callback, and is deleted.
    static void terminateRemainingDatabases();
    // 0; 1 null; 17 does not fit; 14 after `tries` taken names, or when the
    // tree cannot be read.
    static PResult makeUniqueDatabaseName(char* buffer, const char* baseName, uint32_t size, int32_t tries);
    // Visits the database (given, or found by ID) and every database it
    // transitively links into (or that link into it), start first, until the
    // visitor returns false: 0; 5 neither; 14 tree unavailable; 19 missing.
    static PResult forEachDependency(PDatabase* database, uint32_t id, DependencyVisitor visitor,
                                     void* userData, bool wait);
    static PResult forEachDependant(PDatabase* database, uint32_t id, DependencyVisitor visitor,
                                    void* userData, bool wait);
    static bool dependsOn(PDatabase* database, uint32_t id);

    // Runs of class chains taken over from parts loaded apart whose objects
    // their databases' destructions shared out among threads, in every
    // destruction so far.
    static uint64_t getRunsLeftApartInAll();
    // The most threads beside the destroying one that took a share of one
    // destruction's objects, over every destruction so far.
    static uint32_t getMostThreadsLeavingApart();

private:
    friend class PDatabaseLock;
    friend class PDatabaseTree;
    friend class PObject;
    friend class PParallelLoad;

    PDatabase(const char* name, const char* path);
    ~PDatabase() override;

    PResult construct(const char* name, const char* path);
    // For the destructor's walks over the class chains: starts fetching the
    // object two links after this one (and its slot of the name index), and
    // the blocks of the objects most likely a few links further on.
    void prefetchChainAhead(const PObject* object, bool withSlot) const;
    // Whether the object's block is one of this database's pools' (class
    // table or adopted), those released with it; `known` holds the last
    // pool found so, asked first.
    bool isBlockOfOwnPool(const PObject* object, const PBlockPool** known) const;
    // For an object about to leave this database for another: a block of
    // one of its pools is lent, its header naming this database's record of
    // lent blocks in place of the pool, so that this database going first
    // keeps its pools until the last lent block is given back. 0, or 13
    // (nothing changed).
    PResult lendBlock(PObject* object);
    // For the destructor of a database that moved objects out or took some
    // in: cuts every owner link between its objects and another database's
    // (cutLinksAcrossDatabases), under the one lock of all such databases.
    void cutLinksAcrossDatabases();
    // For the destructor's walks: the object leaves its chain (the walk
    // stepped over it) and listeners are told, as if it were deleted; one
    // still in the index stays there marked as left with its block. An
    // owner deleting it later tells no one again.
    void leaveWithBlock(PObject* object);
    // For the destructor of a database that took over parts loaded apart,
    // while every object stands in a chain and nothing listens: the objects
    // of the runs it took over (the chains of each part's classes, as the
    // parts made them) that may leave in their pools leave on several
    // threads, a part's runs at a time on one thread, as leaveWithBlock would
    // have them leave, their names and strings given back; the others stay
    // chained where their runs stood. The names taken from entered objects
    // are counted into `taken`. Nothing when the runs are not known whole,
    // or no thread beside this one may be had.
    struct PLoadedRun;
    struct PRunLeft;
    void leaveLoadedRunsApart(uint32_t* taken);
    // One run's objects, on whichever thread takes it: only the run's own
    // objects are read and written (the splice into the chain is left to
    // the calling thread); the names taken are added to `names`, the other
    // strings given back.
    struct PLeftNames;
    void leaveRunApart(const PLoadedRun& run, PRunLeft* left, PLeftNames* names) const;
    // The threads' loop: parts taken in turn until none is left.
    struct PRunsApart;
    void leaveRunsTaken(PRunsApart* runs) const;
    static uint32_t leaveRunsEntry(void* argument);
    // Records the run of a class's chain taken over from a part, its ends
    // marked; when it cannot be recorded the runs are no longer known whole.
    void recordLoadedRun(PClassChainLink* first, PClassChainLink* last, uint32_t classIndex);
    // An object that ends a taken-over run leaves its chain: the runs are no
    // longer known whole.
    void noteChainEndLeaving(PObject* object);
    // A scratch database for a part of a file loaded apart: outside the
    // database tree (no ID, found by no name), null when out of memory.
    // Deleted directly once its objects have moved or when it is given up.
    static PDatabase* createLoadScratch();
    // Moves every object of a scratch database whose part loaded soundly
    // into this database: entered under its name, chained by class, root
    // nodes listed after this database's in their order, and their pools
    // kept here until this database goes. 0; 18 when a name is taken here
    // (with 13 for no memory, and 7 when the scratch database was refused
    // or holds what cannot move); on failure nothing has changed and the
    // objects stay in the scratch database.
    PResult adoptLoadedApart(PDatabase* scratch);
    // The names of a scratch database's objects entered here (adoptLoadedApart):
    // 0, or 18/13 with nothing changed.
    PResult adoptNamesLoadedApart(PDatabase* scratch);
    PResult adoptLoadedApartUnchecked(PDatabase* scratch);
    // Points the objects handOverLoadedApart handed over back at this
    // scratch database, before it is given up.
    void withdrawHandOver();
    // For a scratch database whose part loaded soundly, on the thread that
    // loaded it: points every object it entered at the database that will
    // adopt it, while they are still in this thread's caches, so that the
    // adoption writes none of them (it points them back when it fails).
    // Nothing is done when the part was refused; objects handed over as
    // they were made (see handOverAsMade) are not written again.
    void handOverLoadedApart(PDatabase* adopter);
    // For a scratch database, before its part loads: the database that will
    // adopt it. Plain root nodes, which nothing in the part can reach again
    // once made, are then pointed at it as each is made, while its lines are
    // still being written, rather than fetched again by handOverLoadedApart
    // once the part has loaded (about a megabyte later, out of the nearest
    // caches). withdrawHandOver points them back.
    void handOverAsMade(PDatabase* adopter) { m_handOverAsMade = adopter; }
    static bool isInternal(const PDatabase* database);
    // Under a tree guard: the database whose name is the `length` bytes.
    static PDatabase* findByNameLocked(const char* name, size_t length);
    // hasObjectNamed for a name whose hashName is known.
    bool isNameTaken(const char* name, uint32_t hash) const;
    // The hashName of the id an object's load reads: the hash loadObject
    // worked out for the same text of the object it is making, taken once;
    // else the id hashed now.
    uint32_t takeLoadingIdHash(const PObject* object, const char* id);
    // Starts fetching, for writing, the block the class's pool will hand out
    // kBlocksAhead objects after the next: objects loaded one after the
    // other lie side by side, and every line of a new object is written.
    static constexpr size_t kBlocksAhead = 3;
    void prefetchBlocksAhead(const PClassDescriptor* descriptor) const;
    // Starts fetching the name index's slot where a name of the hash is
    // looked up, so that the look-up made when the object enters finds it in
    // the cache.
    void prefetchName(uint32_t hash) const { m_names.prefetch(hash); }
    // The class table's entry whose chain objects of the class join: the
    // class's own or its nearest ancestor's; null when the table holds none.
    PClassTableEntry* findChainEntry(const PClassDescriptor* type) const;
    void chainObject(PObject* object);
    // Puts the object first in the entry's chain (nothing when null).
    void chainObjectAt(PObject* object, PClassTableEntry* entry);
    // addObject for an object named, of this database and not entered, that
    // joins `chain` (findChainEntry of its class) unless chained already.
    // Inline where objects are entered one after another (its definition is
    // in PDatabaseEnterObject.h, which the code calling it includes).
    inline PResult enterObject(PObject* object, PClassTableEntry* chain);
    // One more object has left (see getObjectRemovals); the one writer
    // needs no read-modify-write.
    void noteObjectRemoved()
    {
        m_objectRemovals.store(m_objectRemovals.load(std::memory_order_relaxed) + 1,
                               std::memory_order_relaxed);
    }
    // The current class order's table for this database: pools move to the
    // entries of their object sizes, chained objects are chained again in
    // the same order. A pool that has no place in the new order keeps the
    // old table (reported). 0, or 13.
    PResult rebuildClassTable();
    void notifyMonitors(PObject* object, bool added);
    static PResult addLinkEntry(PDatabaseLinkEntry** list, uint32_t id, bool* created);
    static PResult removeLinkEntry(PDatabaseLinkEntry** list, uint32_t id, bool* removed);
    static PResult copyLinkIds(const PDatabaseLinkEntry* list, uint32_t* ids, uint32_t capacity);
    static void freeLinkEntries(PDatabaseLinkEntry** list);

    PDatabaseTreeNode m_treeNode{this};
    char* m_path = nullptr;
    PReadWriteLock m_lock;
    uint32_t m_pendingLinkCount = 0;
    PDatabaseMonitor* m_monitors = nullptr;
    mutable PMutex m_monitorMutex;
    // Whether m_monitors holds any, read without the mutex: most databases
    // have no monitor, and every object entered or removed asks.
    std::atomic<bool> m_hasMonitors{false};
    // The suffix counter of unique object names: it only moves on, past the
    // taken names, and concurrent callers may share it.
    mutable std::atomic<uint32_t> m_uniqueNameCounter{0};
    // Root lists of loaded files are long: their nodes come from a pool of
    // the database's own rather than one heap block each.
    PBlockPool m_rootNodePool{uint32_t(sizeof(PListNode)), 256, "rootNodes"};
    PList m_rootNodes{&m_rootNodePool};
    PClassTable* m_classTable = nullptr;
    PObjectNameIndex m_names;
    // The object loadObject is making, its id (the parser's text) and the
    // id's hash, until the object's load takes them.
    struct PLoadingName {
        const PObject* object = nullptr;
        const char* id = nullptr;
        uint32_t hash = 0;
    };
    PLoadingName m_loading;
    // Entered objects whose name is the load placeholder itself.
    uint32_t m_placeholderNames = 0;
    char m_creator[kTextFieldSize] = {};
    char m_creationMachine[kTextFieldSize] = {};
    char m_creationDate[kTextFieldSize] = {};
    char* m_name = nullptr;
    Vector3 m_scale = Vector3::constructXYZ(1.0f, 1.0f, 1.0f);
    Vector3 m_up = Vector3::constructXYZ(0.0f, 1.0f, 0.0f);
    uint32_t m_incomingLinkCount = 0;
    PDatabaseLinkEntry* m_dependants = nullptr;
    PDatabaseLinkEntry* m_dependencies = nullptr;
    mutable std::mutex m_loadedGuard;
    std::condition_variable m_loadedEvent;
    uint32_t m_applicationWord = 0;
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_applicationHold{true};
    uint32_t m_lockBits = 0;
    // A scratch database of a load made apart, and whether it was refused.
    bool m_loadingApart = false;
    bool m_apartRefused = false;
    // The destructor's own walk over the class chains, stepped over an
    // object that leaves while the walk stands on it.
    PDatabaseListableIteratorBase* m_ownWalk = nullptr;
    // Objects the destructor left with their blocks, still in the index.
    uint32_t m_leftWithBlocks = 0;
    // A scratch database's objects in the order they were entered, with
    // their name hashes. A scratch database keeps no name index of its own:
    // its objects enter the loading database's index once, in this order,
    // the file's, as a load in order enters them, and a name given twice is
    // found there. An entry that cannot be recorded fails the object's
    // entry, and an entered object leaving refuses the part, so the record
    // holds exactly the objects a part that is taken back entered.
    struct PEnteredObject {
        PObject* object;
        uint32_t hash;
        // Pointed at the adopter as it was made (handOverAsMade).
        uint32_t handedOver;
    };
    class PEntryOrder {
    public:
        PEntryOrder() = default;
        ~PEntryOrder();
        PEntryOrder(const PEntryOrder&) = delete;
        PEntryOrder& operator=(const PEntryOrder&) = delete;
        // Room for `count` entries in all; false when it cannot be had.
        bool reserve(uint32_t count);
        // False when the record could not grow (nothing is recorded).
        bool add(PObject* object, uint32_t hash)
        {
            if (m_count == m_capacity && !reserve(m_capacity ? m_capacity * 2 : 64))
                return false;
            m_entries[m_count++] = PEnteredObject{object, hash, 0};
            return true;
        }
        // Marks the newest entry handed over as it was made.
        void markLastHandedOver() { m_entries[m_count - 1].handedOver = 1; }
        const PEnteredObject* getEntries() const { return m_entries; }
        uint32_t getCount() const { return m_count; }

    private:
        PEnteredObject* m_entries = nullptr;
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
    };
    PEntryOrder m_entryOrder;
    // The database handOverLoadedApart pointed the entered objects at.
    PDatabase* m_handedOverTo = nullptr;
    // The database plain root nodes are pointed at as they are made, and
    // how many were.
    PDatabase* m_handOverAsMade = nullptr;
    uint32_t m_handedOverAsMade = 0;
    // Objects of this database (made for it, or moved here with a load made
    // apart) that are in none of its class chains: while there is none,
    // every object its destructor may leave in a pool is met by its walk.
    uint32_t m_unchainedObjects = 0;
    uint64_t m_chainChanges = 0;
    // The runs of the class chains taken over from parts loaded apart, in
    // the order they were taken over (each went in front of its class's
    // chain, so a class's runs stand newest first), while they are known
    // whole: no object that ends one has left its chain since.
    PLoadedRun* m_loadedRuns = nullptr;
    uint32_t m_loadedRunCount = 0;
    uint32_t m_loadedRunCapacity = 0;
    bool m_loadedRunsBroken = false;
    // See getObjectRemovals.
    std::atomic<uint64_t> m_objectRemovals{0};
    // Pools moved here with objects loaded apart, beside the class table's:
    // freed after every object is gone.
    PBlockPool** m_adoptedPools = nullptr;
    uint32_t m_adoptedPoolCount = 0;
    uint32_t m_adoptedPoolCapacity = 0;
    // The blocks of this database's pools held by objects now in other
    // databases (none: null), and the pools it keeps once this one is gone.
    class PLentBlocks;
    PLentBlocks* m_lentBlocks = nullptr;
    // Whether an object left this database for another, or came here from
    // another: an object here may then be linked to its owner, or to an
    // object it owns, in another database (a node's parent or child).
    bool m_movedOut = false;
    bool m_movedIn = false;
};

} // namespace Zaviz
