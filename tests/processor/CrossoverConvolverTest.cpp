#include "CrossoverConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Kernels shaped like the crossover's band kernels at a sample rate: one as
// long as bands A and B, one with the leading zeros of bands C and D, one
// with the longer pad of bands G and H.
std::vector<juce::AudioBuffer<float>> bandLikeKernels (double sampleRate)
{
    const double scale = sampleRate / 44100.0;
    const int lengths[] = { 1886, 1380, 1003 };
    const int pads[] = { 0, 506, 881 };
    std::vector<juce::AudioBuffer<float>> kernels;
    juce::Random random (11);

    for (int k = 0; k < 3; ++k)
    {
        const int length = static_cast<int> (lengths[k] * scale);
        const int pad = static_cast<int> (pads[k] * scale);
        juce::AudioBuffer<float> kernel (1, length);
        kernel.clear();

        for (int i = pad; i < length; ++i)
        {
            const float centre = 0.5f * static_cast<float> (pad + length);
            const float envelope = std::exp (-std::abs (static_cast<float> (i) - centre) * 8.0f / static_cast<float> (length));
            kernel.setSample (0, i, envelope * (random.nextFloat() - 0.5f) * 0.2f);
        }

        kernels.push_back (std::move (kernel));
    }

    return kernels;
}

juce::AudioBuffer<float> noise (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    juce::Random random (5);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return signal;
}

// The linear convolution of the first numSamples samples, in double precision.
juce::AudioBuffer<float> directConvolution (const juce::AudioBuffer<float>& signal, const juce::AudioBuffer<float>& kernel)
{
    const int numSamples = signal.getNumSamples();
    const int taps = kernel.getNumSamples();
    const float* h = kernel.getReadPointer (0);
    juce::AudioBuffer<float> result (signal.getNumChannels(), numSamples);

    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
    {
        const float* x = signal.getReadPointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            double sum = 0.0;

            for (int j = 0; j <= std::min (i, taps - 1); ++j)
                sum += static_cast<double> (h[j]) * static_cast<double> (x[i - j]);

            result.setSample (ch, i, static_cast<float> (sum));
        }
    }

    return result;
}

// Block lengths a host might send: a fixed length, or lengths that change
// from block to block (a pseudo-random sequence up to the maximum).
std::vector<int> blockLengths (int total, int maximum, bool varying)
{
    std::vector<int> lengths;
    juce::Random random (3);

    for (int done = 0; done < total;)
    {
        const int length = std::min (total - done, varying ? 1 + random.nextInt (maximum) : maximum);
        lengths.push_back (length);
        done += length;
    }

    return lengths;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}

struct ConvolverCase
{
    double sampleRate;
    int channels;
    int maximumBlock;
    bool varying;
};

class ConvolverAgainstDirect : public ::testing::TestWithParam<ConvolverCase>
{
};

TEST_P (ConvolverAgainstDirect, MatchesTheDirectConvolutionWithinRounding)
{
    const auto& param = GetParam();
    auto kernels = bandLikeKernels (param.sampleRate);
    const int numKernels = static_cast<int> (kernels.size());
    const int total = 3 * kernels.front().getNumSamples() + 1000;
    const auto signal = noise (param.channels, total);

    std::vector<juce::AudioBuffer<float>> expected;

    for (const auto& kernel : kernels)
        expected.push_back (directConvolution (signal, kernel));

    CrossoverConvolver convolver (numKernels);

    for (int k = 0; k < numKernels; ++k)
    {
        auto copy = kernels[static_cast<size_t> (k)];
        convolver.setKernel (k, std::move (copy));
        EXPECT_EQ (copy.getNumSamples(), 0);
        EXPECT_EQ (convolver.getKernelLength (k), kernels[static_cast<size_t> (k)].getNumSamples());
    }

    convolver.prepare (param.channels, param.maximumBlock);

    std::vector<juce::AudioBuffer<float>> outputs (kernels.size(), juce::AudioBuffer<float> (param.channels, total));
    std::vector<juce::AudioBuffer<float>> blockOutputs (kernels.size(), juce::AudioBuffer<float> (param.channels, param.maximumBlock));
    int start = 0;

    for (int length : blockLengths (total, param.maximumBlock, param.varying))
    {
        juce::AudioBuffer<float> block (param.channels, length);

        for (int ch = 0; ch < param.channels; ++ch)
            block.copyFrom (ch, 0, signal, ch, start, length);

        convolver.process (block, blockOutputs.data(), length);

        for (size_t k = 0; k < kernels.size(); ++k)
            for (int ch = 0; ch < param.channels; ++ch)
                outputs[k].copyFrom (ch, start, blockOutputs[k], ch, 0, length);

        start += length;
    }

    for (size_t k = 0; k < kernels.size(); ++k)
    {
        const float peak = expected[k].getMagnitude (0, total);
        EXPECT_LT (largestDifference (outputs[k], expected[k]), 2.0e-6f * peak) << "kernel " << k << " peak " << peak;
    }
}

INSTANTIATE_TEST_SUITE_P (HostBlocks, ConvolverAgainstDirect,
                          ::testing::Values (ConvolverCase { 44100.0, 2, 512, false },
                                             ConvolverCase { 44100.0, 1, 64, false },
                                             ConvolverCase { 44100.0, 2, 480, true },
                                             ConvolverCase { 22050.0, 2, 300, false },
                                             ConvolverCase { 48000.0, 1, 1, false },
                                             ConvolverCase { 48000.0, 2, 128, true },
                                             ConvolverCase { 96000.0, 1, 4096, true },
                                             ConvolverCase { 192000.0, 1, 64, true }));

// Preparing again forgets the signal so far: an impulse then gives each
// kernel back, with nothing left ringing from before.
TEST (CrossoverConvolver, PreparingAgainStartsFromSilence)
{
    const auto kernels = bandLikeKernels (44100.0);
    CrossoverConvolver convolver (static_cast<int> (kernels.size()));

    for (size_t k = 0; k < kernels.size(); ++k)
        convolver.setKernel (static_cast<int> (k), juce::AudioBuffer<float> (kernels[k]));

    convolver.prepare (2, 256);
    std::vector<juce::AudioBuffer<float>> outputs (kernels.size(), juce::AudioBuffer<float> (2, 2048));
    convolver.process (noise (2, 2048), outputs.data(), 2048);

    convolver.prepare (2, 256);
    juce::AudioBuffer<float> impulse (2, 2048);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    convolver.process (impulse, outputs.data(), 2048);

    for (size_t k = 0; k < kernels.size(); ++k)
    {
        const int length = kernels[k].getNumSamples();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                ASSERT_NEAR (outputs[k].getSample (ch, i), i < length ? kernels[k].getSample (0, i) : 0.0f, 1.0e-7f)
                    << "kernel " << k << " channel " << ch << " sample " << i;
    }
}
} // namespace
