/*
 * Finds the data root and the log path by trying several sources in order and taking the first
 * that is set and not empty. Roots go into the caller's buffer through CopyOut, which refuses a
 * path that does not fit rather than cutting it.
 */
#include "framework/core/KdOSManagerWin32.h"

#include "framework/core/KdBootManager.h"
#include "framework/core/KdLog.h"
#include "platform/os/Environment.h"

#include <cstring>
#include <string>

namespace {

bool CopyOut(const std::string& text, char* out, uint32_t capacity, const char* operation)
{
    if (!out || capacity == 0)
        return false;
    // The terminator needs a byte too: 259 characters fit in 260, 260 do not.
    if (text.size() >= capacity) {
        KdLog::Printf("%s: path of %zu characters does not fit in %u", operation, text.size(), capacity);
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool KdOSManagerWin32::GetRootFolder(char* out, uint32_t capacity)
{
    return CopyOut(qorv::os::programFolder(), out, capacity, "KdOSManager::GetRootFolder");
}

bool KdOSManagerQORVWin32::GetRootFolder(char* out, uint32_t capacity)
{
    // Comes before the lookups, so the rate is set even when no root is found.
    SetFrameRate(true, 30.0f);
    const char* setting = nullptr;
    // A setting that does not fit fails the call; the later sources are not tried.
    if (KdBootManager::GetString("DataRoot", setting) && setting && *setting)
        return CopyOut(setting, out, capacity, "KdOSManager::GetRootFolder");
    std::string environment;
    if (qorv::os::getEnvironmentVariable("QORV_DATA_ROOT", environment) && !environment.empty())
        return CopyOut(environment, out, capacity, "KdOSManager::GetRootFolder");
    const std::string program = qorv::os::programFolder();
    // Without this test an empty folder would give "/GameRoot", a path at the file system's root.
    if (program.empty()) {
        KdLog::Printf("KdOSManager::GetRootFolder: the program's folder is unknown");
        if (out && capacity > 0)
            out[0] = '\0';
        return false;
    }
    return CopyOut(program + "/GameRoot", out, capacity, "KdOSManager::GetRootFolder");
}

const char* KdOSManagerQORVWin32::GetLogPath()
{
    const char* setting = nullptr;
    if (KdBootManager::GetString("LogPath", setting) && setting && *setting) {
        // The member keeps the returned text alive; the next call assigns it again.
        m_logPath.Assign(setting);
        return m_logPath.GetText();
    }
    const std::string folder = qorv::os::userDataFolder();
    m_logPath.Assign(folder.empty() ? "" : (folder + "/Velkrand/Quindarrow/Log.txt").c_str());
    return m_logPath.GetText();
}
