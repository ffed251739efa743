#pragma once

#include <juce_core/juce_core.h>

// Why tarvo-render stops before it renders, in one line, and the exit code
// that tells what kind of stop it is: 2 for a request that cannot be meant
// as given, 1 for one that the system or the files do not allow.
struct Refusal
{
    int exitCode = 0;
    juce::String message;
};
