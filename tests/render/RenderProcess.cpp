#include "RenderProcess.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
bool holdsHiddenFile (const juce::File& folder, juce::int64 largerThan)
{
    if (folder == juce::File())
        return false;

    for (const auto& hidden : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        if (hidden.getSize() > largerThan)
            return true;

    return false;
}

bool reachHiddenFile (pid_t child, const RenderConditions& conditions)
{
    if (! conditions.atHiddenFile)
        return kill (child, conditions.interruption) == 0;

    conditions.atHiddenFile (child);
    return true;
}

// The test's own environment with the conditions' changes, made before the
// fork: building it after would not be safe in a threaded process.
std::vector<std::string> renderEnvironment (const RenderConditions& conditions)
{
    std::vector<std::string> variables;

    for (auto* const* variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);

        if (conditions.environment.count (text.substr (0, text.find ('='))) == 0)
            variables.push_back (text);
    }

    for (const auto& [name, value] : conditions.environment)
        if (value)
            variables.push_back (name + "=" + *value);

    return variables;
}

std::vector<char*> pointersTo (std::vector<std::string>& words)
{
    std::vector<char*> pointers;

    for (auto& word : words)
        pointers.push_back (word.data());

    pointers.push_back (nullptr);
    return pointers;
}

bool becomeUser (const RenderConditions& conditions)
{
    if (! conditions.runAs)
        return true;

    const auto [user, group] = *conditions.runAs;
    return setgroups (0, nullptr) == 0 && setgid (group) == 0 && setuid (user) == 0;
}

// Only calls that are safe after fork in a threaded process, here and below.
[[noreturn]] void feed (const juce::MemoryBlock& bytes, size_t writeSize, const int pipeEnds[2], const char* fifo)
{
    close (pipeEnds[0]);
    const auto output = pipeEnds[1] >= 0 ? pipeEnds[1] : open (fifo, O_WRONLY);
    const auto* next = static_cast<const char*> (bytes.getData());
    auto left = bytes.getSize();

    while (left > 0)
    {
        const auto written = write (output, next, left < writeSize ? left : writeSize);

        if (written <= 0)
            _exit (1);

        next += written;
        left -= static_cast<size_t> (written);
    }

    _exit (0);
}

// The process that writes the streamed input, if there is one, and the end
// of its pipe that the renderer reads as its standard input (-1 for none).
pid_t startFeeder (const RenderConditions& conditions, int& renderInput)
{
    renderInput = -1;

    if (! conditions.streamedInput)
        return -1;

    const auto fifo = conditions.fifoForStreamedInput.getFullPathName().toStdString();
    int pipeEnds[2] { -1, -1 };

    if (fifo.empty() && pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return -1;

    const auto feeder = fork();

    if (feeder == 0)
        feed (*conditions.streamedInput, conditions.streamedWriteSize, pipeEnds, fifo.c_str());

    if (pipeEnds[1] >= 0)
        close (pipeEnds[1]);

    renderInput = pipeEnds[0];
    return feeder;
}

// A feeder still waiting for a reader is no longer needed.
void stopFeeder (pid_t feeder)
{
    if (feeder > 0)
    {
        kill (feeder, SIGKILL);
        waitpid (feeder, nullptr, 0);
    }
}

// The names to enter one after the other to reach the folder: the root
// first for a path that starts there.
std::vector<std::string> stepsTo (const std::string& folder)
{
    std::vector<std::string> steps;

    if (! folder.empty() && folder[0] == '/')
        steps.push_back ("/");

    for (std::size_t start = 0; start < folder.size();)
    {
        const auto end = std::min (folder.find ('/', start), folder.size());

        if (end > start)
            steps.push_back (folder.substr (start, end - start));

        start = end + 1;
    }

    return steps;
}

bool enter (const std::vector<char*>& steps, const RenderConditions& conditions)
{
    for (auto* step : steps)
        if (step != nullptr && chdir (step) != 0)
            return false;

    return ! conditions.workingDirectoryDeleted || rmdir (conditions.workingDirectory.c_str()) == 0;
}

// Only calls that are safe between fork and exec in a threaded process. A
// signal whose default is a core dump must not leave one in the test's folder.
[[noreturn]] void becomeRender (char* const* argv, char* const* environment, int input, int output,
                                const RenderConditions& conditions, const std::vector<char*>& workingDirectorySteps)
{
    if (input >= 0)
        dup2 (input, STDIN_FILENO);

    dup2 (output, STDOUT_FILENO);
    dup2 (output, STDERR_FILENO);

    if (! becomeUser (conditions) || ! enter (workingDirectorySteps, conditions))
        _exit (126);

    if (conditions.hangUpIgnored)
        signal (SIGHUP, SIG_IGN);

    if (conditions.fileCreationMask)
        umask (*conditions.fileCreationMask);

    const rlimit fileSize { conditions.fileSizeLimit, conditions.fileSizeLimit };
    setrlimit (RLIMIT_FSIZE, &fileSize);
    const rlimit noCore { 0, 0 };
    setrlimit (RLIMIT_CORE, &noCore);
    execve (argv[0], argv, environment);
    _exit (127);
}

// Tells at once, through the kernel's notifications, when a file is renamed
// into the folder: a poll of the folder's names would come too late for
// what follows a rename by a few milliseconds.
int watchRenamesInto (const juce::File& folder)
{
    if (folder == juce::File())
        return -1;

    const auto watcher = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

    if (watcher >= 0 && inotify_add_watch (watcher, folder.getFullPathName().toRawUTF8(), IN_MOVED_TO) < 0)
    {
        close (watcher);
        return -1;
    }

    return watcher;
}

bool sawRename (int watcher)
{
    alignas (inotify_event) char events[4096];
    return watcher >= 0 && read (watcher, events, sizeof (events)) > 0;
}
} // namespace

RenderRun runRender (const juce::StringArray& arguments, const RenderConditions& conditions)
{
    std::vector<std::string> words;

    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    return runRender (words, conditions);
}

RenderRun runRender (const std::vector<std::string>& arguments, const RenderConditions& conditions)
{
    const auto program = conditions.program ? conditions.program->getFullPathName().toStdString()
                                            : std::string (TARVO_RENDER_PROGRAM);
    std::vector<std::string> words { program, "--plugin", TARVO_VST3_BUNDLE };
    words.insert (words.end(), arguments.begin(), arguments.end());

    const auto argv = pointersTo (words);
    auto variables = renderEnvironment (conditions);
    const auto environment = pointersTo (variables);
    auto steps = stepsTo (conditions.workingDirectory);
    const auto workingDirectorySteps = pointersTo (steps);

    // The feeder starts first, so that it holds no end of the pipe that
    // brings back what the renderer prints.
    int input = -1;
    const auto feeder = startFeeder (conditions, input);
    int pipeEnds[2];
    RenderRun run;

    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        stopFeeder (feeder);
        return run;
    }

    const auto renameWatcher = watchRenamesInto (conditions.interruptWhenRenamedInto);

    const auto child = fork();

    if (child == 0)
        becomeRender (argv.data(), environment.data(), input, pipeEnds[1], conditions, workingDirectorySteps);

    if (input >= 0)
        close (input);

    close (pipeEnds[1]);
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (conditions.timeoutSeconds) * 1000u;
    bool reached = false;

    for (;;)
    {
        pollfd readable[] { { pipeEnds[0], POLLIN, 0 }, { renameWatcher, POLLIN, 0 } };

        if (poll (readable, 2, 10) > 0 && (readable[0].revents & (POLLIN | POLLHUP)) != 0)
        {
            char bytes[4096];
            const auto got = read (pipeEnds[0], bytes, sizeof (bytes));

            if (got <= 0)
                break;

            run.printed += juce::String::fromUTF8 (bytes, static_cast<int> (got));
        }

        if (! reached && holdsHiddenFile (conditions.interruptWhenHiddenFileIn, conditions.hiddenFileLargerThan))
            reached = reachHiddenFile (child, conditions);

        if (! reached && sawRename (renameWatcher))
            reached = kill (child, conditions.interruption) == 0;

        if (juce::Time::getMillisecondCounter() > deadline)
        {
            run.timedOut = true;
            kill (child, SIGKILL);
            break;
        }
    }

    close (pipeEnds[0]);

    if (renameWatcher >= 0)
        close (renameWatcher);

    int status = 0;
    rusage usage {};
    wait4 (child, &status, 0, &usage);
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.peakKilobytes = usage.ru_maxrss;
    stopFeeder (feeder);
    return run;
}

juce::StringArray messagesOf (const RenderRun& run)
{
    juce::StringArray messages;

    for (const auto& line : juce::StringArray::fromLines (run.printed))
        if (line.startsWith ("tarvo-render: "))
            messages.add (line);

    return messages;
}

juce::StringArray strayLinesOf (const RenderRun& run)
{
    static const juce::StringArray reportLines { "Plug-in:   ", "Parameter: ", "Latency:   ", "Source:    ", "Read:      ",
                                                 "Input:     ", "Output:    ", "Written:   " };
    juce::StringArray stray;

    for (const auto& line : juce::StringArray::fromLines (run.printed))
        if (line.isNotEmpty() && ! line.startsWith ("tarvo-render: ")
            && std::none_of (reportLines.begin(), reportLines.end(), [&] (const auto& start) { return line.startsWith (start); }))
            stray.add (line);

    return stray;
}
