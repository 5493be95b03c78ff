// Rendering scenes: a camera's walk over a scene root queues what it sees
// and the queue is flushed; whole databases render each root from its
// camera; the render data and shaders of databases are bound to a render
// interface after loading.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/render/queue/PRenderQueue.h"
#include "engine/render/scene/PVisibleTraversal.h"

namespace Zaviz {

class PCameraNode;
class PList;
class PNode;
class PRenderInterface;

// The transforming render walk that fills a render queue.
class PRenderQueueTraversal : public PVisibleTraversalTransformAndRender {
public:
    PRenderQueueTraversal(PCameraNode* camera, uint32_t passMask)
        : PVisibleTraversalTransformAndRender(camera, passMask), m_queue(camera, getStamp())
    {
    }
    PRenderQueue& getQueue() { return m_queue; }

protected:
    void addToRenderQueue(PRenderInstance* instance) override { m_queue.addToRenderQueue(instance); }

private:
    PRenderQueue m_queue;
};

// 1 for a null start node; else the camera's matrices are brought up to
// date, the scene walked from the start node (cells included) and the queue
// flushed (its result).
PResult renderSceneFromCamera(PRenderInterface* renderInterface, PNode* start, PCameraNode* camera,
                              uint32_t passMask, PTraversal::ContextFactory factory);
// The same with portal culling, walking from each cell that holds the point
// straight ahead of the camera on its near plane (from the start node when
// none does).
PResult renderSceneFromCameraThroughPortals(PRenderInterface* renderInterface, PNode* start,
                                            PCameraNode* camera, uint32_t passMask,
                                            PTraversal::ContextFactory factory);

// Each scene root of the database rendered from its camera (the given one
// for its own root only; else the root's first perspective camera, else any
// camera), the camera's aspect set to width / height. 14 no such database;
// 5 a camera of another database; 21 the database still has pending links;
// else the first failing root's result, or 0.
PResult renderDatabase(uint32_t databaseId, PRenderInterface* renderInterface, uint32_t width,
                       uint32_t height, uint32_t passMask, PCameraNode* camera,
                       PTraversal::ContextFactory factory);
PResult renderDatabaseThroughPortals(uint32_t databaseId, PRenderInterface* renderInterface, uint32_t width,
                                     uint32_t height, uint32_t passMask, PCameraNode* camera,
                                     PTraversal::ContextFactory factory);

// The first camera under the start node (a perspective one unless any is
// accepted), its world and view matrices brought up to date; or null.
PCameraNode* findSceneCamera(PNode* start, bool acceptAnyCamera);
// Appends to the list every cell (under the start node, by default the
// camera's top ancestor) holding the point on the camera's near plane
// straight ahead: 0, or 13.
PResult findCameraCell(PCameraNode* camera, PList* cells, PNode* start);

// The data sources and then the shaders of every database (or of one: 14
// when the ID names none) bound to the render interface: 0.
PResult bindAllDatabases(PRenderInterface* renderInterface);
PResult bindDatabase(uint32_t databaseId, PRenderInterface* renderInterface);

} // namespace Zaviz
