// Scene-file test classes and helpers: TESTSCENE carries one attribute of
// every type, a link, a TESTSCENEDATA data block and optionally one owned
// child TESTSCENE; helpers save databases to bytes and read them back, and an
// independent walker takes a binary file apart for structural checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PLayerSet.h"

namespace qorvtest {

class TestScene : public Zaviz::PObject {
public:
    TestScene(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    ~TestScene() override;
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();
    static Zaviz::PClassDescriptor* dataClass();

    Zaviz::PResult load(Zaviz::PParser* parser) override;
    Zaviz::PResult save(Zaviz::PParser* parser) override;
    Zaviz::PResult releaseLinks() override;

    int32_t count = 0;
    std::string label;
    float weight = 0.0f;
    float pair[2] = {};
    float point[3] = {};
    float colour[4] = {};
    std::vector<float> samples;
    TestScene* child = nullptr;
    Zaviz::PObject* target = nullptr;
};

// TESTLAYERED: an object that belongs to named layers (LAYER children).
class TestLayered : public Zaviz::PObject {
public:
    TestLayered(Zaviz::PDatabase* database, const char* name) : PObject(database, name) {}
    const Zaviz::PClassDescriptor* getType() const override { return classDescriptor(); }
    static Zaviz::PClassDescriptor* classDescriptor();

    Zaviz::PResult load(Zaviz::PParser* parser) override;
    Zaviz::PResult save(Zaviz::PParser* parser) override;

    Zaviz::PLayerSet layers;
};

// Registers the scene-file element types, the binary object, the root node
// and the test classes (called while the object fixtures register).
void registerSceneFileTestClasses();

// The file's bytes as written through a memory stream; empty on failure
// (the result is stored in *result when given).
std::string saveToBytes(Zaviz::PDatabase* database, Zaviz::PResult* result = nullptr);
// The same in the XML encoding.
std::string saveToXml(Zaviz::PDatabase* database, Zaviz::PResult* result = nullptr);
Zaviz::PResult loadFromBytes(Zaviz::PDatabase* database, const std::string& bytes);
// Loads the bytes and resolves the links they left pending, as the
// framework's loader does before it uses a database.
Zaviz::PResult loadResolved(Zaviz::PDatabase* database, const std::string& bytes);

// The checked-in golden binary file (a hex dump) and its bytes.
std::string goldenPath();
std::string fromHex(const std::string& text);

// A binary scene file taken apart without the engine's reader.
struct WalkedElement {
    std::string type;
    std::vector<std::pair<std::string, std::string>> attributes; // name, raw value
    std::vector<WalkedElement> children;
    std::string data; // raw bytes when the element holds data
};

struct WalkedFile {
    uint32_t attributeSlotCount = 0;
    std::vector<std::string> typeNames;
    std::vector<std::vector<std::string>> attributeNames; // per type
    std::vector<WalkedElement> elements;
    bool sizesExact = false;
};

// `dataElements` names the elements whose content is a data block.
WalkedFile walkFile(const std::string& bytes, const std::vector<std::string>& dataElements);

// Builds binary scene files by hand, big-endian.
class FileBuilder {
public:
    FileBuilder& u32(uint32_t value);
    FileBuilder& text(const std::string& value); // u32 length + bytes
    FileBuilder& raw(const std::string& value);
    const std::string& bytes() const { return m_bytes; }

    // An element: type index, node size, attribute-block size, then the
    // attribute entries and the content.
    static std::string element(uint32_t type, const std::string& attributes, const std::string& content);
    static std::string attribute(uint32_t index, const std::string& value);
    static std::string stringValue(const std::string& text);
    static std::string u32Value(uint32_t value);
    // "ZAVZ", the size of what follows, A, T, the type records and the body.
    static std::string file(uint32_t attributeSlots, uint32_t typeCount, const std::string& typeRecords,
                            const std::string& body);

private:
    std::string m_bytes;
};

} // namespace qorvtest
