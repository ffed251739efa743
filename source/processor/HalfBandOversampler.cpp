#include "HalfBandOversampler.h"

#include <algorithm>
#include <cstring>

// The vector kernels below are compiled once per instruction set that
// Highway knows for this processor family; the first call picks the best
// one the machine has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "HalfBandOversampler.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "VectorTarget.h"

HWY_BEFORE_NAMESPACE();
namespace halfband_kernels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;
using Tag = hn::ScalableTag<float>;
using Vec = hn::Vec<Tag>;

// Outputs are formed four vectors at a time, so that four independent sums
// hide the latency of the additions; the buffers leave room for a last group
// that reaches past the block.
size_t groupLength()
{
    return 4 * hn::Lanes (Tag());
}

// The even phase of a symmetric half-band kernel at four vectors of
// consecutive outputs: sum over the pairs, nearest the ends first, of
// tap x (older sample + newer sample). Multiplying and adding separately, in
// this order, keeps every sum the same to the bit as a scalar loop's.
HWY_INLINE void evenPhase (const float* HWY_RESTRICT line, const float* HWY_RESTRICT pairTaps, size_t pairs,
                           Vec& sum0, Vec& sum1, Vec& sum2, Vec& sum3)
{
    const Tag d;
    const size_t lanes = hn::Lanes (d);
    const size_t span = 2 * pairs - 1;
    sum0 = hn::Zero (d);
    sum1 = hn::Zero (d);
    sum2 = hn::Zero (d);
    sum3 = hn::Zero (d);

    for (size_t m = 0; m < pairs; ++m)
    {
        const Vec tap = hn::Set (d, pairTaps[m]);
        const float* older = line + m;
        const float* newer = line + span - m;
        sum0 = hn::Add (sum0, hn::Mul (hn::Add (hn::LoadU (d, older), hn::LoadU (d, newer)), tap));
        sum1 = hn::Add (sum1, hn::Mul (hn::Add (hn::LoadU (d, older + lanes), hn::LoadU (d, newer + lanes)), tap));
        sum2 = hn::Add (sum2, hn::Mul (hn::Add (hn::LoadU (d, older + 2 * lanes), hn::LoadU (d, newer + 2 * lanes)), tap));
        sum3 = hn::Add (sum3, hn::Mul (hn::Add (hn::LoadU (d, older + 3 * lanes), hn::LoadU (d, newer + 3 * lanes)), tap));
    }
}

// line: the span of earlier input samples, then the block. Writes 2 x
// numSamples outputs, interleaving the even phase and the centre tap.
void upsample (const float* HWY_RESTRICT line, size_t numSamples, const float* HWY_RESTRICT pairTaps, size_t pairs,
               float centreTap, float* HWY_RESTRICT output)
{
    const Tag d;
    const size_t lanes = hn::Lanes (d);
    const Vec centre = hn::Set (d, centreTap);

    for (size_t i = 0; i < numSamples; i += 4 * lanes)
    {
        Vec even0, even1, even2, even3;
        evenPhase (line + i, pairTaps, pairs, even0, even1, even2, even3);

        const float* middle = line + i + pairs;
        float* out = output + 2 * i;
        hn::StoreInterleaved2 (even0, hn::Mul (hn::LoadU (d, middle), centre), d, out);
        hn::StoreInterleaved2 (even1, hn::Mul (hn::LoadU (d, middle + lanes), centre), d, out + 2 * lanes);
        hn::StoreInterleaved2 (even2, hn::Mul (hn::LoadU (d, middle + 2 * lanes), centre), d, out + 4 * lanes);
        hn::StoreInterleaved2 (even3, hn::Mul (hn::LoadU (d, middle + 3 * lanes), centre), d, out + 6 * lanes);
    }
}

// Splits numSamples pairs of the doubled-rate signal into its even and odd
// samples.
void deinterleave (const float* HWY_RESTRICT input, size_t numSamples, float* HWY_RESTRICT even, float* HWY_RESTRICT odd)
{
    const Tag d;
    const size_t lanes = hn::Lanes (d);

    for (size_t i = 0; i < numSamples; i += lanes)
    {
        Vec evenSamples, oddSamples;
        hn::LoadInterleaved2 (d, input + 2 * i, evenSamples, oddSamples);
        hn::StoreU (evenSamples, d, even + i);
        hn::StoreU (oddSamples, d, odd + i);
    }
}

// even: the span of earlier even samples, then the block's; odd: `pairs`
// earlier odd samples, then the block's. The centre tap's product is added
// last, after the even phase's sum.
void downsample (const float* HWY_RESTRICT even, const float* HWY_RESTRICT odd, size_t numSamples,
                 const float* HWY_RESTRICT pairTaps, size_t pairs, float centreTap, float* HWY_RESTRICT output)
{
    const Tag d;
    const size_t lanes = hn::Lanes (d);
    const Vec centre = hn::Set (d, centreTap);

    for (size_t i = 0; i < numSamples; i += 4 * lanes)
    {
        Vec sum0, sum1, sum2, sum3;
        evenPhase (even + i, pairTaps, pairs, sum0, sum1, sum2, sum3);

        const float* middle = odd + i;
        float* out = output + i;
        hn::StoreU (hn::Add (sum0, hn::Mul (hn::LoadU (d, middle), centre)), d, out);
        hn::StoreU (hn::Add (sum1, hn::Mul (hn::LoadU (d, middle + lanes), centre)), d, out + lanes);
        hn::StoreU (hn::Add (sum2, hn::Mul (hn::LoadU (d, middle + 2 * lanes), centre)), d, out + 2 * lanes);
        hn::StoreU (hn::Add (sum3, hn::Mul (hn::LoadU (d, middle + 3 * lanes), centre)), d, out + 3 * lanes);
    }
}
} // namespace HWY_NAMESPACE
} // namespace halfband_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace
{
size_t toSize (int value)
{
    return static_cast<size_t> (value);
}
} // namespace

void HalfBandOversampler::HalfBand::design (FilterShape shape, float gain)
{
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (shape.transitionWidth,
                                                                                                        shape.stopbandDb);
    const float* taps = coefficients->getRawCoefficients();
    order = static_cast<int> (coefficients->getFilterOrder());
    const int centre = order / 2;

    // Every other tap of the kernel's first half; the ones between are zero.
    pairTaps.clear();
    for (int k = 0; k < centre; k += 2)
        pairTaps.push_back (gain * taps[k]);

    centreTap = gain * taps[centre];
}

void HalfBandOversampler::prepare (int newNumChannels, int newMaxBlockSize, FilterShape up, FilterShape down)
{
    numChannels = juce::jlimit (1, maxChannels, newNumChannels);
    maxBlockSize = juce::jmax (1, newMaxBlockSize);

    // Zeros stuffed between the input samples halve the level, so the way up
    // doubles it; the gain is a power of two, so folding it into the taps
    // rounds no differently from doubling the input.
    upFilter.design (up, 2.0f);
    downFilter.design (down, 1.0f);

    const size_t blockRoom = toSize (maxBlockSize) + TARVO_VECTOR_KERNEL (halfband_kernels, groupLength)();

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        auto& line = lines[toSize (ch)];
        const bool used = ch < numChannels;
        line.upInput.assign (used ? toSize (upFilter.span()) + blockRoom : 0, 0.0f);
        line.upOutput.assign (used ? 2 * blockRoom : 0, 0.0f);
        line.downEven.assign (used ? toSize (downFilter.span()) + blockRoom : 0, 0.0f);
        line.downOdd.assign (used ? toSize (downFilter.pairs()) + blockRoom : 0, 0.0f);
        line.downOutput.assign (used ? blockRoom : 0, 0.0f);
        upChannels[toSize (ch)] = line.upOutput.data();
    }
}

void HalfBandOversampler::reset()
{
    for (auto& line : lines)
        for (auto* samples : { &line.upInput, &line.upOutput, &line.downEven, &line.downOdd, &line.downOutput })
            std::fill (samples->begin(), samples->end(), 0.0f);
}

float HalfBandOversampler::getLatencyInSamples() const
{
    // Each filter delays by half its order at the doubled rate.
    return static_cast<float> (upFilter.order + downFilter.order) * 0.5f / 2.0f;
}

void HalfBandOversampler::keepTail (std::vector<float>& line, int historyLength, int numSamples)
{
    std::memmove (line.data(), line.data() + numSamples, toSize (historyLength) * sizeof (float));
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input)
{
    const int numSamples = static_cast<int> (input.getNumSamples());
    const int channels = juce::jmin (numChannels, static_cast<int> (input.getNumChannels()));
    jassert (numSamples <= maxBlockSize);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& line = lines[toSize (ch)];
        std::copy_n (input.getChannelPointer (toSize (ch)), numSamples, line.upInput.begin() + upFilter.span());
        TARVO_VECTOR_KERNEL (halfband_kernels, upsample) (line.upInput.data(), toSize (numSamples), upFilter.pairTaps.data(),
                                                           toSize (upFilter.pairs()), upFilter.centreTap,
                                                           line.upOutput.data());
        keepTail (line.upInput, upFilter.span(), numSamples);
    }

    return { upChannels.data(), toSize (channels), 2 * toSize (numSamples) };
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output)
{
    const int numSamples = static_cast<int> (output.getNumSamples());
    const int channels = juce::jmin (numChannels, static_cast<int> (output.getNumChannels()));
    jassert (numSamples <= maxBlockSize);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto& line = lines[toSize (ch)];
        TARVO_VECTOR_KERNEL (halfband_kernels, deinterleave) (line.upOutput.data(), toSize (numSamples),
                                                               line.downEven.data() + downFilter.span(),
                                                               line.downOdd.data() + downFilter.pairs());
        TARVO_VECTOR_KERNEL (halfband_kernels, downsample) (line.downEven.data(), line.downOdd.data(), toSize (numSamples),
                                                             downFilter.pairTaps.data(), toSize (downFilter.pairs()),
                                                             downFilter.centreTap, line.downOutput.data());
        std::copy_n (line.downOutput.data(), numSamples, output.getChannelPointer (toSize (ch)));
        keepTail (line.downEven, downFilter.span(), numSamples);
        keepTail (line.downOdd, downFilter.pairs(), numSamples);
    }
}

#endif // HWY_ONCE
