/*
 * Turns the text description into banks with finished 16-bit samples, and derives the name table
 * and its path for a bank. The parser goes line by line and the last bank opened is its only
 * state: index and sub-sound lines apply to that bank. The first bad line ends the parse with its
 * number, and a last pass over the banks refuses those left without a sub-sound. The table and
 * path functions work on a parsed bank and touch no files.
 */
#include "tools/bank/SoundBankDescription.h"

#include <cctype>
#include <cmath>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Ten minutes. With the rate limit it bounds the samples one line can ask for.
constexpr uint32_t kMaxMilliseconds = 600000;

// Checks part by part: "a/../b" fails at its second part and "a//b" at the empty one. Backslashes
// are refused anywhere, since Windows would take them as separators.
bool PathStaysBelowRoot(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    std::string part;
    std::istringstream parts(path);
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos)
            return false;
    }
    return true;
}

bool Fail(std::string& error, int line, const std::string& reason)
{
    error = "line " + std::to_string(line) + ": " + reason;
    return false;
}

} // namespace

bool ParseSoundBankDescriptions(const std::string& text, std::vector<SoundBankDescription>& banks,
                                std::string& error)
{
    banks.clear();
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#')
            continue;
        // The first word decides the kind of line, so a sub-sound cannot be named "bank" or
        // "index".
        if (first == "bank") {
            SoundBankDescription bank;
            if (!(words >> bank.path) || !PathStaysBelowRoot(bank.path))
                return Fail(error, lineNumber, "a bank needs a relative path below the root");
            banks.push_back(bank);
            continue;
        }
        if (banks.empty())
            return Fail(error, lineNumber, "a sub-sound or index line before any bank");
        if (first == "index") {
            // Checked while the line number is known; a bank with writeIndex set therefore has a
            // non-empty index path.
            if (SoundBankIndexPath(banks.back().path).empty())
                return Fail(error, lineNumber, "an index needs a bank file name with \".fsb\"");
            banks.back().writeIndex = true;
            continue;
        }
        int64_t rate = 0, channels = 0, milliseconds = 0, amplitude = 0;
        double tone = 0.0;
        std::string rest;
        // The numbers are read as signed 64-bit values so that a negative one reaches the range
        // check instead of wrapping. Reading one more word must fail, or the line has too many.
        if (!(words >> rate >> channels >> tone >> milliseconds >> amplitude) || (words >> rest))
            return Fail(error, lineNumber, "expected <name> <rate> <channels> <tone Hz> <ms> <amplitude>");
        if (rate < qorv::sound::kSoundBankMinRate || rate > qorv::sound::kSoundBankMaxRate ||
            (channels != 1 && channels != 2) || tone < 0.0 || milliseconds < 0 ||
            milliseconds > kMaxMilliseconds || amplitude < 0 || amplitude > 32767)
            return Fail(error, lineNumber, "a value is out of range");
        qorv::sound::SoundBankSubSound subSound;
        subSound.name = first;
        subSound.sampleRate = uint32_t(rate);
        subSound.channels = uint16_t(channels);
        // Multiplied before dividing, or short tones would vanish: 22050 Hz for 100 ms gives 2205
        // frames, while 100 / 1000 would already be 0. A length of 0 ms gives a sub-sound without
        // samples.
        const size_t frames = size_t(rate * milliseconds / 1000);
        subSound.samples.resize(frames * size_t(channels));
        for (size_t frame = 0; frame < frames; ++frame) {
            // The phase comes from the frame number rather than a running sum, so rounding errors
            // do not add up over a long tone.
            const double phase = 2.0 * kPi * tone * double(frame) / double(rate);
            const int16_t value = int16_t(std::lround(double(amplitude) * std::sin(phase)));
            // Samples are interleaved by frame: in stereo, frame 3 fills samples 6 and 7.
            for (int64_t channel = 0; channel < channels; ++channel)
                subSound.samples[frame * size_t(channels) + size_t(channel)] = value;
        }
        banks.back().subSounds.push_back(std::move(subSound));
    }
    // Has to wait for the end of the text, because sub-sounds may follow a bank line until the
    // next one. The error names the bank instead of a line.
    for (const SoundBankDescription& bank : banks) {
        if (bank.subSounds.empty()) {
            error = "bank " + bank.path + " has no sub-sound";
            return false;
        }
    }
    return true;
}

std::string MakeSoundBankIndexTable(const SoundBankDescription& bank)
{
    std::string table = "Name\tIndex\r\n";
    // The index is the position in subSounds, the same list the bank is written from, so the order
    // must stay the same for both.
    for (size_t i = 0; i < bank.subSounds.size(); ++i) {
        std::string name = bank.subSounds[i].name;
        // The cast is needed because toupper is undefined for a negative char.
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        table += name + "\t" + std::to_string(i) + "\r\n";
    }
    return table;
}

std::string SoundBankIndexPath(const std::string& bankPath)
{
    // The search starts after the last slash, so a folder with ".fsb" in its name is not changed.
    // "Sound/Change.fsb" becomes "Sound/Change_Index.txt", and text after the extension is kept:
    // "A.fsb.bak" gives "A_Index.txt.bak".
    const size_t fileStart =
        bankPath.find_last_of('/') == std::string::npos ? 0 : bankPath.find_last_of('/') + 1;
    const size_t extension = bankPath.find(".fsb", fileStart);
    if (extension == std::string::npos)
        return std::string();
    return bankPath.substr(0, extension) + "_Index.txt" + bankPath.substr(extension + 4);
}
