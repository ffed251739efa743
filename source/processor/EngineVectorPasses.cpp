#include "EngineVectorPasses.h"

// Highway compiles this file once per instruction set; VectorTarget picks the
// best one the processor has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "EngineVectorPasses.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "VectorTarget.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#ifndef TARVO_ENGINE_VECTOR_TABLES
#define TARVO_ENGINE_VECTOR_TABLES
namespace EngineVectorPasses
{
// The engine's sound hangs on its logarithms and exponentials to the last bit:
// the detector compares levels, and a peak that a rounding difference moves
// past another one changes the gain reduction audibly more than the rounding
// itself. So the vector forms below follow the C library's single-precision
// expf and logf (Arm's optimized routines: a table, a short polynomial in
// double precision, one rounding to float at the end), operation for
// operation, and log10f built on logf as the C library builds it. Where the
// library has a variant with fused multiply-adds for processors that have
// them, the vector code fuses the same operations there too (Highway's MulAdd
// is fused exactly on the targets that have FMA), so the results are the
// library's bit for bit.

// Entry i of the clipper curve sits at i * curveStep + curveStart.
constexpr float curveStep = 0.0005f;
constexpr float curveStart = -2.0f;

// 2^(i/32) as bits, less i << 47, so that adding k << 47 scales by 2^(k/32).
constexpr uint64_t expTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

// Per sixteenth of the reduced argument: 1/c and log(c) for c near its centre.
constexpr double logInverseCentres[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010b0p+0, 0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8ea0p+0, 0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1.0000000000000p+0, 0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aa0p-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1,
};

constexpr double logCentres[16] = {
    -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2, -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
    -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c8100p-3, -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
    -0x1.252f438e10c1ep-5, 0x0.0p+0,               0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
    0x1.526e57720db08p-3,  0x1.bc2860d224770p-3,   0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2,
};
} // namespace EngineVectorPasses
#endif

HWY_BEFORE_NAMESPACE();
namespace EngineVectorPasses
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// The work is done in double-precision lanes; the samples travel in floats
// of the same lane count.
using Wide = hn::ScalableTag<double>;
using Tag = hn::Rebind<float, Wide>;
using Vector = hn::Vec<Tag>;
using WideVector = hn::Vec<Wide>;

// Room for the widest vector of any target: the last, partial vector of a
// block is worked on in copies of this size.
constexpr size_t maxLanes = HWY_MAX_BYTES / sizeof (float);

// -ln(10)/20 in single precision: e^(x * this) is 10^(-x/20).
constexpr float decibelsToNegativeExponent = -0.115129255f;

// expTable[bits % 32]. With AVX-512 the whole table fits in four registers,
// and two permutes pick from them much faster than a gather reads memory.
template <class V>
HWY_INLINE V ExpTableEntry (V bits)
{
#if HWY_TARGET <= HWY_AVX3
    const __m512i first = _mm512_loadu_si512 (expTable);
    const __m512i second = _mm512_loadu_si512 (expTable + 8);
    const __m512i third = _mm512_loadu_si512 (expTable + 16);
    const __m512i fourth = _mm512_loadu_si512 (expTable + 24);
    const __m512i lowHalf = _mm512_permutex2var_epi64 (first, bits.raw, second);
    const __m512i highHalf = _mm512_permutex2var_epi64 (third, bits.raw, fourth);
    const __mmask8 inHighHalf = _mm512_test_epi64_mask (bits.raw, _mm512_set1_epi64 (16));
    return V { _mm512_mask_blend_epi64 (inHighHalf, lowHalf, highHalf) };
#else
    const hn::DFromV<V> du;
    const hn::RebindToSigned<decltype (du)> di;
    return hn::GatherIndex (du, expTable, hn::BitCast (di, hn::And (bits, hn::Set (du, 31))));
#endif
}

// e^x, as the C library's expf rounds it.
HWY_INLINE Vector Exp (Vector x)
{
    const Tag d;
    const Wide dd;
    const hn::RebindToUnsigned<Wide> du;

    const auto wide = hn::PromoteTo (dd, x);
    const auto scale = hn::Set (dd, 0x1.71547652b82fep+5); // 32 / ln 2
    const auto shift = hn::Set (dd, 0x1.8p+52);

    // x * 32 / ln 2 = k + r, k whole and |r| <= 1/2.
    const auto shifted = hn::MulAdd (scale, wide, shift);
    const auto bits = hn::BitCast (du, shifted);
    const auto whole = hn::Sub (shifted, shift);
    const auto r = hn::MulSub (scale, wide, whole);

    const auto entry = ExpTableEntry (bits);
    const auto s = hn::BitCast (dd, hn::Add (entry, hn::ShiftLeft<47> (bits)));

    const auto z = hn::MulAdd (hn::Set (dd, 0x1.c6af84b912394p-20), r, hn::Set (dd, 0x1.ebfce50fac4f3p-13));
    const auto r2 = hn::Mul (r, r);
    auto y = hn::MulAdd (hn::Set (dd, 0x1.62e42ff0c52d6p-6), r, hn::Set (dd, 1.0));
    y = hn::Mul (hn::MulAdd (z, r2, y), s);
    auto result = hn::DemoteTo (d, y);

    // The library's answers outside the range the table covers.
    result = hn::IfThenElse (hn::Lt (x, hn::Set (d, -0x1.9d1d9ep6f)), hn::Set (d, 0x1p-149f), result);
    result = hn::IfThenZeroElse (hn::Lt (x, hn::Set (d, -0x1.9fe368p6f)), result);
    result = hn::IfThenElse (hn::Gt (x, hn::Set (d, 0x1.62e42ep6f)), hn::Set (d, std::numeric_limits<float>::infinity()), result);
    return hn::IfThenElse (hn::IsNaN (x), x, result);
}

// table[index] for one of the 16-entry tables of the logarithm: with AVX-512
// from two registers, as for the exponential's table.
template <class VI>
HWY_INLINE WideVector LogTableEntry (const double (&table)[16], VI index)
{
#if HWY_TARGET <= HWY_AVX3
    return WideVector { _mm512_permutex2var_pd (_mm512_loadu_pd (table), index.raw, _mm512_loadu_pd (table + 8)) };
#else
    return hn::GatherIndex (Wide(), table, index);
#endif
}

// log(x) for x in [0.5, 2), as the C library's logf rounds it.
HWY_INLINE Vector LogNearOne (Vector x)
{
    const Tag d;
    const Wide dd;
    const hn::RebindToSigned<Tag> di32;
    const hn::RebindToSigned<Wide> di;

    const auto bits = hn::BitCast (di32, x);
    // x = 2^k z with z in [0x3f330000, 2 * that) as bits, split into sixteenths.
    const auto offset = hn::Sub (bits, hn::Set (di32, 0x3f330000));
    const auto index = hn::PromoteTo (di, hn::And (hn::ShiftRight<19> (offset), hn::Set (di32, 15)));
    const auto k = hn::ShiftRight<23> (offset);
    const auto z = hn::PromoteTo (dd, hn::BitCast (d, hn::Sub (bits, hn::And (offset, hn::Set (di32, static_cast<int32_t> (0xff800000u))))));
    const auto inverseCentre = LogTableEntry (logInverseCentres, index);
    const auto logCentre = LogTableEntry (logCentres, index);

    const auto r = hn::MulAdd (z, inverseCentre, hn::Set (dd, -1.0));
    const auto y0 = hn::MulAdd (hn::PromoteTo (dd, hn::ConvertTo (d, k)), hn::Set (dd, 0x1.62e42fefa39efp-1), logCentre);
    const auto r2 = hn::Mul (r, r);
    auto y = hn::MulAdd (hn::Set (dd, 0x1.5575b0be00b6ap-2), r, hn::Set (dd, -0x1.ffffef20a4123p-2));
    y = hn::MulAdd (hn::Set (dd, -0x1.00ea348b88334p-2), r2, y);
    y = hn::MulAdd (y, r2, hn::Add (y0, r));

    return hn::IfThenZeroElse (hn::Eq (x, hn::Set (d, 1.0f)), hn::DemoteTo (d, y));
}

// log10(x) for positive normal x, as the C library's log10f rounds it: the
// exponent apart, in two parts, and logf of the mantissa in [0.5, 2).
HWY_INLINE Vector Log10 (Vector x)
{
    const Tag d;
    const hn::RebindToSigned<Tag> di32;

    const auto bits = hn::BitCast (di32, x);
    const auto exponent = hn::Sub (hn::ShiftRight<23> (bits), hn::Set (di32, 127));
    const auto negative = hn::ShiftRight<31> (hn::BitCast (hn::RebindToUnsigned<Tag>(), exponent));
    const auto below = hn::BitCast (di32, negative);
    const auto mantissa = hn::Or (hn::And (bits, hn::Set (di32, 0x7fffff)),
                                  hn::ShiftLeft<23> (hn::Sub (hn::Set (di32, 0x7f), below)));
    const auto y = hn::ConvertTo (d, hn::Add (exponent, below));

    const auto low = hn::Mul (y, hn::Set (d, 0x1.a84fb6p-21f));
    const auto high = hn::Mul (y, hn::Set (d, 0x1.3441p-2f));
    const auto scaled = hn::Mul (LogNearOne (hn::BitCast (d, mantissa)), hn::Set (d, 0x1.bcb7b2p-2f));
    return hn::Add (hn::Add (scaled, low), high);
}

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
        const auto level = hn::Mul (twenty, Log10 (bounded));
        // Infinity and NaN read as the library reads them.
        return hn::IfThenElse (hn::IsFinite (bounded), level, bounded);
    });
}

// Entries i and i + 1 of the curve for every lane, loaded one by one:
// gathers measured slower than these loads.
HWY_INLINE void LoadCurveEntries (const float* curve, Vector index, Vector& low, Vector& high)
{
    const Tag d;
    const hn::RebindToSigned<Tag> di;
    HWY_ALIGN int32_t indices[maxLanes];
    HWY_ALIGN float below[maxLanes];
    HWY_ALIGN float above[maxLanes];
    hn::Store (hn::ConvertTo (di, index), di, indices);

    for (size_t lane = 0; lane < hn::Lanes (d); ++lane)
    {
        below[lane] = curve[indices[lane]];
        above[lane] = curve[indices[lane] + 1];
    }

    low = hn::Load (d, below);
    high = hn::Load (d, above);
}

void ApplyGainAndClip (float* samples,
                       const float* reductionDb,
                       const float* thresholdDb,
                       int numSamples,
                       float mix,
                       const float* curve,
                       int curvePoints,
                       const CurveShortcuts& shortcuts)
{
    const Tag d;
    const auto toExponent = hn::Set (d, decibelsToNegativeExponent);
    const auto wet = hn::Set (d, mix);
    const auto dry = hn::Set (d, 1.0f - mix);
    const auto one = hn::Set (d, 1.0f);
    const auto minusOne = hn::Set (d, -1.0f);
    const auto zero = hn::Zero (d);
    const auto halfTable = hn::Set (d, static_cast<float> (curvePoints / 2));
    const auto pointsPerUnit = hn::Set (d, static_cast<float> (curvePoints / 4));
    const auto lastIndex = hn::Set (d, static_cast<float> (curvePoints - 1));
    const auto step = hn::Set (d, curveStep);
    const auto start = hn::Set (d, curveStart);
    // The shortcut ranges as floats, which hold every index exactly; empty
    // ranges become bounds no index meets.
    const auto identityFirst = hn::Set (d, static_cast<float> (shortcuts.identityFirst));
    const auto identityLast = hn::Set (d, static_cast<float> (shortcuts.identityLast));
    const auto flatBelowLast = hn::Set (d, static_cast<float> (shortcuts.flatBelowLast));
    const auto flatAboveFirst = hn::Set (d, static_cast<float> (shortcuts.flatAboveFirst));
    const float* const inputs[] = { samples, reductionDb, thresholdDb };

    forEachVector (inputs, samples, numSamples, 0.0f, [&] (const Vector (&values)[3]) {
        const auto gained = hn::Mul (values[0], hn::Add (hn::Mul (Exp (hn::Mul (values[1], toExponent)), wet), dry));

        // thresholdGain is 10^(-E/20): the curve's unit is the effective
        // threshold E, and its table spans -2..2 of that unit.
        const auto thresholdGain = Exp (hn::Mul (values[2], toExponent));
        const auto position = hn::Add (hn::Mul (hn::Mul (thresholdGain, pointsPerUnit), gained), halfTable);
        const auto whole = hn::Trunc (position);
        const auto fraction = hn::Sub (position, whole);
        // Comparisons rather than Min and Max, so that NaN reads entry 0 as
        // the scalar lookup does.
        const auto clamped = hn::IfThenElse (hn::Ge (whole, lastIndex), lastIndex,
                                             hn::IfThenElse (hn::Gt (whole, zero), whole, zero));

        // Most samples fall where the curve is the identity or flat; their
        // entries are computed as the curve computed them, and only a vector
        // with a lane elsewhere loads from the table.
        const auto onIdentity = hn::And (hn::Ge (clamped, identityFirst), hn::Le (clamped, identityLast));
        const auto flatAbove = hn::Ge (clamped, flatAboveFirst);
        const auto flatBelow = hn::Le (clamped, flatBelowLast);
        Vector low, high;

        if (hn::AllTrue (d, hn::Or (onIdentity, hn::Or (flatAbove, flatBelow))))
        {
            const auto flat = hn::IfThenElse (flatAbove, one, minusOne);
            low = hn::IfThenElse (onIdentity, hn::Add (hn::Mul (clamped, step), start), flat);
            high = hn::IfThenElse (onIdentity, hn::Add (hn::Mul (hn::Add (clamped, one), step), start), flat);
        }
        else
        {
            LoadCurveEntries (curve, clamped, low, high);
        }

        const auto curved = hn::Add (low, hn::Mul (hn::Sub (high, low), fraction));
        return hn::Add (hn::Mul (gained, dry), hn::Mul (hn::Mul (curved, wet), hn::Div (one, thresholdGain)));
    });
}
} // namespace HWY_NAMESPACE
} // namespace EngineVectorPasses
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace EngineVectorPasses
{
void levelsInDecibels (const float* samples, float* levels, int numSamples)
{
    TARVO_VECTOR_KERNEL (EngineVectorPasses, LevelsInDecibels) (samples, levels, numSamples);
}

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Compiled, like the kernels, without fused multiply-adds: the same bits.
float curvePositionOf (int index)
{
    return static_cast<float> (index) * curveStep + curveStart;
}
} // namespace

CurveShortcuts findCurveShortcuts (const float* curve, int curvePoints)
{
    CurveShortcuts shortcuts;
    const int centre = curvePoints / 2;

    if (sameBits (curve[centre], curvePositionOf (centre)))
    {
        int first = centre;
        int last = centre;

        while (first > 0 && sameBits (curve[first - 1], curvePositionOf (first - 1)))
            --first;

        while (last < curvePoints && sameBits (curve[last + 1], curvePositionOf (last + 1)))
            ++last;

        if (last > first)
        {
            shortcuts.identityFirst = first;
            shortcuts.identityLast = last - 1;
        }
    }

    int belowEnd = 0;

    while (belowEnd <= curvePoints && sameBits (curve[belowEnd], -1.0f))
        ++belowEnd;

    if (belowEnd >= 2)
        shortcuts.flatBelowLast = belowEnd - 2;

    int aboveStart = curvePoints + 1;

    while (aboveStart > 0 && sameBits (curve[aboveStart - 1], 1.0f))
        --aboveStart;

    if (aboveStart <= curvePoints - 1)
        shortcuts.flatAboveFirst = aboveStart;

    return shortcuts;
}

void applyGainAndClip (float* samples,
                       const float* reductionDb,
                       const float* thresholdDb,
                       int numSamples,
                       float mix,
                       const float* curve,
                       int curvePoints,
                       const CurveShortcuts& shortcuts)
{
    TARVO_VECTOR_KERNEL (EngineVectorPasses, ApplyGainAndClip) (samples, reductionDb, thresholdDb, numSamples, mix,
                                                                curve, curvePoints, shortcuts);
}
} // namespace EngineVectorPasses
#endif
