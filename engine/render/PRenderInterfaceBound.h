// Base of every engine object whose data a rendering device must also hold
// (data blocks, index sources, textures, render instances). Per render
// interface it keeps one binding: the device record that interface made for
// the object and the bits telling what changed since. The first binding is
// part of the object and always holds the interface bound most recently;
// further bindings are heap records linked after it. It also keeps the
// storage flags and the manager of the object's local (system-memory) copy.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PRenderInterface;
// The device record: made, updated and released only by render interfaces.
class PRenderInterfaceBoundData;

class PRenderInterfaceBound : public PObject {
public:
    // Flag bits.
    static constexpr uint32_t kLocalData = 1;
    static constexpr uint32_t kIsRenderTarget = 2;
    static constexpr uint32_t kAllocateSystem = 4;
    static constexpr uint32_t kPrioritizeRead = 8;
    static constexpr uint32_t kAutomaticBind = 16;
    static constexpr uint32_t kDiscardLocalAfterBind = 32;
    static constexpr uint32_t kAllocationStrategyMask = 192;
    // Dirty bits.
    static constexpr uint32_t kDirtyLocalData = 1;
    static constexpr uint32_t kDirtyLayout = 2;
    static constexpr uint32_t kDirtySampling = 16;
    static constexpr uint32_t kDirtyChanged = 0xFFFFFFF0u;

    struct Binding {
        Binding* next;
        PRenderInterfaceBoundData* data;
        // 0 while the binding is free.
        uint32_t interfaceId;
        // All bits while the binding is free.
        uint32_t dirty;
    };

    // Frees and watches local copies.
    class PLocalDataManager {
    public:
        virtual ~PLocalDataManager() = default;
        virtual PResult freeData(PRenderInterfaceBound* object, void* data) = 0;
        // Told every time a data block hands out its data pointer.
        virtual PResult noteAccess(PRenderInterfaceBound* object, void* data) = 0;
    };
    // The engine-wide default: frees with the engine allocator.
    class PLocalDataManagerCore : public PLocalDataManager {
    public:
        PResult freeData(PRenderInterfaceBound* object, void* data) override;
        PResult noteAccess(PRenderInterfaceBound* object, void* data) override;
        static PLocalDataManagerCore* instance();
    };

    // Flags localData, prioritizeRead, automaticBind; strategy 0; free
    // first binding; the engine-wide local-data manager.
    PRenderInterfaceBound(PDatabase* database, const char* name);
    // Frees the binding records after the first (subclass destructors
    // released the device records already).
    ~PRenderInterfaceBound() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult postClone() override { return P_OK; }

    // The subclass makes, uploads and releases its kind of device record
    // through the interface.
    virtual PRenderInterfaceBoundData* createBoundData(PRenderInterface* renderInterface) = 0;
    virtual PRenderInterfaceBoundData* updateBoundData(PRenderInterface* renderInterface,
                                                       PRenderInterfaceBoundData* data, uint32_t dirty) = 0;
    virtual void releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data) = 0;
    virtual PResult createLocalData() { return P_OK; }
    virtual void releaseLocalData() {}

    // The device record for the interface, made on first use and brought up
    // to date when dirty; null when none can be made (nothing is added).
    PRenderInterfaceBoundData* getBoundData(PRenderInterface* renderInterface);
    // The binding of the interface, or null.
    Binding* findBoundData(const PRenderInterface* renderInterface);
    // Puts the interface's binding first (an occupied first binding moves
    // into a new record after it), with dirty bits 0: the binding, or null
    // when the record cannot be had.
    Binding* addBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data);
    // Releases the interface's device record (first) and its binding.
    void releaseBoundData(PRenderInterface* renderInterface);
    // Removes the interface's binding without touching its record.
    void removeBinding(const PRenderInterface* renderInterface);
    // Every binding that holds a record gets the bits.
    void markDirty(uint32_t bits);
    void markChanged(bool localDataPresent, bool sizeChanged);
    // For each bound interface that still exists, its release operation of
    // the subclass's kind takes the record; every binding becomes free
    // (records of interfaces that are gone are dropped). Heap bindings stay.
    using ReleaseOperation = void (PRenderInterface::*)(PRenderInterfaceBoundData* data);
    void releaseAllBoundData(ReleaseOperation release);
    const Binding& getFirstBinding() const { return m_binding; }

    bool hasLocalData() const { return (m_flags & kLocalData) != 0; }
    // 0 without effect when unchanged; on: sets the flag and returns the
    // result of createLocalData; off: releaseLocalData, then clears it.
    PResult setLocalData(bool on);
    bool isRenderTarget() const { return (m_flags & kIsRenderTarget) != 0; }
    void setRenderTarget(bool on) { setFlag(kIsRenderTarget, on); }
    bool getAllocateSystem() const { return (m_flags & kAllocateSystem) != 0; }
    void setAllocateSystem(bool on) { setFlag(kAllocateSystem, on); }
    bool getPrioritizeRead() const { return (m_flags & kPrioritizeRead) != 0; }
    void setPrioritizeRead(bool on) { setFlag(kPrioritizeRead, on); }
    bool getAutomaticBind() const { return (m_flags & kAutomaticBind) != 0; }
    void setAutomaticBind(bool on) { setFlag(kAutomaticBind, on); }
    bool discardsLocalAfterBind() const { return (m_flags & kDiscardLocalAfterBind) != 0; }
    void setDiscardLocalAfterBind(bool on) { setFlag(kDiscardLocalAfterBind, on); }
    uint32_t getAllocationStrategy() const { return m_flags & kAllocationStrategyMask; }
    // 3 for a value other than 0, 64, 128 or 192 (kept unchanged).
    PResult setAllocationStrategy(uint32_t strategy);
    // Hands the data to the manager: its result, 0 for null.
    PResult freeLocalData(void* data);
    void setLocalDataManager(PLocalDataManager* manager) { m_manager = manager; }
    // Tells the manager that the local copy is handed out.
    void noteLocalDataAccess(void* data)
    {
        if (m_manager)
            m_manager->noteAccess(this, data);
    }

    // Engine-wide: while on, local copies are never dropped after binding
    // and objects do not come from per-database pools. Off at start; set it
    // before the class order is made.
    static void setKeepLocalData(bool on);
    static bool isKeepingLocalData();

private:
    void setFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void applyDiscardRule();

    Binding m_binding{nullptr, nullptr, 0, 0xFFFFFFFFu};
    uint32_t m_flags = kLocalData | kPrioritizeRead | kAutomaticBind;
    PLocalDataManager* m_manager;
};

} // namespace Zaviz
