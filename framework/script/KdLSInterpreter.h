// Runs the code table of a loaded pack one instruction at a time over the
// value stack and the call stack. A fault the script cannot go on from (an
// overflowing stack, a call on no object, a missing method, a division by
// zero, a jump out of the code...) stops the script: one log line with the
// frame trace, then every frame, local and value of the run is dropped.
//
// Runs (Run, RunUntilReturn) go through the code as translated at load,
// which gives the same results, log lines, stops and reference counts as
// stepping the pack's instructions one by one; Step always takes one
// instruction of the pack.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/script/KdLSCallStack.h"

class KdLSCodeTranslation;
class KdLSContainerDef;
class KdLSImage;
class KdLSInstance;
class KdLSLocalVar;
class KdLSTriggerDef;
class KdLSValueStack;
class KdLSVar;
class KdLSVirtualMachine;
struct KdLSCell;
struct KdLSFastName;
struct KdLSInstruction;

class KdLSInterpreter {
public:
    // How deeply natives may re-enter the interpreter (a native that runs a
    // trigger whose code calls that native again...) before the script is stopped.
    static constexpr int32_t MaxNesting = 64;

    KdLSInterpreter(int32_t frameCapacity, KdLSVirtualMachine* vm);
    ~KdLSInterpreter();
    KdLSInterpreter(const KdLSInterpreter&) = delete;
    KdLSInterpreter& operator=(const KdLSInterpreter&) = delete;

    // Executes the instruction at the top frame's code index; whether frames remain.
    bool Step();
    // Steps until the call stack is empty (or the script is stopped).
    void Run();
    // Steps until the frame on top at entry has returned (or the script is stopped).
    void RunUntilReturn();
    // Pops the argument count and pushes a frame at the trigger's condition
    // (which 0) or body (which 1) code; false when no frame is left.
    bool CallCode(KdLSInstance* instance, const KdLSTriggerDef* trigger, int32_t which);

    // Stops the running script with the reason and the frame trace. Outside
    // a run it only logs: nothing is running that could be stopped.
    void Stop(const char* reason);
    // True from a stop until the outermost step has dropped the script.
    bool IsStopped() const { return m_stopped; }
    // How many stops were logged: a caller compares it around a run to learn
    // whether the code it started was stopped.
    int32_t GetStopCount() const { return m_stopCount; }
    // Empties the call stack (releasing the frames' instances) without a log line.
    void Reset();

    KdLSCallStack& GetCallStack() { return m_callStack; }

    // Translates the loaded image's code (and numbers the locals' names by
    // it); Clear drops the translation, after which runs step the pack.
    void Translate(KdLSImage& image);
    void ClearTranslation();
    // Lays out the frames of the code's methods and triggers (the code
    // indices they begin at), once the definitions are loaded: the
    // translated code then finds their locals at known places.
    void LayOutFrames(const std::vector<int32_t>& entries);
    // With translation off, runs step the pack's instructions one by one
    // (the general path), as a reference for the translated one.
    void SetTranslationEnabled(bool enabled) { m_translationEnabled = enabled; }
    bool IsTranslationEnabled() const { return m_translationEnabled; }

private:
    // Where a name on the current instance resolved for the translated code:
    // a variable, or a property word.
    struct FastSlot {
        KdLSVar* m_variable = nullptr;
        int32_t* m_word = nullptr;
        uint8_t m_typeCode = 0;
        bool m_isPrimitive = true;
    };

    // Where a name resolved: a variable, or a property word of an instance.
    struct Slot {
        KdLSVar* m_variable = nullptr;
        KdLSInstance* m_owner = nullptr;
        int32_t m_index = -1;
        uint8_t m_typeCode = 0;
    };

    // What a Step does once its nesting is counted: the instruction at the
    // top frame's code index, then the stack's fault check.
    void ExecuteCurrent();
    // Run without the translated code: steps until no frame remains or the
    // script is stopped.
    void RunSteps();
    void Execute(const KdLSInstruction& instruction);
    bool CanRunTranslated();
    // Whether the top frame is one the translated run may begin with.
    bool CanEnterTranslated();
    // A run from the host whose one frame is a value method just called
    // (KdLSFastInstruction::m_valueMethod): its values worked out and the
    // frame dropped as its return would drop it, without the translated
    // run. False, with nothing changed, for anything else.
    bool RunValueFrame();
    // Runs the translated code while frames from depth up remain.
    void RunTranslated(int32_t depth);
    bool ResolveOnSelf(KdLSFastName& name, const KdLSCallStack::Frame& frame, KdLSInstance* self,
                       FastSlot& slot);
    KdLSLocalVar* FindOwnLocal(KdLSFastName& name, const KdLSCallStack::Frame& frame);
    // The name's property in the class, looked up once per class into the
    // name's cache; false where only the general path finds it (an extern
    // class, a listener lacking it).
    bool CacheProperty(KdLSFastName& name, const KdLSContainerDef* definition);
    // The property word of the name in another instance's own class; null
    // for anything the general path must resolve. `references` is the
    // fewest references the target must hold for the general path's
    // release of it to leave it alive (2 when the stack holds one of them).
    // The look-up done before for the target's class is answered inline;
    // FindMemberWordSlow does the rest.
    inline int32_t* FindMemberWord(KdLSFastName& name, KdLSInstance* target, int32_t references = 2);
    int32_t* FindMemberWordSlow(KdLSFastName& name, KdLSInstance* target, int32_t references);
    void Unwind();
    // Takes a name operand off the stack: a string constant's text, or a
    // "string" object's text copied into the buffer before the object is
    // released. Null (the script stopped) when the cell is neither.
    const char* PopName(char* buffer);
    // Takes an object operand off the stack and keeps its reference; null
    // (the script stopped) when it designates no instance.
    KdLSInstance* PopTarget(const char* operation);
    bool Resolve(KdLSInstance* target, const char* name, Slot& slot);
    void StoreTo(KdLSInstance* target, const char* name);
    void LoadFrom(KdLSInstance* target, const char* name);
    void Call();
    void Compare(uint8_t code);
    void Arithmetic(uint8_t code);
    // The left object is on top, the right operand under it: calls the operator.
    void CallOperator(const char* method);
    void DeclareLocal();
    void Return();
    // Moves the running frame by the offset; a target outside the code
    // table stops the script.
    void Jump(int32_t offset);

    KdLSCallStack m_callStack;
    KdLSVirtualMachine* m_vm;
    KdLSValueStack* m_stack;
    int32_t m_nesting = 0;
    int32_t m_stopCount = 0;
    bool m_stopped = false;
    bool m_translationEnabled = true;
    std::unique_ptr<KdLSCodeTranslation> m_translation;
};
