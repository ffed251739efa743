#pragma once

// The passes of an engine's block that have no dependency from sample to
// sample, in vector code chosen for the processor at run time.
namespace EngineVectorPasses
{
// levels[i] = 20 log10 (max (|samples[i]|, 1e-21)).
void levelsInDecibels (const float* samples, float* levels, int numSamples);

// The gain stage and the clipper over a delayed block, in place: each sample
// is reduced by reductionDb[i] for the wet share and then clipped against the
// effective threshold thresholdDb[i] through the curve (curvePoints entries
// and the end value, held still for the call), and the result blended with
// the dry share by mix.
void applyGainAndClip (float* samples,
                       const float* reductionDb,
                       const float* thresholdDb,
                       int numSamples,
                       float mix,
                       const float* curve,
                       int curvePoints);
} // namespace EngineVectorPasses
