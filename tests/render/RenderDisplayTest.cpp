#include "CaseNames.h"
#include "RenderFiles.h"
#include "RenderedFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// tarvo-render shows no window: whatever DISPLAY names, and whatever becomes
// of that display during the render, it neither waits for the display nor
// dies with it.
namespace
{
// Xvfb starts in well under a second on an idle machine; under a parallel
// build or test run it can take several.
constexpr juce::uint32 displayPatienceMilliseconds = 30000;

// Long enough that the render is still writing its audio when the test steps
// in, on any machine.
juce::StringArray renderingTo (const char* output)
{
    return { "--generate", "20", "--param", "bypass=on", "--output", output };
}

// Past any WAV header: the plug-in is loaded and the audio is being written.
constexpr juce::int64 audioUnderWay = 64 * 1024;

// Found before any fork: a search of PATH after it is not safe in a threaded
// process.
std::string programOnPath (const std::string& name)
{
    const auto* path = std::getenv ("PATH");

    for (const auto& folder : juce::StringArray::fromTokens (path == nullptr ? "" : path, ":", ""))
    {
        const auto candidate = folder.toStdString() + "/" + name;

        if (folder.isNotEmpty() && access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

// Only calls that are safe between fork and exec in a threaded process.
[[noreturn]] void becomeServer (const char* const* argv, int report, int quiet)
{
    fcntl (report, F_SETFD, 0);
    dup2 (quiet, STDOUT_FILENO);
    dup2 (quiet, STDERR_FILENO);
    execv (argv[0], const_cast<char* const*> (argv));
    _exit (127);
}

// Xvfb writes the display's number and a line end only once it serves the
// display; an unfinished line is no number yet.
std::optional<int> readDisplayNumber (int report)
{
    const auto deadline = juce::Time::getMillisecondCounter() + displayPatienceMilliseconds;
    std::string line;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pollfd readable { report, POLLIN, 0 };

        if (poll (&readable, 1, 10) <= 0)
            continue;

        char byte = 0;

        if (read (report, &byte, 1) != 1)
            return std::nullopt;

        if (byte == '\n')
            return line.empty() ? std::nullopt : std::optional<int> (std::atoi (line.c_str()));

        if (byte < '0' || byte > '9')
            return std::nullopt;

        line += byte;
    }

    return std::nullopt;
}

// A display of the test's own, served by an Xvfb that the test can stop and
// end at the moment it chooses, and that is always ended and reaped with it.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        const auto program = programOnPath ("Xvfb");
        int report[2] { -1, -1 };

        if (program.empty() || pipe2 (report, O_CLOEXEC) != 0)
            return;

        const auto reportTo = std::to_string (report[1]);
        const char* argv[] { program.c_str(), "-displayfd", reportTo.c_str(), "-screen", "0", "640x480x24",
                             "-nolisten", "tcp", nullptr };
        const auto quiet = open ("/dev/null", O_WRONLY | O_CLOEXEC);
        server = fork();

        if (server == 0)
            becomeServer (argv, report[1], quiet);

        close (quiet);
        close (report[1]);
        number = readDisplayNumber (report[0]);
        close (report[0]);
    }

    ~VirtualDisplay()
    {
        end();
    }

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    std::optional<std::string> name() const
    {
        if (! number)
            return std::nullopt;

        return ":" + std::to_string (*number);
    }

    // The server keeps its connections and answers none of them.
    void stop()
    {
        stopped = kill (server, SIGSTOP) == 0;
    }

    // Once this returns, the server is gone and every connection to it closed.
    void end()
    {
        if (server <= 0)
            return;

        if (stopped)
            kill (server, SIGCONT);

        kill (server, SIGTERM);
        reap();
        server = -1;
    }

private:
    // A server that has not gone well after its SIGTERM is killed.
    void reap() const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + displayPatienceMilliseconds;

        while (waitpid (server, nullptr, WNOHANG) == 0)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                kill (server, SIGKILL);
                waitpid (server, nullptr, 0);
                return;
            }

            juce::Thread::sleep (1);
        }
    }

    pid_t server = -1;
    std::optional<int> number;
    bool stopped = false;
};

// A number far above those that servers take first, with no lock and no
// socket of a server: connecting to it is refused at once.
std::string unservedDisplayName()
{
    for (int number = 1000;; ++number)
    {
        const auto lock = "/tmp/.X" + std::to_string (number) + "-lock";
        const auto socket = "/tmp/.X11-unix/X" + std::to_string (number);

        if (access (lock.c_str(), F_OK) != 0 && access (socket.c_str(), F_OK) != 0)
            return ":" + std::to_string (number);
    }
}

enum class Display
{
    unset,
    empty,
    unserved,
    stoppedServer,
    serverEndedMidRender
};

struct DisplayCase
{
    const char* name;
    Display display;
};

void PrintTo (const DisplayCase& displayCase, std::ostream* stream)
{
    *stream << displayCase.name;
}

class RenderDisplay : public RenderFiles, public ::testing::WithParamInterface<DisplayCase>
{
protected:
    static RenderConditions withDisplay (std::optional<std::string> name)
    {
        RenderConditions conditions;
        conditions.timeoutSeconds = 60;
        conditions.environment["DISPLAY"] = std::move (name);
        return conditions;
    }

    RenderConditions conditionsFor (Display display)
    {
        switch (display)
        {
            case Display::unset:
                return withDisplay (std::nullopt);
            case Display::empty:
                return withDisplay ("");
            case Display::unserved:
                return withDisplay (unservedDisplayName());
            case Display::stoppedServer:
                server->stop();
                return withDisplay (server->name());
            case Display::serverEndedMidRender:
                return endingServerMidRender();
        }

        return {};
    }

    // The render is held still while its display ends, so that the display
    // ends before the audio is finished, however fast the machine.
    RenderConditions endingServerMidRender()
    {
        auto conditions = withDisplay (server->name());
        conditions.interruptWhenHiddenFileIn = folder;
        conditions.hiddenFileLargerThan = audioUnderWay;
        conditions.atHiddenFile = [this] (pid_t render)
        {
            siginfo_t state {};
            kill (render, SIGSTOP);
            waitid (P_PID, static_cast<id_t> (render), &state, WSTOPPED | WEXITED | WNOWAIT);
            server->end();
            kill (render, SIGCONT);
            serverEnded = true;
        };
        return conditions;
    }

    void startServerIfNeeded (Display display)
    {
        if (display == Display::stoppedServer || display == Display::serverEndedMidRender)
            server.emplace();
    }

    std::optional<VirtualDisplay> server;
    bool serverEnded = false;
};
} // namespace

TEST_P (RenderDisplay, NeitherWaitsForNorDiesWithIt)
{
    const auto display = GetParam().display;
    startServerIfNeeded (display);

    if (server)
    {
        ASSERT_TRUE (server->name()) << "Xvfb started no display";
    }

    const auto reference = render (renderingTo ("reference.wav"), withDisplay (std::nullopt));
    ASSERT_EQ (reference.exitCode, 0) << reference.printed;

    const auto run = render (renderingTo ("out.wav"), conditionsFor (display));

    EXPECT_FALSE (run.timedOut) << run.printed;
    EXPECT_EQ (run.exitCode, 0) << run.printed;
    EXPECT_TRUE (contentOf (folder.getChildFile ("out.wav")) == contentOf (folder.getChildFile ("reference.wav")))
        << "the output differs from a render without a display";
    EXPECT_EQ (namesInFolder().joinIntoString (" "), juce::String ("out.wav reference.wav"))
        << "nothing else is left behind";
    EXPECT_EQ (serverEnded, display == Display::serverEndedMidRender) << "the render ended before its display did";
}

INSTANTIATE_TEST_SUITE_P (Displays, RenderDisplay,
                          ::testing::Values (DisplayCase { "Unset", Display::unset },
                                             DisplayCase { "Empty", Display::empty },
                                             DisplayCase { "Unserved", Display::unserved },
                                             DisplayCase { "ServerStopped", Display::stoppedServer },
                                             DisplayCase { "ServerEndedMidRender", Display::serverEndedMidRender }),
                          caseName<DisplayCase>);
