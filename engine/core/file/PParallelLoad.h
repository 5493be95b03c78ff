// Loading a big scene file on several threads. The reader looks
// ahead over each run of sibling object elements whose classes load apart,
// cuts it into parts of about getPartBytes() bytes, and hands each part to a
// worker thread, which loads it into a scratch database of its own through
// a reader of just those bytes. Parts are taken back in file order: each
// scratch database's objects move into the database being loaded (entered
// by name, chained by class, root nodes listed in order). A part that was
// refused (something in it cannot load apart) or failed, or whose objects
// cannot move, is given up together with every part after it, and the
// reader loads on in order from its start: the outcome is the one a load in
// order gives. An XML file is cut the same way, after the end tags of its
// elements.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/threads/PKeptThreads.h"

namespace Zaviz {

class PClassDescriptor;
class PDatabase;
class PParser;
class PXMLParser;

// What a load asks of the classes of the objects it lists at the top of a
// file, once for each run of objects of one class.
struct PListedClasses {
    // Looked up at the first object.
    const PClassDescriptor* nodeClass = nullptr;
    const PClassDescriptor* rootNodeClass = nullptr;
    const PClassDescriptor* lastType = nullptr;
    bool lastIsNode = false;
    bool lastIsRoot = false;
};

// Loads the element the reader stands on as a top-level object of the
// database (nothing for a container): a node gets its world matrices, a
// root node is listed. 0, or why it could not be loaded.
PResult loadListedObject(PDatabase* database, PParser* parser, PListedClasses* classes);

class PParallelLoad {
public:
    static constexpr uint32_t kMaxWorkers = 16;
    static constexpr uint32_t kMaxTouchers = 2;

    // Inputs of at least `minimumInput` bytes (XML text of four times as
    // many) load apart on up to `workers`
    // threads (0: never; at most kMaxWorkers), in parts of about
    // `partBytes` bytes (at least 1). Shared by every load; by default one
    // thread fewer than the machine has (at most five, none on one thread),
    // from 4 MB, in parts of 512 KB.
    static void configure(uint32_t workers, uint64_t minimumInput, uint32_t partBytes);
    static uint32_t getWorkerCount();
    // The workers the default would be for the processor threads this
    // thread may run on now (getUsableThreadCount).
    static uint32_t getDefaultWorkerCount();
    // The processor threads the calling thread may run on (its affinity),
    // else those of the machine; at least 1.
    static uint32_t getUsableThreadCount();
    // Threads that touch the room for the objects ahead of the parts (see
    // planTouching): -1 (the default) two where the machine has that many
    // threads beside the workers, this thread and the reader, else none; 0
    // to kMaxTouchers as set.
    static void setToucherCount(int32_t touchers);
    static int32_t getToucherCount();
    static uint64_t getMinimumInput();
    static uint32_t getPartBytes();

    PParallelLoad(PDatabase* database, PBinaryParser* parser);
    PParallelLoad(PDatabase* database, PXMLParser* parser);
    // Waits for the touchers (a run's workers have left as it closed).
    ~PParallelLoad();
    PParallelLoad(const PParallelLoad&) = delete;
    PParallelLoad& operator=(const PParallelLoad&) = delete;

    // Between elements: whether a run worth loading apart starts at the
    // reader's position. Its first part is kept for loadRun.
    bool findRun();
    // Loads the run findRun found. The workers cut the rest of it into
    // parts as the input comes in and load them; this thread takes the
    // parts back in order. The reader then stands past every part taken
    // back. A part that could not be taken back leaves the reader on its
    // start, and loading apart ends for this load.
    void loadRun();

    // Parts loaded apart and taken back, and parts given up, in this load
    // and in every load so far.
    uint64_t getPartsTaken() const { return m_partsTaken; }
    uint64_t getPartsGivenUp() const { return m_partsGivenUp; }
    static uint64_t getPartsTakenInAll();
    static uint64_t getPartsGivenUpInAll();
    // Processor time, in nanoseconds and in every load so far, spent cutting
    // and loading parts (on the workers, and on the loading thread while it
    // helps) and taking parts back: what loading apart costs beside reading.
    static uint64_t getPartNanosecondsInAll();
    static uint64_t getTakeBackNanosecondsInAll();

private:
    static constexpr uint32_t kRing = 256;

    struct Part {
        PElementRun run;
        uint32_t depth = 0;
        // Room for the part's objects lent by the loading database's pool.
        uint8_t* lent = nullptr;
        PDatabase* scratch = nullptr;
        PResult result = P_OK;
        bool done = false;
    };

    // While a run loads, threads of their own touch the pages of the room
    // the loading database reserved for objects that load apart, slice by
    // slice ahead of the parts, so that the parts' objects are made in
    // memory already had from the system (having a page costs about as much
    // as making the objects in it). A slice is touched or lent, never both:
    // lending claims every slice its room overlaps, waiting for one being
    // touched. Touching stops at the end of each run, before anything else
    // is made in that room, and is planned afresh from what is left at the
    // next.
    struct TouchSlice {
        uint8_t* start;
        size_t size;
        // 0 free, 1 being touched, 2 touched or lent.
        std::atomic<uint8_t> state;
    };
    static constexpr size_t kTouchSlice = 256 * 1024;
    void planTouching();
    void stopTouching();
    // Claims the slices that the `count` blocks lent at `start` overlap.
    void claimLentRoom(const PClassDescriptor* type, const uint8_t* start, uint32_t count);
    static uint32_t toucherEntry(void* argument);
    void touch();

    static uint32_t workerEntry(void* argument);
    void work();
    // Cuts the next part of the open run and loads it (nothing when the run
    // has ended or cannot take a part now). Given a `stamp` (this thread's
    // time when its last turn ended), the processor time since counts as
    // the part's and `stamp` moves to the part's end; a worker passes none
    // and counts its whole turn itself.
    void loadNextPart(uint64_t* stamp);
    // Under m_scanGuard: the next part of the open run, handed out as the
    // newest part; false when the run has ended (it is then closed).
    bool cutPart(Part** part);
    void loadPart(Part* part);
    // Workers are started for each run and leave as it closes.
    bool startWorkers();
    // Waits for the workers of a closed run to leave.
    void stopWorkers();
    void startTouchers();
    // Takes back the oldest part, done: false when it could not be (every
    // part handed out is then given up).
    bool takeBack();
    void giveUpFromOldest();

    // The reader's scans, whichever encoding it reads.
    bool beginRunScan();
    void scanRun(uint32_t bytes, PElementRun* run);
    // Loads the part's elements into its scratch database: 0, or why not.
    PResult readPart(Part* part, PDatabase* scratch);

    PDatabase* const m_database;
    PBinaryParser* const m_parser;
    PXMLParser* const m_xml;
    PElementRun m_found;
    uint32_t m_depth = 0;
    // Past the end of a run too short to hand out, nothing is scanned again.
    const uint8_t* m_shortRunEnd = nullptr;
    bool m_disabled = false;
    uint64_t m_partsTaken = 0;
    uint64_t m_partsGivenUp = 0;

    PKeptThread* m_threads[kMaxWorkers] = {};
    uint32_t m_threadCount = 0;
    PKeptThread* m_touchers[kMaxTouchers] = {};
    uint32_t m_toucherCount = 0;

    // The scan over the open run, moved on by one worker at a time.
    std::mutex m_scanGuard;
    PRunScan m_scan;

    // Shared with the workers, under m_guard: the ring of parts handed out
    // and not yet taken back, and whether a run is open for cutting.
    std::mutex m_guard;
    std::condition_variable m_changed;
    Part m_parts[kRing];
    uint64_t m_dispatched = 0;
    uint64_t m_taken = 0;
    bool m_runOpen = false;
    bool m_stopping = false;
    bool m_givingUp = false;

    // The slices of the open run, in address order; touchers take them in
    // turn while touching is open and count themselves in while they touch.
    TouchSlice* m_slices = nullptr;
    uint32_t m_sliceCount = 0;
    uint32_t m_sliceCapacity = 0;
    std::atomic<uint32_t> m_nextSlice{0};
    bool m_touchOpen = false;
    uint32_t m_touching = 0;
};

} // namespace Zaviz
