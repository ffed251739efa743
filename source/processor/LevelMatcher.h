#pragma once

#include "RmsMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// Keeps an engine's output level close to its input level: a per-channel gain,
// applied at the end of the engine's processing as a ramp over each block,
// moves slowly (and only within +-5 dB) to close the difference between the
// two measured levels.
class LevelMatcher
{
public:
    // An engine has one or two channels.
    static constexpr int maxChannels = 2;

    LevelMatcher();

    void prepare (int numChannels, int blockSize, double sampleRate);
    void processInput (const juce::AudioBuffer<float>& input);
    void processOutput (juce::AudioBuffer<float>& output, int numSamples);

    // Moves a channel's gain at once; called from whichever thread changes a
    // threshold while the audio thread may be updating the same gain.
    void nudgeGain (int channel, float changeDb);

    // How far past its limits a nudge may carry the gain until the next
    // update: more than the largest single threshold correction (12.5 dB).
    static constexpr float nudgeHeadroomDb = 15.0f;

    // Written by the audio thread and, through nudgeGain, by parameter changes.
    // Fixed storage, reset in place by prepare, so that a nudge racing a
    // preparation never writes into freed memory.
    std::array<std::atomic<float>, maxChannels> gainDb;
    std::array<float, maxChannels> prevGainDb;
    std::array<float, maxChannels> inRmsDb;
    std::array<float, maxChannels> outRmsDb;
    int numChannels = 2;
    int blockSize = 4096;
    int prepared = 0;
    float sampleRate = 44100.0f;
    float smoothingCoeff = 0.0f;
    float maxSlewDbPerSecond = 0.0125f;
    // Constant: nudgeGain reads them from another thread, so prepare leaves them be.
    float maxGainDb = 5.0f;
    float minGainDb = -5.0f;
    RmsMeter inputMeter;
    RmsMeter outputMeter;
    int configChanged = 1;

private:
    void resetChannels();
    void applyGainRamps (juce::AudioBuffer<float>& output);
    void updateGains (int numSamples);
};
