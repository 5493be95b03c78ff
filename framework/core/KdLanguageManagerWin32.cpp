/*
 * Turns the user's locale code into the language name that KdLanguageManager::Load looks up as a
 * row key in the language table; codes without an entry become English.
 */
#include "framework/core/KdLanguageManagerWin32.h"

#include "platform/os/Environment.h"

#include <cstring>
#include <string>

const char* KdLanguageManagerWin32::GetSystemLanguage()
{
    const std::string code = qorv::os::userLanguage();
    return LanguageFromCode(code.c_str());
}

// Compares whole codes, case included, so "fr" matches but "fr-CA" gives English. The result
// points to a literal and outlives the code passed in.
const char* KdLanguageManagerWin32::LanguageFromCode(const char* code)
{
    struct Mapping {
        const char* code;
        const char* language;
    };
    static const Mapping kMappings[] = {
        {"ja", "Japanese"},
        {"en", "English"},
        {"fr", "French"},
        {"es", "Spanish"},
        {"de", "German"},
        {"it", "Italian"},
        {"nl", "Dutch"},
        {"no", "Norwegian"},
        {"nn", "Norwegian"},
        {"pt", "Portuguese"},
        {"ru", "Russian"},
        {"ko", "Korean"},
        {"zh", "ChineseTraditional"},
        {"fi", "Finnish"},
        {"sv", "Swedish"},
        {"da", "Danish"},
        {"pl", "Polish"},
    };
    if (code) {
        for (const Mapping& mapping : kMappings) {
            if (std::strcmp(mapping.code, code) == 0)
                return mapping.language;
        }
    }
    return "English";
}
