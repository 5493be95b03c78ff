/*
 * Builds a screen's scene in code: Init gets a database from the loader, puts a root node in it
 * and lets the base class set itself up on top, and Release takes this down in the opposite order.
 * The screen remembers the key as well as the pointer, because the key is what the loader takes
 * back. The appear and disappear handlers end their phase at once unless the constructor's hold
 * flags say otherwise. CreateScreenQuad needs no instance and works on whichever database it is
 * given.
 */
#include "framework/media/KdInternalUserInterface.h"

#include <cstdio>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PSegmentSet.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"

using Zaviz::PDatabase;
using Zaviz::PResult;

namespace {

// Four elements of the stream's components, at the stream's stride.
void WriteStream(Zaviz::PRenderStream* stream, const float* values, uint32_t components)
{
    auto* data = stream ? static_cast<uint8_t*>(stream->getStreamData()) : nullptr;
    const Zaviz::PDataBlock::Stream* layout =
        data ? stream->getDataBlock()->getStream(uint32_t(stream->getSubStream())) : nullptr;
    if (!layout)
        return;
    for (uint32_t i = 0; i < 4; ++i) {
        // Steps by the stride from the block's layout, not by the component count, so bytes
        // between two elements stay untouched.
        auto* element = reinterpret_cast<float*>(data + size_t(i) * layout->stride);
        for (uint32_t c = 0; c < components; ++c)
            element[c] = values[i * components + c];
    }
}

} // namespace

KdInternalUserInterface::KdInternalUserInterface(const char* name, bool holdAppear, bool holdDisappear,
                                                 int32_t orderValue, int32_t renderWidth,
                                                 int32_t renderHeight)
    : KdUserInterface(name, orderValue, renderWidth, renderHeight), m_holdAppear(holdAppear),
      m_holdDisappear(holdDisappear)
{
}

KdInternalUserInterface::~KdInternalUserInterface() = default;

bool KdInternalUserInterface::Init()
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader) {
        KdLog::Printf("KdInternalUserInterface::Init: no loader for \"%s\"", GetName());
        return false;
    }
    char fileName[256];
    std::snprintf(fileName, sizeof(fileName), "%s.ZAVZ", GetName());
    PResult result = Zaviz::P_OK;
    const uint32_t key = loader->LoadOrCreate(fileName, "", result, KdLoadOptions{});
    PDatabase* database = key ? PDatabase::lookupDatabase(key) : nullptr;
    if (!database) {
        KdLog::Printf("KdInternalUserInterface::Init: no database \"%s\" (%d)", fileName, int(result));
        return false;
    }
    // Stored before the root node is made, so that a Release after a failure further down still
    // gives the database back.
    m_databaseKey = key;
    database->getLock().lockExclusive();
    m_database = database;
    database->setLoaded();
    m_root = Zaviz::createAndAddObject<Zaviz::PRootNode>(database, "UIRootNode", &result);
    if (m_root && database->addRootNode(m_root) != Zaviz::P_OK) {
        // A node the database refused is deleted here; the null root then marks both kinds of
        // failure for the check after the unlock.
        delete m_root;
        m_root = nullptr;
    }
    database->getLock().unlockExclusive();
    if (!m_root) {
        KdLog::Printf("KdInternalUserInterface::Init: no root node in \"%s\" (%d)", fileName, int(result));
        return false;
    }
    // The base comes last because its camera hangs under the root made above.
    return KdUserInterface::Init();
}

void KdInternalUserInterface::Release()
{
    // The base goes first, while the database its controls may refer to still exists.
    KdUserInterface::Release();
    KdLoader* loader = KdLoader::GetInstance();
    if (loader && m_databaseKey)
        loader->ReleaseDatabase(m_databaseKey);
    // Cleared even without a loader; a second Release finds key 0 and gives nothing back.
    m_database = nullptr;
    m_databaseKey = 0;
    m_root = nullptr;
}

void KdInternalUserInterface::AppearEnter()
{
    KdUserInterface::AppearEnter();
    if (!m_holdAppear)
        SetIdleState();
}

void KdInternalUserInterface::DisappearEnter()
{
    // Calls the hook directly, whereas AppearEnter goes through the base's own handler.
    OnDisappearEnter();
    if (!m_holdDisappear)
        LeaveState();
}

Zaviz::PSegmentSet* KdInternalUserInterface::CreateScreenQuad(PDatabase* database, float a, float b, float c,
                                                              float d, PResult* result)
{
    if (!database) {
        if (result)
            *result = Zaviz::P_NULL_POINTER;
        return nullptr;
    }
    // The order fixes the stream indices used below: 0 is the position, 1 the colour.
    const Zaviz::PDataBlock::StreamTypeIndex streams[] = {
        {Zaviz::getDataTypeIndex("float2"), Zaviz::PRenderDataType::screenVertex()},
        {Zaviz::getDataTypeIndex("float4"), Zaviz::PRenderDataType::color()},
    };
    Zaviz::PUniqueObjectName name(database, Zaviz::PLiteralName{}, "cameraSpaceSegmentSet");
    // Four vertices and no indices: the strip is drawn in vertex order.
    Zaviz::PSegmentSet* set = Zaviz::Extra::createSegmentSet(
        database, name.getName(), 4, 0, Zaviz::PRenderIndexSource::kFormatUShort,
        Zaviz::PPrimitiveType::kTriangleStrip, 2, streams, result);
    if (!set)
        return nullptr;
    Zaviz::PRenderDataSource* source = set->getSegment(0);
    // a and b are the x ends, c and d the y ends. For -1, 1, -1, 1 the vertices are (-1, 1), (-1,
    // -1), (1, 1), (1, -1): the zigzag a strip needs for its two triangles to fill the rectangle.
    const float corners[8] = {a, d, a, c, b, d, b, c};
    const float white[16] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                             1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    WriteStream(source->getStream(0), corners, 2);
    WriteStream(source->getStream(1), white, 4);
    return set;
}
