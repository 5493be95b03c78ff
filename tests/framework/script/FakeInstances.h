// A small stand-in for the instance pool: records references, creations and
// the calls the value stack and the variables make, and gives "string"
// instances their KdLSString from the machine's pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace qorvtest {

// Stands in for the instance pool behind a machine's instance services. A handle is the index of a
// Record, so handles count up from 0 and none is used again: a record whose last reference goes is
// marked dead but keeps its place. The constructor installs the object on the machine and the
// destructor takes it off again, so the machine has to outlive it. What the machine asks for is
// noted in calls, cleared and dumps for a test to read.
class FakeInstances : public KdLSInstanceServices {
public:
    struct Record {
        std::string className;
        int32_t references = 0;
        bool alive = true;
        KdLSString* string = nullptr;
    };

    explicit FakeInstances(KdLSVirtualMachine& vm) : m_vm(vm) { vm.SetInstanceServices(this); }
    ~FakeInstances() override { m_vm.SetInstanceServices(nullptr); }

    int32_t CreateInstance(const char* className) override
    {
        Record record;
        record.className = className;
        if (record.className == "string") {
            // The string is taken before the record is stored, so a full string pool gives
            // KdLSInvalidHandle and leaves no record behind.
            record.string = m_vm.GetStringPool().Allocate();
            if (!record.string)
                return KdLSInvalidHandle;
        }
        m_records.push_back(record);
        return int32_t(m_records.size() - 1);
    }
    void AddRef(int32_t handle) override { m_records.at(size_t(handle)).references++; }
    void Release(int32_t handle) override
    {
        Record& record = m_records.at(size_t(handle));
        // Only the step from 1 to 0 ends the record. A new record starts at 0, so a Release
        // without an AddRef goes to -1 and frees nothing.
        if (--record.references == 0) {
            record.alive = false;
            if (record.string)
                m_vm.GetStringPool().Free(record.string);
        }
    }
    KdLSInstance* GetInstance(int32_t handle) override
    {
        // The pointer is a Record in disguise, good for GetHandle but not for use as an instance.
        // It holds until the next CreateInstance, which may move the records.
        return reinterpret_cast<KdLSInstance*>(&m_records.at(size_t(handle)));
    }
    int32_t GetHandle(const KdLSInstance* instance) override
    {
        return int32_t(reinterpret_cast<const Record*>(instance) - m_records.data());
    }
    void* GetNativeData(int32_t handle) override { return m_records.at(size_t(handle)).string; }
    const char* GetClassName(int32_t handle) override
    {
        return m_records.at(size_t(handle)).className.c_str();
    }
    bool CallMethod(int32_t handle, const char* methodName) override
    {
        calls.push_back(m_records.at(size_t(handle)).className + "::" + methodName);
        // Only an assignment to a string is carried out. Other calls are noted, leave the stack
        // alone and answer false.
        if (std::string(methodName) != "operator=" || !m_records[size_t(handle)].string)
            return false;
        KdLSValueStack& stack = m_vm.GetValueStack();
        // The argument count lies above the text's address, so it has to come off first.
        stack.PopInt();
        m_records[size_t(handle)].string->Assign(static_cast<const char*>(stack.PopAddress()));
        return true;
    }
    void ClearReferencesTo(int32_t handle) override { cleared.push_back(handle); }
    void Dump() override { ++dumps; }

    Record& At(int32_t handle) { return m_records.at(size_t(handle)); }
    size_t GetCount() const { return m_records.size(); }

    std::vector<std::string> calls;
    std::vector<int32_t> cleared;
    int dumps = 0;

private:
    KdLSVirtualMachine& m_vm;
    std::vector<Record> m_records;
};

} // namespace qorvtest
