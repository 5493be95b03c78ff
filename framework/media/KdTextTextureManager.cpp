/*
 * Keeps pools of equal-sized textures for text and lends them out one by one. Init opens the
 * database and makes a pool for each usable table row. A user asks ChooseSize for a size that
 * still has a free texture, takes one with Acquire and hands it back with Release. Each texture
 * carries a number that names its pool and element, which lets Release find the element from the
 * texture alone. Textures are made and deleted under the database's write lock, so the pools have
 * to go before the database does.
 */
#include "framework/media/KdTextTextureManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"

namespace {

constexpr char kDatabaseName[] = "TextTexture";
constexpr char kTableFolder[] = "Feature";
constexpr char kTableName[] = "TextTexture";
constexpr char kListPrefix[] = "UserAttributeList_";

// A texture keeps its pool's serial in the high half of its reference and its
// element's index in the low half: the reference is a 32-bit attribute, so
// it cannot hold an address.
constexpr int32_t kElementBits = 16;
// Fifteen bits keep the reference positive, so that shifting it right gives the serial back
// unchanged.
constexpr int32_t kSerialLimit = 0x7fff;

int32_t MakeReference(int32_t serial, uint32_t element)
{
    // Serial 3 and element 5 give 0x00030005. An index of 65536 or more would run into the serial.
    return (serial << kElementBits) | int32_t(element);
}

// The cell as a number read like atoi, held to the int range; 0 for a cell
// without digits.
int32_t ReadNumber(const char* cell)
{
    // strtol sets errno only on failure, so an old value has to be cleared first. Where long has
    // 32 bits, only the ERANGE tests can notice an overflow; where it has 64, the comparisons do.
    errno = 0;
    const long value = std::strtol(cell ? cell : "", nullptr, 10);
    if (value > INT_MAX || (errno == ERANGE && value > 0))
        return INT_MAX;
    if (value < INT_MIN || (errno == ERANGE && value < 0))
        return INT_MIN;
    return int32_t(value);
}

// The smallest power of two that is at least x + 1.
int64_t NextSize(int64_t x)
{
    // Always above x, even when x is a power of two: 100 and 64 both give 128. Each search step
    // therefore moves on.
    int64_t size = 1;
    while (size < x + 1)
        size <<= 1;
    return size;
}

// The caller holds the database for writing. An object that the database does not accept is
// deleted here, and the result is null.
Zaviz::PObject* MakeObject(Zaviz::PDatabase* database, const Zaviz::PClassDescriptor* type, const char* name)
{
    if (!name)
        return nullptr;
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PObject* object = database->createObject(type, name, &result);
    if (object && database->addObject(object) != Zaviz::P_OK) {
        delete object;
        object = nullptr;
    }
    return object;
}

} // namespace

// ---- KdTextTexture ----

KdTextTexture::~KdTextTexture() = default;

// m_texture is set only when the texture, its list and the attribute are all in place. A failure
// deletes what was made and leaves the element empty, so a later Destroy does nothing.
bool KdTextTexture::Create(Zaviz::PDatabase* database, int32_t width, int32_t height, int32_t poolReference)
{
    if (!database || m_texture)
        return false;
    Zaviz::PUniqueObjectName textureName(database, "TextTexture_%dx%d", width, height);
    auto* texture = static_cast<Zaviz::PTexture*>(
        MakeObject(database, Zaviz::PTexture::classDescriptor(), textureName.getName()));
    if (!texture)
        return false;
    if (texture->initialize2D(uint32_t(width), uint32_t(height), Zaviz::PTexelFormat::kU8, 0) !=
        Zaviz::P_OK) {
        delete texture;
        return false;
    }
    texture->setAutomipmap(false);

    // Destroy recognises the list by this name's start, so the format and kListPrefix have to
    // change together.
    Zaviz::PUniqueObjectName listName(database, "UserAttributeList_%dx%d", width, height);
    auto* list = static_cast<Zaviz::PUserAttributeList*>(
        MakeObject(database, Zaviz::PUserAttributeList::classDescriptor(), listName.getName()));
    bool made = list && list->resize(1) == Zaviz::P_OK;
    if (made) {
        Zaviz::PUserAttribute* attribute = list->getAttribute(0);
        attribute->setSemantic(Zaviz::PUserAttributeSemantic::textTexturePointer());
        // Release reads this number back to find the pool and the element.
        attribute->setInt(poolReference);
        made = list->setOwner(texture) == Zaviz::P_OK && texture->addUserData(list, nullptr) == Zaviz::P_OK;
    }
    if (!made) {
        delete list;
        delete texture;
        return false;
    }
    m_texture = texture;
    return true;
}

void KdTextTexture::Destroy()
{
    if (!m_texture)
        return;
    for (Zaviz::PObject* data = m_texture->getFirstUserData(); data;
         data = m_texture->getNextUserData(data)) {
        const char* name = data->getName();
        if (name && std::strstr(name, kListPrefix)) {
            // The list is detached and loses its owner before it is deleted. The loop must end
            // here, because its next step would start from the deleted object.
            m_texture->removeUserData(data);
            data->setOwner(nullptr);
            delete data;
            break;
        }
    }
    delete m_texture;
    m_texture = nullptr;
}

KdTextTexturePool::~KdTextTexturePool()
{
    // Textures still lent out are destroyed as well, so users must let go of theirs first. Whoever
    // deletes a pool holds the database's write lock.
    for (uint32_t index = 0; index < GetCapacity(); ++index)
        GetElement(index)->Destroy();
}

// ---- KdTextTextureManager ----

KdTextTextureManager::~KdTextTextureManager()
{
    Shutdown();
}

bool KdTextTextureManager::Init()
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader) {
        KdLog::Printf("KdTextTextureManager::Init: no loader");
        return false;
    }
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t database = loader->LoadOrCreate(kDatabaseName, "", result, KdLoader::DefaultLoadOptions);
    {
        // The inner scope ends this lock before the table is read, because CreatePool takes its
        // own on the same database.
        Zaviz::PDatabaseWriteLock lock(database, false);
        if (!lock.get()) {
            KdLog::Printf("KdTextTextureManager::Init: no database \"%s\" (%d)", kDatabaseName, int(result));
            return false;
        }
        m_database = database;
        lock.get()->setLoaded();
    }
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    KdDictionary* table = dictionaries ? dictionaries->Load(kTableFolder, kTableName) : nullptr;
    // Without the table there are no pools: Init still succeeds, and ChooseSize finds nothing.
    if (!table)
        return true;
    // The columns are count, width and height. An empty cell reads as 0, which CreatePool refuses;
    // such a row is logged and the others still make their pools.
    for (int32_t row = 0; row < table->GetRowCount(); ++row) {
        const int32_t count = ReadNumber(table->GetCell(row, 0));
        const int32_t width = ReadNumber(table->GetCell(row, 1));
        const int32_t height = ReadNumber(table->GetCell(row, 2));
        if (!CreatePool(count, width, height))
            KdLog::Printf("KdTextTextureManager::Init: row %d (%d textures of %dx%d) makes no pool", row,
                          count, width, height);
    }
    return true;
}

void KdTextTextureManager::Shutdown()
{
    // The pools go first, since deleting them locks the database released below. Setting
    // m_database to 0 keeps the destructor's call from releasing it again after an earlier
    // Shutdown.
    DeletePools();
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->UnloadByName(kTableName);
    if (m_database != 0) {
        if (KdLoader* loader = KdLoader::GetInstance())
            loader->ReleaseDatabase(m_database);
        m_database = 0;
    }
}

bool KdTextTextureManager::CreatePool(int32_t count, int32_t width, int32_t height)
{
    if (count <= 0 || count > kMaxTexturesPerPool || width <= 0 || width > kMaxWidth || height <= 0 ||
        height > kMaxHeight) {
        KdLog::Printf("KdTextTextureManager::CreatePool: %d textures of %dx%d are out of bounds", count,
                      width, height);
        return false;
    }
    if (m_pools.GetCount() >= kMaxPools || m_nextSerial > kSerialLimit) {
        KdLog::Printf("KdTextTextureManager::CreatePool: no more than %u pools", kMaxPools);
        return false;
    }
    // Counts one byte per texel, over the new pool and all existing ones, before anything is made.
    // In 64 bits the sum does not overflow; 8 textures of 256x32 add 65536.
    int64_t texelBytes = int64_t(count) * width * height;
    for (KdTextTexturePool* pool : m_pools)
        texelBytes += int64_t(pool->GetCapacity()) * pool->GetWidth() * pool->GetHeight();
    if (texelBytes > kMaxTexelBytes) {
        KdLog::Printf("KdTextTextureManager::CreatePool: the pools would pass %lld texel bytes",
                      static_cast<long long>(kMaxTexelBytes));
        return false;
    }
    Zaviz::PDatabaseWriteLock lock(m_database, false);
    if (!lock.get()) {
        KdLog::Printf("KdTextTextureManager::CreatePool: no database");
        return false;
    }
    KdStringCopy name;
    name.Format("TexturePool%dx%d", width, height);
    // The serial is used up even if the pool fails below, and it is not given out again, so a
    // reference from a deleted pool matches no later one.
    const int32_t serial = m_nextSerial++;
    auto* pool = new KdTextTexturePool(uint32_t(count), name.GetText(), width, height, serial);
    for (uint32_t index = 0; index < uint32_t(count); ++index) {
        if (!pool->GetElement(index)->Create(lock.get(), width, height, MakeReference(serial, index))) {
            KdLog::Printf("KdTextTextureManager::CreatePool: texture %u of %s cannot be made", index,
                          name.GetText());
            // Destroys the textures made so far while the lock is still held. The pool has not
            // joined the list yet, so nothing else points to it.
            delete pool;
            return false;
        }
    }
    m_pools.PushBack(pool);
    return true;
}

void KdTextTextureManager::DeletePool(int32_t width, int32_t height)
{
    KdTextTexturePool* pool = FindPool(width, height);
    if (!pool)
        return;
    // Held until the function ends, because deleting the pool deletes its textures from the
    // database.
    Zaviz::PDatabaseWriteLock lock(m_database, false);
    m_pools.Remove(pool);
    delete pool;
}

void KdTextTextureManager::DeletePools()
{
    // With no pools there is nothing to lock for, which also covers a manager whose Init found no
    // database.
    if (m_pools.IsEmpty())
        return;
    Zaviz::PDatabaseWriteLock lock(m_database, false);
    for (KdTextTexturePool* pool : m_pools)
        delete pool;
    m_pools.Clear();
}

KdTextTexturePool* KdTextTextureManager::FindPool(int32_t width, int32_t height)
{
    for (KdTextTexturePool* pool : m_pools) {
        // Exact sizes only; moving up to larger ones is the work of Search.
        if (pool->GetWidth() == width && pool->GetHeight() == height)
            return pool;
    }
    return nullptr;
}

// The sizes a search reaches from a request: step 0 is the request, each
// further step the next power of two above the one before.
struct KdTextTextureManager::SearchState {
    static constexpr int32_t kSteps = 16;
    int64_t widths[kSteps];
    int64_t heights[kSteps];
    // Sizes from which the search found nothing: every search from a size
    // answers the same, so none is walked twice.
    bool failed[kSteps][kSteps] = {};
    bool heightFirst = true;
    int32_t foundWidth = 0;
    int32_t foundHeight = 0;
};

// Goes depth first: the size itself, then the preferred side as far as it grows, and only then
// back to widen the other. Sizes only rise along the way, so a size past the maximum ends that
// branch. With failures marked, at most 16 x 16 sizes are looked up.
bool KdTextTextureManager::Search(SearchState& state, int32_t widthStep, int32_t heightStep)
{
    if (widthStep >= SearchState::kSteps || heightStep >= SearchState::kSteps)
        return false;
    const int64_t width = state.widths[widthStep];
    const int64_t height = state.heights[heightStep];
    if (width > kMaxWidth || height > kMaxHeight || state.failed[widthStep][heightStep])
        return false;
    KdTextTexturePool* pool = FindPool(int32_t(width), int32_t(height));
    if (pool && !pool->IsExhausted()) {
        state.foundWidth = int32_t(width);
        state.foundHeight = int32_t(height);
        return true;
    }
    const bool found =
        state.heightFirst
            ? Search(state, widthStep, heightStep + 1) || Search(state, widthStep + 1, heightStep)
            : Search(state, widthStep + 1, heightStep) || Search(state, widthStep, heightStep + 1);
    if (!found)
        state.failed[widthStep][heightStep] = true;
    return found;
}

bool KdTextTextureManager::FindAvailable(int32_t width, int32_t height, bool heightFirst, int32_t& outWidth,
                                         int32_t& outHeight)
{
    SearchState state;
    state.heightFirst = heightFirst;
    state.widths[0] = width;
    state.heights[0] = height;
    // A request of 100x20 gives widths 100, 128, 256 and heights 20, 32, 64, so a pool of exactly
    // the requested size comes before the powers of two.
    for (int32_t step = 1; step < SearchState::kSteps; ++step) {
        state.widths[step] = NextSize(state.widths[step - 1]);
        state.heights[step] = NextSize(state.heights[step - 1]);
    }
    if (!Search(state, 0, 0))
        return false;
    outWidth = state.foundWidth;
    outHeight = state.foundHeight;
    return true;
}

bool KdTextTextureManager::ChooseSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight)
{
    int32_t heightFirstWidth = 0;
    int32_t heightFirstHeight = 0;
    int32_t widthFirstWidth = 0;
    int32_t widthFirstHeight = 0;
    // Both orders cover the same sizes, so they fail together. Nothing is reserved here; the
    // texture is taken only by Acquire.
    if (!FindAvailable(width, height, true, heightFirstWidth, heightFirstHeight) ||
        !FindAvailable(width, height, false, widthFirstWidth, widthFirstHeight))
        return false;
    // Squared distance from the request. If 128x32 has no free texture but 128x128 and 256x32 do,
    // height first finds 96 * 96 = 9216 and width first 128 * 128 = 16384, so 128x128 wins. A tie
    // goes to width first.
    auto distance = [&](int32_t foundWidth, int32_t foundHeight) {
        const int64_t dx = int64_t(foundWidth) - width;
        const int64_t dy = int64_t(foundHeight) - height;
        return dx * dx + dy * dy;
    };
    if (distance(heightFirstWidth, heightFirstHeight) < distance(widthFirstWidth, widthFirstHeight)) {
        outWidth = heightFirstWidth;
        outHeight = heightFirstHeight;
    } else {
        outWidth = widthFirstWidth;
        outHeight = widthFirstHeight;
    }
    return true;
}

Zaviz::PTexture* KdTextTextureManager::Acquire(int32_t width, int32_t height)
{
    KdTextTexturePool* pool = FindPool(width, height);
    if (!pool) {
        KdLog::Printf("KdTextTextureManager::Acquire: no pool of %dx%d", width, height);
        return nullptr;
    }
    KdTextTexture* element = pool->Allocate();
    // Callers must expect null: a null from Allocate is passed on without a log line.
    return element ? element->GetTexture() : nullptr;
}

void KdTextTextureManager::Release(Zaviz::PTexture* texture)
{
    if (!texture)
        return;
    // The size leads to the pool and the reference to the element. The attribute list is found
    // only as the texture's first user data.
    KdTextTexturePool* pool = FindPool(int32_t(texture->getWidth()), int32_t(texture->getHeight()));
    Zaviz::PUserAttributeList* list =
        Zaviz::PUserAttributeList::asUserAttributeList(texture->getFirstUserData());
    const Zaviz::PUserAttribute* attribute =
        list ? list->findAttribute(Zaviz::PUserAttributeSemantic::textTexturePointer()) : nullptr;
    KdTextTexture* element = nullptr;
    if (pool && attribute && attribute->getType() == Zaviz::PUserAttribute::kInt) {
        const int32_t reference = attribute->getInt();
        // 0x00030005 splits into serial 3 and element 5. The serial is compared first, since an
        // index means something only within its own pool.
        if ((reference >> kElementBits) == pool->GetSerial())
            element = pool->GetElement(uint32_t(reference & ((1 << kElementBits) - 1)));
    }
    // The element must hold this very texture, so one that merely carries the same reference
    // cannot free it. A texture that fails is logged and left alone.
    if (!element || element->GetTexture() != texture) {
        KdLog::Printf("KdTextTextureManager::Release: \"%s\" is no pooled text texture",
                      texture->getName() ? texture->getName() : "");
        return;
    }
    pool->Free(element);
}
