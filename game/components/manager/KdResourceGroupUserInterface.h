// A named group of up to four variants of one HUD element, one per layout
// letter ("C" centre, "L" left, "R" right, "H" high): the element of the
// letter "L" of the group "HQuestion" is the screen "HQuestion-L", loaded
// from "UI/HQuestion/HQuestion-L.ZAVZ". A component selects the variant its
// step's layout letter asks for and draws the current element.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"

template <class T> class KdResourceGroupUserInterface {
public:
    static constexpr int32_t kMaxVariants = 4;
    // A letter is a short word of the configuration ("C", "L"...).
    static constexpr int32_t kLetterSize = 16;

    explicit KdResourceGroupUserInterface(const char* name) { m_name = name ? name : ""; }
    ~KdResourceGroupUserInterface() { Unload(); }
    KdResourceGroupUserInterface(const KdResourceGroupUserInterface&) = delete;
    KdResourceGroupUserInterface& operator=(const KdResourceGroupUserInterface&) = delete;

    // Makes one element per letter of the comma-separated list, in order, and
    // loads each from "UI/<group>/<group>-<letter>.ZAVZ". The letters come
    // from the configuration: past the fourth they are dropped (logged);
    // empty letters and letters that are no file-name part are skipped
    // (logged). An element whose scene is missing stays in its slot
    // unloaded. Answers the number of elements made.
    int32_t Load(const char* letters)
    {
        Unload();
        KdStringStatic<256> folder;
        folder.Format("UI/%s", m_name.GetText());
        const char* cursor = letters ? letters : "";
        int32_t slot = 0;
        while (*cursor) {
            const char* end = std::strchr(cursor, ',');
            const size_t length = end ? size_t(end - cursor) : std::strlen(cursor);
            KdStringStatic<kLetterSize> letter;
            letter.Format("%.*s", int(length < kLetterSize ? length : kLetterSize - 1), cursor);
            cursor = end ? end + 1 : cursor + length;
            TrimSpaces(letter);
            if (letter.GetLength() == 0 || !IsPathComponent(letter.GetText())) {
                KdLog::Printf("KdResourceGroupUserInterface::Load: \"%s\" skips the letter \"%s\"\n",
                              m_name.GetText(), letter.GetText());
                continue;
            }
            if (slot >= kMaxVariants) {
                KdLog::Printf("KdResourceGroupUserInterface::Load: \"%s\" keeps %d letters, \"%s\" and the "
                              "rest are dropped\n",
                              m_name.GetText(), int(kMaxVariants), letter.GetText());
                break;
            }
            KdStringStatic<256> elementName;
            elementName.Format("%s-%s", m_name.GetText(), letter.GetText());
            KdStringStatic<256> file;
            file.Format("%s.ZAVZ", elementName.GetText());
            T* element = new T(elementName.GetText());
            element->LoadFromFolder(folder.GetText(), file.GetText(), KdLoader::DefaultLoadOptions);
            m_elements[slot++] = element;
        }
        return slot;
    }

    // Makes current the first element, in slot order, named "<group>-<letter>";
    // when none is, the current element stays as it was (false).
    bool SelectVariant(const char* letter)
    {
        KdStringStatic<256> elementName;
        elementName.Format("%s-%s", m_name.GetText(), letter ? letter : "");
        for (int32_t slot = 0; slot < kMaxVariants; ++slot) {
            if (m_elements[slot] && std::strcmp(m_elements[slot]->GetName(), elementName.GetText()) == 0) {
                m_current = slot;
                return true;
            }
        }
        return false;
    }

    // The current element; null before any variant was selected.
    T* GetCurrent() const { return m_current >= 0 ? m_elements[m_current] : nullptr; }
    T* GetElement(int32_t slot) const
    {
        return slot >= 0 && slot < kMaxVariants ? m_elements[slot] : nullptr;
    }
    int32_t GetCurrentIndex() const { return m_current; }
    const char* GetName() const { return m_name.GetText(); }

    // Releases and deletes every element made; no element is current.
    void Unload()
    {
        for (T*& element : m_elements) {
            if (!element)
                continue;
            element->Release();
            delete element;
            element = nullptr;
        }
        m_current = -1;
    }

private:
    static void TrimSpaces(KdString& text)
    {
        const char* begin = text.GetText();
        while (*begin == ' ' || *begin == '\t')
            ++begin;
        size_t length = std::strlen(begin);
        while (length > 0 && (begin[length - 1] == ' ' || begin[length - 1] == '\t'))
            --length;
        KdStringStatic<kLetterSize> trimmed;
        trimmed.Format("%.*s", int(length), begin);
        text = trimmed.GetText();
    }

    KdStringStatic<64> m_name;
    T* m_elements[kMaxVariants] = {};
    int32_t m_current = -1;
};
