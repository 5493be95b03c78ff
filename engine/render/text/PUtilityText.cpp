/*
 * Brings the engine's text support up and down around one glyph buffer. initialise allocates the
 * buffer, hands it to the font rasteriser and binds the text classes from a table; shutdown undoes
 * this, starting with the fonts' contexts and ending with the buffer. The font folder and fallback
 * typeface live in a separate settings object made on first use, so they can be set before
 * initialise runs.
 */
#include "engine/render/text/PUtilityText.h"

#include <atomic>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/text/PCellSystemFont.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PFontRasterizer.h"
#include "engine/render/text/PText.h"
#include "engine/render/text/PTextCommon.h"
#include "engine/render/text/PTextKadris.h"
#include "engine/render/text/PTextShadow.h"

namespace Zaviz {

namespace {

struct TextSettings {
    std::string fontFolder = "file:/usr/share/fonts/truetype/dejavu";
    std::string fallbackTypeFace = "DejaVuSans.ttf";
};

// Never destroyed: a font may ask for the fallback during program exit.
TextSettings& settings()
{
    static TextSettings* const instance = new TextSettings;
    return *instance;
}

// Set as the last step of initialise, so a reader that sees true finds the buffer allocated and
// the classes bound. shutdown clears it before the buffer is freed.
std::atomic<bool> g_started{false};
uint8_t* g_buffer = nullptr;

// Holds the address of the descriptor function, not its result, so no descriptor is asked for
// until initialise walks the table. A null create marks a class that is bound without a way to
// make it.
struct TextClass {
    PClassDescriptor* (*descriptor)();
    PCreateCallback create;
    uint32_t objectSize;
};

// The text classes in the order they are bound.
const TextClass kBindOrder[] = {
    {&PText::classDescriptor, PObject::createInPool<PText>, uint32_t(sizeof(PText))},
    {&PFont::classDescriptor, PObject::createInPool<PFont>, uint32_t(sizeof(PFont))},
    {&PCellSystemFont::classDescriptor, PObject::createInPool<PCellSystemFont>,
     uint32_t(sizeof(PCellSystemFont))},
    {&PTextShadow::classDescriptor, PObject::createInPool<PTextShadow>, uint32_t(sizeof(PTextShadow))},
    {&PTextKadris::classDescriptor, PObject::createInPool<PTextKadris>, uint32_t(sizeof(PTextKadris))},
    // The base of the text classes: never made on its own.
    {&PTextCommon::classDescriptor, nullptr, uint32_t(sizeof(PTextCommon))},
};

// And the order they are unbound.
PClassDescriptor* (*const kUnbindOrder[])() = {
    &PTextKadris::classDescriptor, &PTextCommon::classDescriptor, &PTextShadow::classDescriptor,
    &PText::classDescriptor,       &PFont::classDescriptor,       &PCellSystemFont::classDescriptor,
};

void destroyFontContexts()
{
    // Id 0 both starts the walk and ends it. Each database is locked only for its own turn, and an
    // id whose lock yields no database is passed over.
    for (uint32_t id = PDatabase::getNextDatabaseID(0); id != 0; id = PDatabase::getNextDatabaseID(id)) {
        PDatabaseLock hold(id, false);
        if (!hold.get())
            continue;
        for (PDatabaseListableIterator<PFont> it(hold.get()); it.isValid(); it.preIncrement())
            it.current()->destroyContext();
    }
}

} // namespace

PUtilityText* PUtilityText::instance()
{
    static PUtilityText utility;
    return &utility;
}

bool PUtilityText::isStarted()
{
    return g_started.load();
}

void PUtilityText::setFontFolder(const char* folder)
{
    settings().fontFolder = folder ? folder : "";
}

// The pointer is into the stored string, so the next setFontFolder call may invalidate it; copy
// the text to keep it.
const char* PUtilityText::getFontFolder()
{
    return settings().fontFolder.c_str();
}

void PUtilityText::setFallbackTypeFace(const char* linkText)
{
    settings().fallbackTypeFace = linkText ? linkText : "";
}

const char* PUtilityText::getFallbackTypeFace()
{
    return settings().fallbackTypeFace.c_str();
}

// The buffer takes 2048 * 128 = 262144 bytes, one byte a pixel cell, and must come before
// startFontRasterizer, which receives its address. An empty folder, which setFontFolder(nullptr)
// also gives, adds no search path.
PResult PUtilityText::initialise()
{
    // An allocation failure is reported by the rasteriser's start.
    g_buffer = static_cast<uint8_t*>(PMemoryBase::operator new(size_t(kBufferWidth) * kBufferHeight));
    if (!settings().fontFolder.empty())
        addSearchPath(settings().fontFolder.c_str(), false);
    startFontRasterizer(g_buffer, kBufferWidth, kBufferHeight);
    for (const TextClass& textClass : kBindOrder)
        PElementSchema::bindClass(textClass.descriptor(), textClass.create, textClass.objectSize);
    g_started.store(true);
    return P_OK;
}

PResult PUtilityText::shutdown()
{
    // A shutdown without a start, or a second one, ends here and touches nothing.
    if (!g_started.load())
        return P_OK;
    // Contexts go first, while PFont is still bound and the rasteriser still runs. The buffer must
    // outlast stopFontRasterizer, because the rasteriser was started on it.
    destroyFontContexts();
    for (PClassDescriptor* (*descriptor)() : kUnbindOrder)
        PElementSchema::unbindClass(descriptor());
    stopFontRasterizer();
    g_started.store(false);
    PMemoryBase::operator delete(g_buffer);
    g_buffer = nullptr;
    return P_OK;
}

} // namespace Zaviz
