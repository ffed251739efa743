#pragma once

#include "EngineVectorPasses.h"
#include "HalfBandOversampler.h"
#include "LevelMatcher.h"
#include "LookAheadDelay.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>

// One gain stage of the plug-in: look-ahead gain reduction against a threshold
// relative to the recent peaks of its own input, followed by a soft-knee
// clipper, both blended with the dry signal, at twice the sample rate below
// 60 kHz. Processes one or two channels in place.
//
// The threshold, the mix and the curve may be changed from any thread while
// the audio thread processes; the gain reduction and the channel count are
// read by the editor. Those members are relaxed atomics. The clipper reads
// the curve from a plain copy of its own, taken once per block whenever the
// curve has been rebuilt since the last copy.
class ClipperEngine
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int curvePoints = 8000;
    static constexpr int lookAheadCapacity = 44100;

    ClipperEngine();
    ~ClipperEngine();

    ClipperEngine (const ClipperEngine&) = delete;
    ClipperEngine& operator= (const ClipperEngine&) = delete;

    void prepare (int numChannels, int blockSize, double sampleRate);

    // The buffer must have the prepared channel count and numSamples at most
    // the prepared block size; anything else is left untouched.
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    // process() in three steps, so that several engines can run their
    // detectors together (JointDetector) between the first and the last:
    // startBlock takes the block as far as the detector and returns false,
    // leaving the buffer untouched, for a block process() would ignore;
    // detect runs this engine's detector alone; finishBlock, given the same
    // buffer and length, completes the block.
    bool startBlock (juce::AudioBuffer<float>& buffer, int numSamples);
    void detect();
    void finishBlock (juce::AudioBuffer<float>& buffer, int numSamples);

    // What the detector of a started block runs at.
    struct Rates
    {
        int numSamples;
        int lookAheadDelay;
        float peakFall;
        float referenceFall;
    };

    void setThreshold (float thresholdDb);
    void setClipperKnee (float knee);

    void updateOversampling();
    void setLookAhead (float ms);
    void setReleaseTime (float ms);

    std::atomic<float> thresholdDb { 0.0f };
    std::atomic<int> numChannels { 1 };
    float smoothedReductionDb[maxChannels] { 0.0f, 0.0f };
    float peakLevelDb[maxChannels] { -120.0f, -120.0f };
    float peakFallPerSample = 0.01f;
    float referenceLevelDb[maxChannels] { -120.0f, -120.0f };
    float releaseMs = 10.0f;
    std::atomic<float> mix { 1.0f };
    std::unique_ptr<HalfBandOversampler> oversampling;
    LevelMatcher levelMatcher;
    int osFactor = 1;
    int osStages = 0;
    int osRequested = 0;
    float oversamplingLatency = 0.0f;
    int latencySamples = 0;
    int lookAheadSamples = 0;
    float lookAheadMs = 10.0f;
    float attackCoeff = 1.0f;
    float attackRatio = 1.0f;
    float releaseRatio = 1.0f;
    float releaseCoeff = 1.0f;
    float referenceFallPerSample = 0.01f;
    std::atomic<float> gainReductionDb[maxChannels] { { 0.0f }, { 0.0f } };
    float meterReleaseCoeff = 0.1f;
    std::atomic<float> clipperCurve[curvePoints + 1];
    // Raised, with release, after every rebuild of clipperCurve.
    std::atomic<uint32_t> clipperCurveGeneration { 0 };
    // Owned by the audio thread: the curve as of copiedCurveGeneration.
    float clipperCurveCopy[curvePoints + 1] {};
    // Where the copy lets the clipper compute entries instead of loading them.
    EngineVectorPasses::CurveShortcuts clipperCurveShortcuts;
    uint32_t copiedCurveGeneration = 0;
    juce::AudioBuffer<float> levelScratch;
    juce::AudioBuffer<float> thresholdScratch;
    double sampleRate = 44100.0;
    int blockSize = 512;
    float kneeWidthDb = 4.0f;
    float kneeHalfWidthDb = 2.0f;
    LookAheadDelay lookAhead { lookAheadCapacity };
    // The started block at the processing rate, and its rates; the detector
    // works on levelScratch and thresholdScratch over its length.
    juce::dsp::AudioBlock<float> workingBlock;
    Rates blockRates {};

private:
    bool fitsPreparedShape (const juce::AudioBuffer<float>& buffer, int numSamples) const;
    float coefficientFor (float ms) const;
    const float* curveForThisBlock();

    template <size_t Channels>
    void runDetector (float* const* levels, float* const* thresholds, const Rates& rates);
};
