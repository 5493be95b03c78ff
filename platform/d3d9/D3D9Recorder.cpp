/*
 * Both record calls go through Append, the one place where the log grows and where its older half
 * goes once the limit is reached. m_dropped counts the calls that have left the log, so a mark is
 * an absolute position that IndexOf turns into an index. Queries scan forward from a mark or
 * backward from the end. Faults are separate one-shot flags, consumed by TakeFault.
 */
#include "platform/d3d9/D3D9Recorder.h"

#include <cstring>

void D3D9Recorder::Append(D3D9Call call)
{
    if (m_calls.size() >= m_limit) {
        // With 8 calls, none dropped before and a limit of 8, 4 go and m_dropped becomes 4, so
        // Mark() still gives 8.
        const size_t drop = m_calls.size() / 2;
        m_calls.erase(m_calls.begin(), m_calls.begin() + static_cast<std::ptrdiff_t>(drop));
        m_dropped += drop;
    }
    m_calls.push_back(std::move(call));
}

void D3D9Recorder::Record(const char* name, std::vector<uint64_t> args, std::string text)
{
    Append({name, std::move(args), std::move(text), nullptr});
}

void D3D9Recorder::RecordDraw(const char* name, std::vector<uint64_t> args,
                              std::shared_ptr<const D3D9DrawRecord> draw)
{
    Append({name, std::move(args), {}, std::move(draw)});
}

void D3D9Recorder::ClearLog()
{
    // Cleared calls count as dropped; otherwise Mark() would go backwards and older marks would
    // skip new calls.
    m_dropped += m_calls.size();
    m_calls.clear();
}

std::vector<const D3D9Call*> D3D9Recorder::CallsSince(size_t mark, const char* name) const
{
    // The pointers lead into m_calls, so they hold only until the next call is recorded or the log
    // is cleared.
    std::vector<const D3D9Call*> calls;
    for (size_t i = IndexOf(mark); i < m_calls.size(); ++i)
        if (!name || m_calls[i].name == name)
            calls.push_back(&m_calls[i]);
    return calls;
}

size_t D3D9Recorder::CountSince(size_t mark, const char* name) const
{
    size_t count = 0;
    for (size_t i = IndexOf(mark); i < m_calls.size(); ++i)
        if (m_calls[i].name == name)
            ++count;
    return count;
}

const D3D9Call* D3D9Recorder::FindLast(const char* name) const
{
    for (size_t i = m_calls.size(); i-- > 0;)
        if (m_calls[i].name == name)
            return &m_calls[i];
    return nullptr;
}

bool D3D9Recorder::GetLastRenderState(D3D9RenderState state, uint32_t& value) const
{
    for (size_t i = m_calls.size(); i-- > 0;) {
        const D3D9Call& call = m_calls[i];
        if (call.name == "SetRenderState" && call.args.size() == 2 &&
            call.args[0] == static_cast<uint64_t>(state)) {
            value = static_cast<uint32_t>(call.args[1]);
            return true;
        }
    }
    return false;
}

bool D3D9Recorder::GetLastSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t& value) const
{
    for (size_t i = m_calls.size(); i-- > 0;) {
        const D3D9Call& call = m_calls[i];
        if (call.name == "SetSamplerState" && call.args.size() == 3 && call.args[0] == sampler &&
            call.args[1] == static_cast<uint64_t>(state)) {
            value = static_cast<uint32_t>(call.args[2]);
            return true;
        }
    }
    return false;
}

bool D3D9Recorder::TakeFault(D3D9Fault fault)
{
    bool& pending = m_pending[static_cast<size_t>(fault)];
    const bool was = pending;
    pending = false;
    return was;
}
