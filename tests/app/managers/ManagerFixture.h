// Helpers of the data managers' tests: a data root in a temporary folder with
// the framework's file and dictionary managers over it, tables written by the
// test, and a save buffer to write and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "platform/os/FileSystem.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/support/TempDir.h"

namespace qorvtest {

// Whether a line of the log holds the text.
inline bool Logged(const RecordingLog& log, const std::string& text)
{
    for (const std::string& line : log.lines) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A tab-separated table: cells joined by TAB, lines ended by CR LF.
inline std::string TableText(std::initializer_list<std::vector<std::string>> lines)
{
    std::string text;
    for (const std::vector<std::string>& line : lines) {
        for (size_t i = 0; i < line.size(); ++i)
            text += (i ? "\t" : "") + line[i];
        text += "\r\n";
    }
    return text;
}

// A data root whose messages the test can read (missing tables are logged).
class DataRoot {
public:
    DataRoot()
    {
        m_files = KdCreateSingleton<KdFileManagerZaviz>();
        m_files->Init(m_root.Path().c_str());
        m_files->SetSearchLists("", "Common", "");
        KdCreateSingleton<KdDictionaryManagerZaviz>();
    }
    ~DataRoot()
    {
        KdDestroySingleton<KdDictionaryManager>();
        KdDestroySingleton<KdFileManager>();
        qorv::os::setDataRoot("");
    }
    DataRoot(const DataRoot&) = delete;
    DataRoot& operator=(const DataRoot&) = delete;

    // "Dictionary/<folder>/<name>.txt" of the data root.
    void WriteTable(const std::string& folder, const std::string& name, const std::string& text) const
    {
        m_root.Write("Common/Dictionary/" + folder + "/" + name + ".txt", text);
    }
    // Any file of the data root's search folder.
    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        m_root.Write("Common/" + name, bytes);
    }
    const std::string& Path() const { return m_root.Path(); }
    RecordingLog& Log() { return m_log; }

private:
    RecordingLog m_log;
    TempDir m_root;
    KdFileManagerZaviz* m_files = nullptr;
};

// A save buffer with room for the managers' sections.
class SaveBuffer {
public:
    explicit SaveBuffer(uint32_t size = 64 * 1024) : m_bytes(size, 0) {}

    // Writes sectionCount sections through the callback; false when refused.
    template <class Writer> bool Write(uint32_t sectionCount, Writer writer)
    {
        KdSerializer serializer(64, 1024, 16, 256);
        std::fill(m_bytes.begin(), m_bytes.end(), 0);
        if (!serializer.BeginWrite(m_bytes.data(), uint32_t(m_bytes.size()), sectionCount, 4096))
            return false;
        bool written = writer(serializer);
        return serializer.EndWrite() && written;
    }
    // Opens the buffer for the callback; the serializer refuses a damaged one.
    template <class Reader> void Read(Reader reader)
    {
        KdSerializer serializer(64, 1024, 16, 256);
        serializer.BeginRead(m_bytes.data(), uint32_t(m_bytes.size()));
        reader(serializer);
    }

private:
    std::vector<uint8_t> m_bytes;
};

// The managers' registrar entries, filled for the test's lifetime.
class ManagerNatives {
public:
    ManagerNatives() { CManagerNatives::Register(); }
    ~ManagerNatives()
    {
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_InfoManager, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ConclusionManager, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MiniGameManager, nullptr);
    }
};

// A game machine with the managers' natives over a pack declaring the
// classes; calls natives on the instance a global holds.
class ManagerMachine {
public:
    explicit ManagerMachine(const std::string& pack) { EXPECT_TRUE(m_vm.LoadSource(pack)); }

    // The native's result as PopAsText gives it, "none" when it leaves nothing.
    std::string Call(const char* global, const char* method, const std::vector<Arg>& args)
    {
        KdLSInstance* instance = m_vm.Global(global);
        EXPECT_NE(instance, nullptr) << global;
        if (!instance)
            return "no instance";
        int32_t top = m_vm.GetValueStack().GetTop();
        EXPECT_TRUE(CallWith(m_vm, instance, method, args)) << method;
        std::string result = m_vm.GetValueStack().GetTop() > top ? PopAsText(m_vm) : "none";
        EXPECT_EQ(m_vm.GetValueStack().GetTop(), top) << method;
        return result;
    }
    GameMachine& Machine() { return m_vm; }

private:
    ManagerNatives m_natives;
    GameMachine m_vm;
};

} // namespace qorvtest
