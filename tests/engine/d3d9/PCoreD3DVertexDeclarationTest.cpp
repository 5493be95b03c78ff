// Vertex declarations of render instances: built per pass from the program's
// inputs and the instance's render streams, shared through the interface's
// cache, and laid out with shared stream slots only where the device allows.
#include "engine/d3d9/PCoreD3DVertexDeclarationCache.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "tests/engine/d3d9/D3DBufferFixture.h"

namespace {

using namespace Zaviz;

PCoreD3DPassInput Input(D3D9DeclUsage usage, PRenderStream* stream, uint8_t usageIndex = 0)
{
    PCoreD3DPassInput input;
    input.usage = usage;
    input.usageIndex = usageIndex;
    input.stream = stream;
    return input;
}

class CoreD3DDeclarations : public D3DBufferTest {
protected:
    // Position and normal interleaved in one block (stride 24), colours in
    // another (stride 16).
    void MakeStreams()
    {
        Zaviz::PDataBlock* shared = MakeBlock(
            "Shared", 3, {{"float3", PRenderDataType::vertex()}, {"float3", PRenderDataType::normal()}});
        Zaviz::PDataBlock* colours = MakeBlock("Colours", 3, {{"float4", PRenderDataType::color()}});
        ASSERT_TRUE(shared && colours);
        position = MakeStream("Position", shared, 0);
        normal = MakeStream("Normal", shared, 1);
        colour = MakeStream("Colour", colours, 0);
        ASSERT_TRUE(position && normal && colour);
    }

    PRenderStream* position = nullptr;
    PRenderStream* normal = nullptr;
    PRenderStream* colour = nullptr;
};

TEST_F(CoreD3DDeclarations, InstancesLaidOutAlikeShareOneDeclarationUntilTheLastLetsGo)
{
    Start();
    MakeStreams();
    D3DPassInputs inputs;
    inputs.AddPass({Input(D3D9DeclUsage::Position, position), Input(D3D9DeclUsage::Normal, normal)});
    inputs.AddPass({Input(D3D9DeclUsage::Position, position), Input(D3D9DeclUsage::Color, colour)});
    PCoreD3DRenderInstanceData* first = renderInterface->createRenderInstancePasses(nullptr, inputs);
    PCoreD3DRenderInstanceData* second = renderInterface->createRenderInstancePasses(nullptr, inputs);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->getPassCount(), 2u);
    PCoreD3DVertexDeclarationCache& cache = renderInterface->getVertexDeclarationCache();
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(first->getPass(0), second->getPass(0));
    EXPECT_EQ(first->getPass(1), second->getPass(1));
    EXPECT_NE(first->getPass(0), first->getPass(1));
    EXPECT_EQ(first->getPass(0)->references, 2u);
    EXPECT_EQ(Log().CountSince(0, "CreateVertexDeclaration"), 2u);

    // A bound declaration is held by the device too: that does not keep the
    // entry once the last pass lets go.
    D3D9VertexDeclaration* declaration = first->getPass(0)->declaration;
    declaration->AddRef();
    renderInterface->getDeviceBindings().setPendingVertexDeclaration(declaration);
    renderInterface->applyDeviceStates();
    renderInterface->releaseRenderInstanceData(first);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(second->getPass(0)->references, 1u);
    EXPECT_EQ(declaration->GetReferenceCount(), 3u);
    renderInterface->releaseRenderInstanceData(second);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(declaration->GetReferenceCount(), 2u);
    EXPECT_TRUE(renderInterface->getRecords(PCoreD3DRenderInterface::kRenderInstanceList).empty());

    // Made again, the layout gets a new entry.
    PCoreD3DRenderInstanceData* third = renderInterface->createRenderInstancePasses(nullptr, inputs);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(third->getPass(0)->declaration, declaration);
    renderInterface->getDeviceBindings().setPendingVertexDeclaration(nullptr);
    renderInterface->applyDeviceStates();
    EXPECT_EQ(declaration->GetReferenceCount(), 1u);
    declaration->Release();
}

// Position, normal and colour read by one pass on a device with or without
// shared stream offsets: the elements' streams and offsets, and the slots.
struct SlotCase {
    uint32_t devCaps2;
    std::vector<std::pair<uint16_t, uint16_t>> elements;
    std::vector<PCoreD3DStreamSlot> slots;
};

class CoreD3DSlotSharing : public CoreD3DDeclarations, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(CoreD3DSlotSharing, InterleavedInputsShareAStreamSlotOnlyWhenTheDeviceAllows)
{
    const SlotCase& c = GetParam();
    D3D9Caps caps = direct3D->GetCaps();
    caps.devCaps2 = c.devCaps2;
    direct3D->SetCaps(caps);
    Start();
    MakeStreams();
    D3DPassInputs inputs;
    inputs.AddPass({Input(D3D9DeclUsage::Position, position), Input(D3D9DeclUsage::Normal, normal),
                    Input(D3D9DeclUsage::Color, colour)});
    PCoreD3DRenderInstanceData* record = renderInterface->createRenderInstancePasses(nullptr, inputs);
    ASSERT_NE(record, nullptr);
    const PCoreD3DVertexDeclarationEntry* entry = record->getPass(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->elementCount, 3u);
    EXPECT_EQ(entry->slots, c.slots);
    const std::vector<D3D9VertexElement>& elements = entry->declaration->GetElements();
    ASSERT_EQ(elements.size(), 3u);
    const D3D9DeclType types[] = {D3D9DeclType::Float3, D3D9DeclType::Float3, D3D9DeclType::Float4};
    const D3D9DeclUsage usages[] = {D3D9DeclUsage::Position, D3D9DeclUsage::Normal, D3D9DeclUsage::Color};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(elements[i].stream, c.elements[i].first) << i;
        EXPECT_EQ(elements[i].offset, c.elements[i].second) << i;
        EXPECT_EQ(elements[i].type, types[i]) << i;
        EXPECT_EQ(elements[i].usage, usages[i]) << i;
    }
    EXPECT_TRUE(D3D9IsDeclEnd(entry->elements[3]));
}

INSTANTIATE_TEST_SUITE_P(Devices, CoreD3DSlotSharing,
                         ::testing::Values(
                             // Position and normal read one slot at their offsets.
                             SlotCase{D3D9DevCaps2Bits::VertexElementsCanShareStreamOffset,
                                      {{0, 0}, {0, 12}, {1, 0}},
                                      {{24, 0}, {16, 2}}},
                             // Every input on its own slot: the key form, stream = input, offset 0.
                             SlotCase{0, {{0, 0}, {1, 0}, {2, 0}}, {}}));

TEST_F(CoreD3DDeclarations, PassesWithoutAUsableLayoutGetNoDeclaration)
{
    Start();
    MakeStreams();
    PDataBlock* whole = MakeBlock("Whole", 3, {{"uint", PRenderDataType::vertexIndex()}});
    ASSERT_NE(whole, nullptr);
    PRenderStream* unusable = MakeStream("Unusable", whole, 0);
    ASSERT_NE(unusable, nullptr);

    D3DPassInputs inputs;
    // 0: an input whose data type cannot feed a vertex stream.
    inputs.AddPass({Input(D3D9DeclUsage::Position, position), Input(D3D9DeclUsage::BlendIndices, unusable)});
    // 1: no program binding.
    inputs.AddPass({}, false);
    // 2: an input the instance has no stream for reads a zero element from
    // stream 0, so the layout keeps its slot table.
    inputs.AddPass({Input(D3D9DeclUsage::Position, position), Input(D3D9DeclUsage::TexCoord, nullptr, 1)});
    // 3: more inputs than a declaration holds.
    std::vector<PCoreD3DPassInput> many;
    for (uint32_t i = 0; i < 64; ++i)
        many.push_back(Input(D3D9DeclUsage::TexCoord, nullptr, uint8_t(i)));
    inputs.AddPass(many);
    PCoreD3DRenderInstanceData* record = renderInterface->createRenderInstancePasses(nullptr, inputs);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->getPassCount(), 4u);
    EXPECT_EQ(record->getPass(0), nullptr);
    EXPECT_EQ(record->getPass(1), nullptr);
    EXPECT_EQ(record->getPass(3), nullptr);
    const PCoreD3DVertexDeclarationEntry* entry = record->getPass(2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->slots, (std::vector<PCoreD3DStreamSlot>{{24, 0}}));
    const std::vector<D3D9VertexElement>& elements = entry->declaration->GetElements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1].stream, 0u);
    EXPECT_EQ(elements[1].type, D3D9DeclType::Float1);
    EXPECT_EQ(elements[1].usage, D3D9DeclUsage::TexCoord);
    EXPECT_EQ(elements[1].usageIndex, 1u);

    // A shader with fewer passes drops the entries of the old ones; an
    // instance without shader keeps what it has.
    inputs.passes.resize(1);
    inputs.bound.resize(1);
    inputs.passes[0] = {Input(D3D9DeclUsage::Position, position)};
    renderInterface->uploadRenderInstancePasses(record, inputs);
    ASSERT_EQ(record->getPassCount(), 1u);
    ASSERT_NE(record->getPass(0), nullptr);
    EXPECT_EQ(renderInterface->getVertexDeclarationCache().size(), 1u);
    inputs.shader = false;
    renderInterface->uploadRenderInstancePasses(record, inputs);
    EXPECT_EQ(record->getPassCount(), 1u);
    EXPECT_EQ(renderInterface->createRenderInstancePasses(nullptr, inputs), nullptr);

    // A declaration the device refuses to make leaves the pass without one.
    inputs.shader = true;
    inputs.passes[0] = {Input(D3D9DeclUsage::Normal, normal)};
    device->FailNext(D3D9Fault::Create);
    renderInterface->uploadRenderInstancePasses(record, inputs);
    EXPECT_EQ(record->getPass(0), nullptr);
    EXPECT_EQ(renderInterface->getVertexDeclarationCache().size(), 0u);
}

} // namespace
