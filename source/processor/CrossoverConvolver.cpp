#include "CrossoverConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// FFTW's planner keeps global state; plans may be made and destroyed by any
// instance on any preparing thread, so they take turns.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Every array starts on a 64-byte boundary, so each one has the alignment of
// the arrays the plans were made with and the vector loops run on whole lines.
constexpr int floatsPerLine = 16;

int roundUpToLine (int count)
{
    return (count + floatsPerLine - 1) / floatsPerLine * floatsPerLine;
}

size_t toSize (int count)
{
    return static_cast<size_t> (count);
}

// The smallest and largest head partitions: shorter ones would make every
// call pay for a longer chain of partitions, longer ones would make short
// calls pay for a long transform.
constexpr int smallestHeadSize = 32;
constexpr int largestHeadSize = 1024;

// Partitions grow fourfold from one group to the next; a group followed by
// another has four of them (the head) or three (every later group), so each
// group starts at an offset equal to its own partition length. The last group
// takes as many as the kernel needs.
constexpr int growth = 4;
constexpr int headPartitions = 4;
constexpr int groupPartitions = 3;

// What a transform of one float costs per doubling of its length, against a
// float of multiply-accumulate (FFTW's real transforms, measured).
constexpr double transformCostPerFloat = 1.0;

struct PlannedGroup
{
    int size;
    int count;
    int offset;
};

// Rough cost per sample of one group of partitions: per block, a forward
// transform per channel and an inverse one per kernel and channel, and the
// multiply-accumulate of every partition per kernel and channel.
double groupCost (int size, int count, int numKernels)
{
    const double transformLength = 2.0 * size;
    const double transform = transformCostPerFloat * transformLength * std::log2 (transformLength);
    return ((1 + numKernels) * transform + numKernels * count * (transformLength + 2.0)) / size;
}

// The cheapest way to cover the taps from offset to length with partitions
// of size and longer: either all of them in this group, or a full group here
// and the rest in the next.
double cheapestPlan (int size, int offset, int length, int fullCount, int numKernels, std::vector<PlannedGroup>& plan)
{
    const int needed = (std::max (length - offset, 1) + size - 1) / size;
    const double finishingCost = groupCost (size, needed, numKernels);

    if (needed > fullCount)
    {
        std::vector<PlannedGroup> rest;
        const double goingOnCost = groupCost (size, fullCount, numKernels)
                                 + cheapestPlan (size * growth, offset + fullCount * size, length, groupPartitions, numKernels, rest);

        if (goingOnCost < finishingCost)
        {
            plan.assign (1, { size, fullCount, offset });
            plan.insert (plan.end(), rest.begin(), rest.end());
            return goingOnCost;
        }
    }

    plan.assign (1, { size, needed, offset });
    return finishingCost;
}

fftwf_complex* asComplex (float* spectrum)
{
    return reinterpret_cast<fftwf_complex*> (spectrum);
}

// A real transform of 2L samples to L + 1 interleaved complex values,
// unnormalised both ways. (FFTW's vector code serves the interleaved form;
// split real and imaginary arrays run about half as fast.)
class Transform
{
public:
    Transform (int transformSize, float* time, float* spectrum)
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        forwardPlan = fftwf_plan_dft_r2c_1d (transformSize, time, asComplex (spectrum), FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (transformSize, asComplex (spectrum), time, FFTW_ESTIMATE);
    }

    ~Transform()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
    }

    void forward (const float* time, float* spectrum) const
    {
        // The plan keeps its input (FFTW's default for real-to-complex plans).
        fftwf_execute_dft_r2c (forwardPlan, const_cast<float*> (time), asComplex (spectrum));
    }

    // Overwrites the spectrum.
    void inverse (float* spectrum, float* time) const
    {
        fftwf_execute_dft_c2r (inversePlan, asComplex (spectrum), time);
    }

private:
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Transform)
};

// accumulator += x * h over interleaved complex values, with h given as
// its real parts each written twice (hr, hr) and its imaginary parts as
// (-hi, hi), so that every output float is two products of whole vectors.
void multiplyAccumulate (float* __restrict accumulator, const float* __restrict x,
                         const float* __restrict hReal, const float* __restrict hImaginary, int count)
{
    for (int i = 0; i < count; i += 2)
    {
        const float xr = x[i];
        const float xi = x[i + 1];
        accumulator[i] += xr * hReal[i] + xi * hImaginary[i];
        accumulator[i + 1] += xi * hReal[i + 1] + xr * hImaginary[i + 1];
    }
}

// Lays a kernel spectrum out for multiplyAccumulate.
void expandKernelSpectrum (const float* spectrum, float* hReal, float* hImaginary, int count)
{
    for (int i = 0; i < count; i += 2)
    {
        hReal[i] = spectrum[i];
        hReal[i + 1] = spectrum[i];
        hImaginary[i] = -spectrum[i + 1];
        hImaginary[i + 1] = spectrum[i + 1];
    }
}

void addTogether (float* __restrict output, const float* __restrict a, const float* __restrict b, int count)
{
    for (int i = 0; i < count; ++i)
        output[i] = a[i] + b[i];
}

// Adds a stretch of a ring into output and clears it, ready to take the
// results due one ring length later.
void drainRing (float* output, float* ring, int ringMask, int position, int count)
{
    const int first = std::min (count, ringMask + 1 - position);
    juce::FloatVectorOperations::add (output, ring + position, first);
    juce::FloatVectorOperations::clear (ring + position, first);

    if (count > first)
    {
        juce::FloatVectorOperations::add (output + first, ring, count - first);
        juce::FloatVectorOperations::clear (ring, count - first);
    }
}

void addIntoRing (float* ring, int ringMask, int position, const float* values, int count)
{
    const int first = std::min (count, ringMask + 1 - position);
    juce::FloatVectorOperations::add (ring + position, values, first);

    if (count > first)
        juce::FloatVectorOperations::add (ring, values + first, count - first);
}

void writeIntoRing (float* ring, int ringMask, int position, const float* values, int count)
{
    const int first = std::min (count, ringMask + 1 - position);
    std::memcpy (ring + position, values, toSize (first) * sizeof (float));

    if (count > first)
        std::memcpy (ring, values + first, toSize (count - first) * sizeof (float));
}

// Reads the count values that end just before position.
void readFromRing (float* output, const float* ring, int ringMask, int position, int count)
{
    const int start = (position - count) & ringMask;
    const int first = std::min (count, ringMask + 1 - start);
    std::memcpy (output, ring + start, toSize (first) * sizeof (float));

    if (count > first)
        std::memcpy (output + first, ring, toSize (count - first) * sizeof (float));
}
} // namespace

//==============================================================================
void CrossoverConvolver::FloatsDeleter::operator() (float* memory) const
{
    fftwf_free (memory);
}

// One group of equal partitions: partition p of every kernel covers the taps
// from offset + p * size on, and is applied to the input block that arrived
// p blocks (of this size) ago.
struct CrossoverConvolver::Partitions
{
    int size = 0;
    int count = 0;
    int offset = 0;
    int spectrumFloats = 0; // an input spectrum, interleaved; a kernel spectrum takes twice as many
    std::unique_ptr<Transform> transform;
    Floats kernelSpectra;        // [kernel][partition]
    std::vector<char> nonZero;   // [kernel][partition]: the partition has a non-zero tap
    Floats inputSpectra;         // [channel][slot]: the last count input blocks
    int newestSlot = 0;

    float* kernelSpectrum (int kernel, int partition) const
    {
        return kernelSpectra.get() + toSize ((kernel * count + partition) * 2 * spectrumFloats);
    }

    bool hasTaps (int kernel, int partition) const { return nonZero[toSize (kernel * count + partition)] != 0; }

    bool hasTaps (int kernel) const
    {
        const auto first = nonZero.begin() + kernel * count;
        return std::any_of (first, first + count, [] (char flag) { return flag != 0; });
    }

    // age 0 is the block being (or just) filled, age 1 the one before it.
    float* inputSpectrum (int channel, int age) const
    {
        return inputSpectra.get() + toSize ((channel * count + (newestSlot + age) % count) * spectrumFloats);
    }

    void advance() { newestSlot = (newestSlot + count - 1) % count; }
};

// Zeroed and aligned for FFTW and the vector loops.
CrossoverConvolver::Floats CrossoverConvolver::makeFloats (int count)
{
    const auto floats = toSize (roundUpToLine (std::max (count, 1)));
    Floats memory (fftwf_alloc_real (floats));

    if (memory == nullptr)
        throw std::bad_alloc();

    std::fill (memory.get(), memory.get() + floats, 0.0f);
    return memory;
}

//==============================================================================
CrossoverConvolver::CrossoverConvolver (int kernelCount)
    : numKernels (kernelCount), kernels (toSize (kernelCount))
{
}

CrossoverConvolver::~CrossoverConvolver() = default;

void CrossoverConvolver::setKernel (int index, juce::AudioBuffer<float>&& kernel)
{
    kernels[toSize (index)] = std::move (kernel);
}

int CrossoverConvolver::getKernelLength (int index) const
{
    return kernels[toSize (index)].getNumSamples();
}

void CrossoverConvolver::prepare (int numChannels, int maximumBlockSize)
{
    channels = std::max (numChannels, 0);
    int longest = 1;

    for (const auto& kernel : kernels)
        longest = std::max (longest, kernel.getNumSamples());

    planPartitions (maximumBlockSize, longest);
    allocateState();

    for (auto& level : levels)
        loadKernelSpectra (*level);

    reset();
}

void CrossoverConvolver::planPartitions (int maximumBlockSize, int longestKernel)
{
    levels.clear();
    headSize = juce::jlimit (smallestHeadSize, largestHeadSize, juce::nextPowerOfTwo (std::max (maximumBlockSize, 1)));

    std::vector<PlannedGroup> plan;
    cheapestPlan (headSize, 0, longestKernel, headPartitions, numKernels, plan);

    for (const auto& group : plan)
    {
        auto level = std::make_unique<Partitions>();
        level->size = group.size;
        level->count = group.count;
        level->offset = group.offset;
        level->spectrumFloats = roundUpToLine (2 * (group.size + 1));
        levels.push_back (std::move (level));
    }
}

void CrossoverConvolver::allocateState()
{
    const int largest = levels.back()->size;
    const int largestSpectrum = levels.back()->spectrumFloats;
    const auto& head = *levels.front();
    const bool hasTail = levels.size() > 1;

    timeScratch = makeFloats (2 * largest);
    spectrumScratch = makeFloats (largestSpectrum);

    for (auto& level : levels)
    {
        level->transform = std::make_unique<Transform> (2 * level->size, timeScratch.get(), spectrumScratch.get());
        level->kernelSpectra = makeFloats (numKernels * level->count * 2 * level->spectrumFloats);
        level->nonZero.assign (toSize (numKernels * level->count), 0);
        level->inputSpectra = makeFloats (channels * level->count * level->spectrumFloats);
    }

    const int streams = numKernels * channels;
    headOverlap = makeFloats (streams * headSize);
    headOlderSum = makeFloats (streams * head.spectrumFloats);
    headInput = makeFloats (channels * 2 * headSize);

    // The longer partitions write a block of results at a time, all of it
    // within one of their lengths from the sample being played; they read
    // two of their lengths of input.
    ringSize = hasTail ? largest : 0;
    historySize = hasTail ? 2 * largest : 0;
    tailRing = makeFloats (streams * ringSize);
    inputHistory = makeFloats (channels * historySize);
}

void CrossoverConvolver::loadKernelSpectra (Partitions& level)
{
    // Folding the inverse transform's scale into the kernels saves a pass
    // over every output.
    const float scale = 1.0f / static_cast<float> (2 * level.size);
    float* time = timeScratch.get();

    for (int k = 0; k < numKernels; ++k)
    {
        const auto& kernel = kernels[toSize (k)];
        const int length = kernel.getNumSamples();

        for (int p = 0; p < level.count; ++p)
        {
            std::fill (time, time + 2 * level.size, 0.0f);
            const int start = level.offset + p * level.size;
            const int taps = juce::jlimit (0, level.size, length - start);

            if (taps > 0)
                juce::FloatVectorOperations::multiply (time, kernel.getReadPointer (0, start), scale, taps);

            float* spectrum = level.kernelSpectrum (k, p);
            level.transform->forward (time, spectrumScratch.get());
            expandKernelSpectrum (spectrumScratch.get(), spectrum, spectrum + level.spectrumFloats, level.spectrumFloats);
            level.nonZero[toSize (k * level.count + p)] = std::any_of (time, time + taps, [] (float tap) { return tap != 0.0f; }) ? 1 : 0;
        }
    }
}

void CrossoverConvolver::reset()
{
    const int streams = numKernels * channels;

    for (auto& level : levels)
    {
        std::fill (level->inputSpectra.get(), level->inputSpectra.get() + channels * level->count * level->spectrumFloats, 0.0f);
        level->newestSlot = 0;
    }

    if (! levels.empty())
    {
        std::fill (headOverlap.get(), headOverlap.get() + streams * headSize, 0.0f);
        std::fill (headOlderSum.get(), headOlderSum.get() + streams * levels.front()->spectrumFloats, 0.0f);
        std::fill (headInput.get(), headInput.get() + channels * 2 * headSize, 0.0f);
        std::fill (tailRing.get(), tailRing.get() + streams * ringSize, 0.0f);
        std::fill (inputHistory.get(), inputHistory.get() + channels * historySize, 0.0f);
    }

    headPosition = 0;
    ringPosition = 0;
    historyPosition = 0;
    headBlocksDone = 0;
}

//==============================================================================
void CrossoverConvolver::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs, int numSamples)
{
    if (levels.empty())
        return;

    for (int done = 0; done < numSamples;)
    {
        const int length = std::min (numSamples - done, headSize - headPosition);
        processChunk (input, outputs, done, length);
        done += length;
    }
}

void CrossoverConvolver::processChunk (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* outputs,
                                       int offset, int length)
{
    const auto& head = *levels.front();
    const bool completesBlock = headPosition + length == headSize;
    const int activeChannels = std::min (channels, input.getNumChannels());

    for (int ch = 0; ch < activeChannels; ++ch)
    {
        const float* in = input.getReadPointer (ch, offset);
        float* block = headInput.get() + toSize (ch * 2 * headSize);
        std::memcpy (block + headPosition, in, toSize (length) * sizeof (float));

        if (historySize > 0)
            writeIntoRing (inputHistory.get() + toSize (ch * historySize), historySize - 1, historyPosition, in, length);

        // The block so far, zero-padded: later samples of the block only
        // reach later outputs, so each call's outputs are already final.
        float* blockSpectrum = head.inputSpectrum (ch, 0);
        head.transform->forward (block, blockSpectrum);

        for (int k = 0; k < numKernels; ++k)
        {
            const int stream = k * channels + ch;
            float* out = outputs[k].getWritePointer (ch, offset);

            // A kernel whose first taps are all zero (a band's delay pad)
            // gets everything from the longer partitions.
            if (head.hasTaps (k))
                writeHeadOutput (stream, head.kernelSpectrum (k, 0), head.hasTaps (k, 0), blockSpectrum, out, length);
            else
                juce::FloatVectorOperations::clear (out, length);

            if (ringSize > 0)
                drainRing (out, tailRing.get() + toSize (stream * ringSize), ringSize - 1, ringPosition, length);
        }
    }

    headPosition += length;

    if (ringSize > 0)
        ringPosition = (ringPosition + length) & (ringSize - 1);

    if (historySize > 0)
        historyPosition = (historyPosition + length) & (historySize - 1);

    if (completesBlock)
        finishHeadBlock();
}

void CrossoverConvolver::writeHeadOutput (int stream, const float* firstPartition, bool firstPartitionHasTaps,
                                          const float* blockSpectrum, float* out, int length)
{
    const auto& head = *levels.front();
    float* time = timeScratch.get();
    float* spectrum = spectrumScratch.get();

    const float* olderSum = headOlderSum.get() + toSize (stream * head.spectrumFloats);
    std::memcpy (spectrum, olderSum, toSize (head.spectrumFloats) * sizeof (float));

    if (firstPartitionHasTaps)
        multiplyAccumulate (spectrum, blockSpectrum, firstPartition, firstPartition + head.spectrumFloats, head.spectrumFloats);

    head.transform->inverse (spectrum, time);

    float* overlap = headOverlap.get() + toSize (stream * headSize);
    addTogether (out, time + headPosition, overlap + headPosition, length);

    // Once the block is complete, the rest of its result belongs to the next block.
    if (headPosition + length == headSize)
        std::memcpy (overlap, time + headSize, toSize (headSize) * sizeof (float));
}

void CrossoverConvolver::finishHeadBlock()
{
    auto& head = *levels.front();
    headPosition = 0;
    ++headBlocksDone;

    for (int ch = 0; ch < channels; ++ch)
        std::fill_n (headInput.get() + toSize (ch * 2 * headSize), headSize, 0.0f);

    head.advance();

    // The head's older partitions see only complete blocks, so their sum is
    // formed once for the whole of the next block.
    for (int k = 0; k < numKernels; ++k)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            accumulateHistory (head, headOlderSum.get() + toSize ((k * channels + ch) * head.spectrumFloats), k, ch, 1);
        }
    }

    for (size_t i = 1; i < levels.size(); ++i)
    {
        auto& level = *levels[i];

        if (headBlocksDone % (level.size / headSize) == 0)
            runTailLevel (level);
    }
}

void CrossoverConvolver::runTailLevel (Partitions& level)
{
    float* time = timeScratch.get();
    float* spectrum = spectrumScratch.get();
    const int ringMask = ringSize - 1;

    for (int ch = 0; ch < channels; ++ch)
    {
        // Overlap-save: the transform of the last two blocks, of which the
        // second half of the result is free of wrap-around.
        readFromRing (time, inputHistory.get() + toSize (ch * historySize), historySize - 1, historyPosition, 2 * level.size);
        float* blockSpectrum = level.inputSpectrum (ch, 0);
        level.transform->forward (time, blockSpectrum);

        for (int k = 0; k < numKernels; ++k)
        {
            if (! level.hasTaps (k))
                continue;

            accumulateHistory (level, spectrum, k, ch, 0);
            level.transform->inverse (spectrum, time);

            // The group starts one of its lengths into the kernel, so this
            // block's results begin with the next sample.
            float* ring = tailRing.get() + toSize ((k * channels + ch) * ringSize);
            addIntoRing (ring, ringMask, ringPosition, time + level.size, level.size);
        }
    }

    level.advance();
}

void CrossoverConvolver::accumulateHistory (Partitions& level, float* accumulator, int kernel, int channel, int firstAge) const
{
    std::fill_n (accumulator, level.spectrumFloats, 0.0f);

    for (int age = firstAge; age < level.count; ++age)
    {
        if (! level.hasTaps (kernel, age))
            continue;

        const float* x = level.inputSpectrum (channel, age);
        const float* h = level.kernelSpectrum (kernel, age);
        multiplyAccumulate (accumulator, x, h, h + level.spectrumFloats, level.spectrumFloats);
    }
}
