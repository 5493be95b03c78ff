// Written scenes for the game's tests: a database made in memory with the
// engine running, a root node, nodes below it, and level-design templates
// (user-attribute lists with "Template" and "ObjectName") in the root's user
// data or an object's own; saved to scene-file bytes for fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/media/KdResource.h"

namespace Zaviz {
class PDatabase;
class PNode;
class PObject;
class PUserAttributeList;
} // namespace Zaviz

namespace qorvtest {

// One typed template parameter.
struct TemplateValue {
    enum Kind { Int, Float, Bool, Text, Vector } kind;
    std::string name;
    int32_t integer = 0;
    float number = 0.0f;
    std::string text;
    float vector[4] = {};

    static TemplateValue I(const std::string& name, int32_t value) { return {Int, name, value, 0.0f, {}}; }
    static TemplateValue F(const std::string& name, float value) { return {Float, name, 0, value, {}}; }
    static TemplateValue B(const std::string& name, bool value)
    {
        return {Bool, name, value ? 1 : 0, 0.0f, {}};
    }
    static TemplateValue T(const std::string& name, const std::string& value)
    {
        return {Text, name, 0, 0.0f, value};
    }
    static TemplateValue V(const std::string& name, float x, float y, float z, float w)
    {
        return {Vector, name, 0, 0.0f, {}, {x, y, z, w}};
    }
};

class TemplateScene {
public:
    // Starts the engine when it is not running (and stops it at the end).
    explicit TemplateScene(const char* name = "TemplateScene");
    ~TemplateScene();
    TemplateScene(const TemplateScene&) = delete;
    TemplateScene& operator=(const TemplateScene&) = delete;

    // A node below the parent (the root when none).
    Zaviz::PNode* AddNode(const char* name, Zaviz::PNode* parent = nullptr);
    // A template of the kind configuring the named object, with the values
    // after "Template" and "ObjectName"; in the owner's user data (the
    // root's when none). Null (a test failure) when it cannot be made.
    Zaviz::PUserAttributeList* AddTemplate(const char* kind, const char* objectName,
                                           const std::vector<TemplateValue>& values,
                                           Zaviz::PObject* owner = nullptr);
    // The scene as binary scene-file bytes, the same from run to run.
    std::string Save();

    Zaviz::PDatabase* GetDatabase() const { return m_database; }
    Zaviz::PNode* GetRoot() const { return m_root; }
    KdResource* GetResource() { return &m_resource; }

private:
    uint32_t m_id = 0;
    Zaviz::PDatabase* m_database = nullptr;
    Zaviz::PNode* m_root = nullptr;
    KdResource m_resource;
    bool m_startedEngine = false;
    int32_t m_listCount = 0;
};

} // namespace qorvtest
