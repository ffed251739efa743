#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The test signal of tarvo-render: deterministic, music-like and stereo.
namespace RenderSignals
{
// Chords, a kick drum on every beat and noise bursts on the off-beats, at
// 120 beats per minute, with a peak of -1 dBFS.
juce::AudioBuffer<float> generateTestSignal (double seconds, double sampleRate);
} // namespace RenderSignals
