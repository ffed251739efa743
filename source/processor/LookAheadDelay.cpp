/*
 * Delays each channel by writing its block into a ring and then reading back the same number of
 * samples starting `delay` behind the write position. process cuts long blocks into chunks of at
 * most maxChunkLength, and each chunk runs through processChunk. The ring is sized maximumDelay +
 * maxChunkLength, so each chunk and its delayed read fit.
 */
#include "LookAheadDelay.h"

namespace
{
// Copies count samples out of or into a ring, wrapping at its end.
void copyFromRing (float* destination, const float* ring, int ringLength, int start, int count)
{
    // Example: ringLength 10, start 8, count 5 gives first 2, then 3 from index 0; with no wrap
    // the second copy is empty.
    const int first = juce::jmin (count, ringLength - start);
    juce::FloatVectorOperations::copy (destination, ring + start, first);
    juce::FloatVectorOperations::copy (destination + first, ring, count - first);
}

void copyIntoRing (float* ring, int ringLength, int start, const float* source, int count)
{
    const int first = juce::jmin (count, ringLength - start);
    juce::FloatVectorOperations::copy (ring + start, source, first);
    juce::FloatVectorOperations::copy (ring, source + first, count - first);
}
} // namespace

LookAheadDelay::LookAheadDelay (int maximum)
    : maximumDelay (juce::jmax (0, maximum))
{
}

void LookAheadDelay::prepare (int numChannels, int maxBlockLength)
{
    // A block is written before it is read, so the ring must hold the longest
    // delay behind a whole block.
    maxChunkLength = juce::jmax (1, maxBlockLength);
    rings.setSize (juce::jmax (0, numChannels), maximumDelay + maxChunkLength);
    writePositions.assign (static_cast<size_t> (rings.getNumChannels()), 0);
    reset();
}

void LookAheadDelay::reset()
{
    rings.clear();
    std::fill (writePositions.begin(), writePositions.end(), 0);
}

void LookAheadDelay::process (int channel, float* samples, int numSamples, int delay)
{
    if (channel < 0 || channel >= rings.getNumChannels())
        return;

    const int heldDelay = juce::jlimit (0, maximumDelay, delay);

    // Blocks longer than the prepared length are split into chunks that each fit the ring.
    for (int offset = 0; offset < numSamples; offset += maxChunkLength)
        processChunk (channel, samples + offset, juce::jmin (maxChunkLength, numSamples - offset), heldDelay);
}

void LookAheadDelay::processChunk (int channel, float* samples, int numSamples, int delay)
{
    float* ring = rings.getWritePointer (channel);
    const int ringLength = rings.getNumSamples();
    int& writePosition = writePositions[static_cast<size_t> (channel)];

    copyIntoRing (ring, ringLength, writePosition, samples, numSamples);
    // Writing first lets a zero delay read back the samples just written. Since delay never
    // exceeds maximumDelay, which is below ringLength, adding ringLength keeps the index
    // non-negative. Example: position 2, delay 4, length 10 gives 8.
    copyFromRing (samples, ring, ringLength, (writePosition - delay + ringLength) % ringLength, numSamples);
    writePosition = (writePosition + numSamples) % ringLength;
}
