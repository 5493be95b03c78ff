#include "engine/core/scene/PNode.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PStringFreeBatch.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/scene/PSceneCloner.h"
#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

int32_t PNode::s_stopTraversalAttribute = 0;
int32_t PNode::s_nodeMaskAttribute = 0;
int32_t PNode::s_nicknameAttribute = 0;
int32_t PNode::s_isEnabledAttribute = 0;

namespace {

const PClassAttribute kNodeAttributes[] = {
    {"stopTraversal", &PNode::s_stopTraversalAttribute, P_ATTRIBUTE_INT},
    {"nodeMask", &PNode::s_nodeMaskAttribute, P_ATTRIBUTE_INT},
    {"nickname", &PNode::s_nicknameAttribute, P_ATTRIBUTE_STRING},
    {"isEnabled", &PNode::s_isEnabledAttribute, P_ATTRIBUTE_INT},
};

// A built-in type: its record never moves, so it is looked up once.
const PDataTypeInfo* floatType()
{
    static const PDataTypeInfo* const type = getDataTypeInfo(getDataTypeIndex("float"));
    return type;
}

// Moves to the next element of the node's content: 0, or why the reader
// could not (an element always ends with the end of its children).
PResult advance(PParser* parser)
{
    if (parser->nextElement(true))
        return P_OK;
    return parser->getReadResult() != P_OK ? parser->getReadResult() : P_CORRUPT_DATA;
}

} // namespace

// --- Classes -------------------------------------------------------------------

PClassDescriptor* PNode::classDescriptor()
{
    // Made and marked once: every later call (each getType of its objects)
    // checks one guard.
    static PClassDescriptor* const made = [] {
        static PClassDescriptor descriptor("NODE", PObject::createInPool<PNode>, PObject::classDescriptor(),
                                           kNodeAttributes, 4, 0);
        // Its load touches only the object, its children and its database.
        descriptor.setLoadsApart();
        return &descriptor;
    }();
    return made;
}

PClassDescriptor* PNode::transformClass()
{
    static PClassDescriptor descriptor("TRANSFORM", nullptr, nullptr, nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* PNode::boundingBoxClass()
{
    static PClassDescriptor descriptor("BOUNDINGBOX", nullptr, nullptr, nullptr, 0, 0);
    return &descriptor;
}

const PDataTypeInfo* PNode::dataType()
{
    return floatType();
}

PResult PNode::registerClasses()
{
    PResult result = PClassDescriptor::registerWithSize(classDescriptor(), sizeof(PNode));
    if (result == P_OK)
        result = PClassDescriptor::registerClass(transformClass());
    if (result == P_OK)
        result = PClassDescriptor::registerClass(boundingBoxClass());
    return result;
}

void PNode::unregisterClasses()
{
    PClassDescriptor::unregister(boundingBoxClass());
    PClassDescriptor::unregister(transformClass());
    PClassDescriptor::unregister(classDescriptor());
}

const PClassDescriptor* PNode::getType() const
{
    return classDescriptor();
}

PNode* PNode::asNode(PObject* object)
{
    return object && object->isA(classDescriptor()) ? static_cast<PNode*>(object) : nullptr;
}

// --- Life ------------------------------------------------------------------------

PNode::PNode(PDatabase* database, const char* name) : PObject(database, name)
{
    // Made once and copied: every node starts with the identity transforms.
    static const Matrix4 identity = Matrix4::constructIdentity();
    m_localTransform = identity;
    m_worldMatrix = identity;
}

PNode::PNode(PDatabase* database, const PLoadedNode& loaded)
    : PObject(database, loaded.name), m_nodeMask(loaded.nodeMask), m_stopTraversal(loaded.stopTraversal),
      m_isEnabled(loaded.isEnabled), m_localTransform(loaded.localTransform),
      m_worldMatrix(loaded.localTransform)
{
#if defined(__SSE2__)
    // Each corner read as four floats, the fourth (the room after it)
    // cleared: the bytes constructXYZ would store.
    static_assert(sizeof(Vector3) == 4 * sizeof(float) && offsetof(Vector3, x) == 0 &&
                      offsetof(Vector3, unused) == 3 * sizeof(float),
                  "a Vector3 is four floats, x first");
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    _mm_storeu_ps(&m_boundsMin.x, _mm_and_ps(_mm_loadu_ps(loaded.bounds), xyz));
    _mm_storeu_ps(&m_boundsMax.x, _mm_and_ps(_mm_loadu_ps(loaded.bounds + 3), xyz));
#else
    m_boundsMin = Vector3::constructXYZ(loaded.bounds[0], loaded.bounds[1], loaded.bounds[2]);
    m_boundsMax = Vector3::constructXYZ(loaded.bounds[3], loaded.bounds[4], loaded.bounds[5]);
#endif
}

PNode::~PNode()
{
    removeFromParent();
    if (m_firstChild) {
        // Links first, while every node of the subtree is still whole: a link
        // between two nodes of the subtree must not outlive either of them.
        PNode* node = this;
        while (node) {
            node->releaseLinks();
            if (node->m_firstChild) {
                node = node->m_firstChild;
                continue;
            }
            while (node != this && !node->m_nextSibling)
                node = node->getParent();
            node = node == this ? nullptr : node->m_nextSibling;
        }
        PTraversalDelete deleter;
        deleter.traverse(this);
    }
    setNickname(nullptr);
}

bool PNode::leavesInItsPool(PStringFreeBatch& strings, bool alone)
{
    return typeid(*this) == typeid(PNode) && leavesAsNode(strings, alone);
}

bool PNode::leavesInItsPoolOnAnyThread(PStringFreeBatch& strings)
{
    return typeid(*this) == typeid(PNode) && leavesAsNode(strings, false);
}

bool PNode::leavesAsNode(PStringFreeBatch& strings, bool alone)
{
    // Beside its block the destructor leaves the parent (which goes too,
    // or deletes the node itself), deletes the children (each asked in
    // turn) and frees the nickname.
    if (alone && m_firstChild)
        return false;
    strings.add(m_nickname);
    m_nickname = nullptr;
    return true;
}

bool PNode::isDeletedByItsOwner() const
{
    return getParent() != nullptr;
}

void PNode::cutLinksAcrossDatabases()
{
    const PDatabase* database = getDatabase();
    // Below a node of another database: that node's children of this one
    // all leave it at once, however many (one walk of its list).
    if (PNode* parent = getParent(); parent && parent->getDatabase() != database)
        parent->detachChildrenOf(database, true);
    detachChildrenOf(database, false);
    // An owner holding it as user data.
    PObject::cutLinksAcrossDatabases();
}

// --- Operations of the node classes ------------------------------------------------

PResult PNode::setParent(PNode* parent)
{
    return setOwner(parent);
}

PTraversalContext* PNode::visit(PTraversalContext* context, PVisibleTraversal*)
{
    return context;
}

int32_t PNode::cullTest(PTraversalContext*, PVisibleTraversal*)
{
    return 0;
}

PTraversalContext* PNode::visitUnculled(PTraversalContext* context, PVisibleTraversal*)
{
    return context;
}

bool PNode::isVisibleRenderNode() const
{
    return false;
}

PTraversalContext* PNode::makeChildContext(PTraversalContext* context, uint32_t)
{
    return context;
}

PTraversalContext* PNode::onTraversalVisit(PTraversal*, PTraversalContext* context)
{
    return context;
}

PTraversalContext* PNode::onInsideView(PVisibleTraversal*, PTraversalContext* context)
{
    return context;
}

void PNode::onSubtreeAttached(PNode*, PNode*)
{
}

void PNode::onSubtreeDetached(PNode*, PNode*)
{
}

// --- Hierarchy ---------------------------------------------------------------------

PNode* PNode::getTopAncestor(PNode* node)
{
    while (node && node->getParent())
        node = node->getParent();
    return node;
}

PNode* PNode::getParent() const
{
    return asNode(getOwner());
}

void PNode::notifyAttached(PNode* child)
{
    for (PNode* node = this; node; node = node->getParent())
        node->onSubtreeAttached(this, child);
}

void PNode::notifyDetached(PNode* child)
{
    for (PNode* node = this; node; node = node->getParent())
        node->onSubtreeDetached(this, child);
}

PResult PNode::checkNewChild(const PNode* child) const
{
    if (!child)
        return P_NULL_POINTER;
    if (child->getDatabase() != getDatabase())
        return P_INVALID_ARGUMENT;
    // A node cannot hang below itself: the walks would never end.
    for (const PNode* node = this; node; node = node->getParent()) {
        if (node == child)
            return P_INVALID_ARGUMENT;
    }
    return P_OK;
}

PNode** PNode::findChildLink(const PNode* child)
{
    for (PNode** link = &m_firstChild; *link; link = &(*link)->m_nextSibling) {
        if (*link == child)
            return link;
    }
    return nullptr;
}

PResult PNode::attachFirstChild(PNode* child)
{
    const PResult checked = checkNewChild(child);
    if (checked != P_OK)
        return checked;
    child->removeFromParent();
    child->m_nextSibling = m_firstChild;
    m_firstChild = child;
    return child->setParent(this);
}

PResult PNode::addChild(PNode* child)
{
    const PResult result = attachFirstChild(child);
    if (result == P_OK)
        notifyAttached(child);
    return result;
}

PResult PNode::insertChildAfter(PNode* existing, PNode* child)
{
    if (!existing || existing == child || existing->getParent() != this || !findChildLink(existing))
        return P_INVALID_ARGUMENT;
    const PResult checked = checkNewChild(child);
    if (checked != P_OK)
        return checked == P_NULL_POINTER ? P_INVALID_ARGUMENT : checked;
    child->removeFromParent();
    child->m_nextSibling = existing->m_nextSibling;
    existing->m_nextSibling = child;
    const PResult result = child->setParent(this);
    if (result == P_OK)
        notifyAttached(child);
    return result;
}

PResult PNode::appendChild(PNode* child)
{
    PNode* last = getLastChild();
    if (last == child && child)
        return P_OK;
    return last ? insertChildAfter(last, child) : addChild(child);
}

PNode* PNode::getLastChild() const
{
    PNode* last = m_firstChild;
    while (last && last->m_nextSibling)
        last = last->m_nextSibling;
    return last;
}

bool PNode::removeFromParent()
{
    PNode* parent = getParent();
    return parent && parent->detachChild(this);
}

bool PNode::detachChild(PNode* child)
{
    PNode** link = child ? findChildLink(child) : nullptr;
    if (!link)
        return false;
    *link = child->m_nextSibling;
    child->m_nextSibling = nullptr;
    child->setParent(nullptr);
    notifyDetached(child);
    return true;
}

void PNode::detachChildrenOf(const PDatabase* database, bool inDatabase)
{
    // Out of the list first, then told: a node told may read the list.
    PNode* detached = nullptr;
    PNode** tail = &detached;
    for (PNode** link = &m_firstChild; *link;) {
        PNode* child = *link;
        if ((child->getDatabase() == database) != inDatabase) {
            link = &child->m_nextSibling;
            continue;
        }
        *link = child->m_nextSibling;
        child->m_nextSibling = nullptr;
        child->setParent(nullptr);
        *tail = child;
        tail = &child->m_nextSibling;
    }
    while (PNode* child = detached) {
        detached = child->m_nextSibling;
        child->m_nextSibling = nullptr;
        notifyDetached(child);
    }
}

PResult PNode::moveToBack()
{
    PNode* parent = getParent();
    if (!parent || !m_nextSibling)
        return P_OK;
    PNode** link = parent->findChildLink(this);
    if (!link)
        return P_INSUFFICIENT_DATA;
    PNode* last = parent->getLastChild();
    *link = m_nextSibling;
    last->m_nextSibling = this;
    m_nextSibling = nullptr;
    return P_OK;
}

PResult PNode::moveToFront()
{
    PNode* parent = getParent();
    if (!parent || parent->m_firstChild == this)
        return P_OK;
    PNode** link = parent->findChildLink(this);
    if (!link)
        return P_INSUFFICIENT_DATA;
    *link = m_nextSibling;
    m_nextSibling = parent->m_firstChild;
    parent->m_firstChild = this;
    return P_OK;
}

// --- Fields --------------------------------------------------------------------------

PResult PNode::setNickname(const char* nickname)
{
    char* copy = nullptr;
    if (nickname) {
        const size_t length = std::strlen(nickname);
        copy = PStringHeap::allocate(length + 1);
        if (!copy)
            return P_OUT_OF_MEMORY;
        std::memcpy(copy, nickname, length + 1);
    }
    PStringHeap::free(m_nickname);
    m_nickname = copy;
    return P_OK;
}

PResult PNode::setEnabled(bool enabled)
{
    m_isEnabled = enabled ? 1 : 0;
    return P_OK;
}

void PNode::updateWorldMatrix()
{
    PNode* parent = getParent();
    if (!parent) {
        m_worldMatrix = m_localTransform;
        return;
    }
    parent->updateWorldMatrix();
    m_worldMatrix = Matrix4::multiplyAffine(parent->m_worldMatrix, m_localTransform);
}

// --- Scene files ---------------------------------------------------------------------

PResult PNode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t value = 0;
    if (parser->readAttribute(s_stopTraversalAttribute, &value))
        m_stopTraversal = value != 0 ? 1 : 0;
    if (parser->readAttribute(s_nodeMaskAttribute, &value))
        m_nodeMask = static_cast<uint32_t>(value);
    const char* nickname = nullptr;
    if (parser->getStringAttribute(s_nicknameAttribute, &nickname)) {
        const PResult stored = setNickname(nickname);
        if (stored != P_OK)
            return stored;
    }
    m_isEnabled = !parser->readAttribute(s_isEnabledAttribute, &value) || value != 0 ? 1 : 0;

    PResult result = loadName(parser);
    if (result != P_OK)
        return result;

    // The file's sixteen floats, column by column, are the matrix's own
    // bytes: they go straight into it, never through a copy on the stack.
    static_assert(sizeof(Matrix4) == 16 * sizeof(float) && std::is_trivially_copyable_v<Matrix4>);
    // The transform and the bounds are a node's first children unless user
    // data stands before them: the reader takes both in one step where it
    // can, else they are read one by one after the user data.
    float bounds[6];
    const PDataTypeInfo* const floats = floatType();
    const PDataChild leading[2] = {{transformClass(), floats, &m_localTransform, 16},
                                   {boundingBoxClass(), floats, bounds, 6}};
    if (!parser->readDataChildren(leading, 2, &result)) {
        result = loadUserData(parser);
        if (result != P_OK)
            return result;
        if (!parser->isCurrentElement(transformClass()))
            return P_CORRUPT_DATA;
        result = parser->readDataElement(floats, &m_localTransform, 16);
        if (result != P_OK)
            return result;
        if (!parser->isCurrentElement(boundingBoxClass()))
            return P_CORRUPT_DATA;
        result = parser->readDataElement(floats, bounds, 6);
    }
    if (result != P_OK)
        return result;
    m_boundsMin = Vector3::constructXYZ(bounds[0], bounds[1], bounds[2]);
    m_boundsMax = Vector3::constructXYZ(bounds[3], bounds[4], bounds[5]);

    // Children up to the end of the element; each loaded node goes first,
    // which reverses the file's order. Only nodes may stand here: text, a
    // stray byte or an element of another class fails the load, since
    // stopping early would leave the node's remaining children to be read
    // as top-level objects, a different tree reported as loaded. The
    // classes that may end the children are the node class's own: asked
    // once, when the first element past the bounds is not the end.
    const PClassDescriptor* trailing = nullptr;
    const PClassDescriptor* second = nullptr;
    const PClassDescriptor* nodeClass = nullptr;
    for (; result == P_OK; result = advance(parser)) {
        if (parser->isAtEndOfChildren())
            return P_OK;
        if (!nodeClass) {
            trailing = trailingElementClass();
            second = secondTrailingElementClass();
            nodeClass = classDescriptor();
        }
        if (trailing && parser->isCurrentElementA(trailing))
            return P_OK;
        if (second && parser->isCurrentElementA(second))
            return P_OK;
        if (!parser->isCurrentElementA(nodeClass))
            return P_CORRUPT_DATA;
        PObject* object = nullptr;
        result = getDatabase()->loadObject(parser, &object);
        if (result != P_OK)
            return result;
        if (PNode* child = asNode(object)) {
            result = attachFirstChild(child);
            if (result != P_OK)
                return result;
        } else if (object) {
            Zaviz::printf("PNode::load : Expected PNode, found %s whilst loading node children\n",
                          object->getType()->elementName ? object->getType()->elementName : "");
        }
    }
    return result;
}

PResult PNode::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t stopTraversal = m_stopTraversal;
    PResult result = parser->writeAttribute(s_stopTraversalAttribute, P_ATTRIBUTE_INT, &stopTraversal);
    if (result == P_OK && m_nodeMask != 0) {
        const int32_t mask = static_cast<int32_t>(m_nodeMask);
        result = parser->writeAttribute(s_nodeMaskAttribute, P_ATTRIBUTE_INT, &mask);
    }
    if (result == P_OK && m_nickname)
        result = parser->writeAttribute(s_nicknameAttribute, P_ATTRIBUTE_STRING, m_nickname);
    if (result == P_OK && !m_isEnabled) {
        const int32_t disabled = 0;
        result = parser->writeAttribute(s_isEnabledAttribute, P_ATTRIBUTE_INT, &disabled);
    }
    if (result == P_OK)
        result = PObject::save(parser);
    if (result != P_OK)
        return result;

    float transform[16];
    for (int column = 0; column < 4; ++column) {
        const Vector4& c = m_localTransform.col[column];
        transform[column * 4] = c.x;
        transform[column * 4 + 1] = c.y;
        transform[column * 4 + 2] = c.z;
        transform[column * 4 + 3] = c.w;
    }
    const float bounds[6] = {m_boundsMin.x, m_boundsMin.y, m_boundsMin.z,
                             m_boundsMax.x, m_boundsMax.y, m_boundsMax.z};
    result = parser->beginElement(transformClass());
    if (result == P_OK)
        result = parser->writeData(floatType(), transform, 16);
    if (result == P_OK)
        result = parser->endElement();
    if (result == P_OK)
        result = parser->beginElement(boundingBoxClass());
    if (result == P_OK)
        result = parser->writeData(floatType(), bounds, 6);
    if (result == P_OK)
        result = parser->endElement();
    for (PNode* child = m_firstChild; child && result == P_OK; child = child->m_nextSibling)
        result = child->saveElement(parser);
    return result;
}

// --- Cloning ---------------------------------------------------------------------------

PResult PNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PNode* copy = asNode(clone);
    if (!copy)
        return P_WRONG_TYPE;
    copy->m_localTransform = m_localTransform;
    copy->m_boundsMin = m_boundsMin;
    copy->m_boundsMax = m_boundsMax;
    copy->m_cullKey = m_cullKey;
    copy->m_stopTraversal = m_stopTraversal;
    result = copy->setNickname(m_nickname);
    if (result != P_OK)
        return result;
    copy->m_isEnabled = m_isEnabled;
    copy->m_nodeMask = m_nodeMask;

    if (!handler)
        handler = PLinkHandlerLinkResolver::instance();
    PNode* previous = nullptr;
    for (PNode* child = m_firstChild; child; child = child->m_nextSibling) {
        PResult cloned = P_OK;
        PNode* childCopy = asNode(handler->cloneObject(child, copy->getDatabase(), &cloned));
        if (!childCopy)
            return cloned != P_OK ? cloned : P_WRONG_TYPE;
        result = previous ? copy->insertChildAfter(previous, childCopy) : copy->addChild(childCopy);
        if (result != P_OK)
            return result;
        previous = childCopy;
    }
    return P_OK;
}

PObject* PNode::clone(PDatabase* database, PResult* result)
{
    PDatabase* target = database ? database : getDatabase();
    PResult code = P_OK;
    PObject* copy = nullptr;
    {
        PSceneCloner cloner(getDatabase(), target);
        copy = cloneWithHandler(target, &cloner, &code);
        // Nodes outside the subtree that its links reach are not copied: the
        // copies link to the originals.
        cloner.setDeep(false);
        if (copy)
            code = cloner.finish();
        if (code != P_OK && copy) {
            delete copy;
            copy = nullptr;
        }
    }
    if (result)
        *result = code;
    return copy;
}

} // namespace Zaviz
