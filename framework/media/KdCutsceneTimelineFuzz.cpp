// Fuzz target: any bytes loaded as the timeline "Fuzz", attached to a player
// with a callback under every method, and each of its usual sequences played
// for a few frames. A damaged timeline must refuse its sequences or events,
// never crash, hang or read outside its data.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdCutsceneTimeline.h"

namespace {

// Swallows the log text, since refusing damaged input logs a line and would print on run after
// run.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Counts the calls; the texts only have to be safe to read.
class CountingPlayer : public KdCutscenePlayer {
public:
    // Sums the low bit of every character in both parameters, so "abc" (97, 98, 99) adds 2. The
    // sum makes each byte up to the terminator be read.
    uint32_t read = 0;
};

} // namespace

// The entry, also called by the replay of the seeds.
int KdCutsceneTimelineFuzzOne(const uint8_t* data, size_t size);

// Runs one input from load to teardown and returns 0 whatever the outcome. Process-wide settings
// changed on the way (log, print callback, scratch, clock) point at locals or carry over to the
// next input, so they are put back before the end.
int KdCutsceneTimelineFuzzOne(const uint8_t* data, size_t size)
{
    // Sizes up to and including 1048576 bytes go on, which also keeps the casts to uint32_t
    // lossless. Returning here is fine because nothing has been installed yet.
    if (size > 1 << 20)
        return 0;
    QuietLog quietLog;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quietLog);
    QuietEngine quiet;
    Zaviz::setPrintCallback(&quiet);
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    // The engine stays up between inputs, so only the first one in a process initialises it.
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("Fuzz.ZAVZ", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result == 0 && database) {
        Zaviz::PMemoryStream stream(data, uint32_t(size));
        // The outcome of the load is not looked at: a partly read database goes on to the timeline
        // too.
        database->load(&stream);
        database->setLoaded();
        // Resolves links until resolveOne returns 1; the step limit keeps damaged links from
        // looping forever.
        for (int steps = 0; steps < 100000 && Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
        }
        std::vector<Zaviz::PAnimationSlotValue> scratch(4096);
        Zaviz::setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
        Zaviz::setAnimationClock(0.0f);
        {
            // The inner block destroys the player and then the timeline while the database they
            // point into still exists.
            KdCutsceneTimeline timeline;
            CountingPlayer player;
            for (const char* method : {"PlaySound", "PlayDialog", "PlayMusic", "Camera", ""}) {
                player.RegisterEvent(method, [&player](const char* first, const char* second) {
                    while (*first)
                        player.read += uint32_t(*first++) & 1;
                    while (*second)
                        player.read += uint32_t(*second++) & 1;
                    return true;
                });
            }
            if (timeline.Attach(id)) {
                player.SetTimeline(&timeline);
                for (const char* sequence : {"Simple", "Progress0", "Fail0"}) {
                    if (!player.Play(sequence))
                        continue;
                    // At most six frames, fewer once the time passes the sequence's length.
                    for (int frame = 0; frame < 6 && player.IsPlaying(); ++frame) {
                        if (Zaviz::PArenaAllocator::beginFrame() != Zaviz::P_OK)
                            break;
                        Zaviz::advanceAnimationClock(frame == 0 ? 0.0f : 0.5f);
                        timeline.UpdateNetworks();
                        player.UpdateTime();
                        // The clock has advanced 0, 0.5 and 0.5 by now; at double speed the three
                        // frames left cover 1.0 each.
                        if (frame == 2)
                            player.SetSpeed(2.0f);
                    }
                }
                player.SetTimeline(nullptr);
            }
        }
        // The engine holds a raw pointer into the local vector, so it is cleared before the vector
        // goes.
        Zaviz::setAnimationNetworkScratch(nullptr, 0);
        Zaviz::setAnimationClock(0.0f);
        database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(id);
    }
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
// libFuzzer looks this entry up by its unmangled name; a replay build leaves it out and calls the
// function above directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdCutsceneTimelineFuzzOne(data, size);
}
#endif
