// A loaded scene: its database with the databases loaded together with it
// (its dependants), and the monitor that records its links while it loads.
// The base of the framework's animated scenes and resource screens.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/media/KdLinkResolveMonitor.h"
#include "framework/media/KdLoader.h"

namespace Zaviz {
class PDatabase;
}

class KdResource {
public:
    KdResource() = default;
    KdResource(const KdResource&) = delete;
    KdResource& operator=(const KdResource&) = delete;

    KdLinkResolveMonitor& GetMonitor() { return m_monitor; }
    Zaviz::PDatabase* GetDatabase() const { return m_database; }
    void SetDatabase(Zaviz::PDatabase* database) { m_database = database; }
    uint32_t GetDatabaseId() const { return m_databaseId; }
    uint32_t& DatabaseId() { return m_databaseId; }
    const KdArray<uint32_t>& GetDependants() const { return m_dependants; }

    // The databases the resource's database depends on whose identifiers are
    // not below its own (identifiers go in creation order: these were made
    // with it), in dependency order; each gets the options written in.
    void CollectDependants(KdLoadOptions options);
    void ClearDependants() { m_dependants.Clear(); }
    // The loader's operation of the same name on the database and every
    // dependant: unbinding does the dependants first, the others the
    // resource's own database first.
    void UnbindRenderData();
    void MarkDiscardable();
    void BindRenderData();

    // The scratch table the dependencies are read into, shared by every
    // resource: made at boot and grown for a database that has more.
    static void AllocateDependencyTable(uint32_t capacity);
    static void FreeDependencyTable();

private:
    KdLinkResolveMonitor m_monitor;
    Zaviz::PDatabase* m_database = nullptr;
    uint32_t m_databaseId = 0;
    KdArray<uint32_t> m_dependants;
};
