#include "PendingOutput.h"

#include "OutputPath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace PendingOutput
{
namespace
{
constexpr int endingSignals[] = { SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPROF };

// Written only in the order the handler can rely on: a path is complete
// before the count or flag that makes it pending says so. The deepest folder
// made is kept whole; each folder made is the part of it up to its length.
char temporaryPath[PATH_MAX] {};
volatile std::sig_atomic_t temporaryPending = 0;
char folderPath[PATH_MAX] {};
std::size_t madeFolderLengths[PATH_MAX / 2] {};
volatile std::sig_atomic_t madeFolders = 0;

// Only calls that are safe in a signal handler.
void removeWhatIsPending()
{
    if (temporaryPending != 0)
        unlink (temporaryPath);

    temporaryPending = 0;

    for (auto made = madeFolders; made > 0; --made)
    {
        folderPath[madeFolderLengths[made - 1]] = '\0';
        rmdir (folderPath);
    }

    madeFolders = 0;
}

bool isOwnWriteBeyondTheFileSizeLimit (int signalNumber, const siginfo_t* info)
{
    return signalNumber == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

// The kernel answers a write beyond the file-size limit with SIGXFSZ in the
// process's own name, and fails the write too: that failure is reported and
// cleaned up as any other. A SIGXFSZ sent from outside ends the render.
extern "C" void removePendingAndEnd (int signalNumber, siginfo_t* info, void*)
{
    if (isOwnWriteBeyondTheFileSizeLimit (signalNumber, info))
        return;

    removeWhatIsPending();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

bool exists (const std::string& path)
{
    struct stat status {};
    return ::stat (path.c_str(), &status) == 0;
}

// Each folder is noted before it is made, so that no moment is left in
// which it exists unnoted, and forgotten again if it could not be made.
bool makeFolder (const std::string& path)
{
    madeFolderLengths[static_cast<std::size_t> (madeFolders)] = path.size();
    std::atomic_signal_fence (std::memory_order_seq_cst);
    madeFolders = madeFolders + 1;

    if (::mkdir (path.c_str(), 0777) == 0)
        return true;

    const auto reason = errno;
    madeFolders = madeFolders - 1;
    errno = reason;
    return false;
}

juce::String randomName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick (0, sizeof (letters) - 2);
    constexpr int length = 6;
    juce::String name (".tarvo-");

    for (int i = 0; i < length; ++i)
        name << letters[pick (device)];

    return name;
}
} // namespace

void removeOnSignals()
{
    // A library or a plug-in that ends the process with exit(), as the X
    // library does when its display goes away, takes what is pending too.
    [[maybe_unused]] static const bool removedAtExit = std::atexit (removeWhatIsPending) == 0;

    struct sigaction action {};
    action.sa_sigaction = removePendingAndEnd;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : endingSignals)
        sigaddset (&action.sa_mask, signalNumber);

    for (const auto signalNumber : endingSignals)
    {
        struct sigaction previous {};

        if (sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction (signalNumber, &action, nullptr);
    }
}

juce::Result createFolder (const juce::String& folder)
{
    const auto path = folder.toStdString();

    if (exists (path))
        return juce::Result::ok();

    if (path.size() >= sizeof (folderPath))
        return juce::Result::fail ("cannot create the folder " + folder + ": " + juce::String (std::strerror (ENAMETOOLONG)));

    std::memcpy (folderPath, path.c_str(), path.size() + 1);

    for (std::size_t end = 0; end < path.size();)
    {
        end = std::min (path.find ('/', end + 1), path.size());
        const auto part = path.substr (0, end);

        if (! exists (part) && ! makeFolder (part))
            return juce::Result::fail ("cannot create the folder " + juce::String (part) + ": " + juce::String (std::strerror (errno)));
    }

    return juce::Result::ok();
}

int createTemporary (const juce::String& folder, juce::String& path)
{
    constexpr int attempts = 100;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        path = OutputPath::inFolder (folder, randomName());
        const auto bytes = path.toStdString();

        if (bytes.size() >= sizeof (temporaryPath))
        {
            errno = ENAMETOOLONG;
            return -1;
        }

        std::memcpy (temporaryPath, bytes.c_str(), bytes.size() + 1);
        std::atomic_signal_fence (std::memory_order_seq_cst);
        temporaryPending = 1;
        const auto descriptor = ::open (temporaryPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            return descriptor;

        const auto reason = errno;
        temporaryPending = 0;
        errno = reason;

        if (reason != EEXIST)
            return -1;
    }

    return -1;
}

void keep()
{
    temporaryPending = 0;
    madeFolders = 0;
}

void remove()
{
    removeWhatIsPending();
}
} // namespace PendingOutput
