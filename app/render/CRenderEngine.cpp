/*
 * Builds a fixed set of render-target textures from the descriptor table and hands them out by
 * index. Create takes a database from the installed services, then makes each texture under that
 * database's write lock: created, added, sized, set up, and stored in its slot. The services must
 * therefore be installed before Create, and are needed again by Release. The textures belong to
 * the database, so Release only clears the slots and lets the database go.
 */
#include "app/render/CRenderEngine.h"

#include "app/application/KdApplicationZaviz.h"
#include "app/render/CRenderEngineServices.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdLog.h"

namespace {

using Descriptor = CRenderTargetDescriptor;

// Users: the dialogue stage's blurred back plane takes 0, 3, 4 and 2; the
// mini-game backdrop 1, 3, 4 and 2; post processing 5, 6 and 2; the
// magnifier 7 and 8.
constexpr CRenderTargetDescriptor kDescriptors[CRenderEngine::kTargetCount] = {
    Descriptor::BySize("RTColorFull0", Descriptor::kSizeView, 0, Descriptor::kFormatU8x4, 0, 0),
    Descriptor::BySize("RTColorFull1", Descriptor::kSizeView, 0, Descriptor::kFormatU8x4, 0, 0),
    Descriptor::BySize("RTDepthFull0", Descriptor::kSizeView, 0, Descriptor::kFormatDepth24, 0, 0),
    Descriptor::BySize("RTColorHalf0", Descriptor::kSizeHalf, 0, Descriptor::kFormatU8x4, 0, 0),
    Descriptor::BySize("RTColorHalf1", Descriptor::kSizeHalf, 0, Descriptor::kFormatU8x4, 0, 0),
    Descriptor::BySize("RTColorFullPostRender", Descriptor::kSizeView, 4, Descriptor::kFormatU8x4, 1, 0),
    Descriptor::BySize("RTDepthFullPostRender", Descriptor::kSizeView, 4, Descriptor::kFormatDepth24, 0, 0),
    Descriptor::Fixed("RTColor128PostRender", 128, 128, 4, Descriptor::kFormatU8x4, 1, 0),
    Descriptor::Fixed("RTDepth128PostRender", 128, 128, 4, Descriptor::kFormatDepth24, 0, 0),
};

} // namespace

void CRenderTargetDescriptor::ComputeSize(uint32_t viewWidth, uint32_t viewHeight, uint32_t& width,
                                          uint32_t& height) const
{
    // Zero is the answer for every rule that fails below, so the outputs are set even for an
    // unknown kind.
    width = 0;
    height = 0;
    switch (sizeKind) {
    case kSizeView:
        width = viewWidth;
        height = viewHeight;
        break;
    case kSizeHalf:
        // Integer division drops the remainder: a 1281 x 721 view gives 640 x 360, and a side of 1
        // gives 0.
        width = viewWidth / 2;
        height = viewHeight / 2;
        break;
    case kSizeDivided:
        // A divisor below 1 would divide by zero or give a negative size.
        if (divisor > 0) {
            width = viewWidth / static_cast<uint32_t>(divisor);
            height = viewHeight / static_cast<uint32_t>(divisor);
        }
        break;
    case kSizeFixed:
        // The tests come before the casts, since a size of -1 would turn into 4294967295 as an
        // unsigned value.
        if (fixedWidth >= 0 && fixedHeight >= 0) {
            width = static_cast<uint32_t>(fixedWidth);
            height = static_cast<uint32_t>(fixedHeight);
        }
        break;
    default:
        break;
    }
}

CRenderEngine::~CRenderEngine()
{
    Release();
}

const CRenderTargetDescriptor& CRenderEngine::GetDescriptor(int32_t index)
{
    // A reference cannot be null, so an index outside the table gets the first descriptor instead.
    if (index < 0 || index >= kTargetCount)
        index = 0;
    return kDescriptors[index];
}

bool CRenderEngine::Create()
{
    KdApplicationZaviz* application = KdApplicationZaviz::GetInstance();
    if (!application) {
        KdLog::Printf("CRenderEngine::Create: no application; the targets get no size\n");
        // With a 0 x 0 view only the two fixed 128 x 128 targets keep a size; the other seven
        // compute to 0 x 0.
        return Create(0, 0);
    }
    return Create(application->getWidth(), application->getHeight());
}

bool CRenderEngine::Create(uint32_t viewWidth, uint32_t viewHeight)
{
    CRenderEngineServices* services = CRenderEngineServices::Get();
    if (!services) {
        KdLog::Printf("CRenderEngine::Create: no render-engine services; no render target is made\n");
        return false;
    }
    // A second Create, for example after a change of view size, first lets the old database and
    // its targets go.
    if (m_database)
        Release();
    m_viewWidth = viewWidth;
    m_viewHeight = viewHeight;
    m_database = services->LoadOrCreateDatabase(kDatabaseName);
    // The ID is kept beside the pointer because the pointer must not be followed once the database
    // has gone.
    m_databaseId = m_database ? m_database->getID() : 0;
    if (!m_database) {
        KdLog::Printf("CRenderEngine::Create: the database \"%s\" cannot be had\n", kDatabaseName);
        return false;
    }
    // Held across the whole loop because CreateRenderTarget adds objects to the database and
    // expects its caller to have the lock.
    Zaviz::PDatabaseWriteLock lock(m_database->getID(), true);
    // One failed target does not stop the others; its slot becomes null and Create still answers
    // true.
    for (int32_t index = 0; index < kTargetCount; ++index)
        m_targets[index] = CreateRenderTarget(m_database, kDescriptors[index]);
    lock.release();
    return true;
}

void CRenderEngine::Release()
{
    // The textures are not deleted one by one, as they go with their database. Clearing the slots
    // first means GetRenderTarget gives null from here on, even when the release below fails.
    for (Zaviz::PTexture*& target : m_targets)
        target = nullptr;
    if (!m_database)
        return;
    Zaviz::PDatabase* database = m_database;
    // Cleared before the release is tried, so a second Release, or the destructor after one,
    // returns early.
    m_database = nullptr;
    // Only the pointers are compared; the old one is not followed. If the ID finds nothing, or
    // another database, ours was destroyed earlier and must not be released again.
    if (Zaviz::PDatabase::lookupDatabase(m_databaseId) != database) {
        KdLog::Printf("CRenderEngine::Release: the database \"%s\" has gone already\n", kDatabaseName);
        return;
    }
    CRenderEngineServices* services = CRenderEngineServices::Get();
    // Without services nothing is released, and the log shows the not-initialised result.
    const Zaviz::PResult result = services ? services->ReleaseDatabase(database) : Zaviz::P_NOT_INITIALISED;
    if (result != Zaviz::P_OK)
        KdLog::Printf("CRenderEngine::Release: the database \"%s\" was not released (%d)\n", kDatabaseName,
                      static_cast<int>(result));
}

Zaviz::PTexture* CRenderEngine::GetRenderTarget(int32_t index) const
{
    if (index < 0 || index >= kTargetCount)
        return nullptr;
    return m_targets[index];
}

Zaviz::PTexture* CRenderEngine::CreateRenderTarget(Zaviz::PDatabase* database,
                                                   const CRenderTargetDescriptor& descriptor)
{
    CRenderEngineServices* services = CRenderEngineServices::Get();
    if (!database || !services || !descriptor.name)
        return nullptr;
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PObject* object =
        database->createObject(Zaviz::PTexture::classDescriptor(), descriptor.name, &result);
    // The assignment inside the condition keeps the result of addObject for the log below. An
    // object that was not added has no database to own it, so it is deleted here.
    if (object && (result = database->addObject(object)) != Zaviz::P_OK) {
        delete object;
        object = nullptr;
    }
    // Reached both when createObject gave nothing and when addObject refused the object.
    if (!object) {
        KdLog::Printf("CRenderEngine::CreateRenderTarget: \"%s\" cannot be created (%d)\n", descriptor.name,
                      static_cast<int>(result));
        return nullptr;
    }
    Zaviz::PTexture* texture = static_cast<Zaviz::PTexture*>(object);
    uint32_t width = 0;
    uint32_t height = 0;
    // Uses the view stored by the last Create: for 1280 x 720 the half-size targets come out as
    // 640 x 360.
    descriptor.ComputeSize(m_viewWidth, m_viewHeight, width, height);
    result =
        services->SetupRenderTargetTexture(texture, width, height, descriptor.texelFormat, descriptor.filter);
    if (result != Zaviz::P_OK) {
        KdLog::Printf("CRenderEngine::CreateRenderTarget: \"%s\" (%ux%u, format %d) cannot be set up (%d)\n",
                      descriptor.name, width, height, static_cast<int>(descriptor.texelFormat),
                      static_cast<int>(result));
        delete texture;
        return nullptr;
    }
    // Set only after the texture is set up; GetMsaaType turns any value but 2 and 4 into 0.
    services->SetMsaaType(texture, descriptor.GetMsaaType());
    // Every row of the table has this at 0, so the hook runs only for descriptors passed in from
    // elsewhere.
    if (descriptor.registerTarget)
        RegisterTarget(database, texture);
    return texture;
}

void CRenderEngine::DestroyRenderTarget(Zaviz::PTexture* texture)
{
    if (!texture)
        return;
    // The slots are cleared before the delete so that GetRenderTarget cannot hand out a dangling
    // pointer.
    for (Zaviz::PTexture*& target : m_targets) {
        if (target == texture)
            target = nullptr;
    }
    delete texture;
}

void CRenderEngine::RegisterTarget(Zaviz::PDatabase* database, Zaviz::PTexture* texture)
{
    (void)database;
    (void)texture;
}
