#include "EngineVectorPasses.h"

// Highway compiles this file once per instruction set and picks the best one
// the processor has on the first call.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "EngineVectorPasses.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace EngineVectorPasses
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

using Tag = hn::ScalableTag<float>;
using Vector = hn::Vec<Tag>;

// Room for the widest vector of any target: the last, partial vector of a
// block is worked on in copies of this size.
constexpr size_t maxLanes = HWY_MAX_BYTES / sizeof (float);

// -ln(10)/20 in single precision: e^(x * this) is 10^(-x/20).
constexpr float decibelsToNegativeExponent = -0.115129255f;

// Runs a kernel over a block vector by vector; the remainder goes through
// padded copies, so every sample sees the same arithmetic.
template <size_t NumInputs, typename Kernel>
void forEachVector (const float* const (&inputs)[NumInputs], float* output, int numSamples, float padding, Kernel&& kernel)
{
    const Tag d;
    const size_t lanes = hn::Lanes (d);
    const auto count = static_cast<size_t> (std::max (0, numSamples));
    size_t i = 0;

    for (; i + lanes <= count; i += lanes)
    {
        Vector values[NumInputs];

        for (size_t k = 0; k < NumInputs; ++k)
            values[k] = hn::LoadU (d, inputs[k] + i);

        hn::StoreU (kernel (values), d, output + i);
    }

    if (i == count)
        return;

    const size_t remaining = count - i;
    HWY_ALIGN float padded[NumInputs][maxLanes];
    Vector values[NumInputs];

    for (size_t k = 0; k < NumInputs; ++k)
    {
        std::fill (padded[k], padded[k] + lanes, padding);
        std::copy (inputs[k] + i, inputs[k] + count, padded[k]);
        values[k] = hn::Load (d, padded[k]);
    }

    HWY_ALIGN float result[maxLanes];
    hn::Store (kernel (values), d, result);
    std::copy (result, result + remaining, output + i);
}

void LevelsInDecibels (const float* samples, float* levels, int numSamples)
{
    const Tag d;
    const auto floor = hn::Set (d, 1.0e-21f);
    const auto twenty = hn::Set (d, 20.0f);
    const float* const inputs[] = { samples };

    forEachVector (inputs, levels, numSamples, 1.0f, [&] (const Vector (&values)[1]) {
        const auto magnitude = hn::Abs (values[0]);
        // Selected rather than Max: a NaN stays NaN, as the scalar max keeps it.
        const auto bounded = hn::IfThenElse (hn::Lt (magnitude, floor), floor, magnitude);
        const auto level = hn::Mul (twenty, hn::Log10 (d, bounded));
        // The vector logarithm is made for finite input; infinity and NaN
        // read as the scalar logarithm reads them.
        return hn::IfThenElse (hn::IsFinite (bounded), level, bounded);
    });
}

void ApplyGainAndClip (float* samples,
                       const float* reductionDb,
                       const float* thresholdDb,
                       int numSamples,
                       float mix,
                       const std::atomic<float>* curve,
                       int curvePoints)
{
    const Tag d;
    const hn::RebindToSigned<Tag> di;
    const size_t lanes = hn::Lanes (d);
    const auto toExponent = hn::Set (d, decibelsToNegativeExponent);
    const auto wet = hn::Set (d, mix);
    const auto dry = hn::Set (d, 1.0f - mix);
    const auto one = hn::Set (d, 1.0f);
    const auto zero = hn::Zero (d);
    const auto halfTable = hn::Set (d, static_cast<float> (curvePoints / 2));
    const auto pointsPerUnit = hn::Set (d, static_cast<float> (curvePoints / 4));
    const auto lastIndex = hn::Set (d, static_cast<float> (curvePoints - 1));
    const float* const inputs[] = { samples, reductionDb, thresholdDb };

    forEachVector (inputs, samples, numSamples, 0.0f, [&] (const Vector (&values)[3]) {
        const auto gained = hn::Mul (values[0], hn::Add (hn::Mul (hn::Exp (d, hn::Mul (values[1], toExponent)), wet), dry));

        // thresholdGain is 10^(-E/20): the curve's unit is the effective
        // threshold E, and its table spans -2..2 of that unit.
        const auto thresholdGain = hn::Exp (d, hn::Mul (values[2], toExponent));
        const auto position = hn::Add (hn::Mul (hn::Mul (thresholdGain, pointsPerUnit), gained), halfTable);
        const auto whole = hn::Trunc (position);
        const auto fraction = hn::Sub (position, whole);
        // Comparisons rather than Min and Max, so that NaN reads entry 0 as
        // the scalar lookup does.
        const auto clamped = hn::IfThenElse (hn::Ge (whole, lastIndex), lastIndex,
                                             hn::IfThenElse (hn::Gt (whole, zero), whole, zero));

        // The curve may be rebuilt by another thread at any time: its entries
        // are read one by one as the atomics they are.
        HWY_ALIGN int32_t indices[maxLanes];
        HWY_ALIGN float below[maxLanes];
        HWY_ALIGN float above[maxLanes];
        hn::Store (hn::ConvertTo (di, clamped), di, indices);

        for (size_t lane = 0; lane < lanes; ++lane)
        {
            below[lane] = curve[indices[lane]].load (std::memory_order_relaxed);
            above[lane] = curve[indices[lane] + 1].load (std::memory_order_relaxed);
        }

        const auto low = hn::Load (d, below);
        const auto curved = hn::Add (low, hn::Mul (hn::Sub (hn::Load (d, above), low), fraction));
        return hn::Add (hn::Mul (gained, dry), hn::Mul (hn::Mul (curved, wet), hn::Div (one, thresholdGain)));
    });
}
} // namespace HWY_NAMESPACE
} // namespace EngineVectorPasses
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace EngineVectorPasses
{
HWY_EXPORT (LevelsInDecibels);
HWY_EXPORT (ApplyGainAndClip);

void levelsInDecibels (const float* samples, float* levels, int numSamples)
{
    HWY_DYNAMIC_DISPATCH (LevelsInDecibels) (samples, levels, numSamples);
}

void applyGainAndClip (float* samples,
                       const float* reductionDb,
                       const float* thresholdDb,
                       int numSamples,
                       float mix,
                       const std::atomic<float>* curve,
                       int curvePoints)
{
    HWY_DYNAMIC_DISPATCH (ApplyGainAndClip) (samples, reductionDb, thresholdDb, numSamples, mix, curve, curvePoints);
}
} // namespace EngineVectorPasses
#endif
