/*
 * Gives data source nodes their shared part: the link to an animation set, a slot array output and
 * defaults for a node that needs no memory or job data. A build goes through the function from
 * getBuildFunction, which calls the node's own buildJobData; noteFrameLines can then list the
 * memory that the resulting block refers to. Derived nodes call checkSameSet before linking
 * another source, and chain to load, save, cloneInto and releaseLinks here, which handle the set
 * link and pass on to the hierarchy node.
 */
#include "engine/animation/network/PAnimationDataSource.h"

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

PAnimationDataSource::PAnimationDataSource(PDatabase* database, const char* name)
    : PAnimationHierarchyNode(database, name)
{
}

PAnimationDataSource::~PAnimationDataSource()
{
    unlinkField(this, &m_animationSet);
}

PClassDescriptor* PAnimationDataSource::classDescriptor()
{
    return PElementSchema::find("ANIMATIONDATASOURCE");
}

const PClassDescriptor* PAnimationDataSource::getType() const
{
    return classDescriptor();
}

// Yields null for a null object or one of another class, so callers can test the result instead of
// checking the class before the cast.
PAnimationDataSource* asAnimationDataSource(PObject* object)
{
    return object && object->isA(PAnimationDataSource::classDescriptor())
               ? static_cast<PAnimationDataSource*>(object)
               : nullptr;
}

int32_t PAnimationDataSource::getOutputType(uint32_t) const
{
    return P_CONNECTION_SLOT_ARRAY;
}

PResult PAnimationDataSource::getOutputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    // "Slot Array" has 10 characters and needs an 11th for the terminator, so a length of 10 is
    // refused and 11 is the shortest accepted.
    if (length <= 10)
        return P_INSUFFICIENT_DATA;
    return copyName("Slot Array", buffer, length);
}

uint32_t PAnimationDataSource::getInstanceMemorySize() const
{
    return 0;
}

uint32_t PAnimationDataSource::getJobDataSize() const
{
    return 0;
}

uint32_t PAnimationDataSource::getWorkingSize() const
{
    return 0;
}

void* PAnimationDataSource::buildJobData(PAnimationNetworkInstance*, uint32_t* size, void*)
{
    if (size)
        *size = 0;
    return nullptr;
}

// The node arrives as an argument and the call is virtual, so a derived class that overrides just
// buildJobData is reached through this same function.
PAnimationBuildFunction PAnimationDataSource::getBuildFunction() const
{
    return [](PAnimationDataSource* node, PAnimationNetworkInstance* instance, uint32_t* size,
              void* nodeMemory) { return node->buildJobData(instance, size, nodeMemory); };
}

void PAnimationDataSource::noteFrameLines(PAnimationFrameLines* lines, const void* jobData, const void*) const
{
    // The object's first line (its class) and the line of its fields.
    lines->add(this);
    lines->add(&m_animationSet);
    // A node that built no block still gets its own two lines noted.
    if (!jobData)
        return;
    const PAnimationJobData* block = static_cast<const PAnimationJobData*>(jobData);
    const PAnimationJobDataEntry* entries = block->getEntries();
    // The evaluation reads the first keys of a window: two lines of each.
    for (uint32_t i = 0; i < block->entryCount; ++i)
        lines->addRange(entries[i].address, entries[i].size, 2);
}

PResult PAnimationDataSource::setAnimationSet(PAnimationSet* set, PLinkHandler* handler)
{
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, set, &m_animationSet);
}

// Sets are compared by address, so two sets with equal content count as different. The own set is
// tested first: if neither node has one, the result is P_INSUFFICIENT_DATA and not a match of two
// nulls.
PResult PAnimationDataSource::checkSameSet(const PAnimationDataSource* other) const
{
    if (!m_animationSet)
        return P_INSUFFICIENT_DATA;
    if (!other || other->m_animationSet != m_animationSet)
        return P_NOT_FOUND;
    return P_OK;
}

PResult PAnimationDataSource::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* set = nullptr;
    // classDescriptor() is static, so the attribute is looked up in the data source class even
    // when the node is of a derived class; getType() would give the derived one.
    if (!parser->getStringAttribute(PRenderFile::attribute(classDescriptor(), "animationSet"), &set) || !set)
        return P_CORRUPT_DATA;
    const PResult result = requestFieldLink(this, set, &m_animationSet);
    return result == P_OK ? PAnimationHierarchyNode::load(parser) : result;
}

PResult PAnimationDataSource::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const PResult result = parser->writeLinkAttribute(
        PRenderFile::attribute(classDescriptor(), "animationSet"), P_ATTRIBUTE_LINK, &m_animationSet);
    return result == P_OK ? PAnimationHierarchyNode::save(parser) : result;
}

PResult PAnimationDataSource::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationHierarchyNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The clone's class is checked before its set is written, and a null set here leaves the
    // clone's link alone.
    PAnimationDataSource* copy = asAnimationDataSource(clone);
    if (!copy)
        return P_WRONG_TYPE;
    if (m_animationSet)
        result = copy->setAnimationSet(m_animationSet, handler);
    return result;
}

PResult PAnimationDataSource::releaseLinks()
{
    // The base's result is kept until the end so that the set is unlinked even when the base
    // reports a failure.
    const PResult result = PAnimationHierarchyNode::releaseLinks();
    unlinkField(this, &m_animationSet);
    return result;
}

} // namespace Zaviz
