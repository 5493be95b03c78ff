// Reads the level-design templates of a scene: user-attribute lists in the
// user data of the scene's first root node, each with a kind ("Template"),
// the name of the object it configures ("ObjectName") and typed parameters.
// A walk visits the templates of one scene, filtered by kind; the parser's
// own walk (Begin/Next) serves one walk at a time, and a KdLLETemplateWalk
// of the caller's own serves walks inside walks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PDatabase;
class PNode;
class PObject;
class PUserAttribute;
class PUserAttributeList;
} // namespace Zaviz

class KdResource;

// One walk over the templates of a database.
class KdLLETemplateWalk {
public:
    // The walk's root is the first root node of the resource's database
    // (none without one); no current template. A null filter passes every
    // kind; exact asks for equal text, else the kind must contain it.
    void Begin(const KdResource* resource, const char* filter, bool exact);
    void Begin(Zaviz::PDatabase* database, const char* filter, bool exact);
    // Moves to the root's next user-attribute list that has a "Template"
    // passing the filter, in user-data order; false, with no current
    // template, at the end. A list met twice in the user data is visited
    // once.
    bool Next();

    Zaviz::PUserAttributeList* GetCurrent() const { return m_current; }
    // The object of the walked database named by the current template's
    // "ObjectName", or null (no template, no name, no such object).
    Zaviz::PObject* GetObject() const;
    Zaviz::PNode* GetRoot() const { return m_root; }

private:
    bool Passes(Zaviz::PUserAttributeList* list) const;

    Zaviz::PNode* m_root = nullptr;
    Zaviz::PDatabase* m_database = nullptr;
    std::string m_filter;
    bool m_filtered = false;
    bool m_exact = false;
    Zaviz::PUserAttributeList* m_current = nullptr;
    // The last user-data object passed, and all of them, so that a list
    // entered twice cannot make the walk go round.
    Zaviz::PObject* m_last = nullptr;
    std::unordered_set<Zaviz::PObject*> m_visited;
};

// The template lists in one object's user data, in order, each once.
class KdLLETemplateIterator {
public:
    explicit KdLLETemplateIterator(const Zaviz::PObject* object) : m_object(object) {}

    // Moves to the next user-attribute list with a "Template"; false at the
    // end.
    bool Next();
    Zaviz::PUserAttributeList* GetCurrent() const { return m_current; }

private:
    const Zaviz::PObject* m_object;
    Zaviz::PObject* m_last = nullptr;
    Zaviz::PUserAttributeList* m_current = nullptr;
    std::unordered_set<Zaviz::PObject*> m_visited;
};

class KdLLEParser : public KdSingleton<KdLLEParser> {
public:
    KdLLEParser() = default;
    ~KdLLEParser() override = default;

    // The parser's own walk (see KdLLETemplateWalk).
    void Begin(const KdResource* resource, const char* filter, bool exact)
    {
        m_walk.Begin(resource, filter, exact);
    }
    bool Next() { return m_walk.Next(); }
    Zaviz::PUserAttributeList* GetCurrent() const { return m_walk.GetCurrent(); }
    Zaviz::PObject* GetObject() const { return m_walk.GetObject(); }

    // The first root node of the database, or null.
    static Zaviz::PNode* FirstRootNode(Zaviz::PDatabase* database);

    // The first attribute of the list whose semantic's name equals the name
    // ignoring case, or null.
    static Zaviz::PUserAttribute* FindAttribute(const Zaviz::PUserAttributeList* list, const char* name);
    // Typed getters: true with the value; false, the output untouched, when
    // the list has no attribute of that name and type (strings are either
    // string type; a vector is four floats).
    static bool GetInt(const Zaviz::PUserAttributeList* list, const char* name, int32_t* value);
    static bool GetFloat(const Zaviz::PUserAttributeList* list, const char* name, float* value);
    static bool GetBool(const Zaviz::PUserAttributeList* list, const char* name, bool* value);
    static bool GetString(const Zaviz::PUserAttributeList* list, const char* name, const char** value);
    static bool GetVector4(const Zaviz::PUserAttributeList* list, const char* name, float value[4]);
    // Sets the text of the named attribute: false when there is none or the
    // text cannot be stored.
    static bool SetString(const Zaviz::PUserAttributeList* list, const char* name, const char* text);

    // The "Template" text; null without one.
    static const char* GetTemplate(const Zaviz::PUserAttributeList* list);
    static bool HasTemplate(const Zaviz::PUserAttributeList* list) { return GetTemplate(list) != nullptr; }
    static bool SetTemplate(const Zaviz::PUserAttributeList* list, const char* kind);
    static const char* GetObjectName(const Zaviz::PUserAttributeList* list);
    static const char* GetTemplateClass(const Zaviz::PUserAttributeList* list);
    // The first user-attribute list of the object's user data whose
    // "Template" equals the kind, or null.
    static Zaviz::PUserAttributeList* FindTemplate(const Zaviz::PObject* object, const char* kind);
    // The parameters follow "Template" and "ObjectName": parameter i is
    // attribute i + 2 (null past the list).
    static Zaviz::PUserAttribute* GetAttributeByIndex(const Zaviz::PUserAttributeList* list, uint32_t index);
    // The attribute count less the three fixed ones, and less one more when
    // the attribute before the last is the "COLLADANodeName" one; 0 for a
    // list shorter than that.
    static uint32_t CountParameters(const Zaviz::PUserAttributeList* list);

private:
    KdLLETemplateWalk m_walk;
};
