// The Direct3D render interface on the stand-in window with the engine
// started, a database for the test's data blocks and index sources, and a
// render-instance stand-in that says which render streams feed which
// program inputs, pass by pass.
#pragma once

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PCoreD3DRenderInstanceData.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "tests/engine/d3d9/D3DTestWindow.h"

#include <memory>
#include <vector>

// Keeps one input list and one binding flag per pass. `passes` and `bound` are indexed together,
// so they must stay the same length; AddPass grows both.
class D3DPassInputs : public Zaviz::PCoreD3DPassInputSource {
public:
    bool hasShader() const override { return shader; }
    uint32_t getPassCount() const override { return static_cast<uint32_t>(passes.size()); }
    // Copies at most `capacity` inputs but returns the full number, so a caller can tell that its
    // array was too small: with 3 inputs and a capacity of 2, two are copied and 3 is returned. A
    // pass that has a binding but reads nothing gives 0, which differs from the -1 of a pass
    // without one.
    int32_t getPassInputs(uint32_t pass, Zaviz::PCoreD3DPassInput* inputs, uint32_t capacity) override
    {
        // The range test comes first, as it keeps bound[pass] from being read past the end.
        if (pass >= passes.size() || !bound[pass])
            return -1;
        const std::vector<Zaviz::PCoreD3DPassInput>& list = passes[pass];
        for (size_t i = 0; i < list.size() && i < capacity; ++i)
            inputs[i] = list[i];
        return static_cast<int32_t>(list.size());
    }
    // A pass reading the inputs; false marks a pass without program binding.
    void AddPass(std::vector<Zaviz::PCoreD3DPassInput> inputs, bool hasBinding = true)
    {
        passes.push_back(std::move(inputs));
        bound.push_back(hasBinding);
    }

    // Tests set this to false to play an instance without a shader.
    bool shader = true;
    std::vector<std::vector<Zaviz::PCoreD3DPassInput>> passes;
    std::vector<bool> bound;
};

struct D3DBufferTest : D3DTestWindow {
    void SetUp() override
    {
        D3DTestWindow::SetUp();
        // Hooks and initialisation run once per process, in this order, stopping at the first
        // failure. The result is kept, so after a failed start each later test of this fixture
        // stops at the assertion below.
        static const bool started = [] {
            return Zaviz::PRenderEngine::addHooks() == Zaviz::P_OK &&
                   Zaviz::PCoreD3DEngine::addHooks() == Zaviz::P_OK && Zaviz::initialise() == Zaviz::P_OK;
        }();
        ASSERT_TRUE(started);
        Zaviz::PResult result = Zaviz::P_OK;
        const uint32_t id = Zaviz::PDatabase::createDatabase("D3DBuffers", "", &result);
        ASSERT_EQ(result, Zaviz::P_OK);
        database = Zaviz::PDatabase::lookupDatabase(id);
        ASSERT_NE(database, nullptr);
        database->setLoaded();
    }

    // Opens the device on the adapter as configured so far and binds the
    // interface to it.
    void Start()
    {
        Open();
        renderInterface = std::make_unique<Zaviz::PCoreD3DRenderInterface>();
        renderInterface->initialize(&record);
    }

    // Undoes SetUp and Start from the top down: database, interface, then the device in the base
    // class. It also runs when SetUp stopped early, hence the null check on the database.
    void TearDown() override
    {
        // Objects go first, handing their records back to the interface.
        if (database) {
            // An expectation and not an assertion, so that a failure here still lets the interface
            // and the device be released.
            EXPECT_EQ(Zaviz::PDatabase::destroyDatabase(database->getID()), Zaviz::P_OK);
        }
        renderInterface.reset();
        D3DTestWindow::TearDown();
    }

    // Creates an object of class T and hands it to the test's database. Until addObject succeeds
    // the object belongs to this function, which deletes it on failure; afterwards callers must
    // not delete it, since it goes with the database in TearDown.
    template <class T> T* Make(const char* name)
    {
        Zaviz::PResult result = Zaviz::P_OK;
        Zaviz::PObject* object = database->createObject(T::classDescriptor(), name, &result);
        if (!object)
            return nullptr;
        if (database->addObject(object) != Zaviz::P_OK) {
            delete object;
            return nullptr;
        }
        return static_cast<T*>(object);
    }

    // A block of count elements, its streams interleaved in list order.
    Zaviz::PDataBlock* MakeBlock(const char* name, uint32_t count,
                                 std::vector<std::pair<const char*, Zaviz::PRenderDataType*>> streams)
    {
        Zaviz::PDataBlock* block = Make<Zaviz::PDataBlock>(name);
        if (!block)
            return nullptr;
        std::vector<Zaviz::PDataBlock::StreamType> types;
        // Each pair names the element type, such as "float3", and the render data type the stream
        // carries.
        for (const auto& stream : streams)
            types.push_back({Zaviz::getDataTypeInfo(Zaviz::getDataTypeIndex(stream.first)), stream.second});
        if (block->setStreams(count, static_cast<uint32_t>(types.size()), types.data()) != Zaviz::P_OK)
            return nullptr;
        uint8_t* bytes = static_cast<uint8_t*>(block->getData());
        // A known pattern of 1, 8, 15 and so on, taken modulo 256. As 7 is odd, 256 bytes pass
        // before it repeats, so shifted or missing data shows up in a comparison with the device's
        // buffer.
        for (uint32_t i = 0; i < block->getSize(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return block;
    }

    // Returns null when the block refuses the sub-stream. The stream object then stays in the
    // database and goes with it.
    Zaviz::PRenderStream* MakeStream(const char* name, Zaviz::PDataBlock* block, int32_t subStream)
    {
        Zaviz::PRenderStream* stream = Make<Zaviz::PRenderStream>(name);
        if (stream && stream->setDataBlock(block, subStream, nullptr) != Zaviz::P_OK)
            return nullptr;
        return stream;
    }

    // A source of the values in the format (index 4, 12 or 16).
    Zaviz::PRenderIndexSource* MakeIndices(const char* name, uint32_t format,
                                           const std::vector<uint32_t>& values,
                                           uint32_t primitive = Zaviz::PPrimitiveType::kTriangles)
    {
        // Format 4 stores 32-bit indices, 12 stores 16-bit ones and 16 stores bytes. Larger values
        // are cut to the width, so 0xFFFF in format 16 would be stored as 255.
        Zaviz::PRenderIndexSource* source = Make<Zaviz::PRenderIndexSource>(name);
        if (!source ||
            source->allocateIndices(Zaviz::getDataTypeInfo(format), static_cast<uint32_t>(values.size()),
                                    primitive) != Zaviz::P_OK)
            return nullptr;
        for (size_t i = 0; i < values.size(); ++i) {
            if (format == 4)
                static_cast<uint32_t*>(source->getIndices())[i] = values[i];
            else if (format == 12)
                static_cast<uint16_t*>(source->getIndices())[i] = static_cast<uint16_t>(values[i]);
            else
                static_cast<uint8_t*>(source->getIndices())[i] = static_cast<uint8_t>(values[i]);
        }
        return source;
    }

    // Not an owning pointer: TearDown destroys the database by its ID.
    Zaviz::PDatabase* database = nullptr;
    std::unique_ptr<Zaviz::PCoreD3DRenderInterface> renderInterface;
};
