#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Copies a block into a working buffer, taking over its channel count and
// length. Unlike the buffer's copy assignment it keeps the destination's
// storage whenever it is large enough, so a block shorter than the prepared
// maximum costs no allocation on the audio thread.
inline void copyBlockInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
{
    const int numChannels = source.getNumChannels();
    const int numSamples = source.getNumSamples();
    destination.setSize (numChannels, numSamples, false, false, true);

    for (int ch = 0; ch < numChannels; ++ch)
        destination.copyFrom (ch, 0, source, ch, 0, numSamples);
}
