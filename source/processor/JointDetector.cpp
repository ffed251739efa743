#include "JointDetector.h"

// Highway compiles this file once per instruction set; VectorTarget picks the
// best one the processor has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "JointDetector.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "ClipperEngine.h"
#include "VectorTarget.h"

#include <algorithm>

#ifndef TARVO_JOINT_DETECTOR_LANES
#define TARVO_JOINT_DETECTOR_LANES
namespace
{
constexpr auto numLaneSlots = static_cast<size_t> (JointDetector::maxLanes);

// Everything the detectors need, lane by lane: the settings, the state
// carried from block to block, and where each lane's levels are read and its
// reductions and effective thresholds written.
struct DetectorLanes
{
    float threshold[numLaneSlots];
    float halfWidth[numLaneSlots];
    float width[numLaneSlots];
    float attack[numLaneSlots];
    float release[numLaneSlots];
    float publishedRelease[numLaneSlots];
    float peakFall[numLaneSlots];
    float referenceFall[numLaneSlots];
    float smoothed[numLaneSlots];
    float peak[numLaneSlots];
    float reference[numLaneSlots];
    float published[numLaneSlots];
    float* levels[numLaneSlots];
    float* thresholds[numLaneSlots];
    size_t numLanes;
    size_t numSamples;
};
} // namespace
#endif

HWY_BEFORE_NAMESPACE();
namespace JointDetectorKernels
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes at most: sixteen in one AVX-512 register measured slower per
// sample than two chains of eight, and no faster for eight stereo engines.
using Tag = hn::CappedTag<float, 8>;
using Vector = hn::Vec<Tag>;

constexpr size_t vectorLanes = hn::MaxLanes (Tag());

// One vector of lanes: its settings, and its state while a block runs.
struct LaneGroup
{
    Vector threshold, halfWidth, negativeHalfWidth, width, attack, release, publishedRelease, peakFall, referenceFall;
    Vector smoothed, peak, reference, published;
};

LaneGroup loadGroup (const DetectorLanes& lanes, size_t first)
{
    const Tag d;
    LaneGroup group;
    group.threshold = hn::LoadU (d, lanes.threshold + first);
    group.halfWidth = hn::LoadU (d, lanes.halfWidth + first);
    group.negativeHalfWidth = hn::Neg (group.halfWidth);
    group.width = hn::LoadU (d, lanes.width + first);
    group.attack = hn::LoadU (d, lanes.attack + first);
    group.release = hn::LoadU (d, lanes.release + first);
    group.publishedRelease = hn::LoadU (d, lanes.publishedRelease + first);
    group.peakFall = hn::LoadU (d, lanes.peakFall + first);
    group.referenceFall = hn::LoadU (d, lanes.referenceFall + first);
    group.smoothed = hn::LoadU (d, lanes.smoothed + first);
    group.peak = hn::LoadU (d, lanes.peak + first);
    group.reference = hn::LoadU (d, lanes.reference + first);
    group.published = hn::LoadU (d, lanes.published + first);
    return group;
}

void storeGroupState (const LaneGroup& group, DetectorLanes& lanes, size_t first)
{
    const Tag d;
    hn::StoreU (group.smoothed, d, lanes.smoothed + first);
    hn::StoreU (group.peak, d, lanes.peak + first);
    hn::StoreU (group.reference, d, lanes.reference + first);
    hn::StoreU (group.published, d, lanes.published + first);
}

// max (a, floor) as juce::jmax takes it: a NaN stays NaN. x86's max returns
// its second operand unless the first is greater, which is jmax's rule with
// the operands swapped, in one instruction instead of a compare and a select.
HWY_INLINE Vector floored (Vector a, Vector floor)
{
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
    return hn::Max (floor, a);
#else
    return hn::IfThenElse (hn::Lt (a, floor), floor, a);
#endif
}

// One sample of the engine's detector in every lane, with its comparisons,
// selections and roundings: the smoothed reduction is returned, the effective
// threshold written to effectiveThreshold.
HWY_INLINE Vector step (LaneGroup& g, Vector level, Vector& effectiveThreshold)
{
    const Tag d;

    g.peak = hn::IfThenElse (hn::Gt (level, g.peak), level, floored (hn::Sub (g.peak, g.peakFall), hn::Set (d, -200.0f)));
    g.reference = hn::IfThenElse (hn::Ge (g.peak, g.reference), g.peak,
                                  floored (hn::Sub (g.reference, g.referenceFall), hn::Set (d, -120.0f)));

    effectiveThreshold = hn::Add (g.threshold, g.reference);
    const auto overshoot = hn::Sub (g.peak, effectiveThreshold);
    const auto intoKnee = hn::Add (overshoot, g.halfWidth);
    auto knee = hn::Div (hn::Mul (hn::Mul (intoKnee, intoKnee), hn::Set (d, 0.5f)), g.width);
    knee = hn::IfThenZeroElse (hn::IsNaN (knee), knee);
    const auto target = hn::IfThenZeroElse (hn::Lt (overshoot, g.negativeHalfWidth),
                                            hn::IfThenElse (hn::Gt (overshoot, g.halfWidth), overshoot, knee));

    const auto coeff = hn::IfThenElse (hn::Gt (target, g.smoothed), g.attack, g.release);
    g.smoothed = hn::Add (g.smoothed, hn::Mul (hn::Sub (target, g.smoothed), coeff));
    g.published = hn::IfThenElse (hn::Lt (g.published, g.smoothed), g.smoothed, hn::Mul (g.smoothed, g.publishedRelease));
    return g.smoothed;
}

// Transposes a square of vectorLanes vectors in place, as x86 code does it:
// pairs of rows interleaved by single lanes, then by pairs of lanes, which
// transposes each 128-bit block of four rows, then the blocks swapped.
HWY_INLINE void transpose (Vector (&rows)[vectorLanes])
{
#if HWY_TARGET != HWY_SCALAR
    static_assert (vectorLanes == 4 || vectorLanes == 8, "the transpose is written for one or two blocks");
    const Tag d;
    const hn::RepartitionToWide<Tag> dw;

    for (size_t quad = 0; quad < vectorLanes; quad += 4)
    {
        Vector* r = rows + quad;
        const auto lo01 = hn::BitCast (dw, hn::InterleaveLower (d, r[0], r[1]));
        const auto hi01 = hn::BitCast (dw, hn::InterleaveUpper (d, r[0], r[1]));
        const auto lo23 = hn::BitCast (dw, hn::InterleaveLower (d, r[2], r[3]));
        const auto hi23 = hn::BitCast (dw, hn::InterleaveUpper (d, r[2], r[3]));
        r[0] = hn::BitCast (d, hn::InterleaveLower (dw, lo01, lo23));
        r[1] = hn::BitCast (d, hn::InterleaveUpper (dw, lo01, lo23));
        r[2] = hn::BitCast (d, hn::InterleaveLower (dw, hi01, hi23));
        r[3] = hn::BitCast (d, hn::InterleaveUpper (dw, hi01, hi23));
    }

    if constexpr (vectorLanes == 8)
    {
        for (size_t row = 0; row < 4; ++row)
        {
            const auto low = hn::ConcatLowerLower (d, rows[row + 4], rows[row]);
            rows[row + 4] = hn::ConcatUpperUpper (d, rows[row + 4], rows[row]);
            rows[row] = low;
        }
    }
#else
    (void) rows;
#endif
}

// Runs numSamples (at most vectorLanes) samples from offset on: each group's
// levels are turned from one vector per lane into one vector per sample, run,
// and the reductions and thresholds turned back. A short last stretch goes
// through padded copies.
template <size_t Groups>
HWY_INLINE void runStretch (LaneGroup (&groups)[Groups], DetectorLanes& lanes, size_t offset, size_t numSamples)
{
    const Tag d;
    const bool whole = numSamples == vectorLanes;
    Vector reductions[Groups][vectorLanes];
    Vector thresholds[Groups][vectorLanes];
    Vector levels[Groups][vectorLanes];

    for (size_t g = 0; g < Groups; ++g)
    {
        for (size_t row = 0; row < vectorLanes; ++row)
        {
            // Lanes past the last engine channel read the first lane's levels
            // and are never written back.
            const size_t lane = g * vectorLanes + row;
            const float* source = lanes.levels[lane < lanes.numLanes ? lane : 0] + offset;

            if (whole)
            {
                levels[g][row] = hn::LoadU (d, source);
            }
            else
            {
                HWY_ALIGN float padded[vectorLanes] {};
                std::copy (source, source + numSamples, padded);
                levels[g][row] = hn::Load (d, padded);
            }
        }

        transpose (levels[g]);
    }

    for (size_t s = 0; s < numSamples; ++s)
        for (size_t g = 0; g < Groups; ++g)
            reductions[g][s] = step (groups[g], levels[g][s], thresholds[g][s]);

    // A short stretch leaves samples that are transposed but never stored.
    for (size_t s = numSamples; s < vectorLanes; ++s)
        for (size_t g = 0; g < Groups; ++g)
            reductions[g][s] = thresholds[g][s] = hn::Zero (d);

    for (size_t g = 0; g < Groups; ++g)
    {
        transpose (reductions[g]);
        transpose (thresholds[g]);

        for (size_t row = 0; row < vectorLanes && g * vectorLanes + row < lanes.numLanes; ++row)
        {
            const size_t lane = g * vectorLanes + row;

            if (whole)
            {
                hn::StoreU (reductions[g][row], d, lanes.levels[lane] + offset);
                hn::StoreU (thresholds[g][row], d, lanes.thresholds[lane] + offset);
            }
            else
            {
                HWY_ALIGN float values[vectorLanes];
                hn::Store (reductions[g][row], d, values);
                std::copy (values, values + numSamples, lanes.levels[lane] + offset);
                hn::Store (thresholds[g][row], d, values);
                std::copy (values, values + numSamples, lanes.thresholds[lane] + offset);
            }
        }
    }
}

template <size_t Groups>
void runGroups (DetectorLanes& lanes)
{
    if constexpr (Groups * vectorLanes < numLaneSlots)
        if (lanes.numLanes > Groups * vectorLanes)
            return runGroups<2 * Groups> (lanes);

    LaneGroup groups[Groups];

    for (size_t g = 0; g < Groups; ++g)
        groups[g] = loadGroup (lanes, g * vectorLanes);

    for (size_t offset = 0; offset < lanes.numSamples; offset += vectorLanes)
        runStretch (groups, lanes, offset, std::min (vectorLanes, lanes.numSamples - offset));

    for (size_t g = 0; g < Groups; ++g)
        storeGroupState (groups[g], lanes, g * vectorLanes);
}

void Detect (DetectorLanes& lanes)
{
    runGroups<1> (lanes);
}
} // namespace HWY_NAMESPACE
} // namespace JointDetectorKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

int countLanes (ClipperEngine* const* engines, int numEngines)
{
    int numLanes = 0;

    for (int e = 0; e < numEngines; ++e)
        numLanes += static_cast<int> (engines[e]->workingBlock.getNumChannels());

    return numLanes;
}

bool shareOneLength (ClipperEngine* const* engines, int numEngines)
{
    for (int e = 1; e < numEngines; ++e)
        if (engines[e]->blockRates.numSamples != engines[0]->blockRates.numSamples)
            return false;

    return true;
}

// Settings are read as the engine's own detector reads them, once per block.
void gatherLanes (ClipperEngine* const* engines, int numEngines, DetectorLanes& lanes)
{
    size_t lane = 0;

    for (int e = 0; e < numEngines; ++e)
    {
        ClipperEngine& engine = *engines[e];
        const float threshold = engine.thresholdDb.load (relaxed);

        for (int ch = 0; ch < static_cast<int> (engine.workingBlock.getNumChannels()); ++ch, ++lane)
        {
            lanes.threshold[lane] = threshold;
            lanes.halfWidth[lane] = engine.kneeHalfWidthDb;
            lanes.width[lane] = engine.kneeWidthDb;
            lanes.attack[lane] = engine.attackCoeff;
            lanes.release[lane] = engine.releaseCoeff;
            lanes.publishedRelease[lane] = 1.0f - engine.meterReleaseCoeff;
            lanes.peakFall[lane] = engine.blockRates.peakFall;
            lanes.referenceFall[lane] = engine.blockRates.referenceFall;
            lanes.smoothed[lane] = engine.smoothedReductionDb[ch];
            lanes.peak[lane] = engine.peakLevelDb[ch];
            lanes.reference[lane] = engine.referenceLevelDb[ch];
            lanes.published[lane] = engine.gainReductionDb[ch].load (relaxed);
            lanes.levels[lane] = engine.levelScratch.getWritePointer (ch);
            lanes.thresholds[lane] = engine.thresholdScratch.getWritePointer (ch);
        }
    }

    lanes.numLanes = lane;
    lanes.numSamples = static_cast<size_t> (engines[0]->blockRates.numSamples);

    // Lanes that belong to no engine still run; they get harmless settings.
    std::fill (lanes.threshold + lane, lanes.threshold + numLaneSlots, 0.0f);
    std::fill (lanes.halfWidth + lane, lanes.halfWidth + numLaneSlots, 0.0f);
    std::fill (lanes.width + lane, lanes.width + numLaneSlots, 1.0f);
    std::fill (lanes.attack + lane, lanes.attack + numLaneSlots, 1.0f);
    std::fill (lanes.release + lane, lanes.release + numLaneSlots, 1.0f);
    std::fill (lanes.publishedRelease + lane, lanes.publishedRelease + numLaneSlots, 0.0f);
    std::fill (lanes.peakFall + lane, lanes.peakFall + numLaneSlots, 0.0f);
    std::fill (lanes.referenceFall + lane, lanes.referenceFall + numLaneSlots, 0.0f);
    std::fill (lanes.smoothed + lane, lanes.smoothed + numLaneSlots, 0.0f);
    std::fill (lanes.peak + lane, lanes.peak + numLaneSlots, 0.0f);
    std::fill (lanes.reference + lane, lanes.reference + numLaneSlots, 0.0f);
    std::fill (lanes.published + lane, lanes.published + numLaneSlots, 0.0f);
}

void scatterState (const DetectorLanes& lanes, ClipperEngine* const* engines, int numEngines)
{
    size_t lane = 0;

    for (int e = 0; e < numEngines; ++e)
    {
        ClipperEngine& engine = *engines[e];

        for (int ch = 0; ch < static_cast<int> (engine.workingBlock.getNumChannels()); ++ch, ++lane)
        {
            engine.smoothedReductionDb[ch] = lanes.smoothed[lane];
            engine.peakLevelDb[ch] = lanes.peak[lane];
            engine.referenceLevelDb[ch] = lanes.reference[lane];
            engine.gainReductionDb[ch].store (lanes.published[lane], relaxed);
        }
    }
}
} // namespace

void JointDetector::run (ClipperEngine* const* engines, int numEngines)
{
    if (numEngines <= 0)
        return;

    // Without a vector instruction set the lanes would run one by one, at
    // more cost than the engines' own detectors.
    if (VectorTarget::current() == VectorTarget::baseline || countLanes (engines, numEngines) > maxLanes
        || ! shareOneLength (engines, numEngines))
    {
        for (int e = 0; e < numEngines; ++e)
            engines[e]->detect();

        return;
    }

    DetectorLanes lanes;
    gatherLanes (engines, numEngines, lanes);

    if (lanes.numLanes == 0 || lanes.numSamples == 0)
        return;

    TARVO_VECTOR_KERNEL (JointDetectorKernels, Detect) (lanes);
    scatterState (lanes, engines, numEngines);
}
#endif
