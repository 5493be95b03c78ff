/*
 * Holds an ordered list of links to lights and a behaviour that combines them with the lights in
 * force above. On the way down a traversal calls visit or visitUnculled; both go through
 * makeChildContext, which copies the context and lets the behaviour fill the copy's light list.
 * Each entry owns the field its link is stored in, so the link has to be released before the entry
 * is deleted. load and save must agree on the order: count and behaviour, the base node's data,
 * then one element per entry.
 */
#include "engine/render/scene/PLightInfluenceNode.h"

#include <cstring>
#include <new>

#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PLightInfluenceBehaviour.h"
#include "engine/render/scene/PLightNode.h"

namespace Zaviz {

namespace {

int32_t nodeAttribute(const char* name)
{
    return PRenderFile::attribute(PLightInfluenceNode::classDescriptor(), name);
}

int32_t influenceAttribute()
{
    return PRenderFile::attribute(PLightInfluenceNode::influenceClass(), "influence");
}

} // namespace

// The behaviour is never null: it starts as Replace, load falls back to Replace, and cloneInto
// copies a set one. save relies on this.
PLightInfluenceNode::PLightInfluenceNode(PDatabase* database, const char* name)
    : PNode(database, name), m_behaviour(PLightInfluenceBehaviour::replace())
{
}

PLightInfluenceNode::~PLightInfluenceNode()
{
    releaseLinks();
    freeInfluences();
}

PClassDescriptor* PLightInfluenceNode::classDescriptor()
{
    return PElementSchema::find("LIGHTINFLUENCENODE");
}

PClassDescriptor* PLightInfluenceNode::influenceClass()
{
    return PElementSchema::find("LIGHTINFLUENCE");
}

const PClassDescriptor* PLightInfluenceNode::getType() const
{
    return classDescriptor();
}

void PLightInfluenceNode::freeInfluences()
{
    while (Influence* entry = m_influences) {
        m_influences = entry->next;
        if (entry->light)
            unlinkField(this, &entry->light);
        delete entry;
    }
}

uint32_t PLightInfluenceNode::getInfluenceCount() const
{
    uint32_t count = 0;
    for (const Influence* entry = m_influences; entry; entry = entry->next)
        ++count;
    return count;
}

// Entries may have no light; they are passed over, so a null argument is never found.
bool PLightInfluenceNode::hasInfluence(const PNode* light) const
{
    for (const Influence* entry = m_influences; entry; entry = entry->next) {
        if (entry->light && entry->light == light)
            return true;
    }
    return false;
}

PResult PLightInfluenceNode::addInfluence(PLightNode* light, PLinkHandler* handler)
{
    if (!light)
        return P_NULL_POINTER;
    if (hasInfluence(light))
        return P_SET_ONCE;
    Influence* entry = new (std::nothrow) Influence;
    if (!entry)
        return P_OUT_OF_MEMORY;
    // Appended at the end, which keeps the order in which lights were added. If linking fails,
    // tail still points at the slot of the new entry, so clearing it takes the entry off the list
    // again.
    Influence** tail = &m_influences;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    const PResult result = linker->linkField(this, light, &entry->light);
    if (result != P_OK) {
        *tail = nullptr;
        if (entry->light)
            unlinkField(this, &entry->light);
        delete entry;
    }
    return result;
}

PResult PLightInfluenceNode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // The count is checked against the remaining input before anything is allocated: a count of
    // 500 with 120 bytes left is refused as corrupt.
    if (!parser->readAttribute(nodeAttribute("lightCount"), &count) || count < 0 ||
        uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    const char* name = nullptr;
    const PLightInfluenceBehaviour* behaviour = nullptr;
    if (parser->getStringAttribute(nodeAttribute("behavior"), &name))
        behaviour = PLightInfluenceBehaviour::find(name);
    m_behaviour = behaviour ? behaviour : PLightInfluenceBehaviour::replace();
    PResult result = PNode::load(parser);
    for (int32_t i = 0; result == P_OK && i < count; ++i) {
        // The base load must leave the parser on the first influence element, and leaveElement
        // moves it on after each one; fewer elements than lightCount end here as corrupt data.
        if (!parser->isCurrentElement(influenceClass()))
            return P_CORRUPT_DATA;
        Influence* entry = new (std::nothrow) Influence;
        if (!entry)
            return P_OUT_OF_MEMORY;
        // The entry joins the list before its link is requested, so if a later step fails it still
        // belongs to the node and is freed by the destructor.
        Influence** tail = &m_influences;
        while (*tail)
            tail = &(*tail)->next;
        *tail = entry;
        const char* text = nullptr;
        if (!parser->getStringAttribute(influenceAttribute(), &text) || !text)
            return P_CORRUPT_DATA;
        result = requestFieldLink(this, text, &entry->light);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    // Only the end of the node's element may follow its entries.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult PLightInfluenceNode::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Counts entries without a light too, because the loop below writes an element for each of
    // them and load expects exactly lightCount elements.
    const int32_t count = int32_t(getInfluenceCount());
    PResult result = parser->writeAttribute(nodeAttribute("lightCount"), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result =
            parser->writeAttribute(nodeAttribute("behavior"), P_ATTRIBUTE_STRING, m_behaviour->getName());
    if (result == P_OK)
        result = PNode::save(parser);
    for (Influence* entry = m_influences; result == P_OK && entry; entry = entry->next) {
        result = parser->beginElement(influenceClass());
        if (result == P_OK)
            result = parser->writeLinkAttribute(influenceAttribute(), P_ATTRIBUTE_LINK, &entry->light);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PLightInfluenceNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PLightInfluenceNode* copy = static_cast<PLightInfluenceNode*>(clone);
    // Entries without a light are left out, so the copy may have fewer entries than this node; the
    // rest keep their order.
    for (Influence* entry = m_influences; entry; entry = entry->next) {
        if (entry->light)
            copy->addInfluence(entry->light, handler);
    }
    copy->m_behaviour = m_behaviour;
    return P_OK;
}

// Releases the links but keeps the entries, so getInfluenceCount does not change; freeInfluences
// deletes them later.
PResult PLightInfluenceNode::releaseLinks()
{
    const PResult result = PNode::releaseLinks();
    for (Influence* entry = m_influences; entry; entry = entry->next) {
        if (entry->light)
            unlinkField(this, &entry->light);
    }
    return result;
}

// A disabled node hands the incoming context on unchanged. Otherwise the incoming one is only read
// and the result is a copy from the scratch heap, or null when the copy cannot be made.
PTraversalContext* PLightInfluenceNode::makeChildContext(PTraversalContext* context, uint32_t)
{
    if (!context || !m_behaviour || !isEnabled())
        return context;
    PTraversalContext* made = context->copy(getEngineScratchHeap());
    if (made)
        m_behaviour->apply(made, context, this);
    return made;
}

PTraversalContext* PLightInfluenceNode::visit(PTraversalContext* context, PVisibleTraversal*)
{
    return makeChildContext(context, 0);
}

int32_t PLightInfluenceNode::cullTest(PTraversalContext*, PVisibleTraversal*)
{
    // 1 is the answer a compile node's job takes as visible, so the view never rejects this node
    // and its lights reach the nodes below.
    return 1;
}

PTraversalContext* PLightInfluenceNode::visitUnculled(PTraversalContext* context, PVisibleTraversal*)
{
    return makeChildContext(context, 0);
}

} // namespace Zaviz
