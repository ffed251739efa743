#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Runs several long FIR kernels on the same signal with no latency, for any
// block length up to the prepared maximum and varying from block to block.
//
// Every input channel is transformed once per block and its spectrum is
// shared by all kernels; only the multiply-accumulate and the inverse
// transform are done per kernel. Each kernel is cut into partitions: the
// first few are as long as the host block and are recomputed on every call,
// so the output has no delay; further in, partitions four times as long as
// the ones before start at an offset no shorter than themselves, so they run
// once a whole input block of their own length has arrived, which is before
// their first output sample is due. Short host blocks thus pay for few
// partitions, and the transforms are FFTW's.
//
// prepare() is not real-time safe; process() allocates nothing, takes no
// lock and never waits. The two must not overlap.
class CrossoverConvolver
{
public:
    explicit CrossoverConvolver (int numKernels);
    ~CrossoverConvolver();

    // Takes over a one-channel kernel, which takes effect at the next
    // prepare(). The buffer is left empty.
    void setKernel (int index, juce::AudioBuffer<float>&& kernel);
    int getKernelLength (int index) const;
    int getNumKernels() const noexcept { return numKernels; }

    // The output is never delayed: every sample depends only on the input up
    // to the same sample.
    int getLatency() const noexcept { return 0; }

    void prepare (int numChannels, int maximumBlockSize);
    void reset();

    // Filters every channel of input with kernel k into the same channel of
    // outputs[k], for k from 0 to getNumKernels() - 1. Each output buffer
    // needs the input's channels and numSamples samples, and none may be the
    // input. Channels beyond the prepared count are left alone.
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int numSamples);

private:
    struct Partitions;
    struct FloatsDeleter
    {
        void operator() (float* memory) const;
    };
    using Floats = std::unique_ptr<float[], FloatsDeleter>;

    static Floats makeFloats (int count);

    void planPartitions (int maximumBlockSize, int longestKernel);
    void allocateState();
    void loadKernelSpectra (Partitions& level);
    void processChunk (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int offset, int length);
    void writeHeadOutput (int stream, const float* firstPartition, bool firstPartitionHasTaps,
                          const float* blockSpectrum, float* out, int length);
    void finishHeadBlock();
    void runTailLevel (Partitions& level);
    void accumulateHistory (Partitions& level, float* accumulator, int kernel, int channel, int firstAge) const;

    const int numKernels;
    std::vector<juce::AudioBuffer<float>> kernels;
    int channels = 0;
    int headSize = 0;
    std::vector<std::unique_ptr<Partitions>> levels;

    // Per kernel and channel: the head's overlap into the next block, the
    // head's older partitions summed for the current block, and the ring
    // into which the longer partitions add their results ahead of time.
    Floats headOverlap, headOlderSum, tailRing;
    Floats headInput, inputHistory, timeScratch, spectrumScratch;
    int headPosition = 0;
    int ringSize = 0, ringPosition = 0;
    int historySize = 0, historyPosition = 0;
    long long headBlocksDone = 0;

    JUCE_DECLARE_NON_COPYABLE (CrossoverConvolver)
};
