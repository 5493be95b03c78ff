// Facts about the process and its user: environment variables, current
// folder, program path, per-user data folder, user's language, user and
// computer names, local time.
#pragma once

#include <string>

namespace qorv::os {

// False when the variable is not set.
bool getEnvironmentVariable(const char* name, std::string& value);
// False when the system cannot give the current folder.
bool getCurrentDirectory(std::string& path);

// Full path of the running program; empty when unknown.
std::string programPath();
// Its folder (the path up to its last '/').
std::string programFolder();

// The per-user data folder: $XDG_DATA_HOME when set to an absolute path,
// else $HOME/.local/share, the home folder coming from the user database
// when HOME is unset. Empty when no home can be found.
std::string userDataFolder();

// The user's language as a lower-case ISO 639 code ("fr" for "fr_FR.UTF-8"),
// from LC_ALL, then LC_MESSAGES, then LANG (the first one set and not empty);
// "en" for the "C" and "POSIX" locales; empty when none is set.
std::string userLanguage();

bool getUserName(std::string& name);
// The fully qualified name of this computer when its host name or the hosts
// file gives one, else its host name. Never waits on a name server.
bool getComputerName(std::string& name);

struct LocalTime {
    int year;  // full year, e.g. 2024
    int month; // 1-12
    int day;   // 1-31
    int hour;  // 0-23
    int minute;
    int second;
};
LocalTime localTimeNow();

} // namespace qorv::os
