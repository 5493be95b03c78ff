/*
 * Keeps the registered image loaders in a list sorted by ascending priority and runs them over a
 * named file until one makes an object. loadTexture opens the file afresh for each loader, hands
 * the stream to loadFromStream, and closes it whatever the outcome. A successful load also renames
 * the object after its stream. One mutex guards changes to the list; the loaders belong to their
 * callers and are only linked here.
 */
#include "engine/render/data/PTextureLoader.h"

#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/io/PPathName.h"
#include "engine/core/io/PStream.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

namespace {

constexpr uint32_t kHighestPriority = 255;

struct Registry {
    std::mutex guard;
    PTextureLoader* head = nullptr;
};

Registry& registry()
{
    // Never destroyed, so loaders can still be unregistered while static objects are torn down at
    // exit.
    static Registry* const instance = new Registry;
    return *instance;
}

// The object takes the stream's file name, made unique in its database.
void nameAfterStream(PObject* object, PStream* stream, PDatabase* database)
{
    if (!object || !stream || !stream->getName())
        return;
    // When no unique name comes out, the object keeps the name its loader gave it.
    PUniqueObjectName name(database, PLiteralName{}, stream->getName());
    if (name.getName())
        object->setName(name.getName());
}

// The name behind the "file:" scheme, as the scheme's open takes it: the
// folder part (with the scheme) and the file name. The stream may be one
// that did not open.
PStream* openWithPrefix(const char* name)
{
    const std::string prefixed = std::string("file:") + name;
    const char* separator = findLastPathSeparator(prefixed.c_str());
    // The folder part leaves out the separator itself: "textures/wall.img" splits into
    // "file:textures" and "wall.img". Without a separator the 5 skips the "file:" prefix again,
    // which is then passed as the folder.
    if (!separator)
        return PStream::applyFilters(prefixed.c_str() + 5, "file:", true);
    const std::string folder(prefixed.c_str(), size_t(separator - prefixed.c_str()));
    return PStream::applyFilters(separator + 1, folder.c_str(), true);
}

void closeAndDelete(PStream* stream)
{
    stream->close();
    delete stream;
}

} // namespace

PTextureLoader::PTextureLoader(const char* name, LoadOperation load, int32_t priority)
    : PNamedEntry(name), m_load(load),
      m_priority(uint32_t(priority) > kHighestPriority ? kHighestPriority : uint32_t(priority))
{
}

PResult PTextureLoader::registerLoader(PTextureLoader* loader)
{
    if (!loader)
        return P_NULL_POINTER;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    // Unlinked first, so registering a loader again moves it instead of linking it twice.
    removeFromList(loader, &r.head);
    // The list keeps no links of its own to insert behind: the loaders of
    // lower priority come off the head and go back on in front of it.
    std::vector<PTextureLoader*> lower;
    // Strictly lower, so a new loader goes ahead of its equals. Adding a 20 to 10, 15, 20 takes
    // off 10 and 15, puts the new 20 at the head, then returns 15 and 10: the result is 10, 15,
    // new 20, old 20.
    while (r.head && r.head->m_priority < loader->m_priority) {
        PTextureLoader* front = r.head;
        lower.push_back(removeFromList(front, &r.head));
    }
    insertAtHead(loader, &r.head);
    // Backwards, because each insertion goes to the head; forward order would reverse the lower
    // loaders.
    for (auto it = lower.rbegin(); it != lower.rend(); ++it)
        insertAtHead(*it, &r.head);
    return P_OK;
}

PResult PTextureLoader::unregisterLoader(PTextureLoader* loader)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    removeFromList(loader, &r.head);
    return P_OK;
}

bool PTextureLoader::isRegistered(const char* name)
{
    if (!name)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    for (PTextureLoader* loader = r.head; loader; loader = loader->getNext()) {
        // Loaders without a name are passed over and cannot be found here.
        if (loader->getName() && strcasecmp(loader->getName(), name) == 0)
            return true;
    }
    return false;
}

PTextureLoader* PTextureLoader::first()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.guard);
    return r.head;
}

PObject* PTextureLoader::loadFromStream(PStream* stream, PDatabase* database, PResult* result)
{
    // A loader without an operation and a null stream both count as making no object, and give the
    // same result as a failed read.
    PObject* object = m_load && stream ? m_load(stream, database) : nullptr;
    if (object)
        nameAfterStream(object, stream, database);
    if (result)
        *result = object ? P_OK : P_INSUFFICIENT_INFORMATION;
    return object;
}

PObject* loadTexture(const char* name, PDatabase* database, PResult* result)
{
    PResult status = P_INSUFFICIENT_INFORMATION;
    PObject* object = nullptr;
    if (!name) {
        status = P_NULL_POINTER;
    } else if (!PTextureLoader::first()) {
        status = P_NOT_INITIALISED;
    } else {
        for (PTextureLoader* loader = PTextureLoader::first(); loader && !object;
             loader = loader->getNext()) {
            // Each loader needs its own stream, since the one before it may have read part of the
            // file.
            PStream* stream = PStream::open(name, PStream::kOpenForReading, database);
            if (!stream) {
                stream = openWithPrefix(name);
                if (!stream) {
                    status = P_FILE_NOT_FOUND;
                    // A file that cannot be opened ends the search, as the next loader would ask
                    // for the same name.
                    break;
                }
                // The fallback can return a stream that did not open; it still has to be closed
                // and deleted here.
                if (!stream->isOpen()) {
                    closeAndDelete(stream);
                    status = P_ACCESS_DENIED;
                    break;
                }
            }
            // Overwrites the status each time, so after several failures the caller sees that of
            // the last loader tried.
            object = loader->loadFromStream(stream, database, &status);
            closeAndDelete(stream);
        }
    }
    if (result)
        *result = status;
    return object;
}

} // namespace Zaviz
