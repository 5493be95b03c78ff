// The seeds of the exploration natives fuzz target (tests/data/fuzz/
// ContinuousNativesFuzz, given to the fuzzer by `make fuzz` and replayed by
// `make test`): small programs of native calls and frames. They must stay
// what is made here today; QORV_UPDATE_FUZZ_SEEDS=1 rewrites them after a
// change of the target's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

int ContinuousNativesFuzzOne(const uint8_t* data, size_t size);

// This file's own names, apart from those of the files built with it.
namespace continuousnativesfuzzseedstest {

namespace {

// Indices into the target's tables.
enum Native : uint8_t {
    RotationStart = 0,
    RotationStop = 1,
    RotationSetPositionInput = 2,
    RotationSetRotationInput = 3,
    RotationSetOutput = 4,
    RotationAddAngleEvent = 5,
    RotationAddAngleEvents = 6,
    RotationSetAngleEventName = 7,
    RotationGetAngle = 8,
    FreeStart = 10,
    FreeSetRotationOutput = 13,
    FreeSetPositionOutput = 14,
    TranslationStart = 15,
    TranslationStop = 16,
    TranslationAddCollider = 18,
    TranslationSetBoundaries = 19,
    TranslationSetMatrix = 21,
};
enum Text : uint8_t {
    Dial = 0,
    Slider = 1,
    PinA = 2,
    PinB = 3,
    Nowhere = 4,
    X = 5,
    Y = 6,
    Z = 7,
    W = 8,
    Position = 11,
    Rotation = 12,
    Sideways = 13,
    RotationControl = 14,
    ActionControl = 16,
    SelectorControl = 17,
    PathLike = 19,
    Format = 20,
    Notch = 21,
    LongName = 22,
};
enum Float : uint8_t {
    F0 = 0,
    F1 = 1,
    F45 = 4,
    F90 = 5,
    F180 = 6,
    F360 = 7,
    F10 = 14,
    F2 = 15,
    Inf = 16,
    NaN = 17
};
enum Int : uint8_t { I4 = 2, I63 = 3, I64 = 4, I70 = 6, IMinus1 = 7, IHuge = 8 };
constexpr uint8_t kWrongType = 0x80;

// Device states (bits: Left, Right, Up, Down, mouse button, place) and operations.
class Program {
public:
    explicit Program(const std::vector<uint8_t>& states)
    {
        m_bytes.push_back(uint8_t(states.size()));
        m_bytes.insert(m_bytes.end(), states.begin(), states.end());
    }
    // Arguments in call order; the target reads them last first.
    Program& Call(uint8_t native, std::initializer_list<uint8_t> arguments)
    {
        m_bytes.push_back(0);
        m_bytes.push_back(native);
        m_bytes.insert(m_bytes.end(), std::rbegin(arguments), std::rend(arguments));
        return *this;
    }
    Program& Frames(int count)
    {
        for (; count > 0; count -= 4)
            m_bytes.push_back(uint8_t(3 + 8 * ((count >= 4 ? 4 : count) - 1)));
        return *this;
    }
    Program& Op(uint8_t op)
    {
        m_bytes.push_back(op);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

constexpr uint8_t kRight = 2;
constexpr uint8_t kUp = 4;
constexpr uint8_t kButton = 16;

std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    // A dial turned past its notches; the notch's trigger stops the dial.
    seeds.emplace_back("dial", Program(std::vector<uint8_t>(40, kRight))
                                   .Call(RotationStart, {Dial, Z, F90, Position, ActionControl})
                                   .Call(RotationSetPositionInput, {X})
                                   .Call(RotationSetOutput, {F0, F180})
                                   .Call(RotationAddAngleEvents, {F0, F180, I4, Notch})
                                   .Frames(20)
                                   .Call(RotationGetAngle, {})
                                   .Bytes());
    // Tables pushed past their ends, names cut, indices outside the table.
    seeds.emplace_back("tables", Program({})
                                     .Call(RotationStart, {Dial, X, F360, Position, ActionControl})
                                     .Call(RotationAddAngleEvents, {F0, F360, I70, LongName})
                                     .Call(RotationAddAngleEvents, {F0, F360, IHuge, Format})
                                     .Call(RotationAddAngleEvent, {F45, LongName})
                                     .Call(RotationSetAngleEventName, {I64, PathLike})
                                     .Call(RotationSetAngleEventName, {IMinus1, LongName})
                                     .Call(RotationSetAngleEventName, {I63, LongName})
                                     .Frames(2)
                                     .Bytes());
    // A slider driven into its box and onto colliders; entering one restarts the slider.
    Program slider(std::vector<uint8_t>(30, kRight | kUp));
    slider.Call(TranslationStart, {Slider, X, Y, F10, ActionControl})
        .Call(TranslationSetBoundaries, {F0, F0, F2, F2})
        .Call(TranslationAddCollider, {Nowhere, F1});
    for (int i = 0; i < 35; ++i)
        slider.Call(TranslationAddCollider, {PinA, F1}).Call(TranslationAddCollider, {PinB, F45});
    slider.Frames(12).Call(TranslationStop, {}).Frames(2);
    seeds.emplace_back("slider", slider.Bytes());
    // Parameters of the wrong kind, before any start, and arguments of the wrong type.
    seeds.emplace_back("kinds",
                       Program({kButton, kButton | 0x20, kButton | 0x40})
                           .Call(RotationSetOutput, {F0, F90})
                           .Call(RotationSetRotationInput, {F1})
                           .Call(FreeStart, {F1, Sideways, ActionControl, Rotation})
                           .Call(FreeSetPositionOutput, {F0, F0, F1, F1, F2, F2})
                           .Call(FreeStart, {F1, Rotation, RotationControl, Position})
                           .Call(FreeSetRotationOutput, {F10, F0, NaN})
                           .Call(RotationStart, {Dial, W, F90, Rotation, RotationControl})
                           .Call(RotationStart, {uint8_t(kWrongType | 1), Z, Inf, Position, Sideways})
                           .Call(TranslationStart, {PathLike, X, Y, F1, SelectorControl})
                           .Call(TranslationSetMatrix, {F1, F0, F0, NaN, F1, Inf})
                           .Frames(3)
                           .Bytes());
    // The scene goes while the controllers run, then comes back; modes end,
    // the focus and the device change.
    seeds.emplace_back("reload", Program(std::vector<uint8_t>(20, kRight | kButton))
                                     .Call(RotationStart, {Dial, Y, F90, Position, ActionControl})
                                     .Call(TranslationStart, {Slider, X, Z, F1, ActionControl})
                                     .Call(TranslationAddCollider, {PinA, F10})
                                     .Frames(3)
                                     .Op(6)
                                     .Frames(2)
                                     .Op(6)
                                     .Call(RotationStart, {Dial, Z, F90, Position, ActionControl})
                                     .Frames(2)
                                     .Op(4)
                                     .Frames(2)
                                     .Op(4 + 8)
                                     .Op(5 + 8 + 0)
                                     .Frames(2)
                                     .Op(7 + 8)
                                     .Bytes());
    return seeds;
}

TEST(ContinuousNativesFuzz, SeedsAreTheProgramsMadeToday)
{
    const std::string folder = qorvtest::DataPath("fuzz/ContinuousNativesFuzz");
    for (const auto& [name, bytes] : Seeds()) {
        const std::string path = folder + "/" + name;
        const std::string text(bytes.begin(), bytes.end());
        if (std::getenv("QORV_UPDATE_FUZZ_SEEDS"))
            std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
        EXPECT_EQ(qorvtest::TempDir::Read(path), text) << name;
        // A block of exactly the input's size, so that a read past it is caught.
        std::vector<uint8_t> input(bytes);
        EXPECT_EQ(ContinuousNativesFuzzOne(input.data(), input.size()), 0) << name;
    }
}

TEST(ContinuousNativesFuzz, CutAndOddInputsEndCleanly)
{
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {0}, {255}, {3, 1, 2}, {0, 0}, {0, 0, 15}, {0, 0, 0}, {0, 6, 6, 6}, std::vector<uint8_t>(300, 3)};
    for (const std::vector<uint8_t>& bytes : inputs) {
        std::vector<uint8_t> input(bytes);
        EXPECT_EQ(ContinuousNativesFuzzOne(input.empty() ? nullptr : input.data(), input.size()), 0);
    }
}

} // namespace

} // namespace continuousnativesfuzzseedstest
