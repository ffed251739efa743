#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace crossover_kernels
{
struct Transform;
struct VectorKernels;
} // namespace crossover_kernels

// Runs several long FIR kernels on the same signal with no latency, for any
// block length up to the prepared maximum and varying from block to block.
//
// The output is the same to the bit as that of one juce::dsp::Convolution per
// kernel (zero latency, uniform partitions, the kernel loaded as one channel
// without trimming or normalising) prepared for the same maximum block and
// channels: the partitioning, the order of every sum and JUCE's own radix-4
// transform are followed operation for operation, down to the rounding left
// in the imaginary part of the Nyquist bin that JUCE carries from one inverse
// transform into the next.
//
// What makes it cheaper than eight Convolutions is sharing and width: the
// input spectrum is the same for every kernel, so each channel is transformed
// once per call; the per-kernel work (the multiply-accumulate over the
// partitions, the inverse transform and the overlap-add) runs for every
// kernel and channel at once, one of them per vector lane, each lane doing
// exactly the scalar operations in the scalar order.
//
// prepare() is not real-time safe; process() allocates nothing, takes no
// lock and never waits. The two must not overlap.
class CrossoverConvolver
{
public:
    explicit CrossoverConvolver (int numKernels);
    ~CrossoverConvolver();

    // Takes over a one-channel kernel, which takes effect at the next
    // prepare(). The buffer is left empty. A kernel never set, or set empty,
    // passes the signal through unchanged, as a Convolution without an
    // impulse response does.
    void setKernel (int index, juce::AudioBuffer<float>&& kernel);
    int getKernelLength (int index) const;
    int getNumKernels() const noexcept { return numKernels; }

    // The output is never delayed: every sample depends only on the input up
    // to the same sample.
    int getLatency() const noexcept { return 0; }

    // Mono or stereo, as a Convolution; further channels are not processed.
    void prepare (int numChannels, int maximumBlockSize);
    void reset();

    // Filters every channel of input with kernel k into the same channel of
    // outputs[k], for k from 0 to getNumKernels() - 1. Each output buffer
    // needs the input's channels and numSamples samples, and none may be the
    // input. Channels beyond the prepared count are left alone.
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int numSamples);

private:
    struct FloatsDeleter
    {
        void operator() (float* memory) const;
    };
    using Floats = std::unique_ptr<float[], FloatsDeleter>;

    static Floats makeFloats (size_t count);

    void loadKernelSpectra();
    void processChunk (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int offset, int length);
    void writeGroupOutput (int group, juce::AudioBuffer<float>* outputs, int offset, int length);

    const int numKernels;
    std::vector<juce::AudioBuffer<float>> kernels;
    int channels = 0;

    // JUCE's partitioning for the prepared maximum block.
    int blockSize = 0, fftSize = 0, inputStep = 1, ringSize = 1;
    std::unique_ptr<crossover_kernels::Transform> transform;
    const crossover_kernels::VectorKernels* vectorKernels = nullptr;

    // Lanes are (kernel, channel) pairs, channel fastest, in groups of the
    // vector width; each group carries its own partition spectra and state.
    int lanes = 1, groups = 0, maxSegments = 0, kernelWidth = 1;
    bool sharedKernels = false;
    std::vector<std::int32_t> laneSegments;
    std::vector<int> groupMinSegments, groupMaxSegments, segmentSlots;
    Floats kernelSpectra, olderSums, overlaps, nyquistImaginary;

    // Per channel, laid out four floats per value with the channels repeated
    // across them, so that a vector of lanes is one broadcast load. The ring
    // of input spectra holds each value's slots side by side, as the kernel
    // spectra hold each value's partitions, so that summing one value over
    // all partitions reads memory in order.
    Floats inputTime, inputRing;
    Floats transformScratch, groupOutput, unusedLaneOutput;
    std::vector<float*> laneDestinations;
    int inputPosition = 0, ringHead = 0;

    JUCE_DECLARE_NON_COPYABLE (CrossoverConvolver)
};
