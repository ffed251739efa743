#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The signals and figures of tarvo-render: a deterministic, music-like stereo
// test signal and the two levels printed for the input and the output.
namespace RenderSignals
{
// Chords, a kick drum on every beat and noise bursts on the off-beats, at
// 120 beats per minute, with a peak of -1 dBFS.
juce::AudioBuffer<float> generateTestSignal (double seconds, double sampleRate);

float peakDecibels (const juce::AudioBuffer<float>& audio);

// Mean square over the whole signal summed over the channels, on the
// loudness scale but without frequency weighting: a figure to compare the
// input with the output, not a loudness measurement.
float meanSquareLoudness (const juce::AudioBuffer<float>& audio);
} // namespace RenderSignals
