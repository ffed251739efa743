#include "ClipperEngine.h"

#include "BufferCopy.h"

#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// ln(10)/20 in single precision: e^(x * this) is 10^(x/20).
constexpr float decibelsToExponent = 0.115129255f;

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

    const juce::dsp::ProcessSpec spec { sampleRate,
                                        static_cast<juce::uint32> (juce::jmax (0, blockSize)),
                                        static_cast<juce::uint32> (juce::jmax (0, newNumChannels)) };
    lookAhead.reset();
    lookAhead.prepare (spec);
    lookAhead.setMaximumDelayInSamples (lookAheadCapacity);

    levelMatcher.prepare (newNumChannels, blockSize, sampleRate);

    referenceFallPerSample = 1.0f / static_cast<float> (sampleRate);
    meterReleaseCoeff = 1.0f - std::exp (-200.0f * referenceFallPerSample);

    workBuffer.setSize (newNumChannels, blockSize);
    levelScratch.setSize (newNumChannels, 2 * blockSize);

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
        && channels <= maxChannels;
}

void ClipperEngine::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (! fitsPreparedShape (buffer, numSamples))
        return;

    copyBlockInto (workBuffer, buffer);
    levelMatcher.processInput (workBuffer);

    const bool oversampled = osStages > 0;
    juce::dsp::AudioBlock<float> baseBlock = juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, static_cast<size_t> (numSamples));
    juce::dsp::AudioBlock<float> block = oversampled ? oversampling->processSamplesUp (baseBlock) : baseBlock;

    const auto factor = static_cast<float> (osFactor);
    const Rates rates { static_cast<int> (block.getNumSamples()),
                        oversampled ? static_cast<float> (lookAheadSamples) * factor : static_cast<float> (lookAheadSamples),
                        oversampled ? peakFallPerSample / factor : peakFallPerSample,
                        oversampled ? referenceFallPerSample / factor : referenceFallPerSample };

    for (int ch = 0; ch < static_cast<int> (block.getNumChannels()); ++ch)
        processChannel (ch, block.getChannelPointer (static_cast<size_t> (ch)), rates);

    if (oversampled)
        oversampling->processSamplesDown (baseBlock);

    levelMatcher.processOutput (workBuffer, numSamples);
    copyBlockInto (buffer, workBuffer);
}

void ClipperEngine::processChannel (int channel, float* samples, const Rates& rates)
{
    const auto c = static_cast<size_t> (channel);
    float* levels = levelScratch.getWritePointer (channel);

    for (int i = 0; i < rates.numSamples; ++i)
        levels[i] = 20.0f * std::log10 (juce::jmax (std::abs (samples[i]), 1.0e-21f));

    float smoothed = smoothedReductionDb[c];
    float peak = peakLevelDb[c];
    float reference = referenceLevelDb[c];
    float published = gainReductionDb[c].load (relaxed);

    for (int i = 0; i < rates.numSamples; ++i)
    {
        const float level = levels[i];
        peak = level > peak ? level : juce::jmax (peak - rates.peakFall, -200.0f);
        reference = peak >= reference ? peak : juce::jmax (reference - rates.referenceFall, -120.0f);

        const float effectiveThreshold = thresholdDb.load (relaxed) + reference;
        const float target = kneeTarget (peak - effectiveThreshold, kneeHalfWidthDb, kneeWidthDb);

        const float coeff = target > smoothed ? attackCoeff : releaseCoeff;
        smoothed = smoothed + (target - smoothed) * coeff;
        published = published < smoothed ? smoothed : smoothed * (1.0f - meterReleaseCoeff);

        lookAhead.pushSample (channel, samples[i]);
        const float delayed = lookAhead.popSample (channel, rates.lookAheadDelay);

        const float mixAmount = mix.load (relaxed);
        const float gained = delayed * (std::exp (smoothed * -decibelsToExponent) * mixAmount + (1.0f - mixAmount));
        samples[i] = clip (gained, std::exp (effectiveThreshold * -decibelsToExponent), mixAmount);
    }

    smoothedReductionDb[c] = smoothed;
    peakLevelDb[c] = peak;
    referenceLevelDb[c] = reference;
    gainReductionDb[c].store (published, relaxed);
}

// thresholdGain is 10^(-E/20) for the effective threshold E: the curve's unit
// is the effective threshold, and its table spans -2..2 of that unit.
float ClipperEngine::clip (float sample, float thresholdGain, float mixAmount) const
{
    const float position = thresholdGain * 2000.0f * sample + 4000.0f;
    const float whole = std::trunc (position);
    const float fraction = position - whole;
    const int index = whole >= 7999.0f ? 7999 : (whole > 0.0f ? static_cast<int> (whole) : 0);

    const float below = clipperCurve[index].load (relaxed);
    const float above = clipperCurve[index + 1].load (relaxed);
    const float curved = below + (above - below) * fraction;

    return sample * (1.0f - mixAmount) + curved * mixAmount * (1.0f / thresholdGain);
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
