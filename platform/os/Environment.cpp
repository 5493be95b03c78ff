/*
 * Answers questions about the process and its user from the environment, the user database, /proc
 * and /etc/hosts. Nothing is cached: each call asks the system again, so a changed variable shows
 * up in the next answer. Lookups that can fail either return false or give an empty string, and
 * callers have to check for that. The folder and language queries are built on
 * getEnvironmentVariable, while the home folder falls back to the user database.
 */
#include "platform/os/Environment.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

namespace qorv::os {

namespace {

// The home folder from the user database, for when HOME is unset.
std::string homeFromUserDatabase()
{
    // The strings that entry points to live in this buffer, so pw_dir has to be copied into the
    // returned string before the buffer goes away.
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::string();
    return found->pw_dir;
}

} // namespace

bool getEnvironmentVariable(const char* name, std::string& value)
{
    const char* found = name ? std::getenv(name) : nullptr;
    if (!found)
        return false;
    value = found;
    return true;
}

bool getCurrentDirectory(std::string& path)
{
    std::vector<char> buffer(PATH_MAX);
    if (!getcwd(buffer.data(), buffer.size()))
        return false;
    path = buffer.data();
    return true;
}

std::string programPath()
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no terminating zero, so the string is built from the returned length.
    if (length <= 0)
        return std::string();
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string programFolder()
{
    const std::string path = programPath();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // A program directly in the root, such as "/game", has its only slash at 0; cutting there
    // would give an empty path, which means unknown.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string userDataFolder()
{
    std::string folder;
    // A relative value is ignored and the search goes on with HOME.
    if (getEnvironmentVariable("XDG_DATA_HOME", folder) && !folder.empty() && folder[0] == '/')
        return folder;
    std::string home;
    if (!getEnvironmentVariable("HOME", home) || home.empty())
        home = homeFromUserDatabase();
    if (home.empty())
        return std::string();
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/.local/share";
}

std::string userLanguage()
{
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (getEnvironmentVariable(variable, locale) && !locale.empty())
            break;
        locale.clear();
    }
    if (locale.empty())
        return std::string();
    if (locale == "C" || locale == "POSIX" || locale.compare(0, 2, "C.") == 0)
        return "en";
    std::string code;
    // Stops at the first character that is not a letter: "pt_BR.UTF-8" ends at the underscore and
    // gives "pt".
    for (char c : locale) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            break;
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return code;
}

bool getUserName(std::string& name)
{
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        name = found->pw_name;
        return true;
    }
    return getEnvironmentVariable("USER", name) && !name.empty();
}

bool getComputerName(std::string& name)
{
    // The size passed below leaves out the last byte, which stays zero and ends the name even if
    // it fills the rest.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return false;
    name = host;
    if (name.find('.') != std::string::npos)
        return true;
    // The full name from the hosts file only: asking the network resolver
    // can stall for seconds on a machine without a reachable name server.
    std::ifstream hosts("/etc/hosts");
    for (std::string line; std::getline(hosts, line);) {
        // Text after '#' is dropped; without one, find gives npos and substr keeps the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string address;
        std::string canonical;
        if (!(words >> address >> canonical))
            continue;
        bool listed = canonical == name;
        for (std::string alias; !listed && words >> alias;)
            listed = alias == name;
        // The dot is part of the comparison: for host "box", "box.lan" is accepted but "boxer.lan"
        // is not.
        if (listed && canonical.size() > name.size() &&
            canonical.compare(0, name.size() + 1, name + ".") == 0) {
            name = canonical;
            return true;
        }
    }
    // Finding no fuller name is still a success, with the plain host name.
    return true;
}

LocalTime localTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts;
    localtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

} // namespace qorv::os
