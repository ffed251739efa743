#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

// Runs tarvo-render as a user runs it, in a folder of the test's choosing,
// with the limits a test needs and, for a test run as root, as another user,
// and keeps what it printed, its exit code and its peak memory.
struct RenderRun
{
    int exitCode = -1;
    juce::String printed;
    long peakKilobytes = 0;
    bool timedOut = false;
};

struct RenderConditions
{
    // The folder's path in bytes, entered one name at a time, so that it may
    // be longer than the system takes in one path; deleted once entered when
    // asked.
    std::string workingDirectory;
    bool workingDirectoryDeleted = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    int timeoutSeconds = 300;
    // Sends the interruption as soon as the first hidden file (a temporary
    // one) appears here and holds more than hiddenFileLargerThan bytes (past
    // its header, the render is under way), or as soon as a file is renamed
    // into interruptWhenRenamedInto; or, when atHiddenFile is given, runs
    // that once at the hidden file instead, with the renderer's process id.
    juce::File interruptWhenHiddenFileIn;
    juce::File interruptWhenRenamedInto;
    int interruption = SIGINT;
    juce::int64 hiddenFileLargerThan = -1;
    std::function<void (pid_t)> atHiddenFile;
    // Variables set to a value, or removed where there is none, in the
    // environment the renderer inherits from the test.
    std::map<std::string, std::optional<std::string>> environment;
    // As nohup starts a program: with SIGHUP ignored.
    bool hangUpIgnored = false;
    // The file-creation mask (umask) the renderer starts with, where it is
    // not the test's own.
    std::optional<mode_t> fileCreationMask;
    // A copy of tarvo-render that the other user can reach.
    std::optional<juce::File> program;
    std::optional<std::pair<uid_t, gid_t>> runAs;
    // Bytes that a process of their own writes, as the other end of a
    // pipeline does, into the renderer's standard input through a pipe, or
    // into the FIFO named here once the renderer opens it.
    std::optional<juce::MemoryBlock> streamedInput;
    juce::File fifoForStreamedInput;
    // At most this many bytes a write, as dd's bs= writes them: a write
    // that does not fill the pipe's last page takes a page of its own.
    size_t streamedWriteSize = 1 << 16;
};

// The arguments follow the program and --plugin with the VST3 under test,
// as UTF-8 or, for a test of bytes that are not, as the bytes given.
RenderRun runRender (const juce::StringArray& arguments, const RenderConditions& conditions = {});
RenderRun runRender (const std::vector<std::string>& arguments, const RenderConditions& conditions = {});

// What tarvo-render printed as its own messages, each on a line of its own.
juce::StringArray messagesOf (const RenderRun& run);

// The lines printed that are neither tarvo-render's messages nor the lines
// of its report: what something else it runs, a library say, printed.
juce::StringArray strayLinesOf (const RenderRun& run);
