/*
 * Owns the loading screen types, one per slot, and forwards showing, updating and rendering to the
 * current one. CreateType fills a slot and DeleteType empties it; the combined type borrows
 * pointers to the other two, which ties its creation and deletion to theirs. Choose the current
 * type before Show, because SetCurrentType changes the index alone and neither hides nor shows a
 * screen.
 */
#include "app/screens/CScreenLoad.h"

#include "app/screens/CScreenLoadType.h"
#include "app/screens/CScreenLoadTypeCombined.h"
#include "app/screens/CScreenLoadUserInterface.h"
#include "framework/core/KdLog.h"

namespace {

// Indexed by the type number. The combined type has no entry, and CreateType returns from its
// branch before an index of 2 could reach this table.
constexpr const char* kTypeNames[] = {"HLoad", "ILogo"};

} // namespace

CScreenLoad::CScreenLoad() = default;

CScreenLoad::~CScreenLoad()
{
    // The combined type points at the others: it goes first.
    for (int32_t index = kTypeCount - 1; index >= 0; --index)
        DeleteType(index);
}

bool CScreenLoad::CreateType(int32_t index)
{
    if (index < 0 || index >= kTypeCount)
        return false;
    // The old type goes before the new one is made, so a failed creation leaves the slot empty,
    // and replacing the type on screen needs a new Show.
    DeleteType(index);
    if (index == kTypeCombined) {
        // The recursion is one level deep, since neither part enters this branch. Parts that
        // already exist are reused as they are.
        if (!m_types[kTypeLogo])
            CreateType(kTypeLogo);
        if (!m_types[kTypeLoad])
            CreateType(kTypeLoad);
        // Without both parts the combined screen would never report done,
        // and a load waiting for it would wait for ever.
        if (!m_types[kTypeLogo] || !m_types[kTypeLoad]) {
            KdLog::Printf("CScreenLoad::CreateType: the combined type needs \"%s\" and \"%s\"\n",
                          kTypeNames[kTypeLogo], kTypeNames[kTypeLoad]);
            return false;
        }
        auto* combined = new CScreenLoadTypeCombined();
        combined->SetParts(m_types[kTypeLogo], m_types[kTypeLoad]);
        m_types[index] = combined;
        return true;
    }
    CScreenLoadServices* services = CScreenLoadServices::Get();
    if (!services) {
        KdLog::Printf("CScreenLoad::CreateType: no user interface services for \"%s\"\n", kTypeNames[index]);
        return false;
    }
    auto* type = new CScreenLoadType();
    // The second argument is true for "HLoad" alone. The slot is filled after Init succeeds, so a
    // type that failed is never reachable through GetType.
    if (!type->Init(services->CreateUserInterface(kTypeNames[index]), index == kTypeLoad)) {
        KdLog::Printf("CScreenLoad::CreateType: \"%s\" cannot be loaded\n", kTypeNames[index]);
        delete type;
        return false;
    }
    m_types[index] = type;
    return true;
}

void CScreenLoad::DeleteType(int32_t index)
{
    CScreenLoadTypeAbstract* type = GetType(index);
    if (!type)
        return;
    // Hiding comes first, while the type still exists.
    if (m_shown && index == m_currentType) {
        type->Hide();
        m_shown = 0;
    }
    // A combined type must not outlive its parts.
    if (index != kTypeCombined && m_types[kTypeCombined]) {
        // The combined type stays in its slot without parts. Making a part again does not
        // reconnect it; CreateType must be called for the combined type too. The cast holds
        // because this slot is filled with no other class.
        static_cast<CScreenLoadTypeCombined*>(m_types[kTypeCombined])->SetParts(nullptr, nullptr);
    }
    type->Release();
    delete type;
    m_types[index] = nullptr;
}

bool CScreenLoad::IsTypeValid(int32_t index) const
{
    CScreenLoadTypeAbstract* type = GetType(index);
    return type && type->IsValid();
}

void CScreenLoad::SetCurrentType(int32_t index)
{
    if (index < 0 || index >= kTypeCount) {
        KdLog::Printf("CScreenLoad::SetCurrentType: no type %d\n", index);
        return;
    }
    m_currentType = index;
}

void CScreenLoad::SetSkipAllowed(int32_t index, bool flag)
{
    if (CScreenLoadTypeAbstract* type = GetType(index))
        type->SetSkipAllowed(flag);
}

void CScreenLoad::SetInfoEnabled(bool flag)
{
    if (CScreenLoadTypeAbstract* type = Current())
        type->SetInfoEnabled(flag);
}

void CScreenLoad::Show()
{
    if (CScreenLoadTypeAbstract* type = Current())
        type->Show();
    // Set even when the current slot is empty, so IsShown tells what was asked for, not that
    // something is drawn.
    m_shown = 1;
}

void CScreenLoad::Hide()
{
    if (CScreenLoadTypeAbstract* type = Current())
        type->Hide();
    m_shown = 0;
}

bool CScreenLoad::IsDone() const
{
    CScreenLoadTypeAbstract* type = Current();
    return !type || type->IsDone();
}

void CScreenLoad::Update()
{
    if (m_shown) {
        if (CScreenLoadTypeAbstract* type = Current())
            type->Update();
    }
}

void CScreenLoad::Render()
{
    if (m_shown) {
        if (CScreenLoadTypeAbstract* type = Current())
            type->Render();
    }
}

CScreenLoadTypeAbstract* CScreenLoad::GetType(int32_t index) const
{
    // An index out of range gives the same null as an empty slot, so callers need a single test.
    return index >= 0 && index < kTypeCount ? m_types[index] : nullptr;
}
