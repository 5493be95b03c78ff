/*
 * Gives each answer of a choice page its text, colour, visibility and direction icon. OnAppear
 * builds the node names from the answer's number and keeps the nodes found in m_answers, along
 * with the icon nodes in m_icons, so the setters have nothing to act on before the first
 * appearance. SetAnswerIcon borrows the texture bound to one of the icon nodes and binds it to the
 * answer's own icon node. Answer numbers are checked against 0 to 3 before m_answers is indexed.
 */
#include "game/components/hud/CHMultipleChoice.h"

#include <cstdio>
#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/components/hud/CHudPicture.h"
#include "game/components/hud/CHudText.h"

namespace {

// The direction names of the answer keys 0 to 3.
const char* const kKeyNames[4] = {"Up", "Down", "Left", "Right"};

bool IsAnswer(int32_t answer)
{
    return answer >= 0 && answer < CHMultipleChoice::kAnswerCount;
}

} // namespace

// m_icons uses the same order, so an index from FindIconIndex is valid for both.
const char* const CHMultipleChoice::kIconNames[kIconCount] = {
    "Icon_LeftStickUp", "Icon_LeftStickDown", "Icon_LeftStickRight", "Icon_LeftStickLeft",
    "Icon_ArrowsUp",    "Icon_ArrowsDown",    "Icon_ArrowsRight",    "Icon_ArrowsLeft"};

void CHMultipleChoice::SetAnswerText(const char* text, int32_t answer)
{
    if (IsAnswer(answer) && m_answers[answer].text)
        m_answers[answer].text->SetText(text ? text : "");
}

void CHMultipleChoice::ShowAnswer(bool show, int32_t answer)
{
    if (!IsAnswer(answer))
        return;
    const Answer& nodes = m_answers[answer];
    // The cast gives the three pointers one type, which the braced list needs.
    for (Zaviz::PNode* node : {nodes.back, static_cast<Zaviz::PNode*>(nodes.icon), nodes.textNode})
        if (node)
            node->setEnabled(show);
}

bool CHMultipleChoice::IsAnswerShown(int32_t answer) const
{
    // The text node stands for the whole answer, since ShowAnswer switches its three nodes
    // together.
    return IsAnswer(answer) && m_answers[answer].textNode && m_answers[answer].textNode->isEnabled();
}

void CHMultipleChoice::SetAnswerColor(int32_t answer, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    if (IsAnswer(answer) && m_answers[answer].text)
        m_answers[answer].text->SetColor(r, g, b, a);
}

void CHMultipleChoice::SetAnswerIcon(int32_t answer, int32_t device, int32_t key)
{
    if (!IsAnswer(answer))
        return;
    // The name is searched for because the orders differ: key 2 is Left and key 3 Right, while
    // kIconNames lists Right before Left. A device named "Arrows" with key 2 gives
    // "Icon_ArrowsLeft", index 7; -1 unbinds the icon.
    int32_t index = -1;
    if (device >= 0 && device < KdUserCommandManagerQORV::kControlDeviceCount && key >= 0 && key < 4) {
        char name[64];
        std::snprintf(name, sizeof name, "Icon_%s%s", KdUserCommandManagerQORV::ControlDeviceNames[device],
                      kKeyNames[key]);
        index = FindIconIndex(name);
    }
    HudPicture::SetTexBase(m_answers[answer].icon, index >= 0 ? GetIconTexture(index) : nullptr);
}

int32_t CHMultipleChoice::FindIconIndex(const char* name)
{
    for (int32_t index = 0; name && index < kIconCount; ++index)
        if (std::strcmp(kIconNames[index], name) == 0)
            return index;
    return -1;
}

Zaviz::PTexture* CHMultipleChoice::GetIconTexture(int32_t index) const
{
    return index >= 0 && index < kIconCount ? HudPicture::TexBase(m_icons[index]) : nullptr;
}

Zaviz::PTexture* CHMultipleChoice::GetAnswerIcon(int32_t answer) const
{
    return IsAnswer(answer) ? HudPicture::TexBase(m_answers[answer].icon) : nullptr;
}

KdUIText* CHMultipleChoice::GetAnswerText(int32_t answer) const
{
    return IsAnswer(answer) ? m_answers[answer].text : nullptr;
}

void CHMultipleChoice::OnAppear()
{
    char name[64];
    for (int32_t answer = 0; answer < kAnswerCount; ++answer) {
        Answer& nodes = m_answers[answer];
        std::snprintf(name, sizeof name, "Answer%d_Text", int(answer));
        nodes.text = FindHudText(*this, name);
        nodes.textNode = FindNode(name);
        std::snprintf(name, sizeof name, "Answer%d_Back", int(answer));
        nodes.back = FindNode(name);
        std::snprintf(name, sizeof name, "Answer%d_Icon", int(answer));
        nodes.icon = FindRenderNode(name);
    }
    for (int32_t index = 0; index < kIconCount; ++index) {
        m_icons[index] = FindRenderNode(kIconNames[index]);
        // Hidden nodes still serve: GetIconTexture reads their shader's texture, not their
        // visibility.
        if (m_icons[index])
            m_icons[index]->setEnabled(false);
    }
}

void CHMultipleChoice::OnDisappear()
{
    // Only the text controls are dropped here; the node pointers stay until Release.
    for (Answer& nodes : m_answers)
        nodes.text = nullptr;
}

void CHMultipleChoice::Release()
{
    for (Answer& nodes : m_answers)
        nodes = Answer();
    for (Zaviz::PRenderNode*& icon : m_icons)
        icon = nullptr;
    KdResourceUserInterface::Release();
}
