// Fuzz target: any bytes loaded as a scene into a fresh database, then every
// level-design template of its first root node walked the ways the readers
// walk them (every kind, an exact kind, a part of a kind, a walk inside a
// walk) and read with every typed getter under each of its attributes'
// names. A damaged scene must read as absent values, never a crash, an
// endless walk or a read outside a value.
#include <cstddef>
#include <cstdint>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/PRenderEngine.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdResource.h"

namespace {

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// Every getter under the name; the results only have to be safe to read.
uint32_t ReadEverything(const Zaviz::PUserAttributeList* list, const char* name)
{
    uint32_t read = 0;
    int32_t integer = 0;
    float number = 0.0f;
    bool flag = false;
    const char* text = nullptr;
    float vector[4] = {};
    read += KdLLEParser::GetInt(list, name, &integer) ? uint32_t(integer) & 1 : 0;
    read += KdLLEParser::GetFloat(list, name, &number) && number > 0.0f ? 1 : 0;
    read += KdLLEParser::GetBool(list, name, &flag) && flag ? 1 : 0;
    if (KdLLEParser::GetString(list, name, &text)) {
        while (*text)
            read += uint32_t(*text++) & 1;
    }
    read += KdLLEParser::GetVector4(list, name, vector) && vector[3] > 0.0f ? 1 : 0;
    return read;
}

uint32_t ReadTemplate(const Zaviz::PUserAttributeList* list)
{
    uint32_t read = ReadEverything(list, "Template") + ReadEverything(list, "ObjectName");
    for (uint32_t i = 0; i < list->getCount(); ++i) {
        const Zaviz::PUserAttributeSemantic* semantic = list->getAttribute(i)->getSemantic();
        if (semantic && semantic->getName())
            read += ReadEverything(list, semantic->getName());
    }
    for (uint32_t i = 0; i <= KdLLEParser::CountParameters(list); ++i)
        read += KdLLEParser::GetAttributeByIndex(list, i) ? 1 : 0;
    read += KdLLEParser::GetTemplateClass(list) ? 1 : 0;
    return read;
}

} // namespace

// The entry, also called by the replay of the seeds.
int KdLLEParserFuzzOne(const uint8_t* data, size_t size);

int KdLLEParserFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QuietEngine quiet;
    Zaviz::setPrintCallback(&quiet);
    Zaviz::PRenderEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedTemplates", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result == 0 && database) {
        Zaviz::PMemoryStream stream(data, uint32_t(size));
        database->load(&stream);
        database->setLoaded();
        for (int steps = 0; steps < 100000 && Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
        }
        KdLLEParser* parser = KdLLEParser::GetInstance() ? nullptr : new KdLLEParser();
        volatile uint32_t read = 0;
        KdLLETemplateWalk all;
        all.Begin(database, nullptr, false);
        while (all.Next()) {
            read = read + ReadTemplate(all.GetCurrent());
            read = read + (all.GetObject() ? 1 : 0);
            // A walk inside the walk, by a part of the current kind.
            const char* kind = KdLLEParser::GetTemplate(all.GetCurrent());
            KdLLETemplateWalk inner;
            inner.Begin(database, kind, false);
            while (inner.Next())
                read = read + (KdLLEParser::FindTemplate(inner.GetObject(), kind) ? 1 : 0);
        }
        KdResource resource;
        resource.SetDatabase(database);
        for (const char* filter : {"TextNode", "Text"}) {
            KdLLEParser::GetInstance()->Begin(&resource, filter, true);
            while (KdLLEParser::GetInstance()->Next())
                read = read + (KdLLEParser::GetInstance()->GetObject() ? 1 : 0);
            KdLLETemplateWalk walk;
            walk.Begin(database, filter, filter[4] != '\0');
            while (walk.Next())
                read = read + ReadTemplate(walk.GetCurrent());
        }
        read = read + (KdLLEParser::FindTemplate(KdLLEParser::FirstRootNode(database), "TextNode") ? 1 : 0);
        delete parser;
        database->setApplicationHold(false);
        Zaviz::PDatabase::destroyDatabase(id);
    }
    Zaviz::resetPrintCallback();
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdLLEParserFuzzOne(data, size);
}
#endif
