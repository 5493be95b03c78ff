/*
 * Runs a pack's definition instructions and owns the containers they make. LoadDefinitions pushes
 * operands onto the virtual machine's value stack, and each operation it knows then makes or
 * finishes a definition from the values waiting there; a false result from a step stops the run
 * and clears the table. Open containers sit on a small nesting stack, which decides where an
 * extern marker applies and whether a declaration becomes a property or a global. Natives are
 * bound by name after that, since binding searches the loaded containers, and a binding report can
 * span those calls to sum up what did not match.
 */
#include "framework/script/KdLSDefinitionTable.h"

#include <cstring>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstruction.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValue.h"
#include "framework/script/KdLSVirtualMachine.h"

// The two pointer arrays start uninitialised: only the first m_count entries of m_containers and
// the entries of m_nesting up to m_nestingTop may be read.
KdLSDefinitionTable::KdLSDefinitionTable(KdLSVirtualMachine* vm) : m_vm(vm)
{
}

KdLSDefinitionTable::~KdLSDefinitionTable()
{
    Clear();
}

KdLSContainerDef* KdLSDefinitionTable::Find(const char* name) const
{
    // First letters compared in place: most names differ there, and every
    // new instance looks its class up here.
    for (int32_t i = 0; i < m_count; ++i) {
        const char* containerName = m_containers[i]->GetName();
        if (containerName[0] == name[0] && std::strcmp(containerName, name) == 0)
            return m_containers[i];
    }
    return nullptr;
}

// Names are not compared here, and Find searches from the front, so of two containers with equal
// names the one added first is found. On false the caller still owns the container and has to
// delete it, as LoadContainer does.
bool KdLSDefinitionTable::Add(KdLSContainerDef* container)
{
    if (m_count >= MaxContainers) {
        KdLSLog("KdLSDefinitionTable::Add: more than %d containers", MaxContainers);
        return false;
    }
    m_containers[m_count++] = container;
    return true;
}

bool KdLSDefinitionTable::PushContainer(KdLSContainerDef* container)
{
    // The top starts at -1, so with MaxNesting 3 the pushes that raise it to 0, 1 and 2 pass. A
    // fourth (2 + 1 >= 3) is refused before it would write past the array.
    if (m_nestingTop + 1 >= MaxNesting) {
        KdLSLog("KdLSDefinitionTable::PushContainer: \"%s\" nests deeper than %d", container->GetName(),
                MaxNesting);
        return false;
    }
    m_nesting[++m_nestingTop] = container;
    return true;
}

// Only lowers the top; the container lives on, because m_containers owns it. With nothing open the
// call does nothing, which keeps the top from falling below -1.
void KdLSDefinitionTable::PopContainer()
{
    if (m_nestingTop >= 0)
        --m_nestingTop;
}

KdLSContainerDef* KdLSDefinitionTable::GetCurrentContainer() const
{
    return m_nestingTop >= 0 ? m_nesting[m_nestingTop] : nullptr;
}

// Needs two open containers: with the top at 1 the answer is entry 0, while a lone outermost
// container (top 0) has nothing around it and gives null.
KdLSContainerDef* KdLSDefinitionTable::GetEnclosingContainer() const
{
    return m_nestingTop >= 1 ? m_nesting[m_nestingTop - 1] : nullptr;
}

bool KdLSDefinitionTable::IsPrimitiveType(const char* typeName)
{
    return KdLSValue::IsPrimitiveTypeCode(KdLSValue::GetTypeCode(typeName));
}

bool KdLSDefinitionTable::BindNative(const char* text, KdLSNativeFunction native)
{
    // The name is split by writing a NUL over its first colon, so this works on a copy and leaves
    // the caller's constant text alone. The copy includes the terminator, hence 511 characters fit
    // and 512 do not.
    char className[512];
    size_t length = std::strlen(text);
    if (length >= sizeof(className)) {
        KdLSLog("KdLSDefinitionTable::BindNative: a name of %zu characters is too long", length);
        return false;
    }
    std::memcpy(className, text, length + 1);
    char* separator = std::strchr(className, ':');
    // "Door::Open" splits into "Door" and, two characters past the first colon, "Open";
    // "Door:Open" is refused. Reading separator[1] stays inside the copy, as it is the terminator
    // at worst.
    if (!separator || separator[1] != ':') {
        KdLSLog("KdLSDefinitionTable::BindNative: \"%s\" is not \"Class::Method\"", text);
        return false;
    }
    *separator = '\0';
    const char* methodName = separator + 2;
    KdLSContainerDef* container = Find(className);
    auto* method =
        container
            ? static_cast<KdLSMethodDef*>(container->FindMember(KdLSMemberKind_Method, methodName, nullptr))
            : nullptr;
    // A method that exists but is not declared native is treated like a missing one, so a script
    // method is not given a native by a matching name.
    if (!method || !method->IsNative()) {
        if (m_reportOpen)
            ++m_undeclaredBindings;
        if (!m_reportOpen || m_reportVerbose)
            KdLSLog("KdLSDefinitionTable::BindNative: the pack declares no native \"%s\"", text);
        return false;
    }
    method->SetNativeFunction(native);
    return true;
}

void KdLSDefinitionTable::BindNatives(const KdLSNativeBinding* bindings, int32_t count)
{
    // Results are ignored on purpose of the loop: a refused entry does not hold back the ones
    // after it, and shows only in the log or in the open report's count.
    for (int32_t i = 0; i < count; ++i)
        BindNative(bindings[i].m_name, bindings[i].m_native);
}

// Call this before the registrars bind. A name refused earlier is logged by itself and does not
// enter the count, which restarts at zero here.
void KdLSDefinitionTable::BeginBindingReport(bool verbose)
{
    m_reportOpen = true;
    m_reportVerbose = verbose;
    m_undeclaredBindings = 0;
}

void KdLSDefinitionTable::EndBindingReport()
{
    // This must run before the flags are cleared, because m_reportVerbose decides whether each
    // unbound method is named. It looks at the methods as they stand now, so the binding has to be
    // finished.
    int32_t unbound = CountUnboundNatives(m_reportVerbose);
    if (unbound > 0 || m_undeclaredBindings > 0)
        KdLSLog(
            "KdLSDefinitionTable::BindNative: %d native methods of the pack have no native, %d names bound "
            "are not in the pack",
            unbound, m_undeclaredBindings);
    m_reportOpen = false;
    m_reportVerbose = false;
    m_undeclaredBindings = 0;
}

int32_t KdLSDefinitionTable::CountUnboundNatives(bool logEach) const
{
    int32_t unbound = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        int32_t methodCount = 0;
        KdLSMemberDef* const* methods = m_containers[i]->GetMembers(KdLSMemberKind_Method, methodCount);
        for (int32_t m = 0; m < methodCount; ++m) {
            const auto* method = static_cast<const KdLSMethodDef*>(methods[m]);
            // Methods that are not native need no binding, and those with a native already have
            // one; what passes this test is the native methods still waiting.
            if (!method->IsNative() || method->GetNative())
                continue;
            ++unbound;
            if (logEach)
                KdLSLog("KdLSDefinitionTable::BindNative: no native is bound to \"%s::%s\"",
                        m_containers[i]->GetName(), method->GetName());
        }
    }
    return unbound;
}

// Pointers obtained from Find or GetAt end here. The nesting stack is emptied too, since its
// entries point at the containers just deleted. On an empty table the loop does nothing, so the
// call may be repeated.
void KdLSDefinitionTable::Clear()
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_containers[i]->Unload();
        delete m_containers[i];
    }
    m_count = 0;
    m_nestingTop = -1;
}

// The type is peeked at before the pop, so a refused value stays on the stack and text keeps what
// it held. The pointer is handed on without a copy; PopName is the variant that copies.
bool KdLSDefinitionTable::PopText(const char*& text, const char* what)
{
    KdLSValueStack& stack = m_vm->GetValueStack();
    if (stack.IsEmpty()) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s is missing", what);
        return false;
    }
    if (stack.PeekType(-1) != KdLSValueType_StringConstant) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s is not a string constant", what);
        return false;
    }
    text = stack.PopStringConstant();
    return true;
}

// The buffer must hold KdLSNameSize bytes; the length has to stay below that so that the
// terminator fits as well. A text that is too long has already left the stack, but the buffer is
// not touched.
bool KdLSDefinitionTable::PopName(char* buffer, const char* what)
{
    const char* text = nullptr;
    if (!PopText(text, what))
        return false;
    size_t length = std::strlen(text);
    if (length >= size_t(KdLSNameSize)) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s of %zu characters does not fit a name", what,
                length);
        return false;
    }
    std::memcpy(buffer, text, length + 1);
    return true;
}

bool KdLSDefinitionTable::PopInt(int32_t& value, const char* what)
{
    KdLSValueStack& stack = m_vm->GetValueStack();
    if (stack.IsEmpty() || stack.PeekType(-1) != KdLSValueType_Int) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s is missing or not an int", what);
        return false;
    }
    value = stack.PopInt();
    return true;
}

bool KdLSDefinitionTable::PopCodeIndex(int32_t& index, bool mustExist, const char* what)
{
    KdLSValueStack& stack = m_vm->GetValueStack();
    if (stack.IsEmpty() || stack.PeekType(-1) != KdLSValueType_Address) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s is missing or not an address", what);
        return false;
    }
    // Kept unsigned so that one comparison also catches negative indices: -1 reads as 4294967295.
    // With 100 code instructions, 0 to 99 pass. Without mustExist any value goes through, so the
    // caller must allow for an index outside the table.
    uint32_t value = uint32_t(stack.Pop(false).GetValue());
    if (mustExist && value >= m_vm->GetImage().GetCodeReader().GetCount()) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s %u lies outside the code table", what, value);
        return false;
    }
    index = int32_t(value);
    return true;
}

KdLSContainerDef* KdLSDefinitionTable::RequireContainer(const char* what)
{
    KdLSContainerDef* container = GetCurrentContainer();
    if (!container)
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: %s outside any container", what);
    return container;
}

bool KdLSDefinitionTable::LoadContainer(KdLSContainerDef* container)
{
    // The table owns the container from the start, so that a refused load
    // is cleaned up with everything else.
    if (!Add(container)) {
        delete container;
        return false;
    }
    // A failed load must not delete the container here: the table already holds it, and
    // LoadDefinitions clears the table when the run fails. Deleting it as well would free it
    // twice.
    return container->Load(m_vm);
}

bool KdLSDefinitionTable::LoadMember(KdLSMemberDef* member)
{
    // A member's load adds it to its container last; until then it is ours.
    if (member->Load(m_vm))
        return true;
    delete member;
    return false;
}

// Pops run against the order of pushing: the pack pushes modifier, type and name, so the name is
// on top and comes off first.
bool KdLSDefinitionTable::DeclareGlobal()
{
    const char* modifier = nullptr;
    const char* nameText = nullptr;
    const char* typeText = nullptr;
    // The variable keeps pointers into the image; names are held to the same
    // length as every other name of the pack.
    if (!PopText(nameText, "a global's name") || !PopText(typeText, "a global's type name") ||
        !PopText(modifier, "a global's modifier"))
        return false;
    if (std::strlen(nameText) >= size_t(KdLSNameSize) || std::strlen(typeText) >= size_t(KdLSNameSize)) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: a global's name or type does not fit a name");
        return false;
    }
    if (std::strcmp(typeText, "address") == 0) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: global \"%s\" has the type \"address\"", nameText);
        return false;
    }
    KdLSGlobalVar* global = m_vm->GetVariables().GetGlobals().Declare(typeText, nameText);
    if (!global)
        return false;
    global->SetAutoNew(std::strcmp(modifier, "autonew") == 0);
    return true;
}

bool KdLSDefinitionTable::SetExtern()
{
    KdLSContainerDef* container = RequireContainer("an extern marker");
    const char* marker = nullptr;
    if (!container || !PopText(marker, "the extern marker"))
        return false;
    int32_t kind = container->GetKind();
    // The kind has to be checked before the static_cast below, which verifies nothing itself. Any
    // marker text other than "extern" is accepted and changes nothing.
    if (kind != KdLSContainerKind_Class && kind != KdLSContainerKind_Machine) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: extern marker inside listener \"%s\"",
                container->GetName());
        return false;
    }
    if (std::strcmp(marker, "extern") == 0)
        static_cast<KdLSClassDef*>(container)->SetExtern(true);
    return true;
}

bool KdLSDefinitionTable::RunOperation(uint8_t code)
{
    switch (code) {
    case KdLSOp_Trigger:
        return LoadMember(new KdLSTriggerDef);
    case KdLSOp_Machine:
        return LoadContainer(new KdLSMachineDef);
    case KdLSOp_Class:
        return LoadContainer(new KdLSClassDef);
    case KdLSOp_Listener:
        return LoadContainer(new KdLSListenerDef);
    case KdLSOp_Method:
        return LoadMember(new KdLSMethodDef);
    case KdLSOp_EndClass:
    case KdLSOp_EndMachine:
    case KdLSOp_EndListener: {
        // All three end codes act on the innermost open container, so an inner container has to
        // end before the one around it.
        KdLSContainerDef* container = RequireContainer("an end of container");
        return container && container->End(m_vm);
    }
    case KdLSOp_Extern:
        return SetExtern();
    case KdLSOp_Declare:
        // One operation serves two purposes: inside an open container it declares a property, and
        // with none open a global variable.
        if (GetCurrentContainer())
            return LoadMember(new KdLSPropertyDef);
        return DeclareGlobal();
    default:
        // Every other operation has no meaning in the definition table.
        return true;
    }
}

bool KdLSDefinitionTable::LoadDefinitions(KdLSInstructionReader& reader)
{
    // Table, stack and reader all start afresh, so that an operand left over from earlier use
    // cannot be taken for one of this pack's values.
    Clear();
    KdLSValueStack& stack = m_vm->GetValueStack();
    stack.Reset();
    reader.Rewind();
    bool loaded = true;
    while (loaded) {
        const KdLSInstruction* instruction = reader.Next();
        if (!instruction)
            break;
        // Operands wait on the stack until an operation pops them, so they must precede it in the
        // table. An instruction that is neither kind is skipped without failing the load.
        if (instruction->IsOperand())
            loaded = stack.Push(KdLSCell::FromInstruction(*instruction), false);
        else if (instruction->IsOperation())
            loaded = RunOperation(instruction->m_code);
    }
    // Tested before the Clear below, which would delete the container whose name is logged and
    // empty the nesting stack.
    if (loaded && GetCurrentContainer()) {
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: container \"%s\" is never ended",
                GetCurrentContainer()->GetName());
        loaded = false;
    }
    if (!loaded) {
        // The position is one past the instruction last read: a refusal of instruction 6 is
        // noticed at position 7 and logged as 6. Zero is left alone because an unsigned 0 - 1
        // would wrap.
        KdLSLog("KdLSDefinitionTable::LoadDefinitions: definition instruction %u refused",
                reader.GetPosition() ? reader.GetPosition() - 1 : 0);
        Clear();
    }
    // Drops the operands that no operation took, after a good run as well as a refused one.
    stack.Reset();
    return loaded;
}
