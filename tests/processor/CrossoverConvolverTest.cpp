/*
 * Checks CrossoverConvolver against one juce::dsp::Convolution per kernel, bit for bit, using the
 * band kernels the processor itself designs. bandKernels records those kernels by sending an
 * impulse through the processor's band filters. juceConvolutions and crossoverConvolver then run
 * the same noise through the reference and through the class under test, cutting it into the same
 * call lengths. expectSameBits compares the results. Further tests cover empty kernels passing the
 * signal through, and reset() or a second prepare() leaving no trace of earlier signal.
 */
#include "CrossoverConvolver.h"
#include "TarvoAudioProcessor.h"
#include "InstructionSets.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using Kernels = std::vector<juce::AudioBuffer<float>>;

// The crossover's eight band kernels at a sample rate, as a prepared
// processor designs them: each band filter's response to a unit impulse,
// cut to the kernel's length.
Kernels bandKernels (double sampleRate)
{
    // prepareToPlay is what designs the band filters for this rate.
    TarvoAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    auto& filters = processor.bandFilters;
    // Starting at 1 keeps the buffers below from having zero length.
    int longest = 1;

    for (int band = 0; band < filters.getNumKernels(); ++band)
        longest = std::max (longest, filters.getKernelLength (band));

    juce::AudioBuffer<float> impulse (2, longest);
    impulse.clear();
    // A unit impulse on channel 0 only, so each band's channel 0 response is the kernel itself.
    impulse.setSample (0, 0, 1.0f);
    Kernels responses (static_cast<size_t> (filters.getNumKernels()), juce::AudioBuffer<float> (2, longest));
    // Clears whatever state preparing left, so the responses start from silence.
    filters.reset();
    filters.process (impulse, responses.data(), longest);

    Kernels kernels;

    for (int band = 0; band < filters.getNumKernels(); ++band)
    {
        // Each kernel is cut to its own length and takes channel 0 only.
        juce::AudioBuffer<float> kernel (1, filters.getKernelLength (band));
        kernel.copyFrom (0, 0, responses[static_cast<size_t> (band)], 0, 0, kernel.getNumSamples());
        kernels.push_back (std::move (kernel));
    }

    return kernels;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    // A fixed seed makes every run use the same signal.
    juce::Random random (5);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (i % 3000 < 1500 ? 1.0f : 0.01f));

    return signal;
}

// Call lengths a host might send: always the maximum, or lengths that change
// from call to call, empty and single-sample calls among them.
std::vector<int> callLengths (int total, int maximum, bool varying)
{
    std::vector<int> lengths;
    juce::Random random (3);
    // With maximum 1, maximum - 1 is another empty call.
    const int awkward[] = { 0, 1, maximum, 0, 1, 1, maximum - 1 };

    for (int done = 0, call = 0; done < total; ++call)
    {
        int length = maximum;

        if (varying)
            length = call < 7 ? awkward[call] : random.nextInt (maximum + 1);

        // Clamped to what is left, so the lengths add up to total exactly. Example: total 10,
        // maximum 4, varying gives 0, 1, 4, 0, 1, 1, then min (3, 3) = 3, reaching 10.
        length = std::min (total - done, std::max (length, 0));
        lengths.push_back (length);
        done += length;
    }

    return lengths;
}

using Outputs = std::vector<juce::AudioBuffer<float>>;

Outputs emptyOutputs (size_t numKernels, int numChannels, int numSamples)
{
    // Cleared so that samples no convolver writes still compare equal.
    Outputs outputs (numKernels, juce::AudioBuffer<float> (numChannels, numSamples));

    for (auto& output : outputs)
        output.clear();

    return outputs;
}

juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& signal, int start, int length)
{
    juce::AudioBuffer<float> block (signal.getNumChannels(), length);

    // A length of 0 gives an empty block, which both convolvers then receive.
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        block.copyFrom (ch, 0, signal, ch, start, length);

    return block;
}

// One juce::dsp::Convolution per kernel, set up and run as the processor
// used to run its crossover: prepared, loaded, prepared again, and each fed
// its own copy of every block in place.
Outputs juceConvolutions (const Kernels& kernels, double sampleRate, const juce::AudioBuffer<float>& signal,
                          int maximumBlock, const std::vector<int>& lengths)
{
    const int numChannels = signal.getNumChannels();
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (maximumBlock),
                                        static_cast<juce::uint32> (numChannels) };
    std::vector<std::unique_ptr<juce::dsp::Convolution>> convolutions;

    for (const auto& kernel : kernels)
    {
        auto convolution = std::make_unique<juce::dsp::Convolution>();
        convolution->prepare (spec);
        // Stereo, trim and normalise are all off, so each kernel is used exactly as designed, with
        // its leading samples and its gain kept.
        convolution->loadImpulseResponse (juce::AudioBuffer<float> (kernel), sampleRate, juce::dsp::Convolution::Stereo::no,
                                          juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        convolution->prepare (spec);
        convolutions.push_back (std::move (convolution));
    }

    auto outputs = emptyOutputs (kernels.size(), numChannels, signal.getNumSamples());
    int start = 0;

    for (int length : lengths)
    {
        for (size_t k = 0; k < kernels.size(); ++k)
        {
            // Every convolution gets its own fresh copy of the block, because it processes in
            // place.
            auto block = slice (signal, start, length);
            juce::dsp::AudioBlock<float> audio (block);
            convolutions[k]->process (juce::dsp::ProcessContextReplacing<float> (audio));

            for (int ch = 0; ch < numChannels; ++ch)
                outputs[k].copyFrom (ch, start, block, ch, 0, length);
        }

        start += length;
    }

    return outputs;
}

Outputs crossoverConvolver (CrossoverConvolver& convolver, const juce::AudioBuffer<float>& signal, const std::vector<int>& lengths,
                            int maximumBlock)
{
    const auto numKernels = static_cast<size_t> (convolver.getNumKernels());
    const int numChannels = signal.getNumChannels();
    auto outputs = emptyOutputs (numKernels, numChannels, signal.getNumSamples());
    // Sized for the largest call and reused; only the first length samples of each call are copied
    // out.
    auto blockOutputs = emptyOutputs (numKernels, numChannels, maximumBlock);
    int start = 0;

    for (int length : lengths)
    {
        convolver.process (slice (signal, start, length), blockOutputs.data(), length);

        for (size_t k = 0; k < numKernels; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
                outputs[k].copyFrom (ch, start, blockOutputs[k], ch, 0, length);

        start += length;
    }

    return outputs;
}

// The index of the first sample whose bits differ, or -1.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares bit patterns rather than values, so 0.0f against -0.0f, for example, counts as a
    // difference.
    const float* x = a.getReadPointer (channel);
    const float* y = b.getReadPointer (channel);

    for (int i = 0; i < a.getNumSamples(); ++i)
        if (std::memcmp (x + i, y + i, sizeof (float)) != 0)
            return i;

    return -1;
}

void expectSameBits (const Outputs& actual, const Outputs& expected)
{
    for (size_t k = 0; k < expected.size(); ++k)
        for (int ch = 0; ch < expected[k].getNumChannels(); ++ch)
        {
            const int at = firstDifference (actual[k], expected[k], ch);
            // On failure, prints the first differing pair of samples along with the kernel and
            // channel.
            EXPECT_EQ (at, -1) << "kernel " << k << " channel " << ch << ": " << actual[k].getSample (ch, std::max (at, 0))
                               << " instead of " << expected[k].getSample (ch, std::max (at, 0));
        }
}

// One combination of rate, largest call length, channel count and whether call lengths vary.
struct ExactCase
{
    double sampleRate;
    int maximumBlock;
    int channels;
    bool varying;
};

// Google Test uses this to describe the parameter in failure messages.
void PrintTo (const ExactCase& c, std::ostream* out)
{
    *out << c.sampleRate << " Hz, maximum " << c.maximumBlock << ", " << c.channels << " channel(s), "
         << (c.varying ? "varying" : "constant") << " calls";
}

class ConvolverMatchesJuce : public ::testing::TestWithParam<ExactCase>
{
};

// Every instruction set the build has kernels for and this processor runs,
// not only the one the dispatch would pick here.
TEST_P (ConvolverMatchesJuce, BitForBitOnEveryInstructionSet)
{
    const auto& param = GetParam();
    const auto kernels = bandKernels (param.sampleRate);
    int longest = 0;

    for (const auto& kernel : kernels)
        longest = std::max (longest, kernel.getNumSamples());

    // Past the longest kernel, so that every partition has taken part.
    const int total = longest + 4 * param.maximumBlock + 700;
    // For example, at 48000 Hz with a maximum of 1 this is the longest kernel plus 704 samples.
    const auto signal = noise (param.channels, total);
    const auto lengths = callLengths (total, param.maximumBlock, param.varying);
    // The reference is computed once, and every instruction set is compared against it.
    const auto expected = juceConvolutions (kernels, param.sampleRate, signal, param.maximumBlock, lengths);

    onEveryInstructionSet ([&] {
        // A new convolver for each instruction set, so no state carries over from the previous
        // one.
        CrossoverConvolver convolver (static_cast<int> (kernels.size()));

        // Copies are passed so that kernels stays intact for the next instruction set.
        for (size_t k = 0; k < kernels.size(); ++k)
            convolver.setKernel (static_cast<int> (k), juce::AudioBuffer<float> (kernels[k]));

        // Kernels are set before prepare, the order every test here follows.
        convolver.prepare (param.channels, param.maximumBlock);
        expectSameBits (crossoverConvolver (convolver, signal, lengths, param.maximumBlock), expected);
    });
}

// The block sizes include 441, 1000 and 1, none a power of two, with one and two channels and
// rates from 44100 to 192000 Hz.
INSTANTIATE_TEST_SUITE_P (RatesBlocksAndChannels, ConvolverMatchesJuce,
                          ::testing::Values (ExactCase { 44100.0, 512, 2, false },
                                             ExactCase { 44100.0, 441, 2, true },
                                             ExactCase { 44100.0, 1000, 1, false },
                                             ExactCase { 48000.0, 64, 1, true },
                                             ExactCase { 48000.0, 128, 2, false },
                                             ExactCase { 48000.0, 1, 1, false },
                                             ExactCase { 96000.0, 1000, 2, true },
                                             ExactCase { 192000.0, 64, 2, false }));

// A kernel never set, or set empty, passes the signal through, as a
// Convolution without an impulse response does.
TEST (CrossoverConvolver, AnEmptyKernelPassesTheSignalThrough)
{
    // Kernel 0 is never set and kernel 1 is set empty; both outputs must match the input to within
    // 1e-6.
    CrossoverConvolver convolver (2);
    convolver.setKernel (1, juce::AudioBuffer<float>());
    convolver.prepare (2, 256);
    const auto signal = noise (2, 1000);
    auto outputs = emptyOutputs (2, 2, 1000);
    convolver.process (signal, outputs.data(), 1000);

    for (const auto& output : outputs)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_NEAR (output.getSample (ch, i), signal.getSample (ch, i), 1.0e-6f) << ch << " " << i;
}

enum class Restart
{
    reset,
    prepareAgain
};

class ConvolverRestarts : public ::testing::TestWithParam<Restart>
{
};

// After reset() or a second prepare(), the output is that of a convolver
// that never heard the signal before, to the bit.
TEST_P (ConvolverRestarts, ForgetTheSignalSoFar)
{
    // Both convolvers get the same kernels and the same prepare, so they differ only in what they
    // have already heard.
    const auto kernels = bandKernels (44100.0);
    const auto numKernels = static_cast<int> (kernels.size());
    CrossoverConvolver used (numKernels), fresh (numKernels);

    for (size_t k = 0; k < kernels.size(); ++k)
    {
        used.setKernel (static_cast<int> (k), juce::AudioBuffer<float> (kernels[k]));
        fresh.setKernel (static_cast<int> (k), juce::AudioBuffer<float> (kernels[k]));
    }

    used.prepare (2, 256);
    fresh.prepare (2, 256);
    const auto signal = noise (2, 3000);
    const auto lengths = callLengths (3000, 256, true);
    // The output is thrown away; only the state this run leaves behind matters.
    crossoverConvolver (used, signal, lengths, 256);

    if (GetParam() == Restart::reset)
        used.reset();
    else
        used.prepare (2, 256);

    // Both runs use the same call lengths, so the output of a convolver that has processed nothing
    // before is the exact expectation.
    expectSameBits (crossoverConvolver (used, signal, lengths, 256), crossoverConvolver (fresh, signal, lengths, 256));
}

INSTANTIATE_TEST_SUITE_P (ResetAndPrepare, ConvolverRestarts, ::testing::Values (Restart::reset, Restart::prepareAgain));
} // namespace
