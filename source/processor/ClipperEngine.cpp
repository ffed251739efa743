#include "ClipperEngine.h"

#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// Value of the clipper curve at |x| for a knee of half-width k around 1.
float curveMagnitude (float a, float k)
{
    const float lo = 1.0f - k;
    const float hi = 1.0f + k;

    if (a <= lo)
        return a;

    if (a >= hi)
        return 1.0f;

    if (2.0f * k > 1.0e-11f)
        return lo + (a - lo) * (1.0f - 0.25f * ((a - lo) / k));

    return 1.0f - 0.25f * k;
}

// The end value is tested in its own order: it is 2 while the straight part
// reaches past the table, which no knee of 0..1 allows.
float curveEndValue (float k)
{
    const float lo = 1.0f - k;
    const float hi = 1.0f + k;

    if (lo >= 2.0f)
        return 2.0f;

    if (hi <= 2.0f)
        return 1.0f;

    if (2.0f * k > 1.0e-11f)
        return lo + hi * (1.0f - 0.25f * hi / k);

    return 1.0f - 0.25f * k;
}

float kneeTarget (float overshoot, float halfWidth, float width)
{
    if (overshoot < -halfWidth)
        return 0.0f;

    if (overshoot > halfWidth)
        return overshoot;

    const float target = (overshoot + halfWidth) * (overshoot + halfWidth) * 0.5f / width;

    // A NaN overshoot, or a zero-width knee hit exactly, must not poison the detector.
    return std::isnan (target) ? 0.0f : target;
}
} // namespace

ClipperEngine::ClipperEngine()
{
    // A defined curve from the start: an engine used before its first knee
    // setting clips hard instead of reading uninitialised memory.
    setClipperKnee (0.0f);
}

ClipperEngine::~ClipperEngine()
{
    oversampling.reset();
}

void ClipperEngine::prepare (int newNumChannels, int newBlockSize, double newSampleRate)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    numChannels.store (newNumChannels, relaxed);

    // The look-ahead runs at the processing rate: twice the base rate while
    // oversampling is on.
    lookAhead.prepare (newNumChannels, 2 * blockSize);

    levelMatcher.prepare (newNumChannels, blockSize, sampleRate);

    referenceFallPerSample = 1.0f / static_cast<float> (sampleRate);
    meterReleaseCoeff = 1.0f - std::exp (-200.0f * referenceFallPerSample);

    levelScratch.setSize (newNumChannels, 2 * blockSize);
    thresholdScratch.setSize (newNumChannels, 2 * blockSize);

    updateOversampling();
}

bool ClipperEngine::fitsPreparedShape (const juce::AudioBuffer<float>& buffer, int numSamples) const
{
    const int channels = numChannels.load (relaxed);

    return oversampling != nullptr
        && numSamples > 0
        && numSamples <= buffer.getNumSamples()
        && numSamples <= blockSize
        && buffer.getNumChannels() == channels
        && levelScratch.getNumChannels() == channels
        && thresholdScratch.getNumChannels() == channels
        && channels <= maxChannels;
}

void ClipperEngine::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (! startBlock (buffer, numSamples))
        return;

    detect();
    finishBlock (buffer, numSamples);
}

// The block goes through in passes: the levels, the look-ahead delay and the
// gain and clipper stages have no dependency from sample to sample and run as
// vector code; only the detector carries its state from sample to sample, and
// it runs both channels side by side, two independent chains for the CPU.
bool ClipperEngine::startBlock (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (! fitsPreparedShape (buffer, numSamples))
        return false;

    // Every pass works in place, so the caller's buffer is the working
    // buffer: a copy in and out would only cost time.
    levelMatcher.processInput (buffer);

    const bool oversampled = osStages > 0;
    juce::dsp::AudioBlock<float> baseBlock = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, static_cast<size_t> (numSamples));
    workingBlock = oversampled ? oversampling->processSamplesUp (baseBlock) : baseBlock;

    const auto factor = static_cast<float> (osFactor);
    blockRates = { static_cast<int> (workingBlock.getNumSamples()),
                   lookAheadSamples * osFactor,
                   oversampled ? peakFallPerSample / factor : peakFallPerSample,
                   oversampled ? referenceFallPerSample / factor : referenceFallPerSample };

    for (int ch = 0; ch < static_cast<int> (workingBlock.getNumChannels()); ++ch)
    {
        float* samples = workingBlock.getChannelPointer (static_cast<size_t> (ch));
        EngineVectorPasses::levelsInDecibels (samples, levelScratch.getWritePointer (ch), blockRates.numSamples);
        lookAhead.process (ch, samples, blockRates.numSamples, blockRates.lookAheadDelay);
    }

    return true;
}

void ClipperEngine::detect()
{
    float* levels[maxChannels] {};
    float* thresholds[maxChannels] {};
    const int channels = static_cast<int> (workingBlock.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        levels[ch] = levelScratch.getWritePointer (ch);
        thresholds[ch] = thresholdScratch.getWritePointer (ch);
    }

    if (channels == 2)
        runDetector<2> (levels, thresholds, blockRates);
    else
        runDetector<1> (levels, thresholds, blockRates);
}

void ClipperEngine::finishBlock (juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Read once per block, so that both channels see the same value.
    const float mixAmount = mix.load (relaxed);
    const float* curve = curveForThisBlock();

    for (int ch = 0; ch < static_cast<int> (workingBlock.getNumChannels()); ++ch)
        EngineVectorPasses::applyGainAndClip (workingBlock.getChannelPointer (static_cast<size_t> (ch)),
                                              levelScratch.getReadPointer (ch), thresholdScratch.getReadPointer (ch),
                                              blockRates.numSamples, mixAmount, curve, curvePoints, clipperCurveShortcuts);

    if (osStages > 0)
    {
        juce::dsp::AudioBlock<float> baseBlock = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, static_cast<size_t> (numSamples));
        oversampling->processSamplesDown (baseBlock);
    }

    levelMatcher.processOutput (buffer, numSamples);
}

// The vector clipper reads its entries from plain memory that only the audio
// thread touches, copied from the atomics once per block and only after a
// rebuild. A rebuild that races the copy raises the generation once more when
// it ends, so the next block copies the finished curve.
const float* ClipperEngine::curveForThisBlock()
{
    const uint32_t generation = clipperCurveGeneration.load (std::memory_order_acquire);

    if (generation != copiedCurveGeneration)
    {
        for (int i = 0; i <= curvePoints; ++i)
            clipperCurveCopy[i] = clipperCurve[i].load (relaxed);

        clipperCurveShortcuts = EngineVectorPasses::findCurveShortcuts (clipperCurveCopy, curvePoints);
        copiedCurveGeneration = generation;
    }

    return clipperCurveCopy;
}

// Turns each channel's levels, in place, into the smoothed gain reduction of
// every sample, and writes the effective threshold of every sample.
template <size_t Channels>
void ClipperEngine::runDetector (float* const* levels, float* const* thresholds, const Rates& rates)
{
    // A new threshold takes effect at the next block.
    const float threshold = thresholdDb.load (relaxed);
    const float halfWidth = kneeHalfWidthDb;
    const float width = kneeWidthDb;
    const float attack = attackCoeff;
    const float release = releaseCoeff;
    const float publishedRelease = 1.0f - meterReleaseCoeff;

    float smoothed[Channels];
    float peak[Channels];
    float reference[Channels];
    float published[Channels];

    for (size_t c = 0; c < Channels; ++c)
    {
        smoothed[c] = smoothedReductionDb[c];
        peak[c] = peakLevelDb[c];
        reference[c] = referenceLevelDb[c];
        published[c] = gainReductionDb[c].load (relaxed);
    }

    for (int i = 0; i < rates.numSamples; ++i)
    {
        for (size_t c = 0; c < Channels; ++c)
        {
            const float level = levels[c][i];
            peak[c] = level > peak[c] ? level : juce::jmax (peak[c] - rates.peakFall, -200.0f);
            reference[c] = peak[c] >= reference[c] ? peak[c] : juce::jmax (reference[c] - rates.referenceFall, -120.0f);

            const float effectiveThreshold = threshold + reference[c];
            const float target = kneeTarget (peak[c] - effectiveThreshold, halfWidth, width);

            const float coeff = target > smoothed[c] ? attack : release;
            smoothed[c] = smoothed[c] + (target - smoothed[c]) * coeff;
            published[c] = published[c] < smoothed[c] ? smoothed[c] : smoothed[c] * publishedRelease;

            levels[c][i] = smoothed[c];
            thresholds[c][i] = effectiveThreshold;
        }
    }

    for (size_t c = 0; c < Channels; ++c)
    {
        smoothedReductionDb[c] = smoothed[c];
        peakLevelDb[c] = peak[c];
        referenceLevelDb[c] = reference[c];
        gainReductionDb[c].store (published[c], relaxed);
    }
}

void ClipperEngine::setThreshold (float newThresholdDb)
{
    const float change = newThresholdDb - thresholdDb.load (relaxed);
    thresholdDb.store (newThresholdDb, relaxed);

    // A lower threshold lowers the output level; move the matching gain the
    // other way at once by an estimate of that change.
    const float factor = 0.5f * juce::dsp::FastMathApproximations::tanh (0.2f * newThresholdDb + 1.6f) - 0.5f;
    const int channels = numChannels.load (relaxed);

    for (int ch = 0; ch < channels; ++ch)
        levelMatcher.nudgeGain (ch, change * factor);
}

void ClipperEngine::setClipperKnee (float knee)
{
    for (int i = 0; i < curvePoints; ++i)
    {
        const float x = static_cast<float> (i) * 0.0005f + -2.0f;
        const float magnitude = curveMagnitude (std::abs (x), knee);
        clipperCurve[i].store (x >= 0.0f ? magnitude : -magnitude, relaxed);
    }

    clipperCurve[curvePoints].store (curveEndValue (knee), relaxed);
    clipperCurveGeneration.fetch_add (1, std::memory_order_release);
}

void ClipperEngine::updateOversampling()
{
    osStages = (osRequested != 0 && sampleRate < 60000.0) ? 1 : 0;
    osFactor = 1 << osStages;

    const int channels = juce::jmax (1, numChannels.load (relaxed));
    oversampling.reset();
    oversampling = std::make_unique<HalfBandOversampler>();
    oversamplingLatency = 0.0f;

    if (osStages == 1)
    {
        oversampling->prepare (channels, juce::jmax (1, blockSize), { 0.05f, -90.0f }, { 0.06f, -75.0f });
        oversamplingLatency = oversampling->getLatencyInSamples();
    }

    setLookAhead (lookAheadMs);
    latencySamples = static_cast<int> (std::lroundf (oversamplingLatency)) + lookAheadSamples;
}

float ClipperEngine::coefficientFor (float ms) const
{
    if (ms < 0.01f)
        return 1.0f;

    const float samplesPerMs = static_cast<float> (sampleRate) * 0.001f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - std::exp (-1.0f / (ms * samplesPerMs * static_cast<float> (osFactor))));
}

void ClipperEngine::setLookAhead (float ms)
{
    lookAheadMs = ms;
    lookAheadSamples = juce::roundToInt (static_cast<float> (sampleRate) * 0.001f * ms);
    attackCoeff = coefficientFor (attackRatio * ms);
    releaseMs = ms * releaseRatio;
    releaseCoeff = coefficientFor (releaseMs);
}

void ClipperEngine::setReleaseTime (float ms)
{
    releaseMs = ms;
    releaseCoeff = coefficientFor (ms);
}
