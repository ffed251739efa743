#include "PendingOutput.h"

#include "OwnOutput.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PendingOutput
{
namespace
{
// Every signal that ends a process by default and is no crash: those sent
// to end it, and the rarer ones that end it all the same.
std::vector<int> endingSignals()
{
    std::vector<int> signals { SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGPWR, SIGIO, SIGSTKFLT };

    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        signals.push_back (signalNumber);

    return signals;
}

// A folder made for the output, named in the folder it was made in, which
// is held open for as long as the folder is pending.
struct MadeFolder
{
    int parent;
    char name[NAME_MAX + 1];
};

// Written only in the order the handlers can rely on: a name is complete
// before the count or flag that makes it pending says so. Lock-free atomics,
// as another thread may end the process through exit() meanwhile.
int temporaryFolder = -1;
char temporaryName[NAME_MAX + 1] {};
std::atomic<int> temporaryPending { 0 };
std::atomic<int> temporaryRemovalError { 0 };
MadeFolder madeFolders[mostFoldersMade] {};
std::atomic<int> madeFolderCount { 0 };
std::atomic<int> deferredSignal { 0 };
std::atomic<bool> runFinished { false };

// Whether the run is being ended by a signal or is replacing the output:
// whichever comes first, on whatever thread, keeps the other from starting.
enum Stage : int
{
    rendering,
    ending,
    replacing
};

std::atomic<int> stage { rendering };

bool enter (Stage from, Stage to)
{
    int expected = from;
    return stage.compare_exchange_strong (expected, to);
}

// Only calls that are safe in a signal handler.
void removeWhatIsPending()
{
    if (temporaryPending.exchange (0) != 0 && unlinkat (temporaryFolder, temporaryName, 0) != 0 && errno != ENOENT)
        temporaryRemovalError.store (errno);

    for (auto made = madeFolderCount.exchange (0); made > 0; --made)
        unlinkat (madeFolders[made - 1].parent, madeFolders[made - 1].name, AT_REMOVEDIR);
}

// Only once the stage is ending, so that no rename can follow.
void endBy (int signalNumber)
{
    removeWhatIsPending();
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

bool isOwnWriteBeyondTheFileSizeLimit (int signalNumber, const siginfo_t* info)
{
    return signalNumber == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

// The kernel answers a write beyond the file-size limit with SIGXFSZ in the
// process's own name, and fails the write too: that failure is reported and
// cleaned up as any other. A SIGXFSZ sent from outside ends the render. From
// the rename on, the render is complete and the process ends with success.
extern "C" void removePendingAndEnd (int signalNumber, siginfo_t* info, void*)
{
    if (isOwnWriteBeyondTheFileSizeLimit (signalNumber, info))
        return;

    if (enter (rendering, ending))
        endBy (signalNumber);
    else if (stage.load() == replacing)
        deferredSignal.store (signalNumber);
}

// Only the run's own end may exit with success: an exit() before it, by a
// plug-in or a library, is ended with the status it was given, or with 1
// where that was 0, once tarvo-render's own lines are out.
extern "C" void removePendingAtExit (int status, void*)
{
    removeWhatIsPending();

    if (runFinished.load())
        return;

    OwnOutput::messages() << "tarvo-render: the plug-in or a library it loaded ended the run with exit(" << status
                          << ") before it finished\n";
    _exit (status == 0 ? 1 : status);
}

void closeMadeFolders (int count)
{
    for (int i = 0; i < count; ++i)
        ::close (madeFolders[i].parent);
}

std::string randomName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick (0, sizeof (letters) - 2);
    constexpr int length = 6;
    std::string name (".tarvo-");

    for (int i = 0; i < length; ++i)
        name += letters[pick (device)];

    return name;
}
} // namespace

void removeOnSignalsAndExit()
{
    // A library or a plug-in that ends the process with exit(), as the X
    // library does when its display goes away, takes what is pending too.
    // glibc's on_exit, unlike atexit, hands the handler the exit status.
    [[maybe_unused]] static const bool removedAtExit = on_exit (removePendingAtExit, nullptr) == 0;

    struct sigaction action {};
    action.sa_sigaction = removePendingAndEnd;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&action.sa_mask);

    const auto signals = endingSignals();

    for (const auto signalNumber : signals)
        sigaddset (&action.sa_mask, signalNumber);

    for (const auto signalNumber : signals)
    {
        struct sigaction previous {};

        if (sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction (signalNumber, &action, nullptr);
    }
}

void markRunFinished()
{
    runFinished.store (true);
}

// Each folder is noted before it is made, so that no moment is left in
// which it exists unnoted, and forgotten again if it could not be made. One
// that appeared meanwhile is someone else's, and there all the same.
bool makeFolder (int parent, const std::string& name)
{
    const auto count = madeFolderCount.load();

    if (name.size() > NAME_MAX || count == mostFoldersMade)
    {
        errno = name.size() > NAME_MAX ? ENAMETOOLONG : EMFILE;
        return false;
    }

    auto& made = madeFolders[count];
    made.parent = fcntl (parent, F_DUPFD_CLOEXEC, 0);

    if (made.parent < 0)
        return false;

    std::memcpy (made.name, name.c_str(), name.size() + 1);
    madeFolderCount.store (count + 1);

    if (mkdirat (parent, made.name, 0777) == 0)
        return true;

    const auto reason = errno;
    madeFolderCount.store (count);
    ::close (made.parent);
    errno = reason;
    return reason == EEXIST;
}

int createTemporary (int folder)
{
    constexpr int attempts = 100;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto name = randomName();
        temporaryFolder = folder;
        std::memcpy (temporaryName, name.c_str(), name.size() + 1);
        temporaryPending.store (1);
        const auto descriptor = openat (folder, temporaryName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor >= 0)
            return descriptor;

        const auto reason = errno;
        temporaryPending.store (0);
        errno = reason;

        if (reason != EEXIST)
            return -1;
    }

    return -1;
}

bool replace (const std::string& target)
{
    // A signal being handled on another thread is ending the run already.
    while (! enter (rendering, replacing))
        pause();

    if (renameat (temporaryFolder, temporaryName, temporaryFolder, target.c_str()) == 0)
    {
        temporaryPending.store (0);
        closeMadeFolders (madeFolderCount.exchange (0));
        return true;
    }

    const auto reason = errno;
    stage.store (rendering);

    if (const auto signalNumber = deferredSignal.exchange (0); signalNumber != 0 && enter (rendering, ending))
        endBy (signalNumber);

    errno = reason;
    return false;
}

void remove()
{
    const auto made = madeFolderCount.load();
    removeWhatIsPending();
    closeMadeFolders (made);
}

std::optional<LeftBehind> temporaryLeftBehind()
{
    if (const auto reason = temporaryRemovalError.load(); reason != 0)
        return LeftBehind { temporaryName, reason };

    return std::nullopt;
}
} // namespace PendingOutput
