// The scene's controlled nodes: nodes that a "ControlledNodes" template of
// the level design configures, whose parent and local transform the scene
// can put back to the ones stored in the template ("ControlledNodeParent",
// the COLLADA name of the parent, and "ControlledNodeMatrix", a matrix
// attribute whose rows are the transform's columns).
#include <cstdio>
#include <cstring>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/scene/CScene.h"

using Zaviz::PNode;

namespace {

constexpr char kTemplate[] = "ControlledNodes";
constexpr char kMatrix[] = "ControlledNodeMatrix";
constexpr char kParent[] = "ControlledNodeParent";

// The name a node goes by: its COLLADA name, else its object name.
const char* NameOf(const PNode* node)
{
    const char* collada = GetColladaNodeName(node);
    if (*collada)
        return collada;
    return node->getName() ? node->getName() : "";
}

// The first "ControlledNodes" template that configures the node; null.
Zaviz::PUserAttributeList* TemplateOf(KdMultiAnimObject* animated, const PNode* node)
{
    KdLLETemplateWalk walk;
    walk.Begin(animated, kTemplate, true);
    while (walk.Next()) {
        if (walk.GetObject() == node)
            return walk.GetCurrent();
    }
    return nullptr;
}

// The node's child named "<name>_PIVOT" (object or COLLADA name); null.
PNode* PivotOf(const PNode* node)
{
    char pivot[160];
    const int length = std::snprintf(pivot, sizeof pivot, "%s_PIVOT", NameOf(node));
    if (length < 0 || size_t(length) >= sizeof pivot)
        return nullptr;
    for (PNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        if ((child->getName() && std::strcmp(child->getName(), pivot) == 0) ||
            std::strcmp(GetColladaNodeName(child), pivot) == 0)
            return child;
    }
    return nullptr;
}

// The attribute's 16 floats as the transform (identity for no matrix).
Matrix4 MatrixOf(const Zaviz::PUserAttribute* attribute)
{
    if (!attribute || attribute->getType() != Zaviz::PUserAttribute::kMatrix)
        return Matrix4::constructIdentity();
    const float* values = attribute->getMatrix();
    Matrix4 matrix;
    for (int column = 0; column < 4; ++column)
        matrix.col[column] = Vector4::constructXYZW(values[column * 4], values[column * 4 + 1],
                                                    values[column * 4 + 2], values[column * 4 + 3]);
    return matrix;
}

} // namespace

void CScene::ResetControlledNodes()
{
    if (!m_animatedObject)
        return;
    KdLLETemplateWalk walk;
    walk.Begin(m_animatedObject, kTemplate, true);
    while (walk.Next()) {
        PNode* node = PNode::asNode(walk.GetObject());
        if (!node) {
            const char* object = KdLLEParser::GetObjectName(walk.GetCurrent());
            KdLog::Printf(
                "CScene::ResetControlledNodes: \"%s\": a \"ControlledNodes\" template names no node "
                "(\"%.63s\"); skipped",
                GetName(), object ? object : "");
            continue;
        }
        // A template on a "_PIVOT" child resets the node the pivot stands for.
        const char* collada = GetColladaNodeName(node);
        PNode* target = *collada ? FindNode(collada) : nullptr;
        ResetControlledNode(target ? target : node);
    }
}

bool CScene::ResetControlledNode(PNode* node)
{
    if (!node || !m_animatedObject)
        return false;
    Zaviz::PUserAttributeList* list = TemplateOf(m_animatedObject, node);
    if (!list) {
        if (PNode* pivot = PivotOf(node))
            list = TemplateOf(m_animatedObject, pivot);
    }
    if (!list) {
        KdLog::Printf("CScene::ResetControlledNode: \"%s\": \"%.63s\" is no controlled node", GetName(),
                      NameOf(node));
        return false;
    }
    const char* parentName = nullptr;
    if (KdLLEParser::GetString(list, kParent, &parentName) && parentName && *parentName) {
        PNode* parent = FindNode(parentName);
        if (!parent) {
            KdLog::Printf(
                "CScene::ResetControlledNode: \"%s\": the parent \"%.63s\" of \"%.63s\" is no node; "
                "its parent is kept",
                GetName(), parentName, NameOf(node));
        } else if (IsNodeOrAncestor(node, parent)) {
            KdLog::Printf("CScene::ResetControlledNode: \"%s\": \"%.63s\" cannot become a child of its own "
                          "descendant \"%.63s\"; its parent is kept",
                          GetName(), NameOf(node), parentName);
        } else if (node->getParent() != parent && parent->addChild(node) != Zaviz::P_OK) {
            KdLog::Printf("CScene::ResetControlledNode: \"%s\": \"%.63s\" cannot be put under \"%.63s\"",
                          GetName(), NameOf(node), parentName);
        }
    }
    node->setLocalTransform(MatrixOf(KdLLEParser::FindAttribute(list, kMatrix)));
    node->updateWorldMatrix();
    return true;
}
