/*
 * Delays each prepared channel by a whole number of samples through its own ring in one shared
 * storage vector. prepare() sizes every ring and clears it, and process() splits the buffer into
 * chunks of at most one prepared block. For each chunk, processChunk() writes it into the ring and
 * then reads back the samples lying delay behind. All channels share writePosition, which moves on
 * once per chunk.
 */
#include "IntegerDelayLine.h"

#include <algorithm>
#include <cstring>

namespace
{
size_t toSize (int count)
{
    return static_cast<size_t> (count);
}
} // namespace

IntegerDelayLine::IntegerDelayLine (int maximumDelayInSamples)
    : maximumDelay (std::max (maximumDelayInSamples, 0))
{
}

void IntegerDelayLine::setMaximumDelayInSamples (int maximumDelayInSamples)
{
    maximumDelay = std::max (maximumDelayInSamples, 0);
    delay = std::min (delay, maximumDelay);
}

void IntegerDelayLine::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A block is written in before it is read out, so the ring holds the
    // longest delay plus one block.
    numChannels = static_cast<int> (spec.numChannels);
    chunkLength = std::max (static_cast<int> (spec.maximumBlockSize), 1);
    // For example, a maximum of 100 and blocks of 64 give a ring of 164 samples per channel.
    ringSize = maximumDelay + chunkLength;
    storage.assign (toSize (numChannels * ringSize), 0.0f);
    reset();
}

void IntegerDelayLine::reset()
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    writePosition = 0;
}

void IntegerDelayLine::setDelay (float delayInSamples)
{
    // The cast truncates toward zero, so 3.7 becomes 3 and -0.5 becomes 0 before the limit
    // applies.
    delay = juce::jlimit (0, maximumDelay, static_cast<int> (delayInSamples));
}

void IntegerDelayLine::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int channels = std::min (numChannels, buffer.getNumChannels());

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);

        for (int ch = 0; ch < channels; ++ch)
            processChunk (buffer.getWritePointer (ch, start), storage.data() + toSize (ch * ringSize), length);

        // Advanced only after every channel, because each channel's processChunk() reads the same
        // writePosition.
        writePosition = (writePosition + length) % ringSize;
    }
}

void IntegerDelayLine::processChunk (float* samples, float* ring, int numSamples) const
{
    const auto copy = [] (float* destination, const float* source, int count)
    {
        std::memcpy (destination, source, toSize (count) * sizeof (float));
    };

    // The write may wrap. With a ring of 164, writePosition 150 and 64 samples, 14 go to the end
    // and 50 to the start.
    const int firstIn = std::min (numSamples, ringSize - writePosition);
    copy (ring + writePosition, samples, firstIn);
    copy (ring, samples + firstIn, numSamples - firstIn);

    // A longer maximum set since the last prepare() has no room in the ring yet.
    const int readPosition = (writePosition - std::min (delay, ringSize - chunkLength) + ringSize) % ringSize;
    // The read starts delay samples before this chunk's start, so a delay of 0 returns the chunk
    // unchanged. Adding ringSize keeps the modulo's operand non-negative.
    const int firstOut = std::min (numSamples, ringSize - readPosition);
    copy (samples, ring + readPosition, firstOut);
    copy (samples + firstOut, ring, numSamples - firstOut);
}
