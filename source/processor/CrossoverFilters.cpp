/*
 * Designs complementary windowed-sinc crossover filters and builds band kernels for
 * CrossoverConvolver by cascading three filters. designCrossoverFir fills a low-pass scaled to sum
 * to one, and the high-pass that is its complement about the centre tap. loadBandKernel convolves
 * three one-channel filters with a causal direct-form convolution, prepends zero padding and moves
 * the result into the convolver.
 */
#include "CrossoverFilters.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float fourPi = 12.566371f;

// The length is 2/cutoff taps: cutoff 0.01 gives 200 taps, while cutoff 0.5 gives 4, so it falls
// back to 10, as do cutoffs of 1e-5 or less.
int filterLength (float cutoff)
{
    // Too few taps cannot make a crossover; ten is the floor.
    const int taps = static_cast<int> (2.0f / juce::jmax (cutoff, 1.0e-6f));
    return (cutoff > 1.0e-5f && taps >= 11) ? taps : 10;
}

float blackman (float position)
{
    return 0.42f - 0.5f * std::cos (twoPi * position) + 0.08f * std::cos (fourPi * position);
}

// output[i] = sum over j <= min(i, taps - 1) of filter[j] * input[i - j], for i < length.
void convolveInto (float* output, const float* input, const juce::AudioBuffer<float>& filter, int length)
{
    const int taps = filter.getNumSamples();
    const float* h = taps > 0 ? filter.getReadPointer (0) : nullptr;

    for (int i = 0; i < length; ++i)
    {
        float sum = 0.0f;

        for (int j = 0; j <= juce::jmin (i, taps - 1); ++j)
            sum += h[j] * input[i - j];

        output[i] = sum;
    }
}
} // namespace

float designCrossoverFir (juce::AudioBuffer<float>& lowPass, juce::AudioBuffer<float>& highPass, float normalisedCutoff)
{
    // Negative cutoffs become 0 and those above 0.5 become 0.5. A NaN fails the comparison and
    // also becomes 0.
    const float cutoff = normalisedCutoff >= 0.0f ? juce::jmin (normalisedCutoff, 0.5f) : 0.0f;
    const int length = filterLength (cutoff);
    // Length 200 gives centre 100, leaving 99 taps after it; length 10 gives centre 5, leaving 4.
    const int centre = static_cast<int> (static_cast<float> (length + 1) * 0.5f);

    lowPass.setSize (1, length);
    highPass.setSize (1, length);

    float* lp = lowPass.getWritePointer (0);
    const float radians = cutoff * twoPi;
    // The window rises over the taps before the centre and falls over those
    // after it, which are one fewer for even lengths: it is not symmetric.
    const float risingStep = 1.0f / static_cast<float> (centre);
    const float fallingStep = 1.0f / static_cast<float> (length - 1 - centre);
    float sum = 0.0f;

    for (int n = 0; n < length; ++n)
    {
        if (n == centre)
        {
            // This is the sinc's limit at d = 0, where the window is 0.42 + 0.5 + 0.08 = 1.
            lp[n] = radians;
        }
        else
        {
            const auto d = static_cast<float> (n - centre);
            // The position runs from 0 at the first tap to 0.5 at the centre, and reaches 1 at the
            // last tap.
            const float position = n < centre ? 0.5f * static_cast<float> (n) * risingStep
                                              : 0.5f + 0.5f * d * fallingStep;
            lp[n] = blackman (position) * std::sin (radians * d) / d;
        }

        sum += lp[n];
    }

    // Scaling to a unit sum gives unity gain at DC. A near-zero sum is left unscaled rather than
    // divided by.
    if (sum * sum > 1.0e-6f)
        juce::FloatVectorOperations::multiply (lp, 1.0f / sum, length);

    float* hp = highPass.getWritePointer (0);
    juce::FloatVectorOperations::negate (hp, lp, length);
    // lp + hp is then a unit impulse at the centre tap, so the two bands sum back to a pure delay
    // of centre samples.
    hp[centre] += 1.0f;

    return static_cast<float> (centre);
}

void loadBandKernel (CrossoverConvolver& convolver,
                     int band,
                     juce::AudioBuffer<float>& kernel,
                     juce::AudioBuffer<float>& first,
                     juce::AudioBuffer<float>& second,
                     juce::AudioBuffer<float>& third,
                     int padSamples)
{
    // This is the full length of three cascaded filters: three 10-tap filters give 10 + 10 + 10 -
    // 2 = 28.
    const int combined = juce::jmax (1, first.getNumSamples() + second.getNumSamples() + third.getNumSamples() - 2);
    const int pad = juce::jmax (0, padSamples);

    kernel.setSize (1, combined + pad);
    kernel.clear();
    float* k = kernel.getWritePointer (0);
    kernel.copyFrom (0, 0, first, 0, 0, juce::jmin (first.getNumSamples(), combined));

    std::vector<float> scratch (static_cast<size_t> (combined));
    // Two buffers alternate because convolveInto reads input up to index i after writing earlier
    // outputs. Working in place would overwrite samples still needed.
    convolveInto (scratch.data(), k, second, combined);
    convolveInto (k, scratch.data(), third, combined);

    if (pad > 0)
    {
        // Shifting right by pad and zeroing the front delays the kernel by pad samples. memmove is
        // used because the ranges overlap.
        std::memmove (k + pad, k, static_cast<size_t> (combined) * sizeof (float));
        juce::FloatVectorOperations::clear (k, pad);
    }

    convolver.setKernel (band, std::move (kernel));
}
