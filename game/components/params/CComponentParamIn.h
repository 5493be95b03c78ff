// What a step's component shows: the dialogue block whose lines are spoken or
// asked, the layout letter that picks the HUD variant, an optional countdown,
// a list of items, one text id, the profiler's slot values and the pictures
// loaded while the step plays. Each pooled class comes from its own pool of
// the component manager; scripts fill them through "ComponentParamIn".
#pragma once

#include <cstdint>

#include "app/managers/CDialogManager.h"
#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdString.h"

class KdLSInstance;
class KdLSVirtualMachine;

class CComponentParamIn {
public:
    static constexpr int32_t kTextSize = 128;
    static constexpr int32_t kSlotSize = 64;
    static constexpr int32_t kMaxLines = 32;
    static constexpr int32_t kMaxItems = 100;
    static constexpr int32_t kSlotCount = 4;
    // The kinds IsKindOf answers for: every dialogue-based parameter, the
    // dialogue-id parameter, the list parameters.
    static constexpr int32_t kKindDialog = 2;
    static constexpr int32_t kKindDialogID = 3;
    static constexpr int32_t kKindList = 5;

    CComponentParamIn() = default;
    virtual ~CComponentParamIn() = default;
    CComponentParamIn(const CComponentParamIn&) = delete;
    CComponentParamIn& operator=(const CComponentParamIn&) = delete;

    // Back to the defaults; each class clears its own fields, then its base's.
    virtual void Clear();
    // The list, the text id and the slot values emptied.
    virtual void ClearElements() {}
    virtual void LoadPictures() {}
    virtual void UnloadPictures() {}
    virtual bool IsKindOf(int32_t) const { return false; }

    // Seconds; -1 is no countdown.
    void SetDuration(float seconds) { m_duration = seconds; }
    float GetDuration() const { return m_duration; }
    // "C", "L", "R", "H" or empty.
    void SetLayout(const char* letter) { m_layout = letter ? letter : ""; }
    const char* GetLayout() const { return m_layout.GetText(); }
    void SetScriptInstance(KdLSInstance* instance) { m_scriptInstance = instance; }
    KdLSInstance* GetScriptInstance() const { return m_scriptInstance; }
    void SetScriptFunction(const char* name) { m_scriptFunction = name ? name : ""; }
    const char* GetScriptFunction() const { return m_scriptFunction.GetText(); }

    // The dialogue block and its lines (dialogue-based classes; the others
    // keep nothing and answer empty).
    virtual void SetBlock(const char* name);
    virtual const char* GetBlockName() const { return ""; }
    virtual int32_t GetLineCount() const { return 0; }
    virtual void SetLineCount(int32_t) {}
    // The line reference i; an empty reference outside the lines.
    virtual DialogLineRef GetLineRef(int32_t) const { return DialogLineRef(); }
    virtual void SetLineRef(int32_t, const DialogLineRef&) {}
    // The block's number within its step group; -1 outside one.
    virtual int32_t GetDialogIndex() const { return -1; }
    virtual void SetDialogIndex(int32_t) {}
    virtual bool IsAutoNext() const { return false; }
    virtual void SetAutoNext(bool) {}

    // The item list (list classes).
    virtual int32_t GetElementCount() const { return 0; }
    virtual const char* GetElement(int32_t) const { return ""; }
    // Index of the first item equal to the text; -1 when absent.
    virtual int32_t FindElement(const char*) const { return -1; }
    // Appends an item; past 100 items the item is cut with a log line.
    virtual void AddElement(const char* text);
    // Appends the item when the info manager has it enabled in the named
    // category; an unknown category or item adds nothing.
    void AddElementIfEnabled(const char* category, const char* item);

    // The text id (text-id classes).
    virtual void SetId(const char* text);
    virtual const char* GetId() const { return ""; }
    // The profiler's four slot values.
    virtual void SetSlotValues(const char* first, const char* second, const char* third, const char* fourth);
    virtual const char* GetSlotValue(int32_t) const { return ""; }

    // Line i through the dialogue manager; "" (or -1) outside the lines.
    const char* GetLineText(int32_t index) const;
    const char* GetLineCharacterId(int32_t index) const;
    const char* GetLineListenerMood(int32_t index) const;
    const char* GetLineCameraProfile(int32_t index) const;
    float GetLineDelay(int32_t index) const;
    const char* GetLineUid(int32_t index) const;
    // The line's "TalkerMoodID"; "Phone" for a line of "Kelm" while the
    // character manager shows Kelm's sub-object "PhoneKelm".
    const char* GetLineTalkerMood(int32_t index) const;

    // Empties the list and has the script function of the script instance
    // fill the parameter: the function gets a "ComponentParamIn" object bound
    // to it and runs to its end on the game machine. Nothing without an
    // instance, a function name or a game machine.
    void RunScript();
    // RunScript on that machine.
    void RunScript(KdLSVirtualMachine* vm);

private:
    float m_duration = -1.0f;
    KdStringStatic<kTextSize> m_layout;
    KdLSInstance* m_scriptInstance = nullptr;
    KdStringStatic<kTextSize> m_scriptFunction;
};

// The parameters that speak or ask a dialogue block.
class CComponentParamInDialogBase : public CComponentParamIn {
public:
    void Clear() override;
    bool IsKindOf(int32_t kind) const override { return kind == kKindDialog; }

    // Selects the block in the dialogue manager and keeps its lines, 32 at
    // most (the rest are cut with a log line).
    void SetBlock(const char* name) override;
    const char* GetBlockName() const override { return m_blockName.GetText(); }
    int32_t GetLineCount() const override { return m_lineCount; }
    // Bounded by 0 and the lines kept.
    void SetLineCount(int32_t count) override;
    DialogLineRef GetLineRef(int32_t index) const override;
    void SetLineRef(int32_t index, const DialogLineRef& line) override;
    int32_t GetDialogIndex() const override { return m_dialogIndex; }
    void SetDialogIndex(int32_t index) override { m_dialogIndex = index; }
    bool IsAutoNext() const override { return m_autoNext; }
    void SetAutoNext(bool flag) override { m_autoNext = flag; }

private:
    KdStringStatic<kTextSize> m_blockName;
    DialogLineRef m_lines[kMaxLines];
    int32_t m_lineCount = 0;
    int32_t m_dialogIndex = -1;
    bool m_autoNext = true;
};

// The dialogue components, the multiple and the true-or-false choice.
class CComponentParamInDialogID : public CComponentParamInDialogBase,
                                  public KdAllocationPoolElement<CComponentParamInDialogID> {
public:
    bool IsKindOf(int32_t kind) const override { return kind == kKindDialogID || kind == kKindDialog; }
};

// A block with a list of up to 100 item texts.
class CComponentParamInMultiStr : public CComponentParamInDialogBase {
public:
    void Clear() override;
    void ClearElements() override;
    bool IsKindOf(int32_t kind) const override { return kind == kKindList || kind == kKindDialog; }
    int32_t GetElementCount() const override { return m_itemCount; }
    const char* GetElement(int32_t index) const override;
    int32_t FindElement(const char* text) const override;
    void AddElement(const char* text) override;

private:
    KdStringStatic<kTextSize> m_items[kMaxItems];
    int32_t m_itemCount = 0;
};

// The archive file's cards: an identity picture and a fingerprint per item.
class CComponentParamInArchiveFile : public CComponentParamInMultiStr,
                                     public KdAllocationPoolElement<CComponentParamInArchiveFile> {
public:
    void LoadPictures() override;
    void UnloadPictures() override;
};

// The carousel's items, whose pictures the carousel loads.
class CComponentParamInCarousel : public CComponentParamInMultiStr,
                                  public KdAllocationPoolElement<CComponentParamInCarousel> {
public:
    void LoadPictures() override;
    void UnloadPictures() override;
};

// The profiler's items and its four slot values.
class CComponentParamInProfiler : public CComponentParamInMultiStr,
                                  public KdAllocationPoolElement<CComponentParamInProfiler> {
public:
    void Clear() override;
    void ClearElements() override;
    void SetSlotValues(const char* first, const char* second, const char* third, const char* fourth) override;
    const char* GetSlotValue(int32_t index) const override;
    // The pictures go to the "Profiler" component's own loader.
    void LoadPictures() override;
    void UnloadPictures() override;

private:
    KdStringStatic<kSlotSize> m_slots[kSlotCount];
};

// A block with one text id.
class CComponentParamInStrBase : public CComponentParamInDialogBase {
public:
    void Clear() override;
    void ClearElements() override { m_id = ""; }
    void SetId(const char* text) override;
    const char* GetId() const override { return m_id.GetText(); }

private:
    KdStringStatic<kTextSize> m_id;
};

// The picture of a dialogue, named by the id, in "UI/HDialogPicture".
class CComponentParamInDialogPicture : public CComponentParamInStrBase,
                                       public KdAllocationPoolElement<CComponentParamInDialogPicture> {
public:
    void LoadPictures() override;
    void UnloadPictures() override;
};

// The photo of a photo detail, named by the id, in "UI/HPhotoDetail".
class CComponentParamInPhotoDetail : public CComponentParamInStrBase,
                                     public KdAllocationPoolElement<CComponentParamInPhotoDetail> {
public:
    void LoadPictures() override;
    void UnloadPictures() override;
};

// The notepad map's text id.
class CComponentParamInStrID : public CComponentParamInStrBase,
                               public KdAllocationPoolElement<CComponentParamInStrID> {};
