// The database operations that work on scene nodes and cloners: cloning a
// whole database, bringing loaded subtrees' world matrices up to date, and
// walking every object of every database.
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PDatabaseTraversal.h"
#include "engine/core/database/PDatabaseTree.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PPreOrderWalk.h"
#include "engine/core/scene/PSceneCloner.h"

namespace Zaviz {

namespace {

// Clones every object of the class (and its subclasses) that has no owner.
PResult cloneUnownedObjects(PDatabase* source, PDatabase* target, const PClassDescriptor* type,
                            PDatabaseClone* handler)
{
    for (PDatabaseListableIteratorBase it(source, type); it.isValid(); it.preIncrement()) {
        PObject* object = it.current();
        if (object->getOwner())
            continue;
        PResult result = P_OK;
        PObject* copy =
            handler ? handler->cloneObject(object, target, &result) : object->clone(target, &result);
        // A null copy always ends the clone with an error: when the clone call left result at
        // P_OK, out of memory is reported, so the caller cannot take the gap for success.
        if (!copy)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
    }
    return P_OK;
}

// Copies in two passes: first the unowned objects of the non-node classes, then the root nodes in
// list order, each registered as a root of the target. The first failure returns at once and
// leaves the target partly filled; cloneDatabase then destroys it.
PResult cloneContents(PDatabase* source, PDatabase* target, PDatabaseClone* handler)
{
    const PClassDescriptor* objectClass = PObject::classDescriptor();
    const PClassDescriptor* nodeClass = PNode::classDescriptor();
    for (const PClassDescriptor* type = PClassDescriptor::getFirstRegistered(); type; type = type->next) {
        // Only direct subclasses of the object class start a walk, because cloneUnownedObjects
        // covers their subclasses too: with B below the object class and C below B, a walk for C
        // as well would copy each unowned C twice. Nodes are left to the root pass. A class
        // skipped for its null elementName takes its subclasses with it.
        if (type->parent != objectClass || type == nodeClass || !type->elementName)
            continue;
        const PResult result = cloneUnownedObjects(source, target, type, handler);
        if (result != P_OK)
            return result;
    }
    for (PListIterator it(source->getRootNodes()); it.isValid(); it.next()) {
        PObject* root = static_cast<PObject*>(it.get());
        // The filter is asked about root nodes only; the pass above copies its objects without it.
        // A rejected root is not cloned, so nothing below it is reached from here.
        if (handler && !handler->filter(root->getType()))
            continue;
        PResult result = P_OK;
        PObject* copy = handler ? handler->cloneObject(root, target, &result) : root->clone(target, &result);
        if (!copy)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        result = target->addRootNode(copy);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace

// Returns the id of the new database, or 0 on every failure, with the reason in *result when
// result is given. A database that was created but could not be filled is destroyed again before
// returning.
uint32_t PDatabase::cloneDatabase(PDatabaseClone* handler, const char* name, const char* path,
                                  PResult* result)
{
    PResult code = P_OK;
    uint32_t id = 0;
    if (!name || !path) {
        code = P_NULL_POINTER;
    } else {
        id = createDatabase(name, path, &code);
        if (code != P_OK) {
            id = 0;
        } else {
            PDatabase* copy = lookupDatabase(id);
            PDatabaseWriteLock lock(id, false);
            if (handler)
                handler->setTargetDatabase(copy);
            code = cloneContents(this, copy, handler);
            if (code == P_OK && !handler)
                code = copy->postCloneAll();
            // Reached with P_OK only after all contents, and postCloneAll when there is no
            // handler, have succeeded, so a partial copy is not marked loaded.
            if (code == P_OK)
                copy->setLoaded();
            // Released by hand, not at the end of the scope, because the failure path below
            // destroys the database this lock is for.
            lock.release();
            if (code != P_OK) {
                copy->setApplicationHold(false);
                destroyDatabase(id);
                id = 0;
            }
        }
    }
    if (result)
        *result = code;
    return id;
}

void PDatabase::updateWorldTransforms(PNode* root)
{
    // Most loaded roots have no children: no walk for them.
    if (root && !root->getFirstChild()) {
        PNode* parent = root->getParent();
        root->setWorldMatrix(
            parent ? Matrix4::multiplyAffine(parent->getWorldMatrix(), root->getLocalTransform())
                   : root->getLocalTransform());
        return;
    }
    // Parents come before their children in this order, so each multiplication reads a parent
    // matrix already updated in this walk. The parent of root itself is outside the walk: its
    // world matrix is used as it stands.
    for (PPreOrderWalk walk(root); walk.isValid(); walk.next()) {
        PNode* node = walk.get();
        PNode* parent = node->getParent();
        node->setWorldMatrix(
            parent ? Matrix4::multiplyAffine(parent->getWorldMatrix(), node->getLocalTransform())
                   : node->getLocalTransform());
    }
}

void PDatabase::traverseAllDatabases(PDatabaseTraversal* traversal)
{
    if (!traversal)
        return;
    PDatabaseTree::WriteGuard guard;
    for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database)) {
        for (PDatabaseListableIteratorBase it(database, PObject::classDescriptor()); it.isValid();
             it.preIncrement()) {
            // A false from visit ends the whole traversal, not just the current database. Every
            // visit runs with the tree's write guard held; the guard's scope ends on this return
            // as well.
            if (!traversal->visit(it.current()))
                return;
        }
    }
}

} // namespace Zaviz
