#pragma once

#include <limits>

// The passes of an engine's block that have no dependency from sample to
// sample, in vector code chosen for the processor at run time.
namespace EngineVectorPasses
{
// levels[i] = 20 log10 (max (|samples[i]|, 1e-21)).
void levelsInDecibels (const float* samples, float* levels, int numSamples);

// Where a clipper curve holds values the gain-and-clip pass can compute
// instead of loading, as ranges of the lookup index i (a lookup reads entries
// i and i + 1): from identityFirst to identityLast both entries are the
// curve's own position, i * 0.0005 - 2; up to flatBelowLast both are -1; from
// flatAboveFirst both are 1. Empty ranges are the defaults.
struct CurveShortcuts
{
    int identityFirst = std::numeric_limits<int>::max();
    int identityLast = std::numeric_limits<int>::min();
    int flatBelowLast = std::numeric_limits<int>::min();
    int flatAboveFirst = std::numeric_limits<int>::max();
};

// The shortcuts a curve of curvePoints entries and the end value allows,
// found by comparing its entries bit for bit with the values the pass would
// compute in their place.
CurveShortcuts findCurveShortcuts (const float* curve, int curvePoints);

// The gain stage and the clipper over a delayed block, in place: each sample
// is reduced by reductionDb[i] for the wet share and then clipped against the
// effective threshold thresholdDb[i] through the curve (curvePoints entries
// and the end value, held still for the call, with the shortcuts found for
// it), and the result blended with the dry share by mix.
void applyGainAndClip (float* samples,
                       const float* reductionDb,
                       const float* thresholdDb,
                       int numSamples,
                       float mix,
                       const float* curve,
                       int curvePoints,
                       const CurveShortcuts& shortcuts);
} // namespace EngineVectorPasses
