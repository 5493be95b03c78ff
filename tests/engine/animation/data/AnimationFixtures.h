// Shared set-up of the animation data tests: the engine started once with
// the render and animation classes, databases made and destroyed per test,
// channels built from key lists, and scene files written to and read from
// memory.
#pragma once

#include <string>
#include <vector>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "tests/support/EngineDatabase.h"

namespace animtest {

// Starts the engine with the render and animation hooks (once per process).
void startAnimationEngine();

// A database for one test, destroyed (with its objects) at the end.
class ScopedDatabase : public qorvtest::EngineTestDatabase {
public:
    explicit ScopedDatabase(const char* name = "AnimationTest")
        : EngineTestDatabase(name, &startAnimationEngine)
    {
    }
};

// Makes an object of the class under the name and enters it; null on failure.
using qorvtest::make;

// The object under the name when it is of the class; null otherwise.
template <class T> T* find(Zaviz::PDatabase* database, const char* name)
{
    Zaviz::PObject* object = database->findObject(name);
    return object && object->isA(T::classDescriptor()) ? static_cast<T*>(object) : nullptr;
}

// A block of the key type holding the floats (their count a multiple of the
// key type's component count).
Zaviz::PAnimationChannelDataBlock* makeBlock(Zaviz::PDatabase* database, const char* name,
                                             const char* keyType, const std::vector<float>& keys);
// A channel "<name>" on blocks "<name>Time" and "<name>Values".
Zaviz::PAnimationChannel* makeChannel(Zaviz::PDatabase* database, const char* name, const char* keyType,
                                      const std::vector<float>& times, const std::vector<float>& values);

std::vector<float> keysOf(const Zaviz::PAnimationChannelDataBlock* block);

using qorvtest::loadDatabase;
using qorvtest::saveDatabase;

// Collects the engine's messages while it lives.
class CapturedPrints : public Zaviz::PPrintfCallback {
public:
    CapturedPrints() { Zaviz::setPrintCallback(this); }
    ~CapturedPrints() override { Zaviz::resetPrintCallback(); }
    void print(const char* message) override { text += message; }
    std::string text;
};

} // namespace animtest
