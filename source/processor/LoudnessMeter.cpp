#include "LoudnessMeter.h"

#include "MeterWindows.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr size_t memoriesPerChannel = 3;

// The framework's filters clear a memory this close to zero after each block,
// so that a decaying signal cannot leave it in the denormal range.
void snapToZero (float& value)
{
    if (! (value < -1.0e-8f || value > 1.0e-8f))
        value = 0.0f;
}

// Runs Count channels through the high-pass and then the shelf, sample by
// sample, with the framework's direct form II transposed arithmetic in the
// same order of operations, so the weighted samples are exactly the ones of
// two separate passes. The channels' chains are independent and run side by
// side.
template <size_t Count>
void weighInStep (const float* const* input,
                  float* const* output,
                  float* memory,
                  int numSamples,
                  const float* highPass,
                  const float* shelf)
{
    const float h0 = highPass[0], h1 = highPass[1], hA1 = highPass[2];
    const float s0 = shelf[0], s1 = shelf[1], s2 = shelf[2], sA1 = shelf[3], sA2 = shelf[4];
    float highMemory[Count], shelfMemory1[Count], shelfMemory2[Count];

    for (size_t c = 0; c < Count; ++c)
    {
        highMemory[c] = memory[c * memoriesPerChannel];
        shelfMemory1[c] = memory[c * memoriesPerChannel + 1];
        shelfMemory2[c] = memory[c * memoriesPerChannel + 2];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t c = 0; c < Count; ++c)
        {
            const float x = input[c][i];
            const float high = x * h0 + highMemory[c];
            highMemory[c] = (x * h1) - (high * hA1);

            const float shelved = (high * s0) + shelfMemory1[c];
            shelfMemory1[c] = (high * s1) - (shelved * sA1) + shelfMemory2[c];
            shelfMemory2[c] = (high * s2) - (shelved * sA2);
            output[c][i] = shelved;
        }
    }

    for (size_t c = 0; c < Count; ++c)
    {
        snapToZero (highMemory[c]);
        snapToZero (shelfMemory1[c]);
        snapToZero (shelfMemory2[c]);
        memory[c * memoriesPerChannel] = highMemory[c];
        memory[c * memoriesPerChannel + 1] = shelfMemory1[c];
        memory[c * memoriesPerChannel + 2] = shelfMemory2[c];
    }
}
} // namespace

void LoudnessMeter::prepare (int newNumChannels, int blockSize, double newSampleRate)
{
    numChannels = newNumChannels;
    sampleRate = newSampleRate;
    numWindows = 600;
    windowLength = MeterWindows::windowLengthFor (sampleRate);
    MeterWindows::reset (windowSums, windowSampleCounts, windowIndices, numChannels, numWindows);
    workBuffer.setSize (numChannels, blockSize);
    weightingMemory.assign (static_cast<size_t> (juce::jmax (0, numChannels)) * memoriesPerChannel, 0.0f);

    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    *highPassFilter.state = Design::makeFirstOrderHighPass (sampleRate, 60.0f);
    *shelfFilter.state = Design::makeHighShelf (sampleRate, 1500.0f, 0.707f, 1.585f);
    prepared = 1;
    loudness = readCompletedWindows();
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer)
{
    if (prepared == 0)
        return;

    // The weighted samples go straight from the caller's block into the
    // working buffer, which keeps its storage whenever it is large enough.
    const int numSamples = buffer.getNumSamples();
    workBuffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

    if (numSamples > 0)
        weigh (buffer, numSamples);

    const bool readingChanges = completesAWindow (numSamples);
    MeterWindows::addSamples (workBuffer, numChannels, windowSums, windowSampleCounts, windowIndices, windowLength, numWindows);

    if (readingChanges)
        loudness = readCompletedWindows();
}

bool LoudnessMeter::completesAWindow (int numSamples) const
{
    return std::any_of (windowSampleCounts.begin(), windowSampleCounts.end(),
                        [&] (int count) { return count + numSamples >= windowLength; });
}

void LoudnessMeter::weigh (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    const float* highPass = highPassFilter.state->getRawCoefficients();
    const float* shelf = shelfFilter.state->getRawCoefficients();
    const int channels = juce::jmin (numChannels, buffer.getNumChannels());
    int ch = 0;

    for (; ch + 1 < channels; ch += 2)
    {
        const float* input[] = { buffer.getReadPointer (ch), buffer.getReadPointer (ch + 1) };
        float* output[] = { workBuffer.getWritePointer (ch), workBuffer.getWritePointer (ch + 1) };
        weighInStep<2> (input, output, weightingMemory.data() + static_cast<size_t> (ch) * memoriesPerChannel,
                        numSamples, highPass, shelf);
    }

    for (; ch < channels; ++ch)
    {
        const float* input[] = { buffer.getReadPointer (ch) };
        float* output[] = { workBuffer.getWritePointer (ch) };
        weighInStep<1> (input, output, weightingMemory.data() + static_cast<size_t> (ch) * memoriesPerChannel,
                        numSamples, highPass, shelf);
    }
}

float LoudnessMeter::getLoudness() const
{
    return prepared == 0 ? -200.0f : loudness;
}

float LoudnessMeter::readCompletedWindows() const
{
    const float reciprocal = 1.0f / static_cast<float> ((numWindows - 1) * windowLength);
    float total = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float meanSquare = juce::jmax (MeterWindows::completedSum (windowSums, windowIndices, ch, numWindows) * reciprocal,
                                             1.0e-21f);
        // The surround channels (4 and 5) weigh more, as in broadcast loudness.
        const float channelWeight = (ch == 4 || ch == 5) ? 1.4f : 1.0f;
        total += channelWeight * meanSquare;
    }

    return juce::jmax (-200.0f, 10.0f * std::log10 (total) - 0.621f);
}
