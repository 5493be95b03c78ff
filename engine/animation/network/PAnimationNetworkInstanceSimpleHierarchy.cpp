/*
 * Binds a network's target names to the nodes below one linked root node, so the same names can
 * drive different copies of a hierarchy. Binding many names fills a temporary tree keyed by name,
 * then walks the hierarchy once and looks each node up in it; a single name is compared against
 * the nodes directly. Names starting with "#" bypass the hierarchy and go to the base class's
 * hash-name rule. The root must be set before the network is prepared, since binding a list of
 * names fails without it.
 */
#include "engine/animation/network/PAnimationNetworkInstanceSimpleHierarchy.h"

#include <cstring>
#include <new>

#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t hierarchyAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationNetworkInstanceSimpleHierarchy::classDescriptor(), name);
}

// A target name's key (the text before its first "#") in the name tree.
struct NameKey {
    // Compared before the text, so most unequal keys are told apart without reading their
    // characters. The text is not copied: it must outlive the key.
    uint32_t hash;
    uint32_t length;
    const char* text;
};

struct NameEntry {
    PRedBlackTreeNode treeNode;
    NameKey key;
    uint32_t recordIndex;
};

// The cast holds only while treeNode stays the first member of NameEntry.
const NameEntry* entryOf(const PRedBlackTreeNode* node)
{
    return reinterpret_cast<const NameEntry*>(node);
}

// Orders by hash, then length, then bytes, which is a consistent order but not an alphabetical
// one. Equal hashes alone never count as a match, and memcmp runs only on texts of equal length.
int compareKeys(const NameKey& a, const NameKey& b)
{
    if (a.hash != b.hash)
        return a.hash < b.hash ? -1 : 1;
    if (a.length != b.length)
        return a.length < b.length ? -1 : 1;
    return std::memcmp(a.text, b.text, a.length);
}

int compareEntries(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    return compareKeys(entryOf(a)->key, entryOf(b)->key);
}

int compareKeyToEntry(const void* key, const PRedBlackTreeNode* node)
{
    return compareKeys(*static_cast<const NameKey*>(key), entryOf(node)->key);
}

NameKey keyOf(const char* text, uint32_t length)
{
    return NameKey{hashName(text, length), length, text};
}

// For "Arm#2" this gives 3, the length of "Arm"; a name without "#" counts whole.
uint32_t keyLength(const char* name)
{
    const char* hash = std::strchr(name, '#');
    return hash ? uint32_t(hash - name) : uint32_t(std::strlen(name));
}

// The next node of the subtree in pre-order (first child, next sibling,
// else the next sibling of the nearest ancestor below the root); null at
// the end.
PNode* nextInPreOrder(PNode* node, const PNode* root)
{
    if (node->getFirstChild())
        return node->getFirstChild();
    // Climbs from a leaf until an ancestor has a next sibling. Stopping at the root keeps the walk
    // from leaking into the root's own siblings, and ends it at once for a root without children.
    while (node && node != root) {
        if (node->getNextSibling())
            return node->getNextSibling();
        node = node->getParent();
    }
    return nullptr;
}

} // namespace

PAnimationNetworkInstanceSimpleHierarchy::PAnimationNetworkInstanceSimpleHierarchy(PDatabase* database,
                                                                                   const char* name)
    : PAnimationNetworkInstance(database, name)
{
}

PAnimationNetworkInstanceSimpleHierarchy::~PAnimationNetworkInstanceSimpleHierarchy()
{
    unlinkField(this, &m_rootOfTarget);
}

PClassDescriptor* PAnimationNetworkInstanceSimpleHierarchy::classDescriptor()
{
    return PElementSchema::find("ANIMATIONNETWORKINSTANCESIMPLEHIERARCHY");
}

const PClassDescriptor* PAnimationNetworkInstanceSimpleHierarchy::getType() const
{
    return classDescriptor();
}

PResult PAnimationNetworkInstanceSimpleHierarchy::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* root = nullptr;
    // The root is required: without it loading stops before the base class reads anything.
    if (!parser->getStringAttribute(hierarchyAttribute("rootOfTarget"), &root) || !root)
        return P_CORRUPT_DATA;
    const PResult result = requestFieldLink(this, root, &m_rootOfTarget);
    return result == P_OK ? PAnimationNetworkInstance::load(parser) : result;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const PResult result =
        parser->writeLinkAttribute(hierarchyAttribute("rootOfTarget"), P_ATTRIBUTE_LINK, &m_rootOfTarget);
    return result == P_OK ? PAnimationNetworkInstance::save(parser) : result;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationNetworkInstance::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationNetworkInstanceSimpleHierarchy* copy =
        static_cast<PAnimationNetworkInstanceSimpleHierarchy*>(clone);
    // Without a handler the link goes through the shared resolver. A source without a root leaves
    // the copy's field untouched.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_rootOfTarget)
        result = linker->linkField(copy, m_rootOfTarget, &copy->m_rootOfTarget);
    return result;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::releaseLinks()
{
    unlinkField(this, &m_rootOfTarget);
    return PAnimationNetworkInstance::releaseLinks();
}

PResult PAnimationNetworkInstanceSimpleHierarchy::setRootOfTarget(PNode* root)
{
    // Targets bound under the old root no longer apply, and prepare binds only when the set
    // differs from the bound one. Forgetting that set forces the names to be looked up again;
    // setting the same root keeps the bindings.
    if (root != m_rootOfTarget)
        clearBoundSet();
    if (!root) {
        unlinkField(this, &m_rootOfTarget);
        return P_OK;
    }
    return setFieldLinkRecorded(this, root, &m_rootOfTarget);
}

PResult PAnimationNetworkInstanceSimpleHierarchy::bind(PAnimationTargetBlenderController* blender,
                                                       PNode* root)
{
    // Root and blender are both in place before prepare, which looks the names up below the root.
    // The first failure skips the remaining steps.
    PResult result = setRootOfTarget(root);
    if (result == P_OK)
        result = setTarget(blender);
    if (result == P_OK)
        result = prepare();
    return result;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::findTarget(const char* name, PAnimationTargetRecord* record)
{
    if (!name || !record)
        return P_NULL_POINTER;
    // The result of the hash rule is dropped; the return value below depends only on whether the
    // record holds an object.
    if (name[0] == '#') {
        bindHashName(name, record);
    } else if (m_rootOfTarget) {
        const uint32_t length = keyLength(name);
        for (PNode* node = m_rootOfTarget; node; node = nextInPreOrder(node, m_rootOfTarget)) {
            const char* nodeName = node->getName();
            // Comparing lengths first makes "Arm#2" match a node "Arm" but not "Arm01". The first
            // match in pre-order wins.
            if (nodeName && std::strlen(nodeName) == length && std::memcmp(nodeName, name, length) == 0) {
                record->object = node;
                break;
            }
        }
    }
    return record->object ? P_OK : P_NOT_FOUND;
}

PResult PAnimationNetworkInstanceSimpleHierarchy::findTargets(const char* const* names,
                                                              PAnimationTargetRecord* records, uint32_t count)
{
    if (!m_rootOfTarget)
        return P_NOT_INITIALISED;
    if (!names || !records)
        return P_NULL_POINTER;
    NameEntry* entries = nullptr;
    if (count > 0) {
        entries = static_cast<NameEntry*>(alignedAllocate(sizeof(NameEntry) * count, 16));
        if (!entries)
            return P_OUT_OF_MEMORY;
    }
    PRedBlackTree tree;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = names[i];
        // Records that already hold an object keep it, and "#" names wait for the last loop.
        // Skipped indices leave their entry unconstructed, which is harmless because only inserted
        // entries are reached through the tree.
        if (!name || name[0] == '#' || records[i].object)
            continue;
        NameEntry* entry = new (&entries[i]) NameEntry{};
        entry->key = keyOf(name, keyLength(name));
        entry->recordIndex = i;
        // A second name with the same key leaves the first in the tree.
        tree.insert(&entry->treeNode, compareEntries);
    }
    // One walk serves all the names: each node costs a tree lookup instead of a comparison with
    // every name. With no plain name left to bind, the walk is skipped.
    if (!tree.isEmpty()) {
        for (PNode* node = m_rootOfTarget; node; node = nextInPreOrder(node, m_rootOfTarget)) {
            const char* nodeName = node->getName();
            if (!nodeName || !*nodeName)
                continue;
            const NameKey key = keyOf(nodeName, uint32_t(std::strlen(nodeName)));
            const PRedBlackTreeNode* found = tree.find(&key, compareKeyToEntry);
            if (!found)
                continue;
            PAnimationTargetRecord& record = records[entryOf(found)->recordIndex];
            // When several nodes share a name, the first in pre-order keeps the record, as in
            // findTarget.
            if (!record.object)
                record.object = node;
        }
    }
    // The tree's nodes live inside the entries, so it is emptied before their memory is freed.
    tree.clear();
    alignedFree(entries);
    // Names that found nothing do not fail the call: their records simply stay without an object.
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] && names[i][0] == '#' && !records[i].object)
            bindHashName(names[i], &records[i]);
    }
    return P_OK;
}

} // namespace Zaviz
