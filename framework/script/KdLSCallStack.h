// The call frames of a running script: each frame names the method or
// trigger it runs ("Class::Member"), the index of its next instruction and
// the instance the code runs for. A frame holds one reference to its
// instance, so a temporary target lives until its own code has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/core/KdArray.h"
#include "framework/script/KdLSLocalVarStack.h"
#include "framework/script/KdLSMemberDef.h"

class KdLSInstance;
class KdLSVirtualMachine;

class KdLSCallStack {
public:
    struct Frame {
        char m_name[KdLSNameSize];
        int32_t m_codeIndex = 0;
        KdLSInstance* m_instance = nullptr;
        // The locals' scope level when the frame was pushed: returning brings it back.
        int32_t m_scopeLevelAtCall = -1;
        // The value-stack top under the frame's arguments: a stopped script
        // drops the values above the bottom frame's base.
        int32_t m_stackBase = -1;
        // The local-stack top when the frame was pushed, + 1: the frame's own
        // locals lie from there up when m_ownLocalsAbove is set (no live
        // local then belonged to this frame index or a higher one).
        int32_t m_localBase = 0;
        bool m_ownLocalsAbove = false;
        // The code index the frame began at: the translated code knows the
        // places of its locals from there.
        int32_t m_entryIndex = -1;
        // The made frame name m_name was last copied from (null: formatted
        // by Push): pushing the same one again copies nothing.
        const char* m_nameSource = nullptr;
        // The class name and method m_name was last formatted from by
        // PushMethod (null: made otherwise): the same pair formats nothing.
        const char* m_nameClass = nullptr;
        const KdLSMethodDef* m_nameMethod = nullptr;
    };

    KdLSCallStack(int32_t capacity, KdLSVirtualMachine* vm);
    KdLSCallStack(const KdLSCallStack&) = delete;
    KdLSCallStack& operator=(const KdLSCallStack&) = delete;

    // A new top frame for the instance; false (logged, nothing pushed) when
    // every frame is in use. stackBase is the value-stack top under the
    // call's arguments.
    bool Push(KdLSInstance* instance, const char* className, const char* memberName, int32_t codeIndex,
              int32_t stackBase);
    // Push with the frame name already made ("Class::Member", cut as Push
    // cuts it); className and memberName only serve the log line. The
    // frame's reference to the instance is the caller's, handed over.
    bool PushNamed(KdLSInstance* instance, const char* frameName, size_t frameNameLength,
                   const char* className, const char* memberName, int32_t codeIndex, int32_t stackBase)
    {
        if (m_top + 1 >= GetCapacity())
            return Push(instance, className, memberName, codeIndex, stackBase);
        Frame& frame = m_frames[uint32_t(m_top + 1)];
        if (frame.m_nameSource != frameName) {
            std::memcpy(frame.m_name, frameName, frameNameLength + 1);
            frame.m_nameSource = frameName;
            frame.m_nameMethod = nullptr;
        }
        Enter(frame, instance, codeIndex, stackBase, false);
        return true;
    }
    // PushNamed for a caller that made sure a frame is free and that no live
    // local belongs to the new frame's index or a higher one: the new frame.
    Frame& PushFitting(KdLSInstance* instance, const char* frameName, size_t frameNameLength,
                       int32_t codeIndex, int32_t stackBase)
    {
        Frame& frame = m_frames[uint32_t(m_top + 1)];
        if (frame.m_nameSource != frameName) {
            std::memcpy(frame.m_name, frameName, frameNameLength + 1);
            frame.m_nameSource = frameName;
            frame.m_nameMethod = nullptr;
        }
        frame.m_codeIndex = codeIndex;
        frame.m_entryIndex = codeIndex;
        frame.m_instance = instance;
        frame.m_scopeLevelAtCall = m_locals->GetScopeLevel();
        frame.m_stackBase = stackBase;
        frame.m_localBase = m_locals->GetTop() + 1;
        frame.m_ownLocalsAbove = true;
        ++m_top;
        return frame;
    }
    // Push of a script method of the instance's class (className is the
    // class's own name text, alive while the pack is loaded): the frame name
    // is formatted only when that frame last held another one. Without
    // addReference, the caller adds the frame's reference once the push
    // has succeeded.
    bool PushMethod(KdLSInstance* instance, const char* className, const KdLSMethodDef* method,
                    int32_t stackBase, bool addReference = true)
    {
        // With every frame in use Push logs and refuses, adding no reference.
        if (m_top + 1 >= GetCapacity()) [[unlikely]]
            return Push(instance, className, method->GetName(), method->GetCodeIndex(), stackBase);
        Frame& frame = m_frames[uint32_t(m_top + 1)];
        if (frame.m_nameMethod != method || frame.m_nameClass != className) [[unlikely]] {
            FormatName(frame.m_name, className, method->GetName());
            frame.m_nameSource = nullptr;
            frame.m_nameClass = className;
            frame.m_nameMethod = method;
        }
        Enter(frame, instance, method->GetCodeIndex(), stackBase, addReference);
        return true;
    }
    // The frame name Push gives: "Class::Member" cut to fit a name.
    static size_t FormatName(char* name, const char* className, const char* memberName);
    const Frame* GetFrame(int32_t index) const
    {
        return index >= 0 && index <= m_top ? &m_frames[uint32_t(index)] : nullptr;
    }
    // Removes the top frame and releases its instance.
    void Pop();
    void Advance(int32_t count)
    {
        if (m_top >= 0)
            m_frames[uint32_t(m_top)].m_codeIndex += count;
    }
    int32_t GetCodeIndex() const { return m_top >= 0 ? m_frames[uint32_t(m_top)].m_codeIndex : -1; }
    KdLSInstance* GetCurrentInstance() const
    {
        return m_top >= 0 ? m_frames[uint32_t(m_top)].m_instance : nullptr;
    }
    const Frame* GetTopFrame() const { return m_top >= 0 ? &m_frames[uint32_t(m_top)] : nullptr; }
    bool IsEmpty() const { return m_top < 0; }
    int32_t GetTop() const { return m_top; }
    int32_t GetCapacity() const { return int32_t(m_frames.GetCount()); }
    // Empties the stack, releasing the frames' instances.
    void Reset();
    // The made frame names PushNamed was given, and the classes and methods
    // PushMethod was given, are no longer valid.
    void ForgetNameSources();

    // The lowest frame whose name equals the text or ends with it; null when none.
    const Frame* FindFrame(const char* name) const;
    bool IsOnStack(const char* name) const { return FindFrame(name) != nullptr; }
    // Appends the frame names, bottom to top, to the text already in the
    // buffer. When a name does not fit, the buffer ends with "..." and its
    // terminator in its last four bytes and the remaining frames are skipped.
    void Trace(char* buffer, size_t size) const;

private:
    // The translated code keeps the running frame's place in a register.
    friend class KdLSInterpreter;

    // Fills the new top frame but its name; the frame takes a reference to
    // the instance unless the caller hands its own over.
    void Enter(Frame& frame, KdLSInstance* instance, int32_t codeIndex, int32_t stackBase, bool addReference)
    {
        frame.m_codeIndex = codeIndex;
        frame.m_entryIndex = codeIndex;
        frame.m_instance = instance;
        frame.m_scopeLevelAtCall = m_locals->GetScopeLevel();
        frame.m_stackBase = stackBase;
        frame.m_localBase = m_locals->GetTop() + 1;
        frame.m_ownLocalsAbove = !m_locals->HasLocalsOfFrameAtLeast(m_top + 1);
        if (addReference)
            AddReference(instance);
        ++m_top;
    }
    void AddReference(KdLSInstance* instance);

    KdArray<Frame> m_frames;
    int32_t m_top = -1;
    KdLSVirtualMachine* m_vm;
    // The machine's locals, whose scope level and top each frame records.
    KdLSLocalVarStack* m_locals;
};
