// The definitions of a loaded pack: up to 1024 containers in load order, and
// the run of the definition table that makes them. The run checks every
// value it takes from the stack (type, name length, code index, member
// count, nesting) and refuses the image at the first fault.
#pragma once

#include <cstdint>

#include "framework/script/KdLSInstanceServices.h"

class KdLSContainerDef;
class KdLSInstructionReader;
class KdLSVirtualMachine;

// One entry of a registrar's table: "Class::Method" and its native.
struct KdLSNativeBinding {
    const char* m_name;
    KdLSNativeFunction m_native;
};

class KdLSDefinitionTable {
public:
    static constexpr int32_t MaxContainers = 1024;
    static constexpr int32_t MaxNesting = 3;

    explicit KdLSDefinitionTable(KdLSVirtualMachine* vm);
    ~KdLSDefinitionTable();
    KdLSDefinitionTable(const KdLSDefinitionTable&) = delete;
    KdLSDefinitionTable& operator=(const KdLSDefinitionTable&) = delete;

    // First container of that name (exact compare), or null.
    KdLSContainerDef* Find(const char* name) const;
    // Takes ownership; false (not kept) when the table is full.
    bool Add(KdLSContainerDef* container);
    bool PushContainer(KdLSContainerDef* container);
    void PopContainer();
    KdLSContainerDef* GetCurrentContainer() const;
    KdLSContainerDef* GetEnclosingContainer() const;
    // "bool", "float" and "int".
    static bool IsPrimitiveType(const char* typeName);
    // Binds the native to the method named by "Class::Method" (binding again
    // replaces it). A text without "::", longer than 511 characters, or
    // naming a class or method the pack does not declare is logged and
    // skipped; while a binding report is open, a name the pack does not
    // declare is only counted (and logged when the report is verbose).
    bool BindNative(const char* text, KdLSNativeFunction native);
    // BindNative for each entry, in order.
    void BindNatives(const KdLSNativeBinding* bindings, int32_t count);
    // A pack declares only the classes it uses, while the registrars bind
    // every class of the game: the report keeps the log to one line a load.
    void BeginBindingReport(bool verbose);
    // Closes the report with one line when something was skipped: the names
    // the registrars gave that the pack lacks, and the native methods the pack
    // declares that nothing bound (calls to them are refused); verbose
    // reports name each of the latter.
    void EndBindingReport();
    // Native methods of the loaded containers that have no native bound.
    int32_t CountUnboundNatives(bool logEach) const;
    // Unloads and deletes every container.
    void Clear();
    // Runs the definition table; on a refused image everything it made is
    // cleared again (globals it declared are left to the caller).
    bool LoadDefinitions(KdLSInstructionReader& reader);

    int32_t GetCount() const { return m_count; }
    KdLSContainerDef* GetAt(int32_t index) const
    {
        return index >= 0 && index < m_count ? m_containers[index] : nullptr;
    }

    // Checked pops for the definition loads. Each logs why it refuses.
    bool PopText(const char*& text, const char* what);
    // A text that fits a name buffer, copied into it.
    bool PopName(char* buffer, const char* what);
    bool PopInt(int32_t& value, const char* what);
    // An address operand; when mustExist, an index inside the code table.
    bool PopCodeIndex(int32_t& index, bool mustExist, const char* what);
    // The current container, or a log line naming what needed it.
    KdLSContainerDef* RequireContainer(const char* what);

private:
    bool RunOperation(uint8_t code);
    bool LoadContainer(KdLSContainerDef* container);
    bool LoadMember(class KdLSMemberDef* member);
    bool DeclareGlobal();
    bool SetExtern();

    KdLSContainerDef* m_containers[MaxContainers];
    int32_t m_count = 0;
    KdLSContainerDef* m_nesting[MaxNesting];
    int32_t m_nestingTop = -1;
    int32_t m_undeclaredBindings = 0;
    bool m_reportOpen = false;
    bool m_reportVerbose = false;
    KdLSVirtualMachine* m_vm;
};
