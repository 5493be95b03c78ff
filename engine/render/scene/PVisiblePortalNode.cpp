/*
 * Lets the visible traversal step from one cell of a scene into the next through an opening. A
 * visit projects the node's bounds to a screen rectangle, cuts it with the traversal's current one
 * and hands the target back to the traversal to be walked through the result. Pass stamps on both
 * portals of a pair keep the walk from looping between cells. In the split form cullTest stores
 * the rectangle and visitUnculled uses it later, so cullTest has to run first. PPortalNode puts a
 * view test of its own box in front of the same steps.
 */
#include "engine/render/scene/PVisiblePortalNode.h"

#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PVisibleTraversal.h"

namespace Zaviz {

namespace {

// Attributes are looked up in the VISIBLEPORTALNODE descriptor even when the object is a
// PPortalNode, which inherits load and save unchanged.
int32_t portalAttribute(const char* name)
{
    return PRenderFile::attribute(PVisiblePortalNode::classDescriptor(), name);
}

PLinkHandler* linker(PLinkHandler* handler)
{
    return handler ? handler : PLinkHandlerLinkResolver::instance();
}

} // namespace

// The portal stamp starts equal to the node's own stamp, so the portal counts as passed until a
// traversal gives the node a new stamp.
PVisiblePortalNode::PVisiblePortalNode(PDatabase* database, const char* name)
    : PNode(database, name), m_portalStamp(getTraversalStamp())
{
}

PVisiblePortalNode::~PVisiblePortalNode()
{
    // The links are released here, while the fields still exist; the base destructor can no longer
    // reach this class's releaseLinks.
    releaseLinks();
}

PClassDescriptor* PVisiblePortalNode::classDescriptor()
{
    return PElementSchema::find("VISIBLEPORTALNODE");
}

const PClassDescriptor* PVisiblePortalNode::getType() const
{
    return classDescriptor();
}

PResult PVisiblePortalNode::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* text = nullptr;
    PResult result = P_OK;
    // The link is requested by name with the address of the field, so code after load should not
    // count on the pointer being set already. A missing or empty attribute leaves the field as it
    // is.
    if (parser->getStringAttribute(portalAttribute("target"), &text) && text && *text)
        result = requestFieldLink(this, text, &m_target);
    text = nullptr;
    if (result == P_OK && parser->getStringAttribute(portalAttribute("other"), &text) && text && *text)
        result = requestFieldLink(this, text, &m_other);
    if (result == P_OK)
        result = PNode::load(parser);
    return result;
}

PResult PVisiblePortalNode::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = P_OK;
    if (m_target)
        result = parser->writeLinkAttribute(portalAttribute("target"), P_ATTRIBUTE_LINK, &m_target);
    if (result == P_OK && m_other)
        result = parser->writeLinkAttribute(portalAttribute("other"), P_ATTRIBUTE_LINK, &m_other);
    if (result == P_OK)
        result = PNode::save(parser);
    return result;
}

PResult PVisiblePortalNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type must be checked before the cast below, since the clone arrives as a plain PObject.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PVisiblePortalNode* copy = static_cast<PVisiblePortalNode*>(clone);
    if (m_other)
        linker(handler)->linkField(copy, m_other, &copy->m_other);
    if (m_target)
        linker(handler)->linkField(copy, m_target, &copy->m_target);
    return P_OK;
}

PResult PVisiblePortalNode::releaseLinks()
{
    // The base result is kept and returned at the end, so a failure there does not stop this
    // class's own links from being released.
    const PResult result = PNode::releaseLinks();
    if (m_target)
        unlinkField(this, &m_target);
    if (m_other)
        unlinkField(this, &m_other);
    return result;
}

PResult PVisiblePortalNode::setTarget(PNode* target, PLinkHandler* handler)
{
    // Tested before the old link is dropped, so a refused call leaves the portal as it was.
    if (target == this)
        return P_INVALID_ARGUMENT;
    if (m_target)
        unlinkField(this, &m_target);
    return target ? linker(handler)->linkField(this, target, &m_target) : P_OK;
}

PResult PVisiblePortalNode::setOther(PVisiblePortalNode* other, PLinkHandler* handler)
{
    // The link goes one way: the other portal's own pair link is not touched and has to be set by
    // a second call. Null just clears the link.
    if (m_other)
        unlinkField(this, &m_other);
    return other ? linker(handler)->linkField(this, other, &m_other) : P_OK;
}

float PVisiblePortalNode::projectPortalBounds(const PNode* node, const Matrix4& projection,
                                              const Matrix4& modelView, Vector3* minimum, Vector3* maximum)
{
    const Matrix4 m = Matrix4::multiply(projection, modelView);
    const Vector3& lo = node->getBoundsMin();
    const Vector3& hi = node->getBoundsMax();
    float mn[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float mx[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    float largest = -3.4028235e38f;
    // The bits of the corner number choose the sides: corner 5 (binary 101) takes hi.x, lo.y and
    // hi.z.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector4 p = m.multiplyVector4(Vector4::constructXYZW(
            corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z, 1.0f));
        const float inverseW = 1.0f / p.w;
        // For corners in front of the camera the largest 1/w belongs to the nearest one: w of 2
        // and 4 give 0.5 and 0.25, and 0.5 is answered.
        largest = maxFloat(largest, inverseW);
        const float c[3] = {p.x * inverseW, p.y * inverseW, p.z * inverseW};
        for (int i = 0; i < 3; ++i) {
            mn[i] = minFloat(mn[i], c[i]);
            mx[i] = maxFloat(mx[i], c[i]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // A side off the screen is moved to its edge: -1.7 becomes -1 while 0.4 stays. Depth is
        // clamped too, so a box past the far plane ends with a maximum z of exactly 1, which
        // portalRect refuses.
        mn[i] = maxFloat(minFloat(mn[i], 1.0f), -1.0f);
        mx[i] = maxFloat(minFloat(mx[i], 1.0f), -1.0f);
    }
    if (minimum)
        *minimum = Vector3::constructXYZ(mn[0], mn[1], mn[2]);
    if (maximum)
        *maximum = Vector3::constructXYZ(mx[0], mx[1], mx[2]);
    return largest;
}

void PVisiblePortalNode::intersectScreenRect(float rect[4], float x0, float y0, float x1, float y1)
{
    // Cutting x from -1 to 0 with x from 0.25 to 0.5 gives x0 = 0.25 and x1 = 0, which isEmptyRect
    // recognises as empty.
    rect[0] = maxFloat(rect[0], x0);
    rect[1] = maxFloat(rect[1], y0);
    rect[2] = minFloat(rect[2], x1);
    rect[3] = minFloat(rect[3], y1);
}

bool PVisiblePortalNode::portalRect(PVisibleTraversal* traversal, float out[4]) const
{
    const PCameraNode* camera = traversal->getCamera();
    if (!camera)
        return false;
    const Matrix4 modelView = Matrix4::multiply(camera->getView(), getWorldMatrix());
    Vector3 minimum = Vector3::constructXYZ(0, 0, 0);
    Vector3 maximum = Vector3::constructXYZ(0, 0, 0);
    // The camera's full projection is used, not the traversal's narrowed one, so the box is in the
    // same whole-screen coordinates as the current rectangle and the two can be intersected.
    projectPortalBounds(this, camera->getProjection(), modelView, &minimum, &maximum);
    // Only a box wholly before the far plane gives a rectangle; a box
    // reaching behind the camera gives a z of 1 or none at all.
    if (!(maximum.z < 1.0f))
        return false;
    const float* current = traversal->getScreenRect();
    for (int i = 0; i < 4; ++i)
        out[i] = current[i];
    intersectScreenRect(out, minimum.x, minimum.y, maximum.x, maximum.y);
    return true;
}

bool PVisiblePortalNode::pairPassed() const
{
    // The pair's portal stamp is compared with this node's traversal stamp, so the node must
    // already carry the stamp of the running pass.
    return m_other && m_other->m_portalStamp == getTraversalStamp();
}

void PVisiblePortalNode::enterTarget(PVisibleTraversal* traversal, PTraversalContext* context,
                                     const float* rect)
{
    if (!m_target)
        return;
    // Null means that no narrowing is known, which is not the same as an empty rectangle: the
    // target is walked with the current view.
    if (!rect) {
        traversal->enterSubtree(m_target, context);
        return;
    }
    // Nothing of the target can be seen through an empty rectangle, and a
    // projection built for one would be mirrored.
    if (isEmptyRect(rect))
        return;
    traversal->enterThroughPortal(m_target, context, rect);
}

void PVisiblePortalNode::visitPairChild(PVisibleTraversal* traversal, PTraversalContext* context)
{
    if (m_other && m_other->getFirstChild())
        traversal->enterSubtree(m_other->getFirstChild(), context);
}

PTraversalContext* PVisiblePortalNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    if (!traversal)
        return context;
    if (isEnabled() && m_portalStamp != getTraversalStamp()) {
        // Stamped before the target is entered, because the walk behind the opening may meet this
        // portal or its pair again. Going from cell A to cell B, the portal back to A finds its
        // pair stamped and does not return.
        m_portalStamp = getTraversalStamp();
        if (!pairPassed()) {
            float rect[4];
            const bool narrowed = traversal->getPortalCulling() && portalRect(traversal, rect);
            enterTarget(traversal, context, narrowed ? rect : nullptr);
        }
    }
    // Runs even when the portal is disabled or was already passed in this pass.
    visitPairChild(traversal, context);
    return context;
}

int32_t PVisiblePortalNode::cullTest(PTraversalContext*, PVisibleTraversal* traversal)
{
    if (!traversal)
        return 1;
    const float* current = traversal->getScreenRect();
    float rect[4];
    if (traversal->getPortalCulling() && portalRect(traversal, rect)) {
        // Kept for visitUnculled, which may run after the traversal has moved on to another
        // rectangle.
        for (int i = 0; i < 4; ++i)
            m_screenRect[i] = rect[i];
    } else {
        for (int i = 0; i < 4; ++i)
            m_screenRect[i] = current[i];
    }
    return 1;
}

PTraversalContext* PVisiblePortalNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    if (!traversal)
        return context;
    if (isEnabled() && m_target && m_portalStamp != getTraversalStamp()) {
        m_portalStamp = getTraversalStamp();
        if (!pairPassed()) {
            const float* current = traversal->getScreenRect();
            bool differs = false;
            // An exact comparison is enough, because cullTest copies the current rectangle when
            // the opening gives none. Equal values mean nothing is narrowed, and null then keeps
            // the projection in use.
            for (int i = 0; i < 4; ++i)
                differs = differs || m_screenRect[i] != current[i];
            enterTarget(traversal, context, differs ? m_screenRect : nullptr);
        }
    }
    visitPairChild(traversal, context);
    return context;
}

// --- PPortalNode --------------------------------------------------------------------------------

PPortalNode::PPortalNode(PDatabase* database, const char* name) : PVisiblePortalNode(database, name)
{
}

PClassDescriptor* PPortalNode::classDescriptor()
{
    return PElementSchema::find("PORTALNODE");
}

const PClassDescriptor* PPortalNode::getType() const
{
    return classDescriptor();
}

bool PPortalNode::testInView(PVisibleTraversal* traversal)
{
    // A raised flag skips the test; a lowered one is tested against the traversal's present view,
    // which inside another portal is the narrowed one. Without a traversal the flag is answered as
    // it stands.
    if (!isInView() && traversal)
        setInView(PVisibleTraversal::boundsOutsideView(traversal->getViewProjection(), getWorldMatrix(),
                                                       getBoundsMin(), getBoundsMax()) == 0);
    return isInView();
}

PTraversalContext* PPortalNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // Out of view, the pair's first child is skipped along with the target.
    return testInView(traversal) ? PVisiblePortalNode::visit(context, traversal) : context;
}

int32_t PPortalNode::cullTest(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return testInView(traversal) ? PVisiblePortalNode::cullTest(context, traversal) : 0;
}

PTraversalContext* PPortalNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // No test is made in this form, and the flag is raised by hand because finishDeferredVisits
    // lowers it just before calling.
    setInView(true);
    return PVisiblePortalNode::visitUnculled(context, traversal);
}

} // namespace Zaviz
