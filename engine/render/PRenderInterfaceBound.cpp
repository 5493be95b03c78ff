/*
 * Keeps a linked binding for a render interface that has bound the object, and decides when its
 * device record is made, refreshed and dropped. getBoundData is the main path: it finds the
 * binding, or makes a record and adds one, then hands gathered dirty bits to updateBoundData.
 * markDirty and markChanged just set bits, so the upload waits for the next getBoundData.
 * Subclasses do the record and local-copy work in virtual hooks, while the flags kept here steer
 * it and pass through load, save and cloneInto.
 */
#include "engine/render/PRenderInterfaceBound.h"

#include <atomic>
#include <new>

#include "engine/core/file/PParser.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderInterface.h"

namespace Zaviz {

namespace {

// One switch for the whole process. applyDiscardRule reads it at each call, so a change also
// reaches existing objects, from their next bind or update.
std::atomic<bool> g_keepLocalData{false};

// Defaults of the scene attributes (an object made in code has strategy 0).
constexpr int32_t kDefaultStrategy = 64;

bool isStrategy(uint32_t strategy)
{
    // These are the values that two bits under kAllocationStrategyMask (192) can form, so an
    // accepted strategy goes into the flags without a shift.
    return strategy == 0 || strategy == 64 || strategy == 128 || strategy == 192;
}

int32_t attribute(const char* name)
{
    return PElementSchema::attributeIndex(PRenderInterfaceBound::classDescriptor(), name);
}

} // namespace

PResult PRenderInterfaceBound::PLocalDataManagerCore::freeData(PRenderInterfaceBound*, void* data)
{
    // Gives back raw memory without running a destructor, so the data must come from the matching
    // engine allocator.
    PMemoryBase::operator delete(data);
    return P_OK;
}

PResult PRenderInterfaceBound::PLocalDataManagerCore::noteAccess(PRenderInterfaceBound*, void*)
{
    return P_OK;
}

PRenderInterfaceBound::PLocalDataManagerCore* PRenderInterfaceBound::PLocalDataManagerCore::instance()
{
    // Never destroyed: objects may free their copies at exit.
    static PLocalDataManagerCore* const manager = new PLocalDataManagerCore;
    return manager;
}

PRenderInterfaceBound::PRenderInterfaceBound(PDatabase* database, const char* name)
    : PObject(database, name), m_manager(PLocalDataManagerCore::instance())
{
}

PRenderInterfaceBound::~PRenderInterfaceBound()
{
    // Unlinks and deletes the heap bindings alone. The subclass part is already destroyed here, so
    // its releaseBoundData can no longer be reached for records.
    while (Binding* extra = m_binding.next) {
        m_binding.next = extra->next;
        delete extra;
    }
}

PClassDescriptor* PRenderInterfaceBound::classDescriptor()
{
    return PElementSchema::find("RENDERINTERFACEBOUND");
}

const PClassDescriptor* PRenderInterfaceBound::getType() const
{
    return classDescriptor();
}

void PRenderInterfaceBound::setKeepLocalData(bool on)
{
    g_keepLocalData.store(on);
    PClassDescriptor::setPooling(!on);
}

bool PRenderInterfaceBound::isKeepingLocalData()
{
    return g_keepLocalData.load();
}

// --- Bindings ----------------------------------------------------------------

PRenderInterfaceBound::Binding* PRenderInterfaceBound::findBoundData(const PRenderInterface* renderInterface)
{
    if (!renderInterface)
        return nullptr;
    for (Binding* binding = &m_binding; binding; binding = binding->next) {
        if (binding->interfaceId == renderInterface->getId())
            return binding;
    }
    return nullptr;
}

PRenderInterfaceBound::Binding* PRenderInterfaceBound::addBoundData(PRenderInterface* renderInterface,
                                                                    PRenderInterfaceBoundData* data)
{
    if (!renderInterface)
        return nullptr;
    if (m_binding.interfaceId == renderInterface->getId())
        return &m_binding;
    if (m_binding.interfaceId != 0) {
        // The copy takes the next pointer along: with A then B bound, adding C gives C, A, B.
        // Nothing has changed yet if the allocation fails. Once it succeeds, a pointer held to the
        // first binding describes the new interface.
        Binding* moved = new (std::nothrow) Binding(m_binding);
        if (!moved)
            return nullptr;
        m_binding.next = moved;
    }
    m_binding.data = data;
    m_binding.interfaceId = renderInterface->getId();
    m_binding.dirty = 0;
    return &m_binding;
}

// Goes through setLocalData so that the copy and its flag change together; once the copy is gone,
// further calls do nothing.
void PRenderInterfaceBound::applyDiscardRule()
{
    if (discardsLocalAfterBind() && !isKeepingLocalData())
        setLocalData(false);
}

PRenderInterfaceBoundData* PRenderInterfaceBound::getBoundData(PRenderInterface* renderInterface)
{
    if (!renderInterface)
        return nullptr;
    Binding* binding = findBoundData(renderInterface);
    if (!binding) {
        PRenderInterfaceBoundData* data = createBoundData(renderInterface);
        if (!data)
            return nullptr;
        binding = addBoundData(renderInterface, data);
        if (!binding) {
            // No binding refers to the new record, so it must be released here or nothing would
            // own it.
            releaseBoundData(renderInterface, data);
            return nullptr;
        }
        applyDiscardRule();
    }
    // A binding just added has dirty 0 and skips this, since createBoundData has made its record
    // from the current state.
    if (binding->dirty != 0) {
        // The update may return a different record, so the result replaces the stored pointer.
        if (binding->data)
            binding->data = updateBoundData(renderInterface, binding->data, binding->dirty);
        binding->dirty = 0;
        // An update can follow the return of a local copy, so the discard rule is applied again
        // after the upload.
        applyDiscardRule();
    }
    return binding->data;
}

void PRenderInterfaceBound::removeBinding(const PRenderInterface* renderInterface)
{
    if (!renderInterface)
        return;
    const uint32_t id = renderInterface->getId();
    if (m_binding.interfaceId == id) {
        if (Binding* second = m_binding.next) {
            // The first binding is a member and cannot be deleted, so the second is copied over
            // it, next pointer included: A, B, C without A becomes B, C. Pointers to the second
            // binding are invalid afterwards.
            m_binding = *second;
            delete second;
        } else {
            m_binding = Binding{nullptr, nullptr, 0, 0xFFFFFFFFu};
        }
        return;
    }
    for (Binding* previous = &m_binding; previous->next; previous = previous->next) {
        Binding* binding = previous->next;
        if (binding->interfaceId == id) {
            previous->next = binding->next;
            delete binding;
            return;
        }
    }
}

void PRenderInterfaceBound::releaseBoundData(PRenderInterface* renderInterface)
{
    Binding* binding = findBoundData(renderInterface);
    if (!binding)
        return;
    // The record goes first: the interface never holds a record whose owner
    // still points at it.
    if (binding->data) {
        PRenderInterfaceBoundData* data = binding->data;
        // Cleared before the call, so a lookup made during the release finds no record that is
        // being destroyed.
        binding->data = nullptr;
        releaseBoundData(renderInterface, data);
    }
    removeBinding(renderInterface);
}

void PRenderInterfaceBound::markDirty(uint32_t bits)
{
    for (Binding* binding = &m_binding; binding; binding = binding->next) {
        // Bindings without a record are passed over, as there is nothing to update. Bits add up
        // until getBoundData clears them.
        if (binding->data)
            binding->dirty |= bits;
    }
}

void PRenderInterfaceBound::markChanged(bool localDataPresent, bool sizeChanged)
{
    // With a local copy and a new size the bits are 0xFFFFFFF0 | 1 | 2 = 0xFFFFFFF3; with neither,
    // 0xFFFFFFF0.
    markDirty(kDirtyChanged | (localDataPresent ? kDirtyLocalData : 0) | (sizeChanged ? kDirtyLayout : 0));
}

void PRenderInterfaceBound::releaseAllBoundData(ReleaseOperation release)
{
    for (Binding* binding = &m_binding; binding; binding = binding->next) {
        if (binding->interfaceId == 0)
            continue;
        // The binding stores an id and not a pointer, so an interface that no longer exists is
        // noticed here instead of being called.
        PRenderInterface* renderInterface = findRenderInterface(binding->interfaceId);
        if (renderInterface && binding->data && release)
            (renderInterface->*release)(binding->data);
        binding->interfaceId = 0;
        binding->data = nullptr;
    }
}

// --- Local copy and flags ------------------------------------------------------

PResult PRenderInterfaceBound::setLocalData(bool on)
{
    if (hasLocalData() == on)
        return P_OK;
    if (on) {
        // The flag is set before createLocalData and cleared after releaseLocalData, so both hooks
        // run while hasLocalData is true.
        m_flags |= kLocalData;
        return createLocalData();
    }
    releaseLocalData();
    m_flags &= ~kLocalData;
    return P_OK;
}

PResult PRenderInterfaceBound::setAllocationStrategy(uint32_t strategy)
{
    if (!isStrategy(strategy))
        return P_OUT_OF_RANGE;
    // Flags 89 (25 | 64) with strategy 128 become 153 (25 | 128); the other flag bits stay.
    m_flags = (m_flags & ~kAllocationStrategyMask) | strategy;
    return P_OK;
}

PResult PRenderInterfaceBound::freeLocalData(void* data)
{
    if (!data)
        return P_OK;
    return m_manager ? m_manager->freeData(this, data) : P_OK;
}

// --- Scene files and clones --------------------------------------------------------

PResult PRenderInterfaceBound::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // These starting values must match the ones save leaves out, or an object would change when
    // saved and loaded.
    int32_t localData = 1, renderTarget = 0, allocateSystem = 0, prioritizeRead = 1, automaticBind = 1;
    int32_t discardLocal = 0, strategy = kDefaultStrategy;
    parser->readAttribute(attribute("localData"), &localData);
    parser->readAttribute(attribute("isRenderTarget"), &renderTarget);
    parser->readAttribute(attribute("allocateSystem"), &allocateSystem);
    parser->readAttribute(attribute("prioritizeRead"), &prioritizeRead);
    parser->readAttribute(attribute("automaticBind"), &automaticBind);
    parser->readAttribute(attribute("discardLocalAfterBind"), &discardLocal);
    parser->readAttribute(attribute("allocationStrategy"), &strategy);
    setLocalData(localData != 0);
    setRenderTarget(renderTarget != 0);
    setAllocateSystem(allocateSystem != 0);
    setPrioritizeRead(prioritizeRead != 0);
    setAutomaticBind(automaticBind != 0);
    setDiscardLocalAfterBind(discardLocal != 0);
    // A strategy outside the four is ignored.
    setAllocationStrategy(uint32_t(strategy));
    return PObject::load(parser);
}

PResult PRenderInterfaceBound::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // A row is written when its value differs from what load starts with. A strategy of 0 is
    // therefore written, while 64 is left out.
    struct Written {
        const char* name;
        bool differs;
        int32_t value;
    } const rows[] = {
        {"localData", !hasLocalData(), 0},
        {"isRenderTarget", isRenderTarget(), 1},
        {"allocateSystem", getAllocateSystem(), 1},
        {"prioritizeRead", !getPrioritizeRead(), 0},
        {"automaticBind", !getAutomaticBind(), 0},
        {"discardLocalAfterBind", discardsLocalAfterBind(), 1},
        {"allocationStrategy", getAllocationStrategy() != uint32_t(kDefaultStrategy),
         int32_t(getAllocationStrategy())},
    };
    for (const Written& row : rows) {
        if (!row.differs)
            continue;
        const PResult result = parser->writeAttribute(attribute(row.name), P_ATTRIBUTE_INT, &row.value);
        if (result != P_OK)
            return result;
    }
    return PObject::save(parser);
}

PResult PRenderInterfaceBound::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type check must come before the static_cast, which does not check anything itself.
    if (!clone || !clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PRenderInterfaceBound* copy = static_cast<PRenderInterfaceBound*>(clone);
    result = copy->setLocalData(hasLocalData());
    if (result != P_OK)
        return result;
    // The local-data bit stays as setLocalData left it, because copying it directly would bypass
    // the create and release hooks. The other flags come from the source. Bindings and the manager
    // are not copied, so the clone gets its own device records.
    copy->m_flags = (copy->m_flags & kLocalData) | (m_flags & ~kLocalData);
    return P_OK;
}

} // namespace Zaviz
