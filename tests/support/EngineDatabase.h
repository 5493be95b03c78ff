// What the engine's test folders share around their databases: a database
// made for one test and destroyed with its objects at its end, and scene
// files written to and read back from memory. Each folder's fixtures start
// the engine with their own classes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PObject.h"

namespace qorvtest {

// Ends the engine as it leaves its scope, however the test ends: a case that
// starts the engine for itself leaves none running for the next case of its
// process, which then starts its own with the hooks it needs.
class EngineEndsWithScope {
public:
    EngineEndsWithScope() = default;
    ~EngineEndsWithScope() { Zaviz::terminate(); }
    EngineEndsWithScope(const EngineEndsWithScope&) = delete;
    EngineEndsWithScope& operator=(const EngineEndsWithScope&) = delete;
};

// A database for one test, made (marked loaded) after `start` readied the
// engine, and destroyed with its objects at the end.
class EngineTestDatabase {
public:
    EngineTestDatabase(const char* name, void (*start)())
    {
        start();
        Zaviz::PResult result = Zaviz::P_OK;
        const uint32_t id = Zaviz::PDatabase::createDatabase(name, "", &result);
        EXPECT_EQ(result, Zaviz::P_OK);
        m_database = Zaviz::PDatabase::lookupDatabase(id);
        if (m_database)
            m_database->setLoaded();
    }
    ~EngineTestDatabase()
    {
        if (m_database) {
            EXPECT_EQ(Zaviz::PDatabase::destroyDatabase(m_database->getID()), Zaviz::P_OK);
        }
    }
    EngineTestDatabase(const EngineTestDatabase&) = delete;
    EngineTestDatabase& operator=(const EngineTestDatabase&) = delete;
    Zaviz::PDatabase* get() const { return m_database; }
    Zaviz::PDatabase* operator->() const { return m_database; }

private:
    Zaviz::PDatabase* m_database = nullptr;
};

// Makes an object of the class under the name and enters it in the
// database; null on failure.
inline Zaviz::PObject* makeObject(Zaviz::PDatabase* database, const Zaviz::PClassDescriptor* type,
                                  const char* name)
{
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PObject* object = database->createObject(type, name, &result);
    if (!object)
        return nullptr;
    if (database->addObject(object) != Zaviz::P_OK) {
        delete object;
        return nullptr;
    }
    return object;
}
template <class T> T* make(Zaviz::PDatabase* database, const char* name)
{
    return static_cast<T*>(makeObject(database, T::classDescriptor(), name));
}

// The database written to memory in the binary (or XML) encoding; empty on
// failure.
inline std::string saveDatabase(Zaviz::PDatabase* database, bool binary)
{
    Zaviz::PMemoryStream stream;
    const Zaviz::PResult saved = database->save(&stream, binary);
    const bool closed = stream.close();
    EXPECT_EQ(saved, Zaviz::P_OK);
    if (saved != Zaviz::P_OK || !closed || !stream.getWritten())
        return std::string();
    return std::string(reinterpret_cast<const char*>(stream.getWritten()), stream.getWrittenSize());
}

// Loads the bytes into the database and resolves the links they left: the
// load's result.
inline Zaviz::PResult loadDatabase(Zaviz::PDatabase* database, const std::string& bytes)
{
    Zaviz::PMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    const Zaviz::PResult result = database->load(&stream);
    for (int steps = 0; Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
        if (steps == 10000) {
            ADD_FAILURE() << "links never resolved";
            break;
        }
    }
    return result;
}

} // namespace qorvtest
