#pragma once

#include <juce_core/juce_core.h>

#include <sys/resource.h>

#include <optional>

// Runs tarvo-render as a user runs it, in a folder of the test's choosing and
// with the limits a test needs, and keeps what it printed, its exit code and
// its peak memory.
struct RenderRun
{
    int exitCode = -1;
    juce::String printed;
    long peakKilobytes = 0;
    bool timedOut = false;
};

struct RenderConditions
{
    juce::File workingDirectory;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    int timeoutSeconds = 300;
    // Sends SIGINT as soon as the first hidden file (a temporary one) appears here.
    juce::File interruptWhenHiddenFileIn;
    // Bytes that a process of their own writes, as the other end of a
    // pipeline does, into the renderer's standard input through a pipe, or
    // into the FIFO named here once the renderer opens it.
    std::optional<juce::MemoryBlock> streamedInput;
    juce::File fifoForStreamedInput;
};

// The arguments follow the program and --plugin with the VST3 under test.
RenderRun runRender (const juce::StringArray& arguments, const RenderConditions& conditions = {});
