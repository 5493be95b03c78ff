// The program in a real window: "qorv Window=sdl" runs the demo's frames on a
// virtual X display (Xvfb), and the display's pixels are read back from the
// frame buffer file Xvfb keeps. The window's client area must hold, pixel for
// pixel, the picture the same frame renders headless. Where Xvfb cannot start
// the test is skipped, saying why.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// 0x00RRGGBB pixels, row after row from the top.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

uint32_t Little32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

uint32_t Big32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// A whole 24-bit bottom-up BMP as the program writes it; false while it is
// missing or not completely written.
bool ReadBmp(const std::string& path, Picture& picture)
{
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const int32_t width = int32_t(Little32(bytes, 18));
    const int32_t height = int32_t(Little32(bytes, 22));
    const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || bytes.size() < 54 + row * size_t(height))
        return false;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const size_t from = 54 + row * size_t(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = from + size_t(x) * 3;
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(uint8_t(bytes[at + 2])) << 16 |
                                                                    uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                                                    uint32_t(uint8_t(bytes[at]));
        }
    }
    return true;
}

// The screen from Xvfb's frame buffer file (the X window dump layout: a
// header of big-endian fields, a colour map, then the pixel rows).
bool ReadScreen(const std::string& path, Picture& picture)
{
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 100)
        return false;
    const uint32_t headerSize = Big32(bytes, 0);
    const int32_t width = int32_t(Big32(bytes, 16));
    const int32_t height = int32_t(Big32(bytes, 20));
    const uint32_t byteOrder = Big32(bytes, 28);
    const uint32_t bitsPerPixel = Big32(bytes, 44);
    const uint32_t bytesPerLine = Big32(bytes, 48);
    const uint32_t colours = Big32(bytes, 76);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bitsPerPixel != 32 || width <= 0 || height <= 0 ||
        bytes.size() < start + size_t(bytesPerLine) * size_t(height))
        return false;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = start + size_t(y) * bytesPerLine + size_t(x) * 4;
            const uint32_t value = byteOrder == 0 ? Little32(bytes, at) : Big32(bytes, at);
            picture.pixels[size_t(y) * size_t(width) + size_t(x)] = value & 0x00FFFFFFu;
        }
    return true;
}

// Where the whole picture stands in the screen, pixel for pixel: found
// through its first non-black pixel. The smallest count of differing pixels
// among the places tried is kept for the failure message.
bool FindPicture(const Picture& screen, const Picture& picture, int32_t& left, int32_t& top, size_t& closest)
{
    int32_t anchorX = -1;
    int32_t anchorY = -1;
    for (int32_t y = 0; y < picture.height && anchorX < 0; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            if (picture.At(x, y) != 0) {
                anchorX = x;
                anchorY = y;
                break;
            }
    if (anchorX < 0)
        return false; // an all-black picture proves nothing
    const uint32_t anchor = picture.At(anchorX, anchorY);
    for (int32_t sy = anchorY; sy < screen.height; ++sy)
        for (int32_t sx = anchorX; sx < screen.width; ++sx) {
            if (screen.At(sx, sy) != anchor)
                continue;
            const int32_t x0 = sx - anchorX;
            const int32_t y0 = sy - anchorY;
            if (x0 + picture.width > screen.width || y0 + picture.height > screen.height)
                continue;
            size_t differing = 0;
            for (int32_t y = 0; y < picture.height; ++y)
                for (int32_t x = 0; x < picture.width; ++x)
                    differing += screen.At(x0 + x, y0 + y) != picture.At(x, y);
            closest = std::min(closest, differing);
            if (differing == 0) {
                left = x0;
                top = y0;
                return true;
            }
        }
    return false;
}

// A virtual X display of its own, on the first free display number.
class Xvfb {
public:
    bool Start(const std::string& frameBufferFolder, std::string& why)
    {
        int ends[2];
        if (pipe(ends) != 0) {
            why = "no pipe";
            return false;
        }
        m_pid = fork();
        if (m_pid < 0) {
            why = "no fork";
            return false;
        }
        if (m_pid == 0) {
            close(ends[0]);
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, STDIN_FILENO);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-fbdir",
                   frameBufferFolder.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd wait = {ends[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0) {
            char buffer[32];
            const ssize_t got = read(ends[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, size_t(got));
        }
        close(ends[0]);
        if (number.empty() || number.find('\n') == std::string::npos) {
            why = "Xvfb (Debian's xvfb) is not installed or did not start";
            Stop();
            return false;
        }
        m_display = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
    ~Xvfb() { Stop(); }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The demo's command file with its last picture renamed and its Quit()
// replaced by frames of the same picture, shown until the test ends the run.
// The pictures before the last draw without a file: a "headless.bmp" of an
// earlier frame, read while the run went on, would be looked for on a
// screen that has moved on from it.
std::string WindowCommands()
{
    std::istringstream demo(ReadFile(QORV_DEMO_COMMANDS));
    std::vector<std::string> lines;
    size_t last = std::string::npos;
    for (std::string line; std::getline(demo, line);) {
        if (line.rfind("Quit(", 0) == 0)
            break;
        if (line.rfind("RenderFrame(", 0) == 0) {
            last = lines.size();
            line = "RenderFrame()";
        }
        lines.push_back(line);
    }
    if (last != std::string::npos)
        lines[last] = "RenderFrame(headless.bmp)";
    std::string commands;
    for (const std::string& line : lines)
        commands += line + "\n";
    for (int frame = 0; frame < 1500; ++frame)
        commands += "RenderFrame()\n";
    return commands;
}

} // namespace

TEST(WindowRun, TheWindowShowsTheHeadlessPictureOfTheSameFrame)
{
    qorvtest::TempDir dir;
    const std::string frameBuffers = dir.File("fb");
    std::filesystem::create_directories(frameBuffers);
    Xvfb xvfb;
    std::string why;
    if (!xvfb.Start(frameBuffers, why))
        GTEST_SKIP() << "the window test needs a virtual X display: " << why;
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The sound device is not what this test looks at.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    dir.Write("window.cmd", WindowCommands());
    Picture headless;
    int32_t left = -1;
    int32_t top = -1;
    size_t closest = SIZE_MAX;
    bool found = false;
    qorvtest::ChildOptions options;
    options.workingFolder = dir.Path();
    options.watchdogSeconds = 240;
    options.checkMilliseconds = 100;
    options.signal = SIGINT;
    options.signalWhen = [&](const std::string&) {
        if (headless.pixels.empty() && !ReadBmp(dir.File("headless.bmp"), headless))
            return false;
        Picture screen;
        if (!ReadScreen(frameBuffers + "/Xvfb_screen0", screen))
            return false;
        found = FindPicture(screen, headless, left, top, closest);
        return found;
    };
    const qorvtest::ChildResult result = qorvtest::RunChild(
        QORV_PROGRAM,
        {"@" + dir.File("window.cmd"), "Window=sdl", "DebugText=1", "SaveRoot=" + dir.File("saves")},
        options);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << result.output;
    ASSERT_FALSE(headless.pixels.empty()) << "no headless picture was written\n" << result.output;
    EXPECT_TRUE(found) << "the window never showed the " << headless.width << "x" << headless.height
                       << " picture (closest place: " << closest << " pixels differ)\n"
                       << result.output;
    // The interrupt closes the window and ends the run normally.
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("App failed"), std::string::npos) << result.output;
}
