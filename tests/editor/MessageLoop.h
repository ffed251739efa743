#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// Without modal loops JUCE offers no public way to run its message queue for a
// while; its own Linux plug-in client pumps messages through this function.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Delivers every message waiting on the message thread's queue, as the host's
// event loop would between two ticks.
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}
