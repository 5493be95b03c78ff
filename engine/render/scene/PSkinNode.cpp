/*
 * Links a render node to its joints and, for each traversal, turns their world matrices into a
 * palette of matrices relative to the node. updateSkin does this work and also sets the node's
 * bounds, either from the joints' boxes or from a fixed box given relative to a pivot. visit and
 * cullTest run it before the base class, which then culls with the new bounds. Joints, skeleton
 * and pivot are link fields: they are set through a link handler, or requested by name during
 * load, and have to be unlinked before their storage goes. The joint count comes first in load and
 * cloneInto, since joint slots and the skeleton check depend on it.
 */
#include "engine/render/scene/PSkinNode.h"

#include <new>

#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PSkeleton.h"

namespace Zaviz {

namespace {

// Starting value for the box in updateSkin: the largest finite float, so the first corner folded
// in replaces both limits.
constexpr float kLargest = 3.4028235e38f;

int32_t skinAttribute(const char* name)
{
    return PRenderFile::attribute(PSkinNode::classDescriptor(), name);
}

PLinkHandler* linkerOf(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

void fold(Vector3& lo, Vector3& hi, float x, float y, float z)
{
    lo = Vector3::constructXYZ(minFloat(x, lo.x), minFloat(y, lo.y), minFloat(z, lo.z));
    hi = Vector3::constructXYZ(maxFloat(x, hi.x), maxFloat(y, hi.y), maxFloat(z, hi.z));
}

} // namespace

PSkinNode::PSkinNode(PDatabase* database, const char* name) : PRenderNode(database, name)
{
}

PSkinNode::~PSkinNode()
{
    // The joint slots are themselves link fields, so they are unlinked while the array still
    // exists. In a destructor this call reaches the version in this class, not one from a derived
    // class.
    releaseLinks();
    delete[] m_palette;
    delete[] m_joints;
}

PClassDescriptor* PSkinNode::classDescriptor()
{
    return PElementSchema::find("SKINNODE");
}

PClassDescriptor* PSkinNode::skinJointClass()
{
    return PElementSchema::find("SKINJOINT");
}

const PClassDescriptor* PSkinNode::getType() const
{
    return classDescriptor();
}

PResult PSkinNode::setJointCount(uint32_t count)
{
    PJointNode** joints = nullptr;
    if (count) {
        // The new array is obtained before anything is touched, so a failure here leaves the old
        // joints, links and count in place.
        joints = new (std::nothrow) PJointNode*[count];
        if (!joints)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            joints[i] = nullptr;
    }
    PResult result = P_OK;
    // Links are tied to the address of their slot, so a kept joint is moved with moveFieldLink,
    // not copied as a pointer. Going from 3 joints to 2 moves slots 0 and 1 and unlinks slot 2. A
    // failed move is remembered but does not stop the loop, because the old array is deleted right
    // after it.
    for (uint32_t i = 0; i < m_jointCount; ++i) {
        if (i < count) {
            const PResult moved = moveFieldLink(&m_joints[i], &joints[i]);
            if (result == P_OK && moved != P_OK)
                result = moved;
        } else {
            unlinkField(this, &m_joints[i]);
        }
    }
    delete[] m_joints;
    m_joints = joints;
    m_jointCount = count;

    // The palette reads as identities until the skin is first updated.
    delete[] m_palette;
    m_palette = nullptr;
    if (count) {
        m_palette = new (std::nothrow) Matrix4[count];
        if (!m_palette)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            m_palette[i] = Matrix4::constructIdentity();
    }
    return result;
}

PResult PSkinNode::setJoint(uint32_t index, PJointNode* joint, PLinkHandler* handler)
{
    if (index >= m_jointCount)
        return P_OUT_OF_RANGE;
    return linkerOf(handler)->linkField(this, joint, &m_joints[index]);
}

PResult PSkinNode::setSkeleton(PSkeleton* skeleton, PLinkHandler* handler)
{
    // The skeleton has one matrix per joint, so setJointCount has to run first. A null skeleton
    // passes the check.
    if (skeleton && skeleton->getMatrixCount() != m_jointCount)
        return P_INVALID_ARGUMENT;
    return linkerOf(handler)->linkField(this, skeleton, &m_skeleton);
}

// The two corners are in the pivot's space, or in world space without a pivot. They take effect
// only while m_updateBounds is 0, which this method does not change.
PResult PSkinNode::setFixedBounds(PNode* pivot, const Vector3& minimum, const Vector3& maximum,
                                  PLinkHandler* handler)
{
    m_fixedBoundsMin = minimum;
    m_fixedBoundsMax = maximum;
    return linkerOf(handler)->linkField(this, pivot, &m_fixedBoundsPivot);
}

PResult PSkinNode::setParent(PNode* parent)
{
    // The node goes to the back only once the base class has accepted a parent; detaching with
    // null ends here.
    const PResult result = PRenderNode::setParent(parent);
    if (result != P_OK || !parent)
        return result;
    return moveToBack();
}

// Brings joint matrices up to date if needed, fills the palette while folding the joints' boxes
// into one, then sets the bounds. Without joints it changes nothing, so the bounds set before stay
// in force.
void PSkinNode::updateSkin()
{
    const uint32_t n = m_jointCount;
    if (n == 0)
        return;
    refreshInverseWorldMatrix();
    const Matrix4& inverseWorld = getInverseWorldMatrix();
    const uint32_t stamp = getTraversalStamp();
    // The first joint's stamp stands for the whole set: if it equals the node's, the joints count
    // as prepared in this traversal. Otherwise each linked joint's chain is prepared with the
    // node's stamp before world matrices are read below.
    if (m_joints[0] && m_joints[0]->getTraversalStamp() != stamp) {
        for (uint32_t i = 0; i < n; ++i) {
            if (m_joints[i])
                PTraversal::prepareNodeChain(m_joints[i], stamp, nullptr, 0);
        }
    }

    // The box starts inside out, with its minimum above its maximum, so that any corner shrinks it
    // to a real one.
    Vector3 lo = Vector3::constructXYZ(kLargest, kLargest, kLargest);
    Vector3 hi = Vector3::constructXYZ(-kLargest, -kLargest, -kLargest);
    for (uint32_t i = 0; i < n; ++i) {
        const PJointNode* joint = m_joints[i];
        if (!joint)
            continue;
        // Takes joint space to world space and then into this node's space. The skeleton's inverse
        // bind matrices are not part of the palette. An empty slot is skipped and keeps the entry
        // it had.
        const Matrix4 p = Matrix4::multiplyAffine(inverseWorld, joint->getWorldMatrix());
        m_palette[i] = p;
        const Vector3& b0 = joint->getBoundsMin();
        const Vector3& b1 = joint->getBoundsMax();
        // The edges of the joint's box, already in node space: each matrix column scaled by the
        // box's size on that axis. A box from x = -1 to x = 1 gives column 0 times 2.
        const Vector3 x = Vector3::scale(p.col[0].getXYZ(), b1.x - b0.x);
        const Vector3 y = Vector3::scale(p.col[1].getXYZ(), b1.y - b0.y);
        const Vector3 z = Vector3::scale(p.col[2].getXYZ(), b1.z - b0.z);
        const Vector3 c0 = p.transformPoint(Point3::constructXYZ(b0.x, b0.y, b0.z));
        // The bits of the corner number choose the edges to add, so one point transform serves
        // eight corners. Corner 5 is binary 101: c0 + x + z, the corner at b1.x, b0.y, b1.z.
        for (uint32_t corner = 0; corner < 8; ++corner) {
            Vector3 c = c0;
            if (corner & 1)
                c = Vector3::add(c, x);
            if (corner & 2)
                c = Vector3::add(c, y);
            if (corner & 4)
                c = Vector3::add(c, z);
            fold(lo, hi, c.x, c.y, c.z);
        }
    }
    if (m_updateBounds) {
        setBounds(lo, hi);
        return;
    }
    Matrix4 pivotWorld = Matrix4::constructIdentity();
    // The pivot's world matrix is refreshed before it is read, since the joint preparation above
    // does not cover the pivot.
    if (m_fixedBoundsPivot) {
        m_fixedBoundsPivot->updateWorldMatrix();
        pivotWorld = m_fixedBoundsPivot->getWorldMatrix();
    }
    const Vector3 translation = getWorldMatrix().getTranslation();
    // Subtracting the node's translation first does the work of the inverse's translation part,
    // leaving only its rotation and scale. For an unrotated, unscaled node at (10, 0, 0), the
    // world point (12, 1, 0) becomes (2, 1, 0).
    auto toLocal = [&](const Vector3& corner) {
        const Vector3 world = pivotWorld.transformPoint(Point3::constructXYZ(corner.x, corner.y, corner.z));
        return inverseWorld.transformVector(Vector3::sub(world, translation));
    };
    setBounds(toLocal(m_fixedBoundsMin), toLocal(m_fixedBoundsMax));
}

PTraversalContext* PSkinNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    updateSkin();
    return PRenderNode::visit(context, traversal);
}

int32_t PSkinNode::cullTest(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // The base test reads the node's bounds, so they have to be renewed before it runs.
    updateSkin();
    return PRenderNode::cullTest(context, traversal);
}

PTraversalContext* PSkinNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // No update here: the palette and bounds are those of the last updateSkin, such as the one
    // made by cullTest.
    return PRenderNode::visitUnculled(context, traversal);
}

PResult PSkinNode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // Every joint needs an element of its own: a count beyond the input
    // is damaged data, not a reason to allocate.
    if (!parser->readAttribute(skinAttribute("jointCount"), &count) || count < 0 ||
        uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    // The slots must exist before the joint elements are read, because each link request below is
    // given the address of its slot.
    PResult result = setJointCount(uint32_t(count));
    if (result != P_OK)
        return result;
    const char* text = nullptr;
    if (!parser->getStringAttribute(skinAttribute("skeleton"), &text) || !text)
        return P_CORRUPT_DATA;
    // The link is only requested by name here; m_skeleton may remain empty until the request is
    // resolved.
    result = requestFieldLink(this, text, &m_skeleton);
    if (result != P_OK)
        return result;
    int32_t update = 1;
    // A missing attribute means 1, which is why save writes it only for fixed bounds. Any value
    // other than zero is stored as 1.
    if (parser->readAttribute(skinAttribute("updateBounds"), &update))
        m_updateBounds = update != 0 ? 1 : 0;
    else
        m_updateBounds = 1;
    if (m_updateBounds) {
        m_fixedBoundsMin = m_fixedBoundsMax = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    } else {
        const char* pivot = nullptr;
        float lo[3], hi[3];
        // With fixed bounds the pivot, minimum and maximum are all required; if one is absent the
        // load fails.
        if (!parser->getStringAttribute(skinAttribute("fixedBoundsPivot"), &pivot) || !pivot ||
            !parser->readAttribute(skinAttribute("fixedBoundsMin"), lo) ||
            !parser->readAttribute(skinAttribute("fixedBoundsMax"), hi))
            return P_CORRUPT_DATA;
        result = requestFieldLink(this, pivot, &m_fixedBoundsPivot);
        if (result != P_OK)
            return result;
        m_fixedBoundsMin = Vector3::constructXYZ(lo[0], lo[1], lo[2]);
        m_fixedBoundsMax = Vector3::constructXYZ(hi[0], hi[1], hi[2]);
    }
    // Child nodes and render instances come before the joint elements, the order in which save
    // writes them.
    result = PNode::load(parser);
    if (result == P_OK)
        result = loadRenderInstanceList(parser);
    // Element i fills slot i, so the file's order becomes the joint order that the palette and the
    // skeleton's matrices share.
    for (uint32_t i = 0; result == P_OK && i < m_jointCount; ++i) {
        if (!parser->isCurrentElement(skinJointClass()))
            return P_CORRUPT_DATA;
        const char* joint = nullptr;
        if (!parser->getStringAttribute(PRenderFile::attribute(skinJointClass(), "joint"), &joint) || !joint)
            return P_CORRUPT_DATA;
        result = requestFieldLink(this, joint, &m_joints[i]);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    // A joint element beyond jointCount is caught here, since it stands in place of the end
    // marker.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult PSkinNode::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(m_jointCount);
    PResult result = parser->writeAttribute(skinAttribute("jointCount"), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = parser->writeLinkAttribute(skinAttribute("skeleton"), P_ATTRIBUTE_LINK, &m_skeleton);
    // Nothing is written about the bounds when they follow the joints; load then falls back to 1
    // and zero corners.
    if (result == P_OK && !m_updateBounds) {
        const int32_t fixed = 0;
        const float lo[3] = {m_fixedBoundsMin.x, m_fixedBoundsMin.y, m_fixedBoundsMin.z};
        const float hi[3] = {m_fixedBoundsMax.x, m_fixedBoundsMax.y, m_fixedBoundsMax.z};
        result = parser->writeAttribute(skinAttribute("updateBounds"), P_ATTRIBUTE_INT, &fixed);
        if (result == P_OK)
            result = parser->writeLinkAttribute(skinAttribute("fixedBoundsPivot"), P_ATTRIBUTE_LINK,
                                                &m_fixedBoundsPivot);
        if (result == P_OK)
            result = parser->writeAttribute(skinAttribute("fixedBoundsMin"), P_ATTRIBUTE_FLOAT3, lo);
        if (result == P_OK)
            result = parser->writeAttribute(skinAttribute("fixedBoundsMax"), P_ATTRIBUTE_FLOAT3, hi);
    }
    if (result == P_OK)
        result = PVisibleRenderNode::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_jointCount; ++i) {
        result = parser->beginElement(skinJointClass());
        if (result == P_OK)
            result = parser->writeLinkAttribute(PRenderFile::attribute(skinJointClass(), "joint"),
                                                P_ATTRIBUTE_LINK, &m_joints[i]);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PSkinNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PRenderNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PSkinNode* copy = static_cast<PSkinNode*>(clone);
    copy->setJointCount(m_jointCount);
    // Both counts limit the loop: when the copy cannot get its new array it keeps its former
    // count, which may be smaller.
    for (uint32_t i = 0; i < m_jointCount && i < copy->m_jointCount; ++i)
        copy->setJoint(i, m_joints[i], handler);
    // This comes after the joint count is set, as setSkeleton compares the skeleton's matrices
    // with the copy's own count.
    copy->setSkeleton(m_skeleton, handler);
    copy->m_updateBounds = m_updateBounds;
    if (!m_updateBounds)
        copy->setFixedBounds(m_fixedBoundsPivot, m_fixedBoundsMin, m_fixedBoundsMax, handler);
    return P_OK;
}

PResult PSkinNode::postClone()
{
    const PResult result = PRenderNode::postClone();
    if (result != P_OK)
        return result;
    // The link handler decides which skeleton the clone gets, so the rule of one matrix per joint
    // is checked again on the clone itself.
    if (m_skeleton && m_skeleton->getMatrixCount() != m_jointCount)
        return P_LINK_INVALIDATED;
    return P_OK;
}

PResult PSkinNode::releaseLinks()
{
    // Members still empty may hold requests of a load that never
    // resolved: they are dropped too.
    const PResult result = PVisibleRenderNode::releaseLinks();
    unlinkField(this, &m_skeleton);
    unlinkField(this, &m_fixedBoundsPivot);
    // Only the links go; the array and the joint count stay, so the destructor can run through the
    // slots again.
    for (uint32_t i = 0; i < m_jointCount; ++i)
        unlinkField(this, &m_joints[i]);
    return result;
}

} // namespace Zaviz
