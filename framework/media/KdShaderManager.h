// The shader databases that scenes draw with: the "Material" and
// "PostRender" groups, each one packed database or a folder of databases
// (one group each), loaded at boot and kept for the run. Shader instances of
// a group are made by the group's name.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PDatabase;
class PObject;
class PRootNode;
class PShaderGroup;
class PShaderInstance;
} // namespace Zaviz

// A database of its own whose root node links to the first object of every
// registered shader database, so that it depends on all of them.
class KdShaderRegister {
public:
    // A database named uniquely from the base name with the root
    // "<name>-Root": false when it cannot be made.
    bool Init(const char* baseName);
    void Destroy();
    void Register(uint32_t database);
    void Unregister(uint32_t database);
    uint32_t GetDatabase() const { return m_database; }

private:
    uint32_t m_database = 0;
    Zaviz::PRootNode* m_root = nullptr;
};

class KdShaderManager : public KdSingleton<KdShaderManager> {
public:
    using DatabaseList = KdList<uint32_t>;

    KdShaderManager();
    ~KdShaderManager() override;

    void SetPacked(bool packed) { m_packed = packed; }
    bool IsPacked() const { return m_packed; }
    void SetRegistering(bool registering) { m_registerFlag = registering; }

    // Packed: "Shader/<name>.ZAVZ". Otherwise every regular file ending in
    // ".ZAVZ" of the folder "Shader\<name>". A new list of the loaded
    // databases' identifiers, which the caller gives to UnloadShaders.
    DatabaseList* LoadShaders(const char* name);
    // The database's first shader group (null when it has none or fails to
    // load); under the root of kind 1 its first "sdat" becomes "ZAVZ".
    Zaviz::PShaderGroup* LoadShaderDatabase(const char* path);
    // A packed shader database, named after its file's base name and
    // ".ZAVZ" when rename is set; 0 when it fails to load.
    uint32_t LoadShaderDatabaseFile(const char* path, bool rename);
    // Releases every database of the list (which leaves the packed list)
    // and deletes the list.
    void UnloadShaders(DatabaseList* list);
    void UnloadShaderDatabase(uint32_t database);
    void UnloadShaderDatabaseOf(Zaviz::PObject* object);

    // Packed: the object of that name in the packed databases, in load
    // order, when it is a shader group. Otherwise the first group of the
    // database "<name>.ZAVZ". Null when there is none.
    Zaviz::PShaderGroup* FindShaderGroup(const char* name);
    // An instance of the named group in the database, named instanceName or
    // the group's name made unique there; null (logged) when no loaded group
    // has that name or the instance cannot be made.
    Zaviz::PShaderInstance* CreateShaderInstance(const char* groupName, const char* instanceName,
                                                 Zaviz::PDatabase* database);
    Zaviz::PShaderInstance* CreateShaderInstanceOfGroup(Zaviz::PShaderGroup* group, const char* instanceName,
                                                        Zaviz::PDatabase* database);

    const KdShaderRegister& GetRegister() const { return m_shaderRegister; }
    uint32_t GetPackedCount() const { return m_packedList.GetCount(); }

private:
    KdShaderRegister m_shaderRegister;
    bool m_registerFlag = true;
    bool m_packed = false;
    DatabaseList m_packedList;
};
