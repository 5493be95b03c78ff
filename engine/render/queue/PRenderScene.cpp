/*
 * Draws scenes by refreshing the camera's matrices, letting a traversal fill the render queue it
 * owns, and flushing that queue while the traversal is still alive. The database forms share one
 * loop that takes the scene renderer as a function pointer, so the plain and portal versions
 * differ only in that argument. The engine's scratch heap is shared and reset for each scene, so
 * data must not be kept there from one render to the next.
 */
#include "engine/render/queue/PRenderScene.h"

#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PDatabaseTraversalBindShader.h"
#include "engine/render/scene/PDatabaseTraversalBindSource.h"
#include "engine/render/scene/PVisitorFindCamera.h"
#include "engine/render/scene/PVisitorFindPoint.h"

namespace Zaviz {

namespace {

// The order matters: updateViewProjection inverts the world matrix, so a stale one would give a
// stale view. A null camera is let through, so callers can pass on a failed search unchecked.
void updateCamera(PCameraNode* camera)
{
    if (!camera)
        return;
    camera->updateWorldMatrix();
    camera->updateViewProjection();
}

using SceneRenderer = PResult (*)(PRenderInterface*, PNode*, PCameraNode*, uint32_t,
                                  PTraversal::ContextFactory);

// A given camera whose top ancestor is not among the database's roots matches nothing, and the
// result is P_OK with nothing drawn. A root without a camera is skipped, and the first root that
// fails ends the loop, leaving later roots undrawn.
PResult renderDatabaseWith(SceneRenderer renderScene, uint32_t databaseId, PRenderInterface* renderInterface,
                           uint32_t width, uint32_t height, uint32_t passMask, PCameraNode* camera,
                           PTraversal::ContextFactory factory)
{
    PDatabaseLock lock(databaseId, false);
    PDatabase* database = lock.get();
    if (!database)
        return P_RESOURCE_UNAVAILABLE;
    if (camera && camera->getDatabase() != database)
        return P_INVALID_ARGUMENT;
    uint32_t pending = 0;
    if (database->getPendingLinkCount(&pending) != P_OK || pending != 0)
        return P_NOT_INITIALISED;
    PNode* cameraRoot = camera ? PNode::getTopAncestor(camera) : nullptr;
    for (PListIterator it(database->getRootNodes()); it.isValid(); it.next()) {
        PNode* root = static_cast<PNode*>(it.get());
        if (camera && root != cameraRoot)
            continue;
        PCameraNode* used = camera;
        if (!used)
            used = findSceneCamera(root, false);
        if (!used)
            used = findSceneCamera(root, true);
        if (!used)
            continue;
        // The ratio of the two sizes as real numbers: dividing the integers
        // would give 1 for 640 x 480.
        if (height != 0)
            used->setAspect(float(width) / float(height));
        // So far the new aspect has changed only the projection; the scene renderer updates the
        // camera again, which carries it into the view-projection matrix before the walk. A width
        // of 0 gives aspect 0, which setAspect refuses, so the camera keeps its previous ratio.
        const PResult result = renderScene(renderInterface, root, used, passMask, factory);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace

PResult renderSceneFromCamera(PRenderInterface* renderInterface, PNode* start, PCameraNode* camera,
                              uint32_t passMask, PTraversal::ContextFactory factory)
{
    if (!start)
        return P_NULL_POINTER;
    updateCamera(camera);
    // Reset before the traversal is built: a reset between walk and flush would take back anything
    // the queue had placed in this heap.
    getEngineScratchHeap().reset();
    PRenderQueueTraversal traversal(camera, passMask);
    // The plain form walks into every cell; only the portal form stops at
    // them.
    traversal.setPortalCulling(false);
    traversal.traverseSubtree(start, factory);
    return flushRenderQueue(traversal.getQueue(), renderInterface, passMask);
}

PResult renderSceneFromCameraThroughPortals(PRenderInterface* renderInterface, PNode* start,
                                            PCameraNode* camera, uint32_t passMask,
                                            PTraversal::ContextFactory factory)
{
    if (!start)
        return P_NULL_POINTER;
    updateCamera(camera);
    PList cells;
    if (camera) {
        // This reads the stored world matrix, so it has to follow updateCamera. Without a camera
        // the list stays empty, which selects the walk from the start node below.
        const PResult found = findCameraCell(camera, &cells, start);
        if (found != P_OK)
            return found;
    }
    getEngineScratchHeap().reset();
    PRenderQueueTraversal traversal(camera, passMask);
    traversal.setPortalCulling(true);
    if (cells.isEmpty()) {
        traversal.traverseSubtree(start, factory);
    } else {
        // One traversal walks all the cells, so what they show gathers in one queue and needs a
        // single flush.
        for (PListIterator it(cells); it.isValid(); it.next())
            traversal.traverseSubtree(static_cast<PNode*>(it.get()), factory);
    }
    return flushRenderQueue(traversal.getQueue(), renderInterface, passMask);
}

PResult renderDatabase(uint32_t databaseId, PRenderInterface* renderInterface, uint32_t width,
                       uint32_t height, uint32_t passMask, PCameraNode* camera,
                       PTraversal::ContextFactory factory)
{
    return renderDatabaseWith(renderSceneFromCamera, databaseId, renderInterface, width, height, passMask,
                              camera, factory);
}

PResult renderDatabaseThroughPortals(uint32_t databaseId, PRenderInterface* renderInterface, uint32_t width,
                                     uint32_t height, uint32_t passMask, PCameraNode* camera,
                                     PTraversal::ContextFactory factory)
{
    return renderDatabaseWith(renderSceneFromCameraThroughPortals, databaseId, renderInterface, width, height,
                              passMask, camera, factory);
}

PCameraNode* findSceneCamera(PNode* start, bool acceptAnyCamera)
{
    PVisitorFindCamera finder(acceptAnyCamera);
    PCameraNode* camera = finder.find(start);
    updateCamera(camera);
    return camera;
}

PResult findCameraCell(PCameraNode* camera, PList* cells, PNode* start)
{
    if (!camera || !cells)
        return P_NULL_POINTER;
    if (!start)
        start = PNode::getTopAncestor(camera);
    const Matrix4& world = camera->getWorldMatrix();
    const float near = camera->getNearPlane();
    // Column 3 is the camera's position and column 2 its backward axis, so subtracting moves
    // forward. An unrotated camera at (0, 0, 5) with near plane 1 gives (0, 0, 4).
    const Vector3 point =
        Vector3::constructXYZ(world.col[3].x - world.col[2].x * near, world.col[3].y - world.col[2].y * near,
                              world.col[3].z - world.col[2].z * near);
    PVisitorFindPoint finder(point, cells);
    return finder.find(start);
}

PResult bindAllDatabases(PRenderInterface* renderInterface)
{
    // Two full passes, so the sources of the last database are visited before the first shader of
    // the first one.
    Extra::PDatabaseTraversalBindSource sources(renderInterface);
    PDatabase::traverseAllDatabases(&sources);
    Extra::PDatabaseTraversalBindShader shaders(renderInterface);
    PDatabase::traverseAllDatabases(&shaders);
    return P_OK;
}

PResult bindDatabase(uint32_t databaseId, PRenderInterface* renderInterface)
{
    PDatabaseLock lock(databaseId, false);
    PDatabase* database = lock.get();
    if (!database)
        return P_RESOURCE_UNAVAILABLE;
    Extra::PDatabaseTraversalBindSource sources(renderInterface);
    Extra::PDatabaseTraversalBindShader shaders(renderInterface);
    // The casts give the braced list a single element type, and its order puts sources first. A
    // visit returning false ends only that traversal's pass; the shader pass still runs after a
    // source pass that stopped early.
    for (PDatabaseTraversal* traversal :
         {static_cast<PDatabaseTraversal*>(&sources), static_cast<PDatabaseTraversal*>(&shaders)}) {
        for (PDatabaseListableIteratorBase it(database, PObject::classDescriptor()); it.isValid();
             it.preIncrement())
            if (!traversal->visit(it.current()))
                break;
    }
    return P_OK;
}

} // namespace Zaviz
